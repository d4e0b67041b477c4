/*
 * Builds the corners, lines and surfaces of a model from loose point sets, curves and surface
 * meshes that may overlap, and records what became of each input. The constructor merges the input
 * surfaces; build_wireframe gathers the edges and points that must become lines and corners, cuts
 * the merged surface along them and groups the polygons still connected. Once the lines exist,
 * build_surfaces makes one surface per group and fills the mappings. The steps share one
 * numbering, in which merged vertex v is unique vertex v. They run once and in order, since
 * build_surfaces releases the merged data and mappings() hands the results out.
 */
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <cmath>
#include <conversion/component_mapping.h>
#include <conversion/detail/surface_internal_corners.h>
#include <conversion/model_builder_from_meshes.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/helpers/detail/surface_identifier.h>
#include <kernova/mesh/helpers/detail/surface_mesh_merger.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/split_along_borders.h>
#include <kernova/model/section_builder.h>
#include <kernova/spatial/nn_search.h>
#include <optional>
#include <string>
#include <vector>

namespace quarn::detail
{
    namespace
    {
        // Shared by the surface merger and the colocation search. A larger distance in the search
        // alone could put two merged vertices in one cluster, which
        // update_mappings_with_colocation_info refuses.
        constexpr double MERGE_EPSILON = 1e-6;

        /// Lines found in first-found order, each once.
        class LineList
        {
        public:
            void add( const uuid& line )
            {
                // The set answers whether the line is new, and the vector keeps the order.
                // Relations are thus created in the order of the polygons, not in that of a hash
                // table.
                if ( seen_.insert( line ).second )
                {
                    lines_.push_back( line );
                }
            }

            const std::vector< uuid >& lines() const { return lines_; }

        private:
            absl::flat_hash_set< uuid > seen_;
            std::vector< uuid > lines_;
        };

        /// Empties the vector and hands its storage back (assigning {} keeps
        /// the capacity).
        template< typename T >
        void release_storage( std::vector< T >& values )
        {
            std::vector< T >{}.swap( values );
        }
    } // namespace

    // Holds the state passed from one step to the next. The wireframe belongs to the outer
    // builder, which each step that needs it receives as an argument.
    template< typename Model >
    class ModelBuilderFromMeshes< Model >::Impl
    {
        using Builder = ModelBuilderFromMeshes< Model >;
        template< typename Mesh >
        using Meshes = std::vector< std::reference_wrapper< const Mesh > >;
        using PolygonEdges = absl::InlinedVector< PolygonEdge, 3 >;

        /// An input polygon (input surface, polygon) and the polygon made
        /// from it in the surface being built.
        struct PolygonEntry
        {
            index_t input;
            index_t polygon;
            index_t created;
        };

        /// A surface built, the polygons it has, and the end of its entries.
        struct SurfaceEntries
        {
            uuid surface;
            index_t nb_polygons;
            // One past the last entry of this surface in polygon_entries_; its first entry is
            // where the previous surface ended. With ends 5 and 9, the second surface owns entries
            // 5 to 8.
            std::size_t end;
        };

        // The lines touching one surface, sorted by how many of its polygons lie along them: a
        // single polygon makes a boundary line, more make an internal one.
        struct SurfaceLineRelations
        {
            LineList boundary_lines;
            LineList internal_lines;
        };

    public:
        // Members are initialised in the order of their declaration, whatever the order written
        // here. The merger must come first, then the merged surface, then the vertex table and the
        // identifier, which both read it. The spans are copied into vectors of references, so the
        // span storage may go after the call, but the meshes may not.
        Impl( Model& model,
              PointSetInputs< dimension > points,
              CurveInputs< dimension > curves,
              SurfaceInputs< dimension > surfaces )
          : model_( model )
          , builder_( model )
          , points_( points.begin(), points.end() )
          , curves_( curves.begin(), curves.end() )
          , surfaces_( surfaces.begin(), surfaces.end() )
          , merger_( std::in_place, surfaces, MERGE_EPSILON )
          , merged_surface_( merger_->merge() )
          , unique_vertex_of_merged_( merged_surface_->nb_vertices(), NO_ID )
          , surface_identifier_( std::in_place, *merged_surface_ )
        {
            index_t nb_curve_edges{ 0 };
            for ( const auto& curve : curves_ )
            {
                nb_curve_edges += curve.get().nb_edges();
            }
            // At most one line edge comes from a curve edge. The surface figure is a starting
            // size: a merged polygon with several origins gives one entry for each of them.
            elements_.lines.reserve( nb_curve_edges );
            elements_.surfaces.reserve( merged_surface_->nb_polygons() );
        }

        // The order matters. Borders are read while the merged surface still has its own
        // adjacencies; the colocation update fills the vertex table that the cut along the
        // wireframe reads; polygons are identified last, because the cut adjacencies are what
        // separates the groups.
        void build_wireframe( Builder& builder )
        {
            const auto colocation = create_colocated_index_mapping();
            // Cluster indices are used as unique vertex indices from here on, without an offset.
            // This holds for a model that has no unique vertex yet.
            builder_.create_unique_vertices( colocation.nb_unique_points() );
            add_surface_to_wireframe( builder );
            add_corners_to_wireframe( builder, colocation );
            add_curves_to_wireframe(
              builder, colocation, nb_merged_vertices() + nb_point_vertices() );
            update_mappings_with_colocation_info( colocation );
            update_surface_edges_to_wireframe_edges( builder );
            surface_identifier_->identify_polygons();
        }

        // Tells whether a line must stop at this wireframe vertex. The index is that of the
        // wireframe, not of the unique vertex, and the polygon groups must already be identified.
        bool is_corner( const Builder& builder, index_t vertex ) const
        {
            const auto& ends =
              builder.wireframe().edges_around_vertex( vertex );
            // No edge is a lone point, one edge is a free end and three or more are a junction; a
            // line can run through a vertex with exactly two.
            if ( ends.size() != 2 )
            {
                return true;
            }
            const auto first = surfaces_around_edge( ends[0].edge_id );
            const auto second = surfaces_around_edge( ends[1].edge_id );
            if ( !first.empty() || !second.empty() )
            {
                // The lists are sorted and keep repeated groups, so they also differ in number:
                // [1] against [1, 1] is a line passing from the border of surface 1 to its inside,
                // and needs a corner.
                return first != second;
            }
            // Between two curve edges: an input surface vertex there, or
            // two different curves.
            if ( builder.vertex_id( vertex ) < nb_merged_vertices() )
            {
                return true;
            }
            // Compares the full sets: where an edge shared by curves 0 and 1 meets an edge of
            // curve 1 alone, {0, 1} differs from {1} and the line is broken.
            return curves_of_edge( ends[0].edge_id ) !=
                   curves_of_edge( ends[1].edge_id );
        }

        // Makes the surfaces group by group, then the mappings, then the split. Vertex mappings
        // wait until the last surface exists, because an input vertex maps to its copies in all
        // the surfaces around it.
        void build_surfaces( const Builder& builder )
        {
            vertex_table_.assign( merged_surface_->nb_vertices(), NO_ID );
            polygon_table_.assign( merged_surface_->nb_polygons(), NO_ID );
            polygon_entries_.reserve( merged_surface_->nb_polygons() );
            {
                // The inner scope ends the use of the groups before the identifier that supplied
                // them is released.
                const auto groups =
                  surface_identifier_->identified_connected_polygons();
                for ( index_t g = 0; g < groups.size(); g++ )
                {
                    build_surface( builder, groups[g], g );
                }
            }
            // Frees the mesh but not the merger, which still translates input vertices for the
            // vertex mappings below.
            release_merged_surface();
            map_surface_polygons();
            update_surface_mappings_after_surfaces_build();
            update_curve_mappings_after_surfaces_build( builder );
            update_corner_mappings_after_surfaces_build( builder );
            release_merger();
            // Comes last: the split creates new surface vertices, and these take their inputs from
            // the vertex mappings filled above.
            split_surfaces_on_internal_lines();
        }

        ModelMappings mappings()
        {
            ModelMappings result;
            // Computed before the element mappings are moved out, since it reads them. It also
            // reads the model, so it reflects the components present at the time of the call.
            result.component_mapping =
              build_model_component_mapping( model_, elements_ );
            result.mesh_elements_mapping = std::move( elements_ );
            result.mesh_vertices_mapping = std::move( vertices_ );
            // Puts the moved-from members back into a known empty state. A second call would
            // return empty element and vertex mappings.
            elements_ = {};
            vertices_ = {};
            return result;
        }

    private:
        /// Nothing of the merged surface is read once the surfaces are
        /// built: the vertex mappings go from the input vertices through the
        /// merger to the unique vertices.
        void release_merged_surface()
        {
            // Released before the mesh it was constructed on.
            surface_identifier_.reset();
            merged_surface_.reset();
            release_storage( wireframe_edge_polygon_edges_ );
            release_storage( vertex_table_ );
            release_storage( polygon_table_ );
        }

        /// The element mappings of the surfaces' polygons, in the order the
        /// polygons were made: the arrays of the mapping grow while the
        /// merged surface no longer takes room.
        void map_surface_polygons()
        {
            // Runs on across the surfaces instead of restarting. Both lists must therefore be in
            // the order in which the surfaces were built.
            std::size_t next{ 0 };
            for ( const auto& [surface, nb_polygons, end] : surface_entries_ )
            {
                elements_.surfaces.reserve_output_group(
                  { surface, 0 }, nb_polygons );
                for ( ; next < end; next++ )
                {
                    const auto& entry = polygon_entries_[next];
                    // Entries hold the position of the input in surfaces_, which is smaller than
                    // its uuid; the uuid is looked up here.
                    elements_.surfaces.map(
                      { surfaces_[entry.input].get().id(), entry.polygon },
                      { surface, entry.created } );
                }
            }
            release_storage( polygon_entries_ );
            release_storage( surface_entries_ );
        }

        /// Once the mappings are built.
        void release_merger()
        {
            merger_.reset();
            release_storage( unique_vertex_of_merged_ );
        }

        // Reads the merged surface, so it can be called only until release_merged_surface. The
        // later mapping steps index extra_unique_vertices_ instead, which does not need this
        // count.
        index_t nb_merged_vertices() const
        {
            return merged_surface_->nb_vertices();
        }

        index_t nb_point_vertices() const
        {
            index_t nb{ 0 };
            for ( const auto& points : points_ )
            {
                nb += points.get().nb_vertices();
            }
            return nb;
        }

        typename NNSearch< dimension >::ColocatedInfo
        create_colocated_index_mapping() const
        {
            // Point sets and curves without vertices add no point to search.
            if ( nb_point_vertices() == 0 &&
                 std::all_of( curves_.begin(),
                              curves_.end(),
                              []( const auto& curve )
                              { return curve.get().nb_vertices() == 0; } ) )
            {
                // When a coordinate is not finite, no shortcut is returned and the full search
                // below runs.
                if ( auto identity = merged_vertex_clusters() )
                {
                    return std::move( *identity );
                }
            }
            // The order of the points is a contract with the steps that read the result: merged
            // vertices, then point sets, then curves. With 100 merged vertices, 3 points and a
            // first curve of 5 vertices, the second curve starts at 108.
            std::vector< Point< dimension > > points;
            points.reserve( nb_merged_vertices() + nb_point_vertices() );
            for ( index_t v = 0; v < nb_merged_vertices(); v++ )
            {
                points.push_back( merged_surface_->point( v ) );
            }
            for ( const auto& point_set : points_ )
            {
                for ( index_t v = 0; v < point_set.get().nb_vertices(); v++ )
                {
                    points.push_back( point_set.get().point( v ) );
                }
            }
            for ( const auto& curve : curves_ )
            {
                for ( index_t v = 0; v < curve.get().nb_vertices(); v++ )
                {
                    points.push_back( curve.get().point( v ) );
                }
            }
            return NNSearch< dimension >{ std::move( points ) }
              .colocated_index_mapping( MERGE_EPSILON );
        }

        /// The merger keeps its vertices more than 1e-6 apart: with no other
        /// point, each is its own cluster. Nothing when a coordinate is not
        /// finite (the search refuses it).
        std::optional< typename NNSearch< dimension >::ColocatedInfo >
        merged_vertex_clusters() const
        {
            typename NNSearch< dimension >::ColocatedInfo info;
            info.colocated_mapping.resize( nb_merged_vertices() );
            info.unique_points.reserve( nb_merged_vertices() );
            for ( index_t v = 0; v < nb_merged_vertices(); v++ )
            {
                const auto& point = merged_surface_->point( v );
                for ( index_t d = 0; d < dimension; d++ )
                {
                    if ( !std::isfinite( point.value( d ) ) )
                    {
                        return std::nullopt;
                    }
                }
                info.colocated_mapping[v] = v;
                info.unique_points.push_back( point );
            }
            return info;
        }

        /// The inputs of the origins, sorted; empty when an input comes
        /// twice.
        static absl::InlinedVector< index_t, 4 > distinct_origin_inputs(
          absl::Span< const MergedElements::Origin > origins )
        {
            absl::InlinedVector< index_t, 4 > inputs;
            for ( const auto& origin : origins )
            {
                inputs.push_back( origin.first );
            }
            std::sort( inputs.begin(), inputs.end() );
            // Equal neighbours in the sorted list are an input met twice. Origins from inputs 2
            // and 0 give {0, 2}; from 2, 0 and 2 they give an empty list, which the caller cannot
            // mistake for a band.
            if ( std::adjacent_find( inputs.begin(), inputs.end() ) != inputs.end() )
            {
                inputs.clear();
            }
            return inputs;
        }

        /// Whether the merged vertex comes once from each of two inputs or
        /// more, and so does every polygon around it, from the same inputs:
        /// no border of an input and no other input passes there.
        bool is_inside_coincident_band( index_t vertex ) const
        {
            const auto inputs =
              distinct_origin_inputs( merger_->vertex_origins( vertex ) );
            // Also rejects the empty list that stands for a repeated input.
            if ( inputs.size() < 2 )
            {
                return false;
            }
            const auto around = merged_surface_->polygons_around_vertex( vertex );
            // The emptiness test is needed because all_of is true on an empty range. With a vertex
            // from inputs {0, 1}, one polygon around it that comes from input 0 alone is enough to
            // answer no.
            return !around.empty() &&
                   std::all_of( around.begin(), around.end(),
                                [&]( const PolygonVertex& polygon_vertex ) {
                                    return distinct_origin_inputs(
                                             merger_->polygon_origins(
                                               polygon_vertex.polygon_id ) ) ==
                                           inputs;
                                } );
        }

        void add_surface_to_wireframe( Builder& builder )
        {
            const auto& merged = *merged_surface_;
            for ( index_t p = 0; p < merged.nb_polygons(); p++ )
            {
                for ( local_index_t e = 0; e < merged.nb_polygon_edges( p );
                      e++ )
                {
                    // Only edges without a neighbour in the merged surface are taken here. An edge
                    // inside it becomes a line through a curve or through the border of an input.
                    if ( !merged.is_edge_on_border( { p, e } ) )
                    {
                        continue;
                    }
                    // Merged vertex v is unique vertex v.
                    const auto vertices =
                      merged.polygon_edge_vertices( { p, e } );
                    builder.find_or_create_edge(
                      vertices,
                      { merged.point( vertices[0] ),
                        merged.point( vertices[1] ) } );
                }
            }
            add_input_borders_to_wireframe( builder );
            // Where two input vertices meet inside the merged surface, but
            // not inside a band where the inputs coincide: corners there
            // would pin every vertex of the band for the remeshing.
            for ( index_t v = 0; v < merged.nb_vertices(); v++ )
            {
                // Border vertices are left out because their border edges already put them on the
                // wireframe, where is_corner decides. Isolated vertices have no polygon, so no
                // surface passes there.
                if ( merger_->vertex_origins( v ).size() >= 2 &&
                     !merged.is_vertex_isolated( v ) &&
                     !merged.is_vertex_on_border( v ) &&
                     !is_inside_coincident_band( v ) )
                {
                    builder.find_or_create_corner( v, merged.point( v ) );
                }
            }
        }

        /// An input's border edge is a line too where the merged surface
        /// goes on past it: a polygon of the input coincides there with a
        /// polygon of another input whose neighbour glues the edge (inputs
        /// within the merge distance of each other over a band, one
        /// surface there, bounded by the borders of each).
        void add_input_borders_to_wireframe( Builder& builder )
        {
            const auto& merged = *merged_surface_;
            for ( index_t s = 0; s < surfaces_.size(); s++ )
            {
                const auto& input = surfaces_[s].get();
                for ( index_t p = 0; p < input.nb_polygons(); p++ )
                {
                    const auto polygon = merger_->polygon_in_merged( s, p );
                    // The polygon has no counterpart in the merged surface, so there is no merged
                    // edge to look for.
                    if ( polygon == NO_ID )
                    {
                        continue;
                    }
                    for ( local_index_t e = 0; e < input.nb_polygon_edges( p );
                          e++ )
                    {
                        if ( !input.is_edge_on_border( { p, e } ) )
                        {
                            continue;
                        }
                        const auto ends = input.polygon_edge_vertices( { p, e } );
                        // The edge is looked up by its two merged vertices because the merged
                        // polygon may number its edges differently from the input. Nothing is
                        // found when both ends were merged into one vertex.
                        const auto edge = merged_polygon_edge(
                          polygon, merger_->vertex_in_merged( s, ends[0] ),
                          merger_->vertex_in_merged( s, ends[1] ) );
                        // Edges on the merged border were added by the caller's loop already; what
                        // remains is an input border that the merged surface continues past.
                        if ( !edge || merged.is_edge_on_border( edge.value() ) )
                        {
                            continue;
                        }
                        const auto vertices =
                          merged.polygon_edge_vertices( edge.value() );
                        builder.find_or_create_edge(
                          vertices,
                          { merged.point( vertices[0] ),
                            merged.point( vertices[1] ) } );
                    }
                }
            }
        }

        /// The edge of the merged polygon joining the two merged vertices.
        std::optional< PolygonEdge > merged_polygon_edge( index_t polygon,
                                                          index_t from,
                                                          index_t to ) const
        {
            const auto& merged = *merged_surface_;
            for ( local_index_t e = 0; e < merged.nb_polygon_edges( polygon );
                  e++ )
            {
                const auto vertices =
                  merged.polygon_edge_vertices( { polygon, e } );
                // The smaller vertex comes first on both sides, so direction does not matter: an
                // edge {7, 3} matches a search from 3 to 7.
                if ( std::minmax( vertices[0], vertices[1] ) ==
                     std::minmax( from, to ) )
                {
                    return PolygonEdge{ polygon, e };
                }
            }
            return std::nullopt;
        }

        // Walks the point sets in the order used for the search. One wireframe vertex is stored
        // per input point, so two points in one cluster store the same vertex twice and the list
        // stays aligned with the inputs.
        void add_corners_to_wireframe(
          Builder& builder,
          const typename NNSearch< dimension >::ColocatedInfo& colocation )
        {
            auto index = nb_merged_vertices();
            for ( const auto& point_set : points_ )
            {
                const auto& mesh = point_set.get();
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    const auto id = colocation.colocated_mapping[index++];
                    point_wireframe_vertices_.push_back(
                      builder.find_or_create_corner(
                        id, colocation.unique_points[id] ) );
                }
            }
        }

        // The edges of a curve refer to its own vertices; adding the offset turns them into
        // positions in the colocation result. The offset moves on by the vertex count of each
        // curve, whether or not its edges use them all.
        void add_curves_to_wireframe(
          Builder& builder,
          const typename NNSearch< dimension >::ColocatedInfo& colocation,
          index_t first_curve_index )
        {
            auto offset = first_curve_index;
            for ( index_t c = 0; c < curves_.size(); c++ )
            {
                const auto& curve = curves_[c].get();
                for ( index_t e = 0; e < curve.nb_edges(); e++ )
                {
                    const auto& ends = curve.edge_vertices( e );
                    // Checked before the ends are used, since NO_ID added to the offset would
                    // index far outside the colocation result.
                    if ( ends[0] == NO_ID || ends[1] == NO_ID )
                    {
                        throw KernovaException(
                          "[ModelBuilderFromMeshes] Edge ",
                          e,
                          " of curve ",
                          curve.id().string(),
                          " has an unset vertex" );
                    }
                    const std::array< index_t, 2 > ids{
                        colocation.colocated_mapping[offset + ends[0]],
                        colocation.colocated_mapping[offset + ends[1]]
                    };
                    if ( ids[0] == ids[1] )
                    {
                        // Both ends at one point: no line edge.
                        curve_wireframe_edges_.push_back( NO_ID );
                        continue;
                    }
                    // Every copy of a unique vertex lies at its point (that
                    // of the surfaces when it has one), not at the copy's.
                    const auto edge = builder.find_or_create_edge(
                      ids, { colocation.unique_points[ids[0]],
                             colocation.unique_points[ids[1]] } );
                    curve_wireframe_edges_.push_back( edge );
                    // Wireframe edges from the surfaces come first, so the table may have to jump:
                    // if they use edges 0 to 39, the first new curve edge is 40 and the table
                    // grows to 41. The slots skipped stay empty, meaning that no curve lies there.
                    if ( edge >= edge_curves_.size() )
                    {
                        edge_curves_.resize( edge + 1 );
                    }
                    auto& curves = edge_curves_[edge];
                    // A curve may run over the same wireframe edge more than once; it is listed
                    // once, so that the lists tell which curves pass and not how often.
                    if ( std::find( curves.begin(), curves.end(), c ) ==
                         curves.end() )
                    {
                        curves.push_back( c );
                    }
                }
                offset += curve.nb_vertices();
            }
        }

        void update_mappings_with_colocation_info(
          const typename NNSearch< dimension >::ColocatedInfo& colocation )
        {
            const auto& clusters = colocation.colocated_mapping;
            for ( index_t v = 0; v < nb_merged_vertices(); v++ )
            {
                // The rest of the build uses v for both the merged and the unique vertex, so any
                // other result stops here. If merged vertices 4 and 9 shared cluster 4,
                // clusters[9] would be 4 and the build would throw.
                if ( clusters[v] != v )
                {
                    throw KernovaException(
                      "[ModelBuilderFromMeshes] Merged vertex ",
                      v,
                      " should be unique vertex ",
                      v,
                      ", got ",
                      clusters[v] );
                }
                unique_vertex_of_merged_[v] = v;
            }
            // The tail drops the merged vertices: entry 0 is the first point-set vertex, and the
            // first curve vertex sits at nb_point_vertices().
            extra_unique_vertices_.assign(
              clusters.begin() + nb_merged_vertices(), clusters.end() );
        }

        // Finds the polygons along each wireframe edge and cuts the merged surface there. From
        // this step on, the border test on the merged surface also answers yes along lines that
        // were inside it.
        void update_surface_edges_to_wireframe_edges( const Builder& builder )
        {
            const auto& wireframe = builder.wireframe();
            // Sized after the last wireframe edge is created. Edges that come from curves alone
            // keep an empty list.
            wireframe_edge_polygon_edges_.resize( wireframe.nb_edges() );
            // Only edges between two wireframe vertices can be wireframe
            // edges.
            std::vector< bool > on_wireframe( nb_merged_vertices(), false );
            for ( index_t v = 0; v < wireframe.nb_vertices(); v++ )
            {
                const auto id = builder.vertex_id( v );
                // Higher ids belong to points and curves away from the merged vertices, and no
                // merged polygon uses them.
                if ( id < on_wireframe.size() )
                {
                    on_wireframe[id] = true;
                }
            }
            const auto& merged = *merged_surface_;
            auto merged_builder =
              SurfaceMeshBuilder< dimension >::create( *merged_surface_ );
            for ( index_t p = 0; p < merged.nb_polygons(); p++ )
            {
                for ( local_index_t e = 0; e < merged.nb_polygon_edges( p );
                      e++ )
                {
                    const auto vertices =
                      merged.polygon_edge_vertices( { p, e } );
                    const std::array< index_t, 2 > ids{
                        unique_vertex_of_merged_[vertices[0]],
                        unique_vertex_of_merged_[vertices[1]]
                    };
                    if ( !on_wireframe[ids[0]] || !on_wireframe[ids[1]] )
                    {
                        continue;
                    }
                    if ( const auto edge = builder.wireframe_edge_id( ids ) )
                    {
                        // Removes the link from this polygon's side; the neighbour's side goes
                        // when the loop reaches that polygon. Edges that were borders before pass
                        // here too, because the list below must hold all the polygons along the
                        // line.
                        merged_builder->unset_polygon_adjacent( { p, e } );
                        wireframe_edge_polygon_edges_[*edge].emplace_back( p,
                                                                           e );
                    }
                }
            }
        }

        /// Sorted group ids of the polygons along the wireframe edge.
        absl::InlinedVector< index_t, 3 > surfaces_around_edge(
          index_t edge ) const
        {
            absl::InlinedVector< index_t, 3 > groups;
            for ( const auto& polygon_edge :
                  wireframe_edge_polygon_edges_[edge] )
            {
                // Groups are repeated on purpose: a line inside surface 2 gives [2, 2], and a line
                // between surfaces 0 and 2 gives [0, 2]. The sort makes lists comparable whatever
                // the order of the polygons.
                groups.push_back( surface_identifier_->polygon_identifier(
                  polygon_edge.polygon_id ) );
            }
            std::sort( groups.begin(), groups.end() );
            return groups;
        }

        absl::flat_hash_set< index_t > curves_of_edge( index_t edge ) const
        {
            // The table ends at the highest edge given by a curve. Without curves it is empty, and
            // no edge has any.
            if ( edge >= edge_curves_.size() )
            {
                return {};
            }
            return { edge_curves_[edge].begin(), edge_curves_[edge].end() };
        }

        // Creates one surface for a group. The relations are found on the merged surface, while
        // the internal corners come last, because they are searched through the new mesh, its
        // unique vertices and its adjacencies.
        void build_surface( const Builder& builder,
                            const std::vector< index_t >& polygons,
                            index_t group )
        {
            // The first origin of the first polygon decides the mesh type of the whole surface,
            // even when polygons of other inputs belong to the group.
            const auto& origin = merger_->polygon_origins( polygons.front() );
            const auto& first_input = surfaces_[origin.front().first].get();
            const auto id = builder_.add_surface(
              MeshFactory::default_impl( first_input.type_name() ) );
            const auto& surface = model_.surface( id );
            const auto relations =
              find_surface_line_relations( builder, polygons, group );
            create_surface_lines_relationships( surface, relations );
            create_surface_geometry( surface, polygons );
            add_internal_corners( model_, builder_, surface );
        }

        SurfaceLineRelations find_surface_line_relations(
          const Builder& builder,
          const std::vector< index_t >& polygons,
          index_t group ) const
        {
            SurfaceLineRelations relations;
            for ( const auto polygon : polygons )
            {
                find_new_surface_line_relations_from_polygon_edges(
                  builder, polygon, group, relations );
            }
            return relations;
        }

        void find_new_surface_line_relations_from_polygon_edges(
          const Builder& builder,
          index_t polygon,
          index_t group,
          SurfaceLineRelations& relations ) const
        {
            const auto& merged = *merged_surface_;
            for ( local_index_t e = 0; e < merged.nb_polygon_edges( polygon );
                  e++ )
            {
                // Every polygon edge along a wireframe edge is a border.
                if ( !merged.is_edge_on_border( { polygon, e } ) )
                {
                    continue;
                }
                // Merged vertices are passed directly as unique vertices, which the shared
                // numbering allows.
                const auto edge = builder.wireframe_edge_id(
                  merged.polygon_edge_vertices( { polygon, e } ) );
                if ( !edge )
                {
                    continue;
                }
                const auto& along = wireframe_edge_polygon_edges_[*edge];
                // Polygons of other groups along the edge are not counted. On an edge between
                // groups 0 and 1, each finds one polygon and the line bounds both; with two
                // polygons of group 0 there, the line is internal to it.
                const auto count = std::count_if(
                  along.begin(),
                  along.end(),
                  [this, group]( const PolygonEdge& polygon_edge )
                  {
                      return surface_identifier_->polygon_identifier(
                               polygon_edge.polygon_id ) == group;
                  } );
                const auto& line = builder.line_uuid( *edge );
                if ( count == 1 )
                {
                    relations.boundary_lines.add( line );
                }
                else
                {
                    relations.internal_lines.add( line );
                }
            }
        }

        void create_surface_lines_relationships(
          const Surface< dimension >& surface,
          const SurfaceLineRelations& relations )
        {
            for ( const auto& line : relations.boundary_lines.lines() )
            {
                builder_.add_line_surface_boundary_relationship(
                  model_.line( line ), surface );
            }
            for ( const auto& line : relations.internal_lines.lines() )
            {
                builder_.add_line_surface_internal_relationship(
                  model_.line( line ), surface );
            }
        }

        // Polygons are created first, because the adjacencies need them. Both steps fill or read
        // the shared tables, which are reset at the end.
        void create_surface_geometry( const Surface< dimension >& surface,
                                      const std::vector< index_t >& polygons )
        {
            create_polygons( surface, polygons );
            compute_polygon_adjacencies( surface, polygons );
            // The tables are shared by the groups: clear what this one set.
            for ( const auto polygon : polygons )
            {
                polygon_table_[polygon] = NO_ID;
                for ( const auto vertex :
                      merged_surface_->polygon_vertices( polygon ) )
                {
                    // Resets the entries in use rather than the whole table, so the cost follows
                    // the size of the group. A vertex shared with the next surface would otherwise
                    // keep its index from this one.
                    vertex_table_[unique_vertex_of_merged_[vertex]] = NO_ID;
                }
            }
        }

        // Creates the vertices first, because that fills the table from which the polygons take
        // their corners. Attributes and mapping entries follow, once both tables are complete for
        // this group.
        void create_polygons( const Surface< dimension >& surface,
                              const std::vector< index_t >& polygons )
        {
            auto mesh_builder = builder_.surface_mesh_builder( surface.id() );
            create_vertices( *mesh_builder, surface, polygons );
            const auto& merged = *merged_surface_;
            // The reservation exists on triangulated builders only; for other mesh types the cast
            // gives null and the step is skipped.
            if ( auto* triangles =
                   dynamic_cast< TriangulatedSurfaceBuilder< dimension >* >(
                     mesh_builder.get() ) )
            {
                triangles->reserve_triangles(
                  static_cast< index_t >( polygons.size() ) );
            }
            absl::InlinedVector< index_t, 64 > vertices;
            for ( const auto polygon : polygons )
            {
                vertices.clear();
                for ( const auto vertex : merged.polygon_vertices( polygon ) )
                {
                    vertices.push_back(
                      vertex_table_[unique_vertex_of_merged_[vertex]] );
                }
                // Polygons are created in the order of the list, so on a new mesh polygon k is
                // polygons[k]. The adjacency step counts on it.
                polygon_table_[polygon] =
                  mesh_builder->create_polygon( vertices );
            }
            // The end is not known yet; 0 holds the place until the entries of this surface have
            // been added.
            surface_entries_.push_back(
              { surface.id(), static_cast< index_t >( polygons.size() ), 0 } );
            std::string name;
            absl::flat_hash_set< index_t > imported;
            // The origins of the first polygon choose the inputs that give the surface its
            // attributes and its name. Names are joined without a separator: inputs "a" and "b"
            // give "ab".
            for ( const auto& [s, p] :
                  merger_->polygon_origins( polygons.front() ) )
            {
                const auto& input = surfaces_[s].get();
                vertices_import_attributes( input, polygons, surface, s );
                polygons_update_mappings_and_import_attributes(
                  input, surface, polygons, s );
                name += input.name();
                imported.insert( s );
            }
            builder_.set_surface_name( surface.id(), name );
            // Inputs whose polygons coincide with some of the surface's
            // without being origins of its first one: their polygons are
            // mapped too, nothing of theirs is imported.
            for ( const auto polygon : polygons )
            {
                const auto created = polygon_table_[polygon];
                for ( const auto& [s, p] : merger_->polygon_origins( polygon ) )
                {
                    // Inputs handled by the loop above are skipped, as their entries are already
                    // in the list.
                    if ( created != NO_ID && !imported.contains( s ) )
                    {
                        polygon_entries_.push_back( { s, p, created } );
                    }
                }
            }
            surface_entries_.back().end = polygon_entries_.size();
        }

        /// A vertex for each unique vertex of the polygons, in order of first
        /// use, tied to it.
        void create_vertices( SurfaceMeshBuilder< dimension >& mesh_builder,
                              const Surface< dimension >& surface,
                              const std::vector< index_t >& polygons )
        {
            const auto component = surface.component_id();
            const auto first = surface.mesh().nb_vertices();
            std::vector< index_t > uniques;
            for ( const auto polygon : polygons )
            {
                for ( const auto merged_vertex :
                      merged_surface_->polygon_vertices( polygon ) )
                {
                    const auto unique = unique_vertex_of_merged_[merged_vertex];
                    // The index is given out before the vertex exists, so that all vertices can be
                    // created in one call. Polygons (4, 7, 2) and (2, 7, 9) on an empty mesh give
                    // 4 index 0, 7 index 1, 2 index 2 and 9 index 3.
                    auto& created = vertex_table_[unique];
                    if ( created == NO_ID )
                    {
                        created =
                          first + static_cast< index_t >( uniques.size() );
                        uniques.push_back( unique );
                    }
                }
            }
            if ( uniques.empty() )
            {
                return;
            }
            mesh_builder.create_vertices(
              static_cast< index_t >( uniques.size() ) );
            for ( index_t k = 0; k < uniques.size(); k++ )
            {
                // The unique vertex serves as an index into the merged surface. All surfaces
                // sharing the vertex thus get exactly the same point.
                mesh_builder.set_point(
                  first + k, merged_surface_->point( uniques[k] ) );
                builder_.set_unique_vertex( { component, first + k },
                                            uniques[k] );
            }
        }

        void vertices_import_attributes( const SurfaceMesh< dimension >& input,
                                         const std::vector< index_t >& polygons,
                                         const Surface< dimension >& surface,
                                         index_t input_index )
        {
            // Indexed by input vertex. Vertices that this surface does not use keep NO_ID.
            std::vector< index_t > old2new( input.nb_vertices(), NO_ID );
            for ( const auto polygon : polygons )
            {
                for ( const auto& [s, p] : merger_->polygon_origins( polygon ) )
                {
                    if ( s != input_index )
                    {
                        continue;
                    }
                    for ( const auto vertex : input.polygon_vertices( p ) )
                    {
                        // Goes from input vertex to merged vertex, to unique vertex, to vertex of
                        // this surface. The last table belongs to the current group, so the import
                        // must happen before it is cleared.
                        old2new[vertex] = vertex_table_
                          [unique_vertex_of_merged_[merger_->vertex_in_merged(
                            input_index, vertex )]];
                    }
                }
            }
            surface.mesh().vertex_attribute_manager().import(
              input.vertex_attribute_manager(), old2new );
        }

        void polygons_update_mappings_and_import_attributes(
          const SurfaceMesh< dimension >& input,
          const Surface< dimension >& surface,
          const std::vector< index_t >& polygons,
          index_t input_index )
        {
            std::vector< index_t > old2new( input.nb_polygons(), NO_ID );
            for ( const auto polygon : polygons )
            {
                const auto created = polygon_table_[polygon];
                if ( created == NO_ID )
                {
                    continue;
                }
                for ( const auto& [s, p] : merger_->polygon_origins( polygon ) )
                {
                    if ( s != input_index )
                    {
                        continue;
                    }
                    // Several polygons of the input may have been merged into one; each of them
                    // then points to the same created polygon and gets its own mapping entry.
                    old2new[p] = created;
                    polygon_entries_.push_back( { s, p, created } );
                }
            }
            surface.mesh().polygon_attribute_manager().import(
              input.polygon_attribute_manager(), old2new );
        }

        void compute_polygon_adjacencies(
          const Surface< dimension >& surface,
          const std::vector< index_t >& polygons )
        {
            auto mesh_builder = builder_.surface_mesh_builder( surface.id() );
            // Neighbours are found from shared vertices, which also glues polygons across lines
            // inside the surface. The loop below opens those edges again.
            mesh_builder->compute_polygon_adjacencies();
            const auto& merged = *merged_surface_;
            for ( index_t k = 0; k < polygons.size(); k++ )
            {
                for ( local_index_t e = 0;
                      e < merged.nb_polygon_edges( polygons[k] );
                      e++ )
                {
                    if ( merged.is_edge_on_border( { polygons[k], e } ) )
                    {
                        // The position k and the edge e can be used unchanged, since the polygons
                        // were created in this order and with their vertices in the same order as
                        // in the merged surface.
                        mesh_builder->unset_polygon_adjacent( { k, e } );
                    }
                }
            }
        }

        /// Maps the input vertex to every vertex of that component type on
        /// the unique vertex.
        void map_vertex( GenericMapping< MeshVertex >& mapping,
                         const MeshVertex& input,
                         index_t unique,
                         const ComponentType& type )
        {
            // Where three surfaces have a vertex on the unique vertex, the input gets three
            // images. If no component of the type is there, nothing is mapped.
            for ( const auto& copy : model_.component_mesh_vertices( unique ) )
            {
                if ( copy.component_id.type() == type )
                {
                    mapping.map( input, copy.mesh_vertex() );
                }
            }
        }

        void update_surface_mappings_after_surfaces_build()
        {
            const auto& type = Surface< dimension >::component_type_static();
            for ( index_t s = 0; s < surfaces_.size(); s++ )
            {
                const auto& input = surfaces_[s].get();
                for ( index_t v = 0; v < input.nb_vertices(); v++ )
                {
                    // The search goes through the unique vertex, so the images include vertices of
                    // surfaces made from other inputs that meet there.
                    map_vertex(
                      vertices_.surfaces,
                      { input.id(), v },
                      unique_vertex_of_merged_[merger_->vertex_in_merged( s,
                                                                         v )],
                      type );
                }
            }
        }

        void update_curve_mappings_after_surfaces_build(
          const Builder& builder )
        {
            const auto& type = Line< dimension >::component_type_static();
            index_t edge_index{ 0 };
            // Skips the point-set vertices, which come first in extra_unique_vertices_.
            auto unique_index = nb_point_vertices();
            for ( const auto& curve_ref : curves_ )
            {
                const auto& curve = curve_ref.get();
                for ( index_t e = 0; e < curve.nb_edges(); e++ )
                {
                    // The index advances for skipped edges as well, otherwise later edges would
                    // take the line of their predecessor. Edges of two curves on the same
                    // wireframe edge both map to the same line edge.
                    const auto edge = curve_wireframe_edges_[edge_index++];
                    if ( edge == NO_ID )
                    {
                        continue;
                    }
                    elements_.lines.map( { curve.id(), e },
                                         { builder.line_uuid( edge ),
                                           builder.line_edge_id( edge ) } );
                }
                for ( index_t v = 0; v < curve.nb_vertices(); v++ )
                {
                    // Goes over all the vertices of the curve, including those without an edge, to
                    // keep the running index in step with the list.
                    map_vertex( vertices_.lines,
                                { curve.id(), v },
                                extra_unique_vertices_[unique_index++],
                                type );
                }
            }
        }

        void update_corner_mappings_after_surfaces_build(
          const Builder& builder )
        {
            const auto& type = Corner< dimension >::component_type_static();
            index_t index{ 0 };
            for ( const auto& point_set : points_ )
            {
                const auto& mesh = point_set.get();
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    // The element index is 0 because a corner has a single vertex. Dereferencing
                    // relies on add_corners_to_wireframe having asked for a corner at each point.
                    elements_.corners.map(
                      { mesh.id(), v },
                      { *builder.corner_uuid(
                          point_wireframe_vertices_[index] ),
                        0 } );
                    map_vertex( vertices_.corners,
                                { mesh.id(), v },
                                extra_unique_vertices_[index],
                                type );
                    index++;
                }
            }
        }

        void split_surfaces_on_internal_lines()
        {
            // Works on the borders opened along the internal lines, and returns pairs of an
            // existing vertex and the one created from it.
            const auto splits =
              SplitAlongSurfaceMeshBorders< Model >{ model_, builder_ }
                .split_all_surfaces();
            for ( const auto& [split, created] : splits )
            {
                // Copied: mapping to the new vertex may move the list.
                const GenericMapping< MeshVertex >::Inputs inputs =
                  vertices_.surfaces.out2in( split.mesh_vertex() );
                for ( const auto& input : inputs )
                {
                    // The new vertex receives the inputs of the vertex it came from, which keeps
                    // its own images. An input vertex on an internal line can therefore have
                    // several images in one surface.
                    vertices_.surfaces.map( input, created.mesh_vertex() );
                }
            }
        }

    private:
        Model& model_;
        ModelBuilderOf< Model > builder_;
        Meshes< PointSet< dimension > > points_;
        Meshes< EdgedCurve< dimension > > curves_;
        Meshes< SurfaceMesh< dimension > > surfaces_;
        /// The merged surface and what refers to it, released once the
        /// surfaces are built.
        std::optional< SurfaceMeshMerger< dimension > > merger_;
        // Changed in place by the cut along the wireframe, and null after the surfaces are built.
        std::unique_ptr< SurfaceMesh< dimension > > merged_surface_;
        // Holds v at position v once the colocation is checked, and NO_ID before. It outlives the
        // merged surface because the vertex mappings still read it.
        std::vector< index_t > unique_vertex_of_merged_;
        std::optional< SurfaceIdentifier< dimension > > surface_identifier_;
        // Indexed by wireframe edge. It gives is_corner the groups on each side of a vertex, and
        // tells build_surface which lines are boundary and which internal.
        std::vector< PolygonEdges > wireframe_edge_polygon_edges_;
        /// Unique vertex of each point-set vertex, then of each curve vertex.
        std::vector< index_t > extra_unique_vertices_;
        /// Wireframe vertex of each point-set vertex, in input order.
        std::vector< index_t > point_wireframe_vertices_;
        /// Wireframe edge of each curve edge (NO_ID when skipped).
        std::vector< index_t > curve_wireframe_edges_;
        /// The curves giving each wireframe edge.
        std::vector< absl::InlinedVector< index_t, 1 > > edge_curves_;
        /// Per merged vertex and polygon, what the current group made of it.
        std::vector< index_t > vertex_table_;
        // Used with vertex_table_: entries are NO_ID between two groups, which is how
        // create_vertices recognises a first use.
        std::vector< index_t > polygon_table_;
        /// The element mapping entries of the surfaces, in order, until the
        /// merged surface is released.
        std::vector< PolygonEntry > polygon_entries_;
        // Cuts polygon_entries_ into one run per surface.
        std::vector< SurfaceEntries > surface_entries_;
        ModelMeshesElementMapping elements_;
        ModelMeshesVertexMapping vertices_;
    };

    // The merge of the input surfaces happens during this construction, so its cost and its errors
    // show up here and not in the first building step.
    template< typename Model >
    ModelBuilderFromMeshes< Model >::ModelBuilderFromMeshes(
      Model& model,
      PointSetInputs< dimension > points,
      CurveInputs< dimension > curves,
      SurfaceInputs< dimension > surfaces )
      : CornersLinesBuilder< Model >( model )
      , impl_( std::make_unique< Impl >( model, points, curves, surfaces ) )
    {
    }

    template< typename Model >
    ModelBuilderFromMeshes< Model >::~ModelBuilderFromMeshes() = default;

    template< typename Model >
    void ModelBuilderFromMeshes< Model >::build_wireframe_step()
    {
        impl_->build_wireframe( *this );
    }

    // Valid between build_wireframe_step and build_surfaces, since the answer depends on tables
    // that the latter releases.
    template< typename Model >
    bool ModelBuilderFromMeshes< Model >::is_corner( index_t vertex ) const
    {
        return impl_->is_corner( *this, vertex );
    }

    // The lines must be in the model already, because the surfaces look them up by uuid to relate
    // to them.
    template< typename Model >
    void ModelBuilderFromMeshes< Model >::build_surfaces()
    {
        impl_->build_surfaces( *this );
    }

    template< typename Model >
    ModelMappings ModelBuilderFromMeshes< Model >::mappings()
    {
        return impl_->mappings();
    }

    // The members are defined in this file, so the two model kinds are instantiated here for the
    // rest of the program.
    template class ModelBuilderFromMeshes< BRep >;
    template class ModelBuilderFromMeshes< Section >;
} // namespace quarn::detail
