/*
 * Turns a solid mesh and lists of its vertices, edges and facets into a boundary representation,
 * with or without block meshes, and maps the solid's elements to the model's. Facets are counted
 * per edge to find where lines run, the wireframe follows from that, and a working surface mesh
 * cut along it yields the surfaces, before blocks and relations. Surface splits are made in the
 * model and, for tetrahedral solids given block meshes, mirrored in a copy of the solid so that
 * vertex numbers keep matching. The runs use up shared lists and counters, so one builder object
 * serves one build.
 */
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <conversion/blocks_builder_from_solid.h>
#include <conversion/brep_from_solid_elements_builder.h>
#include <conversion/build_blocks.h>
#include <conversion/detail/element_indices.h>
#include <conversion/detail/element_mapping_upkeep.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/polygonal_surface.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/convert_solid_mesh.h>
#include <kernova/mesh/helpers/repair_polygon_orientations.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <kernova/model/helpers/component_mesh_polygons.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <kernova/model/helpers/model_boundaries.h>
#include <kernova/model/helpers/split_along_borders.h>
#include <utility>

namespace quarn::detail
{
    namespace
    {
        using IndexMapping = GenericMapping< index_t >;

        // Hands back the solid it was given, so that the checks can sit in the argument of the
        // base class constructor.
        const SolidMesh< 3 >& checked_solid(
          SolidMesh< 3 >& solid,
          absl::Span< const index_t > corner_vertices,
          absl::Span< const index_t > line_edges,
          absl::Span< const index_t > surface_facets )
        {
            // The counts compared below are read from the edge and facet indexes, so both must be
            // enabled before the checks. They stay enabled, as every later lookup by vertices
            // depends on them.
            solid.enable_edges();
            solid.enable_facets();
            constexpr std::string_view where{ "BRepFromSolidElementsBuilder" };
            check_element_indices( where,
                                   "Corner vertex",
                                   corner_vertices,
                                   solid.nb_vertices(),
                                   "vertices" );
            check_element_indices( where,
                                   "Line edge",
                                   line_edges,
                                   solid.edges().nb_edges(),
                                   "edges" );
            check_element_indices( where,
                                   "Surface facet",
                                   surface_facets,
                                   solid.facets().nb_facets(),
                                   "facets" );
            return solid;
        }

        /// An index list of the tetrahedral copy, with a set of its members
        /// for the edits' upkeep.
        class TrackedList
        {
        public:
            // The list is held by reference and edited in place. It must outlive this object and
            // must not be changed elsewhere while it is tracked, or the set and the list drift
            // apart.
            explicit TrackedList( std::vector< index_t >& list ) : list_( list )
            {
                members_.insert( list.begin(), list.end() );
            }

            /// Appends the new element when the old one is listed.
            void replace( const Mapping< index_t >& pair )
            {
                // The insert runs only when the old element is listed, and its result stops
                // duplicates. The old element stays in the list: {4} with pairs 4 to 9 and 4 to 10
                // gives {4, 9, 10}, and a later pair 9 to 12 is followed too, because 9 is now a
                // member.
                if ( pair.old_element != NO_ID &&
                     members_.contains( pair.old_element ) &&
                     members_.insert( pair.new_element ).second )
                {
                    list_.push_back( pair.new_element );
                }
            }

        private:
            std::vector< index_t >& list_;
            absl::flat_hash_set< index_t > members_;
        };

        // Compacts the list in place: the write position never passes the read position, so no
        // unread entry is overwritten. With {4, 9, 10} and a vector sending 4 to NO_ID, 9 to 7 and
        // 10 to 8, the list becomes {7, 8}. Survivors keep their relative order, but the result
        // need not be sorted.
        void renumber( std::vector< index_t >& list,
                       const std::vector< index_t >& old2new )
        {
            index_t kept = 0;
            for ( const auto index : list )
            {
                const auto new_index = old2new.at( index );
                if ( new_index != NO_ID )
                {
                    list[kept++] = new_index;
                }
            }
            list.resize( kept );
        }

        /// Polyhedra of the copy before the edits to their current
        /// tetrahedra, upkept through the edits.
        void replace_tetrahedron( IndexMapping& polyhedra,
                                  const Mapping< index_t >& pair )
        {
            // A pair that lacks either side gives no parentage to follow.
            if ( pair.old_element == NO_ID || pair.new_element == NO_ID )
            {
                return;
            }
            // An old tetrahedron that is already an output came from an earlier split, so its
            // original inputs gain the new element. After 5 to 20, a pair 20 to 30 adds 30 to
            // input 5 instead of creating an input 20. The stale 20 stays until cleaned_polyhedra
            // drops it.
            if ( polyhedra.has_mapping_output( pair.old_element ) )
            {
                // Copied: mapping to the new element may move the list.
                const IndexMapping::Inputs inputs =
                  polyhedra.out2in( pair.old_element );
                for ( const auto input : inputs )
                {
                    polyhedra.map( input, pair.new_element );
                }
                return;
            }
            // The old element is not an output, so it is itself a polyhedron from before the edits
            // and becomes the key. A second pair with the same old element also lands here and
            // adds another output.
            polyhedra.map( pair.old_element, pair.new_element );
        }

        /// The mapping over the n polyhedra before the edits, once the copy
        /// is cleaned.
        IndexMapping cleaned_polyhedra( const IndexMapping& polyhedra,
                                        index_t nb_polyhedra,
                                        const std::vector< index_t >& old2new )
        {
            IndexMapping result;
            result.reserve( nb_polyhedra );
            for ( index_t p = 0; p < nb_polyhedra; p++ )
            {
                // An entry means the polyhedron was split. Images removed by the clean are left
                // out: with 5 mapped to {20, 21, 30}, 20 removed, 21 now 18 and 30 now 27, the
                // result is 5 to {18, 27}.
                if ( polyhedra.has_mapping_input( p ) )
                {
                    for ( const auto image : polyhedra.in2out( p ) )
                    {
                        if ( old2new[image] != NO_ID )
                        {
                            result.map( p, old2new[image] );
                        }
                    }
                }
                else if ( old2new[p] != NO_ID )
                {
                    // A polyhedron without an entry was not split and stands for itself, under its
                    // new number.
                    result.map( p, old2new[p] );
                }
            }
            return result;
        }

        // Chains two mappings through a shared numbering: the outputs of the first are looked up
        // as inputs of the second. With 5 to {18, 27}, then 18 to 18 and 27 to {26, 40}, the
        // result is 5 to {18, 26, 40}. An input whose middles lead to no output gets no entry.
        IndexMapping compose( const IndexMapping& first,
                              const IndexMapping& second )
        {
            IndexMapping result;
            result.reserve( first.size_in() );
            for ( const auto& [input, middles] : first.in2out_map() )
            {
                for ( const auto middle : middles )
                {
                    for ( const auto output : second.in2out( middle ) )
                    {
                        result.map( input, output );
                    }
                }
            }
            return result;
        }

        /// The copy's edits and their upkeep of its lists and polyhedra.
        class CopyEdits
        {
        public:
            // Both lists are taken by reference and rewritten by clean(), so the caller's facets
            // and edges follow the copy's numbering afterwards. The polyhedron count is read here
            // because splits add tetrahedra, while clean() must range over those that existed
            // before.
            CopyEdits( TetrahedralSolid< 3 >& copy,
                       std::vector< index_t >& surface_facets,
                       std::vector< index_t >& line_edges )
              : builder_( TetrahedralSolidBuilder< 3 >::create( copy ) )
              , modifier_( copy, *builder_ )
              , nb_polyhedra_( copy.nb_polyhedra() )
              , surface_facets_( surface_facets )
              , line_edges_( line_edges )
              , tracked_facets_( surface_facets )
              , tracked_edges_( line_edges )
            {
            }

            void split_edge( index_t edge, const Point< 3 >& point )
            {
                const auto info = modifier_.split_edge( edge, point );
                // The pairs are reported apart for the two halves of the split edge. Skipping one
                // side would lose its facets, edges and tetrahedra once the old elements are
                // cleaned away.
                for ( const auto* side : { &info.start_side, &info.end_side } )
                {
                    for ( const auto& pair : side->tetrahedra )
                    {
                        replace_tetrahedron( polyhedra_, pair );
                    }
                    for ( const auto& pair : side->facets )
                    {
                        tracked_facets_.replace( pair );
                    }
                    for ( const auto& pair : side->edges )
                    {
                        tracked_edges_.replace( pair );
                    }
                }
            }

            // A facet split reports a single set of pairs, with no start and end side. Pairs
            // without an old element are ignored by the trackers and by replace_tetrahedron, so
            // the new elements inside the facet do not enter the lists through them.
            void split_facet( index_t facet, const Point< 3 >& point )
            {
                const auto info = modifier_.split_facet( facet, point );
                for ( const auto& pair : info.tetrahedra )
                {
                    replace_tetrahedron( polyhedra_, pair );
                }
                for ( const auto& pair : info.facets )
                {
                    tracked_facets_.replace( pair );
                }
                for ( const auto& pair : info.edges )
                {
                    tracked_edges_.replace( pair );
                }
            }

            /// Cleans the copy, renumbers the lists, and returns the facet
            /// old-to-new vector and the polyhedra mapping over the
            /// polyhedra the copy had before these edits.
            std::pair< std::vector< index_t >, IndexMapping > clean()
            {
                // Belongs after the last split of a batch. The recorded polyhedra and the tracked
                // sets keep the numbers from before the clean, so further edits need a new object.
                auto mappings = modifier_.clean();
                renumber( surface_facets_, mappings.facets );
                renumber( line_edges_, mappings.edges );
                // The facet vector may be moved out only now that renumber has read it.
                return { std::move( mappings.facets ),
                         cleaned_polyhedra(
                           polyhedra_, nb_polyhedra_, mappings.tetrahedra ) };
            }

        private:
            // Declared before the modifier, which is constructed from it: members are initialised
            // in declaration order.
            std::unique_ptr< TetrahedralSolidBuilder< 3 > > builder_;
            TetrahedralSolidModifier modifier_;
            index_t nb_polyhedra_;
            // Holds entries for split polyhedra only; the others are filled in by
            // cleaned_polyhedra.
            IndexMapping polyhedra_;
            std::vector< index_t >& surface_facets_;
            std::vector< index_t >& line_edges_;
            TrackedList tracked_facets_;
            TrackedList tracked_edges_;
        };

        /// Unsets the polyhedron adjacencies across the listed facets.
        void cut_along_facets( SolidMesh< 3 >& solid,
                               absl::Span< const index_t > facets )
        {
            // With nothing listed, the pass over all polyhedra is spared.
            if ( facets.empty() )
            {
                return;
            }
            std::vector< bool > marked( solid.facets().nb_facets(), false );
            // Only polyhedron facets whose vertices are all on listed facets
            // are looked up in the facet index.
            std::vector< bool > on_listed( solid.nb_vertices(), false );
            for ( const auto facet : facets )
            {
                marked[facet] = true;
                for ( const auto vertex : solid.facets().facet_vertices( facet ) )
                {
                    on_listed[vertex] = true;
                }
            }
            auto builder = SolidMeshBuilder< 3 >::create( solid );
            for ( index_t p = 0; p < solid.nb_polyhedra(); p++ )
            {
                for ( local_index_t f = 0; f < solid.nb_polyhedron_facets( p );
                      f++ )
                {
                    const PolyhedronFacet facet{ p, f };
                    const auto vertices = solid.polyhedron_facet_vertices( facet );
                    // This is a filter and not the test itself. With {1, 2, 3} and {2, 3, 5}
                    // listed, a facet {1, 2, 5} passes although it is not listed, and the mark
                    // read below decides.
                    if ( !std::all_of( vertices.begin(),
                                       vertices.end(),
                                       [&on_listed]( index_t vertex )
                                       { return on_listed[vertex]; } ) )
                    {
                        continue;
                    }
                    const auto adjacent =
                      solid.polyhedron_adjacent_facet( facet );
                    // A facet without a neighbour has nothing to cut. A shared one is handled from
                    // its lower polyhedron: between 3 and 8, the visit at 3 decides and the visit
                    // at 8 is skipped.
                    if ( !adjacent || adjacent->polyhedron_id < p )
                    {
                        continue;
                    }
                    const auto index =
                      solid.facets().facet_from_vertices( vertices ).value();
                    if ( marked[index] )
                    {
                        // Both sides are unset together, because the higher polyhedron does not do
                        // it on its own visit and the link would otherwise remain in one
                        // direction.
                        builder->unset_polyhedron_adjacent( facet );
                        builder->unset_polyhedron_adjacent( *adjacent );
                    }
                }
            }
        }

        /// The new index of each old one through both vectors, when any.
        GenericMapping< index_t > vertices_through(
          index_t nb_vertices,
          const std::vector< index_t >* first,
          const std::vector< index_t >& second )
        {
            // A null or empty first vector counts as the identity. With first {2, NO_ID, 1} and
            // second {0, NO_ID, 1}, vertex 0 goes to 2 and then to 1, vertex 1 is dropped at once,
            // and vertex 2 goes to 1 and is dropped there, so the only entry is 0 to 1.
            GenericMapping< index_t > vertices;
            vertices.reserve( nb_vertices );
            for ( index_t v = 0; v < nb_vertices; v++ )
            {
                auto index = v;
                if ( first && !first->empty() )
                {
                    // An index past the end of either vector counts as removed and is not read.
                    index = index < first->size() ? ( *first )[index] : NO_ID;
                }
                if ( index == NO_ID || index >= second.size() ||
                     second[index] == NO_ID )
                {
                    continue;
                }
                vertices.map( v, second[index] );
            }
            return vertices;
        }
    } // namespace

    // Does the work behind the public class. It keeps the model, the solid and the lists, while
    // the wireframe and the element mappings live in the base, which is therefore passed to the
    // calls.
    class BRepFromSolidElementsBuilder::Impl
    {
        using Base = BRepFromSolidElementsBuilder;

        // One mesh of all the surface facets, cut along the wireframe, from which the model's
        // surfaces are built.
        struct WorkingSurface
        {
            std::unique_ptr< SurfaceMesh< 3 > > mesh;
            // Surface vertex to solid vertex. The solid's vertex indices serve as unique vertex
            // indices of the model.
            absl::flat_hash_map< index_t, index_t > surface_vertex_to_unique;
            // Entry p is the solid facet that polygon p was made from.
            std::vector< index_t > polygon_origins;
        };

    public:
        // Needs the solid's edges and facets enabled, since their counts are read here. Sorting
        // the lists allows the binary search in is_corner, and dropping duplicates keeps a facet
        // listed twice from counting twice on its edges.
        Impl( BRep& model,
              SolidMesh< 3 >& solid,
              absl::Span< const index_t > corner_vertices,
              absl::Span< const index_t > line_edges,
              absl::Span< const index_t > surface_facets )
          : model_( model )
          , builder_( model )
          , solid_( solid )
          , corner_vertices_(
              sorted_unique_indices( corner_vertices, solid.nb_vertices() ) )
          , line_edges_(
              sorted_unique_indices( line_edges, solid.edges().nb_edges() ) )
          , surface_facets_( sorted_unique_indices(
              surface_facets, solid.facets().nb_facets() ) )
          , facet_counts_( solid.edges().nb_edges(), 0 )
          , surface_impl_( MeshFactory::default_impl(
              solid.type_name() == TetrahedralSolid< 3 >::type_name_static()
                ? TriangulatedSurface< 3 >::type_name_static()
                : PolygonalSurface< 3 >::type_name_static() ) )
          , block_impl_( MeshFactory::default_impl( solid.type_name() ) )
          , nb_initial_vertices_( solid.nb_vertices() )
        {
        }

        // The vertex is a wireframe index, and base.vertex_id gives the solid vertex behind it.
        // The answer depends on facet_counts_, so those must be filled before corners are built.
        bool is_corner( const Base& base, index_t vertex ) const
        {
            if ( std::binary_search( corner_vertices_.begin(),
                                     corner_vertices_.end(),
                                     base.vertex_id( vertex ) ) )
            {
                return true;
            }
            const auto& wireframe = base.wireframe();
            const auto& around = wireframe.edges_around_vertex( vertex );
            // A line passes through a vertex that has exactly two edges. A loose end with one
            // edge, or a junction with three or more, has to be a corner.
            if ( around.size() != 2 )
            {
                return true;
            }
            std::array< index_t, 2 > counts{};
            for ( const auto i : { 0, 1 } )
            {
                const auto& ends =
                  wireframe.edge_vertices( around[i].edge_id );
                // Facet counts are stored by solid edge, so the wireframe edge is found again
                // through its two solid vertices.
                const auto edge = solid_.edges().edge_from_vertices(
                  { base.vertex_id( ends[0] ), base.vertex_id( ends[1] ) } );
                if ( !edge )
                {
                    throw KernovaException(
                      "[BRepFromSolidElementsBuilder::Impl::is_corner] Should "
                      "have found an edge in the solid from the vertices of "
                      "the wireframe edge." );
                }
                counts[i] = facet_counts_[*edge];
            }
            // Edges with different counts do not belong to the same line. Where a count of 1 meets
            // a count of 0, a surface border runs into a free line, and the vertex between them
            // becomes a corner.
            return counts[0] != counts[1];
        }

        // Changes the caller's solid, whose adjacencies across the surface facets are removed.
        // Without splits, one vector is enough to map the vertices; with splits, cleaning
        // renumbers the unique vertices first, so the mapping goes through two.
        SolidElementsMappings build_brep_without_block_mesh( Base& base )
        {
            cut_along_facets( solid_, surface_facets_ );
            build_wireframe( base );
            const auto working = working_surface( base );
            BRepGeometricModifier modifier{ model_, builder_ };
            const auto splits =
              base.build_surfaces( *working.mesh,
                                   working.surface_vertex_to_unique,
                                   working.polygon_origins,
                                   modifier );
            SolidElementsMappings result;
            // Moved out before any split is recorded. From here on the result holds the current
            // mappings, and the base's own must not be read.
            result.mesh_elements = std::move( base_mappings( base ) );
            if ( splits.empty() )
            {
                build_blocks( model_ );
                build_model_boundaries( model_, builder_ );
                result.vertices = vertices_through(
                  nb_initial_vertices_,
                  nullptr,
                  builder_.delete_isolated_vertices() );
                return result;
            }
            for ( const auto& split : splits )
            {
                // The solid is not split in this build, so the edge is still found by its end
                // vertices and its index serves as the mapping key.
                const auto edge =
                  solid_.edges()
                    .edge_from_vertices( split.edge_unique_vertices )
                    .value();
                record_model_split(
                  result.mesh_elements, split.split_info, edge );
            }
            // The recorded elements carry numbers from before the clean, so all splits are
            // recorded first and the mappings are translated straight after it.
            const auto clean = modifier.clean();
            update_model_mappings( result.mesh_elements, clean );
            SplitAlongSurfaceMeshBorders< BRep >{ model_, builder_ }
              .split_all_surfaces();
            build_blocks( model_ );
            build_model_boundaries( model_, builder_ );
            // Deleting isolated vertices renumbers the remaining ones, so it is the last change to
            // the model and its vector gives the final indices.
            result.vertices =
              vertices_through( nb_initial_vertices_,
                                &clean.vertices.unique_vertices,
                                builder_.delete_isolated_vertices() );
            return result;
        }

        SolidToBRepMappings build_brep_with_block_mesh( Base& base )
        {
            // Adds the solid's border to the surfaces so that the blocks are enclosed. It must
            // precede build_wireframe, which counts the surface facets on each edge.
            add_border_facets();
            build_wireframe( base );
            const auto working = working_surface( base );
            // block_impl_ comes from the solid's type, so this asks whether the solid is
            // tetrahedral. That route splits a copy of the solid to follow split surfaces, while
            // the general one splits neither.
            if ( block_impl_ ==
                 MeshFactory::default_impl(
                   TetrahedralSolid< 3 >::type_name_static() ) )
            {
                return tetrahedral_route( base, working );
            }
            return general_route( base, working );
        }

    private:
        void add_border_facets()
        {
            // The listed facets are kept and the border ones added. A border facet that was
            // already listed appears twice here and is merged by the final sort.
            std::vector< index_t > facets{ surface_facets_ };
            for ( index_t p = 0; p < solid_.nb_polyhedra(); p++ )
            {
                for ( local_index_t f = 0; f < solid_.nb_polyhedron_facets( p );
                      f++ )
                {
                    if ( solid_.is_polyhedron_facet_on_border( { p, f } ) )
                    {
                        facets.push_back(
                          solid_.facets()
                            .facet_from_vertices(
                              solid_.polyhedron_facet_vertices( { p, f } ) )
                            .value() );
                    }
                }
            }
            surface_facets_ =
              sorted_unique_indices( facets, solid_.facets().nb_facets() );
        }

        // Meant to run once per object: the facet counts are only added to and never reset, so a
        // second run would count each facet again.
        void build_wireframe( Base& base )
        {
            base.add_corner_vertices( corner_vertices_ );
            base.add_line_edges( line_edges_ );
            const auto& edges = solid_.edges();
            const auto& facets = solid_.facets();
            for ( const auto facet : surface_facets_ )
            {
                const auto& vertices = facets.facet_vertices( facet );
                for ( index_t v = 0; v < vertices.size(); v++ )
                {
                    // The modulo closes the loop: in a triangle, v = 2 pairs the last vertex with
                    // the first.
                    const auto next = vertices[( v + 1 ) % vertices.size()];
                    facet_counts_[edges
                                    .edge_from_vertices( { vertices[v], next } )
                                    .value()]++;
                }
            }
            std::vector< index_t > border_edges;
            for ( index_t e = 0; e < facet_counts_.size(); e++ )
            {
                // Count 1 is a border and a count above 2 is a junction, so both need a line; 2 is
                // the inside of a sheet and 0 touches no surface. For facets {0, 1, 2} and {0, 2,
                // 3}, edge {0, 2} counts 2 and the other four count 1. Adding {0, 2, 4} raises {0,
                // 2} to 3 and makes it a line.
                if ( facet_counts_[e] == 1 || facet_counts_[e] > 2 )
                {
                    border_edges.push_back( e );
                }
            }
            base.add_line_edges( border_edges );
            // The steps start once all edges are registered and counted, as is_corner reads the
            // counts. Corners come before lines because lines end at them, and the mappings are
            // updated when both exist.
            base.build_wireframe_step();
            base.build_corners_step();
            base.build_lines_step();
            base.update_corner_line_mappings();
        }

        // Polygons are created in the order of surface_facets_, which keeps their indices in step
        // with polygon_origins.
        WorkingSurface working_surface( const Base& base ) const
        {
            WorkingSurface working;
            working.mesh = SurfaceMesh< 3 >::create( surface_impl_ );
            auto builder = SurfaceMeshBuilder< 3 >::create( *working.mesh );
            absl::flat_hash_map< index_t, index_t > surface_vertices;
            working.polygon_origins.reserve( surface_facets_.size() );
            absl::InlinedVector< index_t, 4 > polygon;
            for ( const auto facet : surface_facets_ )
            {
                polygon.clear();
                for ( const auto vertex :
                      solid_.facets().facet_vertices( facet ) )
                {
                    // A solid vertex gets its surface vertex the first time it is met and reuses
                    // it afterwards. Neighbouring facets thus share vertices, without which no
                    // adjacency could be found between them.
                    const auto [found, inserted] =
                      surface_vertices.try_emplace( vertex, NO_ID );
                    if ( inserted )
                    {
                        found->second =
                          builder->create_point( solid_.point( vertex ) );
                        working.surface_vertex_to_unique.emplace(
                          found->second, vertex );
                    }
                    polygon.push_back( found->second );
                }
                builder->create_polygon( polygon );
                working.polygon_origins.push_back( facet );
            }
            builder->compute_polygon_adjacencies();
            // Runs once the adjacencies exist and before they are cut along the wireframe.
            // Reversing a polygon can change its edge indices, so the loop below reads them only
            // after this.
            repair_polygon_orientations( *working.mesh );
            const auto& mesh = *working.mesh;
            for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                for ( local_index_t e = 0; e < mesh.nb_polygon_edges( p ); e++ )
                {
                    if ( !mesh.polygon_adjacent( { p, e } ) )
                    {
                        continue;
                    }
                    const auto vertices = mesh.polygon_edge_vertices( { p, e } );
                    // Wireframe edges are looked up here by solid vertices in increasing order, so
                    // both directions of an edge give the same key.
                    std::array< index_t, 2 > ends{
                        working.surface_vertex_to_unique.at( vertices[0] ),
                        working.surface_vertex_to_unique.at( vertices[1] )
                    };
                    std::sort( ends.begin(), ends.end() );
                    if ( base.wireframe_edge_id( ends ) )
                    {
                        // Makes the line a limit between surfaces. Only this side is unset here;
                        // the neighbour's side goes when the loop reaches that polygon.
                        builder->unset_polygon_adjacent( { p, e } );
                    }
                }
            }
            return working;
        }

        // Works on the caller's solid without splitting it, so its polyhedra map straight to block
        // elements and one vector is enough to map the vertices.
        SolidToBRepMappings general_route( Base& base,
                                           const WorkingSurface& working )
        {
            base.build_surfaces_without_split( *working.mesh,
                                               working.surface_vertex_to_unique,
                                               working.polygon_origins );
            Logger::warn( "[build_brep_with_block_mesh], we can only assure the "
                          "validity of the result if the solid is a "
                          "tetrahedral solid" );
            // Cutting comes before the blocks are built, so that connected polyhedra end at the
            // surfaces instead of running through them.
            cut_along_facets( solid_, surface_facets_ );
            auto blocks = BlocksBuilderFromSolid{ model_, solid_ }
                            .build_blocks_step();
            // Must precede the border splits: the vertex mapping describes the block meshes as
            // they were first built, and splitting along borders can add vertices that it does not
            // know.
            attach_block_vertices_to_unique_vertices( blocks );
            SplitAlongBlockMeshBorders{ model_, builder_ }.split_all_blocks();
            SplitAlongSurfaceMeshBorders< BRep >{ model_, builder_ }
              .split_all_surfaces();
            SolidToBRepMappings result;
            result.vertices = vertices_through(
              nb_initial_vertices_, nullptr, build_block_relations() );
            result.mesh_elements = std::move( base_mappings( base ) );
            result.blocks = std::move( blocks.polyhedra );
            return result;
        }

        // Each split is made both in the model and in the copy, so that a copy vertex and its
        // unique vertex keep the same number. Edge lookups by end vertices and the attaching of
        // block vertices depend on this. Afterwards surface_facets_ and line_edges_ hold the
        // copy's numbering, no longer the solid's.
        SolidToBRepMappings tetrahedral_route( Base& base,
                                               const WorkingSurface& working )
        {
            BRepGeometricModifier modifier{ model_, builder_ };
            const auto splits =
              base.build_surfaces( *working.mesh,
                                   working.surface_vertex_to_unique,
                                   working.polygon_origins,
                                   modifier );
            auto mappings = std::move( base_mappings( base ) );
            auto copy = std::move(
              convert_solid_mesh_into_tetrahedral_solid( solid_ ).value() );
            // Taken before any edit, while the copy's facets and edges still match the numbering
            // of surface_facets_ and facet_counts_.
            const auto single_facets = single_facet_surfaces( *copy );

            // Line splits, mirrored in the copy.
            auto edits = std::make_unique< CopyEdits >(
              *copy, surface_facets_, line_edges_ );
            absl::flat_hash_set< std::pair< index_t, index_t > > processed;
            for ( const auto& split : splits )
            {
                const auto& ends = split.edge_unique_vertices;
                const auto edge =
                  copy->edges().edge_from_vertices( ends ).value();
                // The same solid edge can be named more than once and in either direction. The
                // copy must be split there a single time, so (7, 3) after (3, 7) is skipped.
                if ( !processed.emplace( ends[0], ends[1] ).second )
                {
                    continue;
                }
                processed.emplace( ends[1], ends[0] );
                edits->split_edge( edge, split.point );
                record_model_split( mappings, split.split_info, edge );
            }
            auto [facets_old2new, polyhedra] = edits->clean();
            // Ends this batch before another CopyEdits is created on the same copy.
            edits.reset();

            // The list still holds numbers from before the clean, hence the facet vector passed
            // along. The returned mapping starts from the tetrahedra as they stand after that
            // clean, so it is chained behind the first.
            if ( !single_facets.empty() )
            {
                polyhedra = compose(
                  polyhedra,
                  split_single_facet_surfaces(
                    *copy, modifier, mappings, single_facets, facets_old2new ) );
            }
            // Searched after the earlier splits, so that the triangles they created are taken into
            // account.
            const auto problems = topology_problem_edges( modifier );
            if ( !problems.empty() )
            {
                Logger::info( "Found some edges which would lead to topology "
                              "problems, they will be split in the result to "
                              "output a valid model." );
                polyhedra = compose(
                  polyhedra,
                  split_problem_edges( *copy, modifier, mappings, problems ) );
            }

            // surface_facets_ was renumbered by each clean, so it lists facets of the copy at this
            // point. All edits must be finished before the cut.
            cut_along_facets( *copy, surface_facets_ );
            auto blocks =
              BlocksBuilderFromSolid{ model_, *copy }.build_blocks_step();
            attach_block_vertices_to_unique_vertices( blocks );
            SplitAlongBlockMeshBorders{ model_, builder_ }.split_all_blocks();
            // Cleaning renumbers the unique vertices, so it waits until the block vertices are
            // attached by the copy's numbers. The line and surface mappings are translated next,
            // before surfaces are split along their borders.
            const auto clean = modifier.clean();
            update_model_mappings( mappings, clean );
            SplitAlongSurfaceMeshBorders< BRep >{ model_, builder_ }
              .split_all_surfaces();
            const auto isolated = build_block_relations();

            SolidToBRepMappings result;
            result.blocks.reserve( solid_.nb_polyhedra() );
            for ( const auto& [input, tetrahedra] : polyhedra.in2out_map() )
            {
                for ( const auto tetrahedron : tetrahedra )
                {
                    // Joins the two stages: an original polyhedron 5 that became tetrahedra 18 and
                    // 27 receives the block elements of both.
                    for ( const auto& element :
                          blocks.polyhedra.in2out( tetrahedron ) )
                    {
                        result.blocks.map( input, element );
                    }
                }
            }
            // Ranges over the vertices the solid had at the start, so vertices created by splits
            // have no key of their own.
            result.vertices = vertices_through(
              nb_initial_vertices_, &clean.vertices.unique_vertices, isolated );
            result.mesh_elements = std::move( mappings );
            return result;
        }

        /// Surface facets bounded by lines on every side (facet count 1).
        std::vector< index_t > single_facet_surfaces(
          const TetrahedralSolid< 3 >& copy ) const
        {
            // Counts of 1, 1, 1 make a single-facet surface, while 1, 1, 2 continue into a
            // neighbour. The counts are read with the copy's edge indices, so this relies on the
            // copy numbering its edges like the solid and is valid only before the copy is edited.
            std::vector< index_t > result;
            for ( const auto facet : surface_facets_ )
            {
                const auto& vertices = copy.facets().facet_vertices( facet );
                bool single = true;
                for ( index_t v = 0; v < vertices.size() && single; v++ )
                {
                    const auto edge =
                      copy.edges()
                        .edge_from_vertices(
                          { vertices[v],
                            vertices[( v + 1 ) % vertices.size()] } )
                        .value();
                    single = facet_counts_[edge] == 1;
                }
                if ( single )
                {
                    result.push_back( facet );
                }
            }
            return result;
        }

        /// Splits each single-facet surface at its barycentre, in the copy
        /// and in the model. The list holds indices from before the clean of
        /// the line splits: `old2new` gives the copy's facet, the old index
        /// stays the key of the surface mapping.
        IndexMapping split_single_facet_surfaces(
          TetrahedralSolid< 3 >& copy,
          BRepGeometricModifier& modifier,
          IndexToModelMeshElementsMapping& mappings,
          const std::vector< index_t >& single_facets,
          const std::vector< index_t >& old2new )
        {
            CopyEdits edits{ copy, surface_facets_, line_edges_ };
            for ( const auto facet : single_facets )
            {
                // An empty vector stands for no renumbering. NO_ID means the facet is gone from
                // the copy, which leaves nothing to split.
                const auto current =
                  old2new.empty() ? facet : old2new.at( facet );
                if ( current == NO_ID )
                {
                    continue;
                }
                // The same point is used for both splits, so the copy and the model gain a vertex
                // at the same position.
                const auto point = copy.facets().facet_barycenter( current );
                edits.split_facet( current, point );
                // The facet has a single polygon at this stage, so the first entry is taken. It
                // must be read before the entry is erased below.
                const auto element = mappings.surfaces.in2out( facet ).at( 0 );
                const auto info = modifier.split_triangle(
                  model_.surface( element.mesh_id ),
                  element.element_id,
                  point );
                // The split replaces the old polygon, so its entry is removed before the new
                // polygons are added under the same facet. Their numbers date from before the
                // model's clean and are translated by update_model_mappings.
                mappings.surfaces.erase_in( facet );
                for ( const auto& record : info.surfaces.at( element.mesh_id ) )
                {
                    for ( const auto& pair : record.polygons )
                    {
                        mappings.surfaces.map(
                          facet, { element.mesh_id, pair.new_element } );
                    }
                }
            }
            // The facet vector can be dropped, because clean() has already renumbered
            // surface_facets_.
            return edits.clean().second;
        }

        using ProblemEdges =
          std::vector< std::pair< uuid, std::vector< PolygonEdge > > >;

        /// Interior surface edges both of whose vertices lie on lines that
        /// bound the surface and at most one surface: per surface in model
        /// order, each edge once, from its lower polygon.
        ProblemEdges topology_problem_edges(
          const BRepGeometricModifier& modifier ) const
        {
            ProblemEdges result;
            const auto line_type = Line< 3 >::component_type_static();
            for ( const auto& surface : model_.surfaces() )
            {
                const auto& mesh = surface.mesh();
                std::vector< bool > marked( mesh.nb_vertices(), false );
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    const auto unique =
                      model_.unique_vertex( { surface.component_id(), v } );
                    // A vertex without a unique vertex cannot be linked to a line and stays
                    // unmarked.
                    if ( unique == NO_ID )
                    {
                        continue;
                    }
                    for ( const auto& vertex :
                          model_.component_mesh_vertices( unique ) )
                    {
                        if ( vertex.component_id.type() != line_type )
                        {
                            continue;
                        }
                        const auto& line = vertex.component_id.id();
                        // A line with no relation to this surface fails the first test, so the two
                        // others apply to related lines only.
                        if ( model_.relation_index( line, surface.id() ) &&
                             !model_.is_internal( line, surface.id() ) &&
                             model_.nb_incidences( line ) <= 1 )
                        {
                            marked[v] = true;
                            break;
                        }
                    }
                }
                std::vector< PolygonEdge > edges;
                for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    // Triangles replaced by earlier splits stay in the mesh until the modifier is
                    // cleaned, so the loop still meets them and has to pass over them.
                    if ( !modifier.is_triangle_active( surface, p ) )
                    {
                        continue;
                    }
                    for ( local_index_t e = 0; e < mesh.nb_polygon_edges( p );
                          e++ )
                    {
                        const auto vertices =
                          mesh.polygon_edge_vertices( { p, e } );
                        if ( !marked[vertices[0]] || !marked[vertices[1]] )
                        {
                            continue;
                        }
                        const auto adjacent = mesh.polygon_adjacent( { p, e } );
                        // An edge without a neighbour is a border and not an interior edge.
                        // Between polygons 3 and 8, the edge is taken at 3 and refused at 8.
                        if ( adjacent && *adjacent > p )
                        {
                            edges.push_back( { p, e } );
                        }
                    }
                }
                if ( !edges.empty() )
                {
                    result.emplace_back( surface.id(), std::move( edges ) );
                }
            }
            return result;
        }

        /// The polygon edge joining the two vertices in an active polygon:
        /// an earlier split of the list may have replaced the one found.
        static PolygonEdge active_polygon_edge(
          const Surface< 3 >& surface,
          const BRepGeometricModifier& modifier,
          const PolygonEdge& edge,
          const std::array< index_t, 2 >& vertices )
        {
            // The edge can be used as found when no earlier split has replaced its polygon.
            if ( modifier.is_triangle_active( surface, edge.polygon_id ) )
            {
                return edge;
            }
            const auto& mesh = surface.mesh();
            // Splitting another edge of the triangle replaces the triangle but leaves this edge
            // whole, so the search goes through the active triangles around its first end.
            for ( const auto& around :
                  mesh.polygons_around_vertex( vertices[0] ) )
            {
                const auto polygon = around.polygon_id;
                if ( !modifier.is_triangle_active( surface, polygon ) )
                {
                    continue;
                }
                for ( local_index_t e = 0; e < mesh.nb_polygon_edges( polygon );
                      e++ )
                {
                    const auto ends =
                      mesh.polygon_edge_vertices( { polygon, e } );
                    // Neighbouring triangles with the same orientation run along their shared edge
                    // in opposite directions, so both orders are accepted.
                    if ( ( ends[0] == vertices[0] && ends[1] == vertices[1] ) ||
                         ( ends[0] == vertices[1] && ends[1] == vertices[0] ) )
                    {
                        return { polygon, e };
                    }
                }
            }
            throw KernovaException(
              "[BRepFromSolidElementsBuilder] No active polygon holds the "
              "edge to split in ",
              surface.component_id().string() );
        }

        IndexMapping split_problem_edges( TetrahedralSolid< 3 >& copy,
                                          BRepGeometricModifier& modifier,
                                          IndexToModelMeshElementsMapping& mappings,
                                          const ProblemEdges& problems )
        {
            CopyEdits edits{ copy, surface_facets_, line_edges_ };
            for ( const auto& [id, edges] : problems )
            {
                const auto& surface = model_.surface( id );
                for ( const auto& found : edges )
                {
                    // Read from the polygon as it was found, even if a split has replaced it
                    // since: its two vertices still name the edge to look for.
                    const auto vertices =
                      surface.mesh().polygon_edge_vertices( found );
                    const auto edge = active_polygon_edge(
                      surface, modifier, found, vertices );
                    // The unique vertices double as the copy's vertex indices, which is how the
                    // same edge is found in the copy.
                    const auto ends =
                      edge_unique_vertices( model_, surface, edge );
                    const auto solid_edge =
                      copy.edges().edge_from_vertices( ends ).value();
                    // The point and the copy's edge are both fixed before either side is split.
                    // Each pass splits the model and the copy once, so the next edge is looked up
                    // with matching vertex numbers.
                    const auto point = surface.mesh().edge_barycenter( edge );
                    record_model_split( mappings,
                                        modifier.split_edge( surface, edge, point ),
                                        solid_edge );
                    edits.split_edge( solid_edge, point );
                }
            }
            return edits.clean().second;
        }

        void record_model_split(
          IndexToModelMeshElementsMapping& mappings,
          const BRepGeometricModifier::BRepSplitPolygonEdgeInfo& info,
          index_t solid_edge ) const
        {
            record_model_edge_split( model_, mappings, info, solid_edge );
        }

        // Belongs directly after a clean and runs once for it: it turns old numbers into new ones,
        // so repeating it on the same mappings would translate them twice.
        static void update_model_mappings(
          IndexToModelMeshElementsMapping& mappings,
          const BRepGeometricModifier::BRepCleanMappings& clean )
        {
            update_element_mapping_after_clean(
              mappings.lines, clean.elements.lines );
            update_element_mapping_after_clean(
              mappings.surfaces, clean.elements.surfaces );
        }

        /// Ties every block vertex to the unique vertex numbered like the
        /// solid vertex it was copied from.
        void attach_block_vertices_to_unique_vertices(
          const BlocksFromSolidMappings& mappings )
        {
            for ( const auto& block : model_.blocks() )
            {
                const auto component = block.component_id();
                for ( index_t v = 0; v < block.mesh().nb_vertices(); v++ )
                {
                    // The input index is used unchanged as the unique vertex. That is correct only
                    // until unique vertices are renumbered, so this must come before cleaning the
                    // model or deleting isolated vertices.
                    builder_.set_unique_vertex(
                      { component, v },
                      mappings.vertices.out2in( { block.id(), v } ).front() );
                }
            }
        }

        /// Relations that need block meshes, corners where two surfaces
        /// touch at an interior vertex, model boundaries; then removes the
        /// isolated unique vertices and returns their old-to-new vector.
        std::vector< index_t > build_block_relations()
        {
            // The relations and contact corners come before the boundaries, so that those are
            // built on a complete set. The deletion is last, as it renumbers the unique vertices
            // that the earlier steps query.
            relate_surfaces_and_blocks();
            relate_free_lines();
            relate_free_corners();
            add_contact_corners();
            build_model_boundaries( model_, builder_ );
            return builder_.delete_isolated_vertices();
        }

        void relate_surfaces_and_blocks()
        {
            for ( const auto& surface : model_.surfaces() )
            {
                if ( surface.mesh().nb_polygons() == 0 )
                {
                    continue;
                }
                // Polygon 0 is taken as a sample for the whole surface, on the understanding that
                // the blocks on its two sides do not change along it.
                const auto facets =
                  component_mesh_polygons( model_, surface, 0 ).block_facets;
                // One block touching the polygon with two facets lies on both sides, so the
                // surface is internal to it. One block with one facet is the model's outer border
                // and gives one boundary relation; two blocks with a facet each give two.
                if ( facets.size() == 1 && facets.begin()->second.size() == 2 )
                {
                    builder_.add_surface_block_internal_relationship(
                      surface, model_.block( facets.begin()->first ) );
                    continue;
                }
                for ( const auto& [block, unused] : facets )
                {
                    builder_.add_surface_block_boundary_relationship(
                      surface, model_.block( block ) );
                }
            }
        }

        void relate_free_lines()
        {
            for ( const auto& line : model_.lines() )
            {
                // A line that bounds a surface or lies in one is tied to the blocks through that
                // surface, so only free lines are related directly. A line without edges offers
                // nothing to look up.
                if ( model_.nb_incidences( line.id() ) != 0 ||
                     model_.nb_embedding_surfaces( line ) != 0 ||
                     line.mesh().nb_edges() == 0 )
                {
                    continue;
                }
                // Edge 0 stands for the whole line, and only the first block found around it is
                // related.
                const auto edges =
                  component_mesh_edges( model_, line, 0 ).block_edges;
                if ( !edges.empty() )
                {
                    builder_.add_line_block_internal_relationship(
                      line, model_.block( edges.begin()->first ) );
                }
            }
        }

        void relate_free_corners()
        {
            const auto block_type = Block< 3 >::component_type_static();
            for ( const auto& corner : model_.corners() )
            {
                // A corner that ends a line has an incidence, and one already inside another
                // component has an embedding, so only isolated corners remain.
                if ( model_.nb_incidences( corner.id() ) != 0 ||
                     model_.nb_embeddings( corner.id() ) != 0 )
                {
                    continue;
                }
                const auto unique =
                  model_.unique_vertex( { corner.component_id(), 0 } );
                if ( unique == NO_ID )
                {
                    continue;
                }
                for ( const auto& vertex :
                      model_.component_mesh_vertices( unique ) )
                {
                    // The block is recognised by a block vertex sharing the corner's unique
                    // vertex, so this depends on the block vertices having been attached before.
                    // The break limits the corner to one block.
                    if ( vertex.component_id.type() == block_type )
                    {
                        builder_.add_corner_block_internal_relationship(
                          corner, model_.block( vertex.component_id.id() ) );
                        break;
                    }
                }
            }
        }

        void add_contact_corners()
        {
            const auto corner_type = Corner< 3 >::component_type_static();
            const auto surface_type = Surface< 3 >::component_type_static();
            // The identifiers are gathered first, so the loop that adds corners and relations does
            // not walk the model's own range of surfaces while changing the model.
            std::vector< uuid > surfaces;
            for ( const auto& surface : model_.surfaces() )
            {
                surfaces.push_back( surface.id() );
            }
            for ( const auto& id : surfaces )
            {
                const auto& surface = model_.surface( id );
                const auto& mesh = surface.mesh();
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    if ( mesh.is_vertex_on_border( v ) )
                    {
                        continue;
                    }
                    const auto unique =
                      model_.unique_vertex( { surface.component_id(), v } );
                    if ( unique == NO_ID )
                    {
                        continue;
                    }
                    const auto vertices =
                      model_.component_mesh_vertices( unique );
                    const auto on_corner = std::any_of(
                      vertices.begin(),
                      vertices.end(),
                      [&]( const ComponentMeshVertex& vertex )
                      { return vertex.component_id.type() == corner_type; } );
                    const auto other_surface = std::any_of(
                      vertices.begin(),
                      vertices.end(),
                      [&]( const ComponentMeshVertex& vertex ) {
                          return vertex.component_id.type() == surface_type &&
                                 vertex.component_id.id() != id;
                      } );
                    // An existing corner also covers contacts handled earlier in this loop: when
                    // the second surface reaches the same unique vertex, it finds the corner added
                    // for the first and moves on.
                    if ( on_corner || !other_surface )
                    {
                        continue;
                    }
                    const auto& corner_id = builder_.add_corner();
                    // The identifier is copied, so the calls below do not depend on the reference
                    // that add_corner returned.
                    const auto corner = corner_id;
                    builder_.corner_mesh_builder( corner )->create_point(
                      mesh.point( v ) );
                    // Without this link, the other surface at the contact would not see the corner
                    // and would add a second one.
                    builder_.set_unique_vertex(
                      { model_.corner( corner ).component_id(), 0 }, unique );
                    std::vector< uuid > related;
                    for ( const auto& vertex : vertices )
                    {
                        const auto& other = vertex.component_id.id();
                        // A surface can be listed several times at one unique vertex. For vertices
                        // of A, A and B, one relation is added for A and one for B.
                        if ( vertex.component_id.type() != surface_type ||
                             std::find( related.begin(), related.end(), other ) !=
                               related.end() )
                        {
                            continue;
                        }
                        related.push_back( other );
                        builder_.add_corner_surface_internal_relationship(
                          model_.corner( corner ), model_.surface( other ) );
                    }
                }
            }
        }

        // Callers move from this reference, so it is asked for once the base steps have filled the
        // mappings, and not again afterwards.
        static IndexToModelMeshElementsMapping& base_mappings( Base& base )
        {
            return base.modifiable_mappings();
        }

    private:
        BRep& model_;
        BRepBuilder builder_;
        SolidMesh< 3 >& solid_;
        std::vector< index_t > corner_vertices_;
        std::vector< index_t > line_edges_;
        // Starts as the caller's facets, gains the solid's border facets when blocks receive
        // meshes, and follows the copy's numbering once CopyEdits cleans.
        std::vector< index_t > surface_facets_;
        // Number of surface facets on each edge, indexed by the solid's original edges. It is not
        // updated when the copy's edges are renumbered.
        std::vector< index_t > facet_counts_;
        MeshImpl surface_impl_;
        MeshImpl block_impl_;
        index_t nb_initial_vertices_;
    };

    // The base is constructed before impl_, so the edges and facets are enabled and the indices
    // checked by the time Impl reads their counts.
    BRepFromSolidElementsBuilder::BRepFromSolidElementsBuilder(
      BRep& model,
      SolidMesh< 3 >& solid,
      absl::Span< const index_t > corner_vertices,
      absl::Span< const index_t > line_edges,
      absl::Span< const index_t > surface_facets )
      : WireframeBuilderFromOneMesh< BRep, SolidMesh< 3 > >( model,
          checked_solid( solid, corner_vertices, line_edges, surface_facets ) )
      , impl_( std::make_unique< Impl >(
          model, solid, corner_vertices, line_edges, surface_facets ) )
    {
    }

    // Defined after Impl because destroying the unique_ptr needs the complete type.
    BRepFromSolidElementsBuilder::~BRepFromSolidElementsBuilder() = default;

    // Impl keeps no link back to this object, so the builder passes itself to give access to the
    // wireframe.
    bool BRepFromSolidElementsBuilder::is_corner( index_t vertex ) const
    {
        return impl_->is_corner( *this, vertex );
    }

    // Call only one of the two builds, and only once per object, as the run uses up the counts and
    // the base's mappings.
    SolidElementsMappings
    BRepFromSolidElementsBuilder::build_brep_without_block_mesh()
    {
        return impl_->build_brep_without_block_mesh( *this );
    }

    // A tetrahedral solid keeps its adjacencies, since the cuts are made in a copy; a solid of
    // another type is cut along its surfaces.
    SolidToBRepMappings BRepFromSolidElementsBuilder::build_brep_with_block_mesh()
    {
        return impl_->build_brep_with_block_mesh( *this );
    }
} // namespace quarn::detail
