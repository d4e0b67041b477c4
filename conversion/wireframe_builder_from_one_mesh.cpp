/*
 * Builds the corners, lines and surfaces of a BRep or a Section from one mesh, with the mesh's
 * vertex indices serving as the model's unique vertex indices throughout. The named corner
 * vertices and line edges are kept as sorted lists that drive the wireframe, from which the base
 * class makes corners and lines. Surfaces are then copied from the connected polygon groups of a
 * separate surface mesh, and tied to the lines by looking up each group's border edges in the
 * wireframe. The lists must therefore be filled before the wireframe step, and the lines must
 * exist before the surfaces.
 */
#include <algorithm>
#include <conversion/detail/surface_internal_corners.h>
#include <conversion/wireframe_builder_from_one_mesh.h>
#include <conversion/detail/element_indices.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/detail/surface_identifier.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <kernova/model/helpers/convert_model_meshes.h>
#include <kernova/model/section_builder.h>
#include <string_view>

namespace quarn::detail
{
    namespace
    {
        /// Merges the indices into the sorted list through a bit set over
        /// [0, size); raises before any change for an index past it.
        void merge_indices( std::vector< index_t >& list,
                            absl::Span< const index_t > added,
                            index_t size,
                            std::string_view what )
        {
            for ( const auto index : added )
            {
                // An index equal to the size is refused too: with 6 elements, 5 passes and 6
                // throws.
                if ( index >= size )
                {
                    throw KernovaException( "[WireframeBuilderFromOneMesh] ",
                                            what,
                                            " ",
                                            index,
                                            " is not in the mesh, which has ",
                                            size,
                                            " of them" );
                }
            }
            // With list {2, 5}, added {5, 1} and size 6, `all` is {2, 5, 5, 1} and the list
            // becomes {1, 2, 5}. The ascending order must hold, as is_corner searches the list by
            // bisection.
            std::vector< index_t > all;
            all.reserve( list.size() + added.size() );
            all.insert( all.end(), list.begin(), list.end() );
            all.insert( all.end(), added.begin(), added.end() );
            list = sorted_unique_indices( all, size );
        }
    } // namespace

    // Holds the lists, mappings and scratch tables. It stores no pointer to the outer builder:
    // methods that need the wireframe or the line ids receive it as an argument.
    template< typename Model, typename Mesh >
    class WireframeBuilderFromOneMesh< Model, Mesh >::Impl
    {
        using Builder = WireframeBuilderFromOneMesh< Model, Mesh >;

    public:
        Impl( Model& model, const Mesh& mesh )
          : model_( model )
          , builder_( model )
          , mesh_( mesh )
        {
            // Vertices already there would shift the numbering: with 3 of them, mesh vertex 0
            // could no longer be unique vertex 0, and the lookups by index in this class would hit
            // the wrong vertices.
            if ( model.nb_unique_vertices() != 0 )
            {
                throw KernovaException(
                  "[WireframeBuilderFromOneMesh] The model already has ",
                  model.nb_unique_vertices(),
                  " unique vertices: unique vertex i must be the mesh's "
                  "vertex i" );
            }
            builder_.create_unique_vertices( mesh.nb_vertices() );
        }

        void add_corner_vertices( absl::Span< const index_t > vertices )
        {
            merge_indices(
              corner_vertices_, vertices, mesh_.nb_vertices(), "Vertex" );
        }

        const std::vector< index_t >& corner_vertices() const
        {
            return corner_vertices_;
        }

        void add_line_edges( absl::Span< const index_t > edges )
        {
            merge_indices(
              line_edges_, edges, mesh_.edges().nb_edges(), "Edge" );
        }

        const std::vector< index_t >& line_edges() const { return line_edges_; }

        // Corners come first so that a listed vertex touching no listed edge still enters the
        // wireframe. The edges are then added in list order, which makes wireframe edge i the edge
        // line_edges_[i]; update_corner_line_mappings relies on that match.
        void build_wireframe( Builder& builder )
        {
            for ( const auto vertex : corner_vertices_ )
            {
                builder.find_or_create_corner( vertex, mesh_.point( vertex ) );
            }
            for ( const auto edge : line_edges_ )
            {
                const auto& vertices = mesh_.edges().edge_vertices( edge );
                builder.find_or_create_edge(
                  vertices,
                  { mesh_.point( vertices[0] ), mesh_.point( vertices[1] ) } );
            }
        }

        // `vertex` is a wireframe index, while the corner list holds mesh indices, hence the
        // conversion through vertex_id before the search. An unlisted vertex is a corner with 0
        // edges (isolated), 1 (end of a line) or 3 and more (junction); with exactly 2 it lies
        // inside a line.
        bool is_corner( const Builder& builder, index_t vertex ) const
        {
            if ( std::binary_search( corner_vertices_.begin(),
                                     corner_vertices_.end(),
                                     builder.vertex_id( vertex ) ) )
            {
                return true;
            }
            return builder.wireframe().edges_around_vertex( vertex ).size() !=
                   2;
        }

        // Must run once the corners and lines are built, since it reads their ids from the
        // builder. The keys are mesh indices, the loop variables wireframe ones.
        void update_corner_line_mappings( const Builder& builder )
        {
            const auto& wireframe = builder.wireframe();
            for ( index_t v = 0; v < wireframe.nb_vertices(); v++ )
            {
                // A wireframe vertex inside a line has no corner, so it gets no entry.
                if ( const auto corner = builder.corner_uuid( v ) )
                {
                    // A corner's mesh has a single vertex, hence the 0.
                    mappings_.corners.map( builder.vertex_id( v ),
                                           { *corner, 0 } );
                }
            }
            for ( index_t i = 0; i < line_edges_.size(); i++ )
            {
                // The same i is a position in the list and a wireframe edge index, so the list
                // must not change after the wireframe is built.
                mappings_.lines.map(
                  line_edges_[i],
                  { builder.line_uuid( i ), builder.line_edge_id( i ) } );
            }
        }

        // Handles one group at a time: copy its polygons, record their origins, compute
        // adjacencies, add internal corners, then attach the lines. The origins and the clearing
        // at the end both go through the scratch tables, so the clearing has to stay last.
        void build_surfaces_without_split(
          const Builder& builder,
          const SurfaceMesh< dimension >& surface_mesh,
          const absl::flat_hash_map< index_t, index_t >&
            surface_vertex_to_unique,
          absl::Span< const index_t > polygon_origins )
        {
            SurfaceIdentifier< dimension > identifier{ surface_mesh };
            identifier.identify_polygons();
            // NO_ID means not copied yet. The tables cover the whole surface mesh so that its
            // indices address them directly, but they are filled only once; each group then resets
            // just its own entries instead of the full tables.
            vertex_table_.assign( surface_mesh.nb_vertices(), NO_ID );
            polygon_table_.assign( surface_mesh.nb_polygons(), NO_ID );
            for ( const auto& group :
                  identifier.identified_connected_polygons() )
            {
                const auto id =
                  builder_.add_surface( surface_mesh.impl_name() );
                const auto& surface = model_.surface( id );
                create_polygons(
                  surface, surface_mesh, group, surface_vertex_to_unique );
                update_mappings_with_surface_polygons(
                  surface, group, polygon_origins );
                // create_polygons passes vertices only, so the neighbours are worked out here,
                // once the whole group is in the mesh.
                builder_.surface_mesh_builder( id )
                  ->compute_polygon_adjacencies();
                add_internal_corners( model_, builder_, surface );
                create_surface_line_relationships(
                  builder,
                  surface,
                  find_surface_line_relations(
                    builder, surface_mesh, group, surface_vertex_to_unique ) );
                // The tables are shared by the groups: clear what this one
                // set.
                for ( const auto polygon : group )
                {
                    polygon_table_[polygon] = NO_ID;
                    for ( const auto vertex :
                          surface_mesh.polygon_vertices( polygon ) )
                    {
                        // A vertex may belong to two groups that touch, and each surface needs its
                        // own copy. If the entry kept copy 3 of the first surface, the second one
                        // would use 3 as an index into its own mesh.
                        vertex_table_[vertex] = NO_ID;
                    }
                }
            }
        }

        // Picks the lines made of one edge that lie inside at least one surface, and cuts each at
        // its middle. The returned records follow the order of the model's lines.
        std::vector< LineEdgeSplitInfo > split_one_edge_internal_lines(
          ModelModifier& modifier )
        {
            // The lines are gathered before the first split, so the model's range of lines is not
            // being walked while the modifier edits the model. The pointers are used after earlier
            // splits and rely on the Line objects staying in place.
            std::vector< const Line< dimension >* > lines;
            for ( const auto& line : model_.lines() )
            {
                if ( line.mesh().nb_edges() == 1 &&
                     model_.nb_embedding_surfaces( line ) > 0 )
                {
                    lines.push_back( &line );
                }
            }
            std::vector< LineEdgeSplitInfo > splits;
            for ( const auto* line : lines )
            {
                // Read before the split, after which edge 0 no longer joins these two vertices.
                const auto unique_vertices =
                  edge_unique_vertices( model_, *line, 0 );
                // Has to precede split_edge, which needs triangulated surfaces around the line.
                triangulate_surfaces_along( *line, unique_vertices );
                const auto& mesh = line->mesh();
                const auto& ends = mesh.edge_vertices( 0 );
                // Ends (0, 0, 0) and (2, 0, 4) give (1, 0, 2). The result is a value of its own,
                // so the record keeps it whatever the split does to the mesh.
                const auto point =
                  ( mesh.point( ends[0] ) + mesh.point( ends[1] ) ) / 2.;
                splits.push_back( { unique_vertices,
                                    point,
                                    modifier.split_edge( *line, 0, point ) } );
            }
            return splits;
        }

        // Returns a reference, so changes made by a derived builder through modifiable_mappings
        // act on this very object.
        IndexToModelMeshElementsMapping& mappings() { return mappings_; }

    private:
        // Copies vertices on first use, so polygons that share a vertex in the source share it in
        // the copy. For polygons {5, 8, 9} and {8, 5, 2} in a new mesh, the first creates 0, 1, 2
        // and the second reuses 1 and 0 and creates 3, giving {0, 1, 2} and {1, 0, 3}.
        void create_polygons( const Surface< dimension >& surface,
                              const SurfaceMesh< dimension >& surface_mesh,
                              const std::vector< index_t >& group,
                              const absl::flat_hash_map< index_t, index_t >&
                                surface_vertex_to_unique )
        {
            auto mesh_builder = builder_.surface_mesh_builder( surface.id() );
            const auto component = surface.component_id();
            // Reused for the whole group; polygons of up to 64 vertices need no heap allocation.
            absl::InlinedVector< index_t, 64 > vertices;
            for ( const auto polygon : group )
            {
                vertices.clear();
                for ( const auto vertex :
                      surface_mesh.polygon_vertices( polygon ) )
                {
                    // A reference, so that the assignment below fills the table itself.
                    auto& copy = vertex_table_[vertex];
                    if ( copy == NO_ID )
                    {
                        copy = mesh_builder->create_point(
                          surface_mesh.point( vertex ) );
                        // The tie is set once per copy, right at its creation. The lookup with
                        // `at` throws if the source vertex has no entry.
                        builder_.set_unique_vertex(
                          { component, copy },
                          surface_vertex_to_unique.at( vertex ) );
                    }
                    vertices.push_back( copy );
                }
                polygon_table_[polygon] =
                  mesh_builder->create_polygon( vertices );
            }
        }

        // Reads polygon_table_, so it must run after create_polygons for the same group and before
        // the table is cleared.
        void update_mappings_with_surface_polygons(
          const Surface< dimension >& surface,
          const std::vector< index_t >& group,
          absl::Span< const index_t > polygon_origins )
        {
            for ( const auto polygon : group )
            {
                // With 4 origins, polygon 3 is accepted and polygon 4 throws. The check comes
                // polygon by polygon, when the surface and its polygons are already in the model.
                if ( polygon >= polygon_origins.size() )
                {
                    throw KernovaException(
                      "[WireframeBuilderFromOneMesh] No origin for polygon ",
                      polygon,
                      ": ",
                      polygon_origins.size(),
                      " origins for ",
                      polygon_table_.size(),
                      " polygons" );
                }
                mappings_.surfaces.map(
                  polygon_origins[polygon],
                  { surface.id(), polygon_table_[polygon] } );
            }
        }

        /// For each wireframe edge along a border edge of the group, how
        /// many times the group's border runs along it, in first-met order.
        std::vector< std::pair< index_t, index_t > >
        find_surface_line_relations(
          const Builder& builder,
          const SurfaceMesh< dimension >& surface_mesh,
          const std::vector< index_t >& group,
          const absl::flat_hash_map< index_t, index_t >&
            surface_vertex_to_unique ) const
        {
            // The vector keeps the first-met order, which a walk over the hash map would not
            // guarantee; `position` gives each edge's place in it. Border edges met as wireframe
            // edges 4, 6, 4 give counts {(4, 2), (6, 1)} and positions 4 to 0, 6 to 1.
            std::vector< std::pair< index_t, index_t > > counts;
            absl::flat_hash_map< index_t, index_t > position;
            for ( const auto polygon : group )
            {
                for ( local_index_t e = 0;
                      e < surface_mesh.nb_polygon_edges( polygon );
                      e++ )
                {
                    // An edge with a neighbouring polygon is interior to the group and cannot
                    // carry a line here.
                    if ( !surface_mesh.is_edge_on_border( { polygon, e } ) )
                    {
                        continue;
                    }
                    const auto vertices =
                      surface_mesh.polygon_edge_vertices( { polygon, e } );
                    // The lookup uses unique vertices, so two border edges with distinct surface
                    // vertices at the same place, as on both sides of a cut, lead to the same
                    // wireframe edge.
                    const auto edge = builder.wireframe_edge_id(
                      { surface_vertex_to_unique.at( vertices[0] ),
                        surface_vertex_to_unique.at( vertices[1] ) } );
                    if ( !edge )
                    {
                        throw KernovaException(
                          "[WireframeBuilderFromOneMesh::Impl::find_surface_"
                          "line_relations] Should have found an edge in the "
                          "wireframe corresponding to a border edge of the "
                          "identified surface polygons." );
                    }
                    // counts.size() is read before the new pair is appended, so it is the index
                    // that pair is about to take. When the edge is already known, the stored index
                    // stays as it is.
                    const auto [found, inserted] = position.try_emplace(
                      *edge, static_cast< index_t >( counts.size() ) );
                    if ( inserted )
                    {
                        counts.emplace_back( *edge, 0 );
                    }
                    counts[found->second].second++;
                }
            }
            return counts;
        }

        // Turns counts per edge into relationships per line. With counts {(4, 2), (6, 1), (7, 1)}
        // where edges 6 and 7 belong to line A and edge 4 to line B, A is added once as a boundary
        // and B once as an internal line.
        void create_surface_line_relationships(
          const Builder& builder,
          const Surface< dimension >& surface,
          const std::vector< std::pair< index_t, index_t > >& counts )
        {
            // Seen once: a boundary; twice or more: the line runs inside.
            std::vector< uuid > boundaries;
            std::vector< uuid > internals;
            // A line usually has several edges in the counts, but must be related to the surface
            // once per list, hence the search before adding.
            const auto add = []( std::vector< uuid >& lines, const uuid& line )
            {
                if ( std::find( lines.begin(), lines.end(), line ) ==
                     lines.end() )
                {
                    lines.push_back( line );
                }
            };
            for ( const auto& [edge, count] : counts )
            {
                // The choice is made edge by edge, so it assumes that the edges of one line share
                // the same kind of count.
                add( count == 1 ? boundaries : internals,
                     builder.line_uuid( edge ) );
            }
            for ( const auto& line : boundaries )
            {
                builder_.add_line_surface_boundary_relationship(
                  model_.line( line ), surface );
            }
            for ( const auto& line : internals )
            {
                builder_.add_line_surface_internal_relationship(
                  model_.line( line ), surface );
            }
        }

        /// The editor splits triangles only: make the surfaces holding the
        /// line's edge triangulated surfaces when their polygons allow it.
        void triangulate_surfaces_along(
          const Line< dimension >& line,
          const std::array< index_t, 2 >& unique_vertices )
        {
            for ( const auto& [id, edges] :
                  surface_component_mesh_edges( model_, unique_vertices ) )
            {
                const auto& surface = model_.surface( id );
                const auto& mesh = surface.mesh();
                // The cast gives null for another mesh type. Surfaces already triangulated,
                // including those converted for an earlier line, are skipped.
                if ( dynamic_cast< const TriangulatedSurface< dimension >* >(
                       &mesh ) )
                {
                    continue;
                }
                // The whole surface is checked before it is converted, so one that is refused
                // keeps its mesh.
                for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    if ( mesh.nb_polygon_vertices( p ) != 3 )
                    {
                        throw KernovaException(
                          "[WireframeBuilderFromOneMesh::build_surfaces] "
                          "Cannot split ",
                          line.component_id().string(),
                          ": ",
                          surface.component_id().string(),
                          " around it has a polygon that is not a "
                          "triangle" );
                    }
                }
                // The surface mappings and earlier records already refer to this surface by index,
                // so the conversion has to keep the numbering. `mesh` refers to the mesh being
                // replaced and must not be read after this call.
                convert_surface_mesh(
                  model_,
                  builder_,
                  surface,
                  TriangulatedSurface< dimension >::type_name_static() );
            }
        }

    private:
        Model& model_;
        ModelBuilderOf< Model > builder_;
        const Mesh& mesh_;
        // Mesh vertex indices, ascending and without repeats.
        std::vector< index_t > corner_vertices_;
        // Mesh edge indices, ascending; the position in the list is also the wireframe edge index.
        std::vector< index_t > line_edges_;
        // Corners and lines are keyed by indices of the input mesh, surfaces by the values in
        // polygon_origins.
        IndexToModelMeshElementsMapping mappings_;
        // From a vertex of the surface mesh to its copy in the surface being built; holds only
        // NO_ID between two groups.
        std::vector< index_t > vertex_table_;
        // The same for polygons. Its size is also the polygon count given in the missing origin
        // message.
        std::vector< index_t > polygon_table_;
    };

    // The base is set up first, then Impl creates the unique vertices; if that throws,
    // construction fails and no builder exists.
    template< typename Model, typename Mesh >
    WireframeBuilderFromOneMesh< Model, Mesh >::WireframeBuilderFromOneMesh(
      Model& model,
      const Mesh& mesh )
      : CornersLinesBuilder< Model >( model )
      , impl_( std::make_unique< Impl >( model, mesh ) )
    {
    }

    // Defaulted here rather than in the header because unique_ptr needs the complete Impl to
    // delete it.
    template< typename Model, typename Mesh >
    WireframeBuilderFromOneMesh< Model, Mesh >::~WireframeBuilderFromOneMesh() =
      default;

    template< typename Model, typename Mesh >
    void WireframeBuilderFromOneMesh< Model, Mesh >::add_corner_vertices(
      absl::Span< const index_t > vertices )
    {
        impl_->add_corner_vertices( vertices );
    }

    template< typename Model, typename Mesh >
    const std::vector< index_t >&
    WireframeBuilderFromOneMesh< Model, Mesh >::corner_vertices() const
    {
        return impl_->corner_vertices();
    }

    template< typename Model, typename Mesh >
    void WireframeBuilderFromOneMesh< Model, Mesh >::add_line_edges(
      absl::Span< const index_t > edges )
    {
        impl_->add_line_edges( edges );
    }

    template< typename Model, typename Mesh >
    const std::vector< index_t >&
    WireframeBuilderFromOneMesh< Model, Mesh >::line_edges() const
    {
        return impl_->line_edges();
    }

    template< typename Model, typename Mesh >
    void WireframeBuilderFromOneMesh< Model, Mesh >::build_wireframe_step()
    {
        impl_->build_wireframe( *this );
    }

    template< typename Model, typename Mesh >
    bool WireframeBuilderFromOneMesh< Model, Mesh >::is_corner(
      index_t vertex ) const
    {
        return impl_->is_corner( *this, vertex );
    }

    template< typename Model, typename Mesh >
    void
    WireframeBuilderFromOneMesh< Model, Mesh >::update_corner_line_mappings()
    {
        impl_->update_corner_line_mappings( *this );
    }

    template< typename Model, typename Mesh >
    void
    WireframeBuilderFromOneMesh< Model, Mesh >::build_surfaces_without_split(
      const SurfaceMesh< dimension >& surface_mesh,
      const absl::flat_hash_map< index_t, index_t >& surface_vertex_to_unique,
      absl::Span< const index_t > polygon_origins )
    {
        impl_->build_surfaces_without_split(
          *this, surface_mesh, surface_vertex_to_unique, polygon_origins );
    }

    template< typename Model, typename Mesh >
    auto WireframeBuilderFromOneMesh< Model, Mesh >::build_surfaces(
      const SurfaceMesh< dimension >& surface_mesh,
      const absl::flat_hash_map< index_t, index_t >& surface_vertex_to_unique,
      absl::Span< const index_t > polygon_origins,
      ModelModifier& modifier ) -> std::vector< LineEdgeSplitInfo >
    {
        // The surfaces must be finished first: a line is chosen for splitting by its internal
        // relationships, which this call creates. Splitting inside the loop over groups would also
        // change lines that later groups still look up by wireframe edge.
        build_surfaces_without_split(
          surface_mesh, surface_vertex_to_unique, polygon_origins );
        return impl_->split_one_edge_internal_lines( modifier );
    }

    template< typename Model, typename Mesh >
    IndexToModelMeshElementsMapping
    WireframeBuilderFromOneMesh< Model, Mesh >::mappings() const
    {
        // The return type is a value, so the reference from Impl is copied here and the caller's
        // changes do not reach the builder.
        return impl_->mappings();
    }

    template< typename Model, typename Mesh >
    IndexToModelMeshElementsMapping&
    WireframeBuilderFromOneMesh< Model, Mesh >::modifiable_mappings()
    {
        return impl_->mappings();
    }

    // The member bodies are visible only in this source file, so a further pair of model and mesh
    // types needs its own instantiation here to link.
    template class WireframeBuilderFromOneMesh< BRep, SolidMesh< 3 > >;
    template class WireframeBuilderFromOneMesh< Section, SurfaceMesh< 2 > >;
} // namespace quarn::detail
