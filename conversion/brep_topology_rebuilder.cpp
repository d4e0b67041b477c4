/*
 * Converts an input BRep into one solid mesh, chooses which solid vertices, edges and facets
 * become corners, lines and surfaces, and builds a new BRep from them with mappings back to the
 * input. The recording calls check and store their arguments; the work happens in rebuild, so
 * recording must come first. rebuild relinks polyhedra across inner surfaces, cuts the solid along
 * recorded surfaces if there are some, builds the new model, then fills the element, component and
 * vertex mappings. These steps change the stored solid and its mappings in place, so their order
 * matters.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <conversion/brep_from_solid_elements_builder.h>
#include <conversion/brep_topology_rebuilder.h>
#include <conversion/component_mapping.h>
#include <conversion/transfer_attributes_on_surface_split_vertices.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/helpers/detail/split_along_solid_facets.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/component_mesh_polygons.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <kernova/model/helpers/convert_brep_into_solid.h>
#include <kernova/model/helpers/convert_model_meshes.h>
#include <utility>

namespace quarn
{
    namespace detail
    {
        /// Every value of each index, in order; an index without entry
        /// raises std::out_of_range.
        std::vector< index_t > map_indices( absl::Span< const index_t > indices,
                                            const GenericMapping< index_t >& mapping )
        {
            // The result can be longer than the input, so the reserved size is a lower bound once
            // an index has several values. With indices {3, 5}, where 3 maps to 3 and 8 and 5 maps
            // to itself, the result is {3, 8, 5}.
            std::vector< index_t > result;
            result.reserve( indices.size() );
            for ( const auto index : indices )
            {
                for ( const auto value : mapping.in2out( index ) )
                {
                    result.push_back( value );
                }
            }
            return result;
        }

        /// Each element to every value of every index it maps to; an index
        /// without entry raises std::out_of_range.
        GenericMapping< MeshElement, index_t >
        compose_element_mapping_with_index_mapping(
          const GenericMapping< MeshElement, index_t >& elements,
          const GenericMapping< index_t >& indices )
        {
            // The element stays the key while its old values give way to their images: an element
            // mapped to 7, with 7 mapped to 7 and 20, ends up on both 7 and 20. The result is a
            // separate object, so a caller can assign it back over the mapping it passed in.
            GenericMapping< MeshElement, index_t > result;
            result.reserve( elements.size_in() );
            for ( const auto& [element, values] : elements.in2out_map() )
            {
                for ( const auto value : values )
                {
                    for ( const auto image : indices.in2out( value ) )
                    {
                        result.map( element, image );
                    }
                }
            }
            return result;
        }
    } // namespace detail

    // Works in three numberings: the input model's component elements, the solid's elements, and
    // the new model's component elements. solid_mappings_ joins the first two and the builder's
    // result joins the last two, so the output mappings are chains through the solid.
    class BRepTopologyRebuilder::Impl
    {
        // One call's worth of recorded facets, kept in the block's own numbering until rebuild
        // looks them up in the solid.
        struct BlockFacets
        {
            // Refers to the block held by the input model, so the record is valid as long as that
            // model is.
            const Block< 3 >& block;
            std::vector< PolyhedronFacet > facets;
        };

    public:
        explicit Impl( const BRep& model ) : model_( model )
        {
            // Checked before the conversion because the blocks' polyhedra are what the rebuilt
            // topology is read from: without them there would be no facets on the two sides of a
            // surface to find.
            for ( const auto& block : model.blocks() )
            {
                if ( block.mesh().nb_polyhedra() == 0 )
                {
                    throw KernovaException( "[BRepTopologyRebuilder] ",
                                            block.component_id().string(),
                                            " has no mesh" );
                }
            }
            auto [solid, mappings] = convert_brep_into_solid( model );
            solid_ = std::move( solid );
            solid_mappings_ = std::move( mappings );
            // Edges and facets must exist before rebuild, since line_edges looks up solid edges by
            // their end vertices and the surface steps look up solid facets by their vertices.
            solid_->enable_edges();
            solid_->enable_facets();
        }

        // Validates the whole list before storing it, so a call that throws leaves the earlier
        // records as they were. An empty list passes and adds nothing to the surfaces later.
        void add_block_facets( const Block< 3 >& block,
                               std::vector< PolyhedronFacet > facets )
        {
            if ( !model_.has_block( block.id() ) )
            {
                throw KernovaException(
                  "[BRepTopologyRebuilder::add_block_facets_to_topology] "
                  "Cannot add block facets: Block is not part of initial "
                  "BRep." );
            }
            // The block is fetched again by id so that the checks and the stored reference use the
            // input model's object rather than the caller's argument, which may be another object
            // with the same id.
            const auto& own = model_.block( block.id() );
            const auto& mesh = own.mesh();
            for ( const auto& facet : facets )
            {
                // The polyhedron index is tested first, and the short circuit keeps
                // nb_polyhedron_facets from being asked about a polyhedron that is out of range.
                if ( facet.polyhedron_id >= mesh.nb_polyhedra()
                     || facet.facet_id
                          >= mesh.nb_polyhedron_facets( facet.polyhedron_id ) )
                {
                    throw KernovaException(
                      "[BRepTopologyRebuilder::add_block_facets_to_topology] ",
                      own.component_id().string(),
                      " has no polyhedron facet [",
                      facet.polyhedron_id,
                      ", ",
                      static_cast< index_t >( facet.facet_id ),
                      "]" );
                }
            }
            block_facets_.push_back( { own, std::move( facets ) } );
        }

        // Stores the surface id for the cut made in rebuild. Recording a surface already in the
        // list has no effect.
        void remove_conformity( const Surface< 3 >& surface )
        {
            if ( !model_.has_surface( surface.id() ) )
            {
                throw KernovaException(
                  "[BRepTopologyRebuilder::remove_conformity_on_model_surface] "
                  "Cannot remove conformity: Surface is not part of initial "
                  "BRep." );
            }
            // Keeping ids unique matters beyond saving work: a surface listed twice would put its
            // facets twice in the cut, and check_surfaces_cut_apart would count two cuts on an
            // edge that has one, letting through a surface it must refuse.
            if ( std::find( surfaces_without_conformity_.begin(),
                            surfaces_without_conformity_.end(),
                            surface.id() )
                 == surfaces_without_conformity_.end() )
            {
                surfaces_without_conformity_.push_back( surface.id() );
            }
        }

        // Runs the full pipeline on the stored solid. The three lists name solid elements that
        // must become corners, lines and surfaces, and the mappings are then filled from the
        // coarsest need to the finest: elements, components, vertices, attributes.
        BRepRebuildResult rebuild()
        {
            // These lists are gathered in the numbering the solid has before the cut, because
            // solid_vertex knows no other.
            auto corners = corner_vertices();
            auto lines = line_edges();
            auto surfaces = inner_surface_facets();
            // Added before the cut so that recorded block facets are renumbered together with the
            // inner surface facets.
            add_recorded_block_facets( surfaces );
            GenericMapping< index_t > unique_vertices;
            if ( surfaces_without_conformity_.empty() )
            {
                // Without a cut the solid keeps its vertices, so an input unique vertex has
                // exactly one solid vertex here.
                for ( const auto& [unique, solid_vertex] :
                      solid_mappings_.unique_vertex_to_solid )
                {
                    unique_vertices.map( unique, solid_vertex );
                }
            }
            else
            {
                // The three lists are passed by reference and come back in the numbering of the
                // cut solid, which is the one the builder below reads.
                unique_vertices = cut_along_recorded_surfaces(
                  corners, lines, surfaces );
            }

            BRepRebuildResult result;
            detail::BRepFromSolidElementsBuilder builder{
                result.brep, *solid_, corners, lines, surfaces
            };
            const auto built = builder.build_brep_with_block_mesh();
            // Chains input unique vertex, solid vertex and new unique vertex. If unique vertex 5
            // was cut into solid vertices 12 and 40, and these became new unique vertices 3 and 9,
            // then 5 maps to both 3 and 9.
            GenericMapping< index_t > new_unique_vertices;
            for ( const auto& [unique, solid_vertices] :
                  unique_vertices.in2out_map() )
            {
                for ( const auto solid_vertex : solid_vertices )
                {
                    for ( const auto image :
                          built.vertices.in2out( solid_vertex ) )
                    {
                        new_unique_vertices.map( unique, image );
                    }
                }
            }
            // Computed first because the component mapping is deduced from it, and the line,
            // surface and block vertex mappings use it to settle vertices shared by several
            // components.
            result.element_mapping = element_mapping( built );
            result.component_mapping = build_brep_component_mapping(
              result.brep, result.element_mapping );
            // Done before the vertex mappings so that the vertex indices they store are read from
            // the meshes the result finally holds.
            convert_meshes_to_input_types(
              result.brep, result.component_mapping );
            add_corners_vertices_mappings(
              result.brep, new_unique_vertices, result.vertex_mapping );
            add_lines_vertices_mappings( result.brep,
                                         new_unique_vertices,
                                         result.element_mapping,
                                         result.vertex_mapping );
            add_surfaces_vertices_mappings( result.brep,
                                            new_unique_vertices,
                                            result.element_mapping,
                                            result.vertex_mapping );
            add_blocks_vertices_mappings( result.brep,
                                          new_unique_vertices,
                                          result.element_mapping,
                                          result.vertex_mapping );
            // Comes last since it takes both the element mapping and the completed vertex mapping
            // as input.
            detail::transfer_attributes_on_surface_split_vertices(
              model_,
              result.brep,
              result.element_mapping,
              result.vertex_mapping );
            return result;
        }

    private:
        // Goes from a component vertex to its unique vertex in the input model, then to the solid.
        // The table it reads is not updated by the cut, so the answer is valid for the solid
        // before the cut. A vertex whose unique vertex is absent from the table raises an
        // exception.
        index_t solid_vertex( const ComponentMeshVertex& vertex ) const
        {
            const auto found = solid_mappings_.unique_vertex_to_solid.find(
              model_.unique_vertex( vertex ) );
            if ( found == solid_mappings_.unique_vertex_to_solid.end() )
            {
                throw KernovaException( "[BRepTopologyRebuilder] Vertex ",
                                        vertex.vertex, " of ",
                                        vertex.component_id.string(),
                                        " has no unique vertex" );
            }
            return found->second;
        }

        std::vector< index_t > corner_vertices() const
        {
            std::vector< index_t > corners;
            corners.reserve( model_.nb_corners() );
            for ( const auto& corner : model_.corners() )
            {
                // A corner's mesh is read at vertex 0, its single point.
                corners.push_back( solid_vertex( { corner.component_id(), 0 } ) );
            }
            return corners;
        }

        // Finds the solid edge under each line edge by translating both ends. The list follows the
        // order of the lines and of their edges, and it covers the lines of the whole model,
        // whatever they border.
        std::vector< index_t > line_edges() const
        {
            // A first pass counts the edges so that the list is allocated once.
            index_t total = 0;
            for ( const auto& line : model_.lines() )
            {
                total += line.mesh().nb_edges();
            }
            std::vector< index_t > edges;
            edges.reserve( total );
            for ( const auto& line : model_.lines() )
            {
                const auto component = line.component_id();
                const auto& mesh = line.mesh();
                for ( index_t e = 0; e < mesh.nb_edges(); e++ )
                {
                    const auto& ends = mesh.edge_vertices( e );
                    // The lookup goes by end vertices, so it fails if the blocks' meshes do not
                    // share the line's edge, that is, if the two vertices exist in the solid but
                    // no polyhedron edge joins them.
                    const auto edge = solid_->edges().edge_from_vertices(
                      { solid_vertex( { component, ends[0] } ),
                        solid_vertex( { component, ends[1] } ) } );
                    if ( !edge )
                    {
                        throw KernovaException(
                          "[BRepTopologyRebuilder::Impl::line_edges] Should "
                          "have found an edge in the solid corresponding to "
                          "the line edge." );
                    }
                    edges.push_back( *edge );
                }
            }
            return edges;
        }

        /// Facets of the surfaces inside a block or between blocks, with
        /// the solid's polyhedra linked across them again.
        std::vector< index_t > inner_surface_facets()
        {
            // A surface that is not internal to a block and has a single incidence is left out: it
            // has a block on one side only, so there is nothing to link and its facets stay on the
            // solid's border.
            std::vector< const Surface< 3 >* > taken;
            for ( const auto& block : model_.blocks() )
            {
                for ( const auto& surface : model_.internal_surfaces( block ) )
                {
                    taken.push_back( &surface );
                }
            }
            for ( const auto& surface : model_.surfaces() )
            {
                // More than one incidence means that the surface separates blocks.
                if ( model_.nb_incidences( surface.id() ) > 1 )
                {
                    taken.push_back( &surface );
                }
            }
            index_t total = 0;
            for ( const auto* surface : taken )
            {
                total += surface->mesh().nb_polygons();
            }
            std::vector< index_t > facets;
            facets.reserve( total );
            auto builder = SolidMeshBuilder< 3 >::create( *solid_ );
            absl::InlinedVector< PolyhedronFacet, 2 > sides;
            for ( const auto* surface : taken )
            {
                for ( index_t p = 0; p < surface->mesh().nb_polygons(); p++ )
                {
                    sides.clear();
                    // The polygon is described by unique vertices because the facets on its two
                    // sides belong to separate meshes, or to separate vertices of one mesh, and
                    // share nothing else to match on.
                    const auto uniques =
                      polygon_unique_vertices( model_, *surface, p );
                    // For a surface between two blocks, each block gives one facet. For a surface
                    // internal to a block, both facets come from that same block, hence the inner
                    // loop.
                    for ( const auto& [block, block_facets] :
                          detail::block_component_mesh_polygons(
                            model_, uniques ) )
                    {
                        for ( const auto& facet : block_facets )
                        {
                            // The polyhedron is renumbered from its block to the solid, while the
                            // facet keeps its local index within the polyhedron.
                            sides.push_back(
                              { solid_mappings_.block_polyhedron_mapping
                                  .solid_polyhedron(
                                    { block, facet.polyhedron_id } ),
                                facet.facet_id } );
                        }
                    }
                    // Both sides are needed to link them. A single facet found here means that the
                    // blocks do not both conform to the surface at this polygon. The first two
                    // entries are the ones used below.
                    if ( sides.size() < 2 )
                    {
                        throw KernovaException(
                          "[BRepTopologyRebuilder::Impl::inner_surface_facets] ",
                          surface->component_id().string(),
                          " polygon ",
                          p,
                          " has ",
                          sides.size(),
                          " block facet(s) instead of one on each side" );
                    }
                    // Adjacency is stored per facet, so both directions are set; with one missing,
                    // a walk through the solid could cross the surface one way and stop the other
                    // way. The linked facets also stop counting as border, which
                    // check_surfaces_cut_apart relies on.
                    builder->set_polyhedron_adjacent(
                      sides[0], sides[1].polyhedron_id );
                    builder->set_polyhedron_adjacent(
                      sides[1], sides[0].polyhedron_id );
                    // The two sides now describe the same solid facet, so the vertices of the
                    // first are enough to find it. A missing facet makes value() throw.
                    facets.push_back(
                      solid_->facets()
                        .facet_from_vertices(
                          solid_->polyhedron_facet_vertices( sides[0] ) )
                        .value() );
                }
            }
            return facets;
        }

        // Appends the solid facets under the recorded block facets. Each one is found by its
        // vertices, translated from the block's numbering to the solid's, so the facet must
        // already exist in the solid.
        void add_recorded_block_facets( std::vector< index_t >& surfaces ) const
        {
            index_t total = 0;
            for ( const auto& record : block_facets_ )
            {
                total += record.facets.size();
            }
            surfaces.reserve( surfaces.size() + total );
            // Reused for each facet; up to four vertices, enough for triangles and quads, fit
            // without a heap allocation.
            absl::InlinedVector< index_t, 4 > vertices;
            for ( const auto& record : block_facets_ )
            {
                const auto component = record.block.component_id();
                const auto& mesh = record.block.mesh();
                for ( const auto& facet : record.facets )
                {
                    vertices.clear();
                    for ( const auto vertex :
                          mesh.polyhedron_facet_vertices( facet ) )
                    {
                        vertices.push_back( solid_vertex( { component, vertex } ) );
                    }
                    const auto found =
                      solid_->facets().facet_from_vertices( vertices );
                    if ( !found )
                    {
                        throw KernovaException(
                          "[BRepVolumicInserter::Impl::solid_facets] Should "
                          "have found a facet in the solid corresponding to "
                          "the given vertices." );
                    }
                    surfaces.push_back( *found );
                }
            }
        }

        // Gives an identity entry to indices the mapping does not know. With indices {4, 7} and 4
        // already mapped to 4 and 9, just 7 gets an entry, to itself, and map_indices then returns
        // {4, 9, 7}.
        static void add_unchanged_indices( GenericMapping< index_t >& mapping,
                                           absl::Span< const index_t > indices )
        {
            for ( const auto index : indices )
            {
                // An index the cut did change must keep its entry as it is: adding the identity to
                // it would bring back a number that may no longer be an image of it. The test also
                // makes a repeated index harmless.
                if ( !mapping.has_mapping_input( index ) )
                {
                    mapping.map( index, index );
                }
            }
        }

        // Does the same for the solid indices on the value side of an element mapping, so that
        // composing that mapping afterwards finds an entry for each of them.
        static void add_unchanged_values(
          GenericMapping< index_t >& mapping,
          const GenericMapping< MeshElement, index_t >& elements )
        {
            for ( const auto& [element, values] : elements.in2out_map() )
            {
                add_unchanged_indices( mapping, values );
            }
        }

        /// Cuts the solid along the recorded surfaces, renumbers the lists
        /// and the element mappings, and returns the input unique vertices
        /// to solid vertices after the cut.
        GenericMapping< index_t > cut_along_recorded_surfaces(
          std::vector< index_t >& corners,
          std::vector< index_t >& lines,
          std::vector< index_t >& surfaces )
        {
            auto builder = SolidMeshBuilder< 3 >::create( *solid_ );
            // The splitter works on this same solid through the builder, so the stored mesh is the
            // one that gets cut.
            detail::SplitAlongSolidFacets splitter{ *solid_, *builder };
            index_t total = 0;
            for ( const auto& id : surfaces_without_conformity_ )
            {
                total += model_.surface( id ).mesh().nb_polygons();
            }
            std::vector< PolyhedronFacet > cut;
            cut.reserve( total );
            absl::InlinedVector< index_t, 4 > vertices;
            for ( const auto& id : surfaces_without_conformity_ )
            {
                const auto& surface = model_.surface( id );
                const auto component = surface.component_id();
                for ( index_t p = 0; p < surface.mesh().nb_polygons(); p++ )
                {
                    vertices.clear();
                    for ( const auto vertex :
                          surface.mesh().polygon_vertices( p ) )
                    {
                        vertices.push_back( solid_vertex( { component, vertex } ) );
                    }
                    // One polyhedron facet stands for the polygon, from whichever side the lookup
                    // returns. value() throws if no polyhedron facet has these vertices.
                    cut.push_back(
                      solid_->polyhedron_facet_from_vertices( vertices ).value() );
                }
            }
            // The check reads the solid's vertices and border as they are before the cut, so it
            // has to come before the split. A refusal then leaves the solid uncut.
            check_surfaces_cut_apart( cut );
            auto split = splitter.split_solid_along_facets( cut );
            // The cut lists only what it changed: every index read below
            // that it left alone keeps its own number.
            add_unchanged_indices( split.vertices, corners );
            add_unchanged_indices( split.edges, lines );
            add_unchanged_indices( split.facets, surfaces );
            add_unchanged_values(
              split.vertices, solid_mappings_.corner_vertex_mapping );
            add_unchanged_values(
              split.edges, solid_mappings_.line_edge_mapping );
            add_unchanged_values(
              split.facets, solid_mappings_.surface_polygon_mapping );
            // An element the cut doubled stays what it was on both sides.
            corners = detail::map_indices( corners, split.vertices );
            lines = detail::map_indices( lines, split.edges );
            surfaces = detail::map_indices( surfaces, split.facets );
            // From here on the element mappings hold numbers of the cut solid, while
            // unique_vertex_to_solid still holds the earlier ones. solid_vertex therefore must not
            // be mixed with the renumbered lists after this point.
            solid_mappings_.corner_vertex_mapping =
              detail::compose_element_mapping_with_index_mapping(
                solid_mappings_.corner_vertex_mapping, split.vertices );
            solid_mappings_.line_edge_mapping =
              detail::compose_element_mapping_with_index_mapping(
                solid_mappings_.line_edge_mapping, split.edges );
            solid_mappings_.surface_polygon_mapping =
              detail::compose_element_mapping_with_index_mapping(
                solid_mappings_.surface_polygon_mapping, split.facets );
            // Placed after the composition because it reads solid edges and vertices from the
            // element mappings and appends them to lists that are already renumbered.
            collect_model_boundary_lines( corners, lines );
            GenericMapping< index_t > unique_vertices;
            for ( const auto& [unique, solid_vertex] :
                  solid_mappings_.unique_vertex_to_solid )
            {
                // A vertex that has no entry was not touched by the cut and keeps its number;
                // asking in2out for it would raise an exception.
                if ( !split.vertices.has_mapping_input( solid_vertex ) )
                {
                    unique_vertices.map( unique, solid_vertex );
                    continue;
                }
                // A vertex on the cut has one image per separated part, and the input unique
                // vertex is mapped to each of them.
                for ( const auto image : split.vertices.in2out( solid_vertex ) )
                {
                    unique_vertices.map( unique, image );
                }
            }
            return unique_vertices;
        }

        /// Refuses, before the solid is cut, a recorded surface whose two
        /// sides would stay joined along one of its edges: an edge is
        /// parted only where the cut facets around it, with the solid's
        /// border, make two sides. A crack that ends inside a block would
        /// leave the block in one piece, whose surfaces no model holds.
        void check_surfaces_cut_apart(
          absl::Span< const PolyhedronFacet > cut ) const
        {
            // Number of cut facets around each solid edge, summed over the recorded surfaces
            // together. Two recorded surfaces that meet along an edge thus count as two cuts there
            // and part it between them.
            absl::flat_hash_map< std::array< index_t, 2 >, index_t > nb_cuts;
            const auto key = []( index_t a, index_t b ) {
                // The ends are sorted so that an edge gets one key whichever way the polygons
                // around it are oriented: (8, 2) and (2, 8) both give {2, 8}.
                return std::array< index_t, 2 >{ std::min( a, b ),
                                                 std::max( a, b ) };
            };
            for ( const auto& facet : cut )
            {
                const auto vertices = solid_->polyhedron_facet_vertices( facet );
                for ( index_t v = 0; v < vertices.size(); v++ )
                {
                    // The modulo closes the loop from the last vertex to the first. For triangles
                    // (0, 1, 2) and (0, 2, 3), edge {0, 2} is counted twice and the four outer
                    // edges once.
                    nb_cuts[key( vertices[v],
                                 vertices[( v + 1 ) % vertices.size()] )]++;
                }
            }
            for ( const auto& id : surfaces_without_conformity_ )
            {
                const auto& surface = model_.surface( id );
                const auto component = surface.component_id();
                const auto& mesh = surface.mesh();
                for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    const auto vertices = mesh.polygon_vertices( p );
                    for ( index_t v = 0; v < vertices.size(); v++ )
                    {
                        const auto next = vertices[( v + 1 ) % vertices.size()];
                        // The polygon edge is translated to solid vertices because the counts are
                        // keyed by them; the surface's own vertex indices are kept for the error
                        // message.
                        const std::array< index_t, 2 > ends{
                            solid_vertex( { component, vertices[v] } ),
                            solid_vertex( { component, next } )
                        };
                        const auto found = nb_cuts.find( key( ends[0], ends[1] ) );
                        const auto cuts =
                          found == nb_cuts.end() ? 0 : found->second;
                        // Two cuts around an edge separate the two sides. One cut does so only if
                        // the edge lies on the solid's border, which closes the separation. In the
                        // two-triangle case, edge {0, 2} passes by its count and the four outer
                        // edges must be on the border.
                        if ( cuts >= 2
                             || ( cuts == 1 && solid_->is_edge_on_border( ends ) ) )
                        {
                            continue;
                        }
                        throw KernovaException(
                          "[BRepTopologyRebuilder::rebuild] ",
                          component.string(),
                          " does not cut its block apart: its two sides stay "
                          "joined along its edge between vertices ",
                          vertices[v], " and ", next );
                    }
                }
            }
        }

        /// Appends the lines and corners of the model-boundary surfaces,
        /// each once, through the element mappings composed with the cut.
        void collect_model_boundary_lines( std::vector< index_t >& corners,
                                           std::vector< index_t >& lines ) const
        {
            // Line and corner ids share this set, as uuids do not collide between component types.
            // Neighbouring surfaces share lines, and lines share corners, so without it their
            // elements would be appended several times.
            absl::flat_hash_set< uuid > visited;
            for ( const auto& boundary : model_.model_boundaries() )
            {
                for ( const auto& surface : model_.model_boundary_items( boundary ) )
                {
                    for ( const auto& line : model_.boundaries( surface ) )
                    {
                        if ( !visited.insert( line.id() ).second )
                        {
                            continue;
                        }
                        lines.reserve( lines.size() + line.mesh().nb_edges() );
                        for ( index_t e = 0; e < line.mesh().nb_edges(); e++ )
                        {
                            // An edge doubled by the cut has two values in the mapping, and both
                            // are appended.
                            for ( const auto edge :
                                  solid_mappings_.line_edge_mapping.in2out(
                                    { line.id(), e } ) )
                            {
                                lines.push_back( edge );
                            }
                        }
                        for ( const auto& corner : model_.boundaries( line ) )
                        {
                            // A corner seen from another line is skipped; the
                            // line's other corners are still collected.
                            if ( !visited.insert( corner.id() ).second )
                            {
                                continue;
                            }
                            for ( const auto vertex :
                                  solid_mappings_.corner_vertex_mapping.in2out(
                                    { corner.id(), 0 } ) )
                            {
                                corners.push_back( vertex );
                            }
                        }
                    }
                }
            }
        }

        // Follows each input element to its solid elements, then to the elements built from these.
        // Two images appear where the cut doubled an element: a surface polygon mapped to solid
        // facets 10 and 31 gets the new polygons of both.
        BRepMeshesElementMapping element_mapping(
          const SolidToBRepMappings& built ) const
        {
            BRepMeshesElementMapping mapping;
            const auto& elements = built.mesh_elements;
            for ( const auto& corner : model_.corners() )
            {
                const MeshElement key{ corner.id(), 0 };
                for ( const auto vertex :
                      solid_mappings_.corner_vertex_mapping.in2out( key ) )
                {
                    // A solid vertex can itself have several images in the new model, so the two
                    // loops multiply and the pairs are recorded one by one.
                    for ( const auto& image : elements.corners.in2out( vertex ) )
                    {
                        mapping.corners.map( key, image );
                    }
                }
            }
            for ( const auto& line : model_.lines() )
            {
                for ( index_t e = 0; e < line.mesh().nb_edges(); e++ )
                {
                    const MeshElement key{ line.id(), e };
                    for ( const auto edge :
                          solid_mappings_.line_edge_mapping.in2out( key ) )
                    {
                        for ( const auto& image : elements.lines.in2out( edge ) )
                        {
                            mapping.lines.map( key, image );
                        }
                    }
                }
            }
            for ( const auto& surface : model_.surfaces() )
            {
                for ( index_t p = 0; p < surface.mesh().nb_polygons(); p++ )
                {
                    const MeshElement key{ surface.id(), p };
                    for ( const auto facet :
                          solid_mappings_.surface_polygon_mapping.in2out( key ) )
                    {
                        for ( const auto& image :
                              elements.surfaces.in2out( facet ) )
                        {
                            mapping.surfaces.map( key, image );
                        }
                    }
                }
            }
            for ( const auto& block : model_.blocks() )
            {
                for ( index_t p = 0; p < block.mesh().nb_polyhedra(); p++ )
                {
                    const MeshElement key{ block.id(), p };
                    // Unlike the three other mappings, the polyhedron mapping is not composed with
                    // the cut: the cut parts vertices, edges and facets, and the polyhedra are
                    // looked up by the number they had before it.
                    const auto polyhedron =
                      solid_mappings_.block_polyhedron_mapping
                        .solid_polyhedron( key );
                    for ( const auto& image : built.blocks.in2out( polyhedron ) )
                    {
                        mapping.blocks.map( key, image );
                    }
                }
            }
            return mapping;
        }

        // Gives the new surfaces and blocks the mesh type of the input component they come from,
        // so a caller that put a given type in gets it back. Corners and lines are left as built,
        // and so is a surface or block with no input counterpart.
        void convert_meshes_to_input_types(
          BRep& brep, const ModelGenericMapping& components ) const
        {
            BRepBuilder builder{ brep };
            for ( const auto& [input, outputs] :
                  components.mapping( Surface< 3 >::component_type_static() )
                    .in2out_map() )
            {
                const auto& type = model_.surface( input ).mesh().type_name();
                for ( const auto& output : outputs )
                {
                    const auto& surface = brep.surface( output );
                    // Comparing first avoids rebuilding a mesh that already has the wanted type.
                    if ( surface.mesh().type_name() != type )
                    {
                        convert_surface_mesh( brep, builder, surface, type );
                    }
                }
            }
            for ( const auto& [input, outputs] :
                  components.mapping( Block< 3 >::component_type_static() )
                    .in2out_map() )
            {
                const auto& type = model_.block( input ).mesh().type_name();
                for ( const auto& output : outputs )
                {
                    const auto& block = brep.block( output );
                    if ( block.mesh().type_name() != type )
                    {
                        convert_block_mesh( brep, builder, block, type );
                    }
                }
            }
        }

        /// The new model's component vertices of that type on the unique
        /// vertex.
        static std::vector< ComponentMeshVertex > vertices_of_type(
          const BRep& brep, index_t unique, const ComponentType& type )
        {
            return brep.component_mesh_vertices( unique, type );
        }

        // Maps an input corner to the new corner on each image of its unique vertex. A corner
        // doubled by the cut gets several new corners, and an image that carries no new corner
        // adds nothing.
        void add_corners_vertices_mappings(
          const BRep& brep,
          const GenericMapping< index_t >& unique_vertices,
          BRepMeshesVertexMapping& mapping ) const
        {
            const auto type = Corner< 3 >::component_type_static();
            for ( const auto& corner : model_.corners() )
            {
                const auto unique =
                  model_.unique_vertex( { corner.component_id(), 0 } );
                for ( const auto image : unique_vertices.in2out( unique ) )
                {
                    for ( const auto& vertex : brep.component_mesh_vertices( image ) )
                    {
                        if ( vertex.component_id.type() == type )
                        {
                            mapping.corners.map( { corner.id(), 0 },
                                                 { vertex.component_id.id(), 0 } );
                            // The search for this image ends at the first corner on the unique
                            // vertex, so an image adds at most one entry.
                            break;
                        }
                    }
                }
            }
        }

        // Maps line vertices through unique vertices when that is unambiguous, and through edges
        // otherwise. The second way is needed where several lines meet, typically at a corner, as
        // the unique vertex alone does not tell which new line continues the input one.
        void add_lines_vertices_mappings(
          const BRep& brep,
          const GenericMapping< index_t >& unique_vertices,
          const BRepMeshesElementMapping& elements,
          BRepMeshesVertexMapping& mapping ) const
        {
            const auto type = Line< 3 >::component_type_static();
            for ( const auto& line : model_.lines() )
            {
                const auto& mesh = line.mesh();
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    const MeshVertex key{ line.id(), v };
                    const auto unique =
                      model_.unique_vertex( { line.component_id(), v } );
                    for ( const auto image : unique_vertices.in2out( unique ) )
                    {
                        const auto vertices =
                          vertices_of_type( brep, image, type );
                        // A single line vertex on the new unique vertex leaves no choice, so the
                        // edges need not be examined.
                        if ( vertices.size() == 1 )
                        {
                            mapping.lines.map( key, vertices[0].mesh_vertex() );
                            continue;
                        }
                        const auto& around = mesh.edges_around_vertex( v );
                        // A vertex without an edge offers nothing to follow into the new model, so
                        // it is left unmapped for this image.
                        if ( around.empty() )
                        {
                            continue;
                        }
                        // One edge at the vertex is enough: its images lie on the new lines that
                        // continue this line. If the cut doubled the edge, both images are tried,
                        // and the test on the ends keeps those that touch the image at hand.
                        for ( const auto& edge : elements.lines.in2out(
                                { line.id(), around.front().edge_id } ) )
                        {
                            // Such an image names no edge, so there are no end vertices to
                            // compare.
                            if ( edge.element_id == NO_ID )
                            {
                                continue;
                            }
                            const auto& new_line = brep.line( edge.mesh_id );
                            const auto ends = edge_unique_vertices(
                              brep, new_line, edge.element_id );
                            // Tells which end of the new edge lies on the image. With end unique
                            // vertices {12, 40} and image 40, the end is 1; with image 7, neither
                            // matches and this new edge is skipped.
                            const local_index_t end =
                              ends[0] == image ? 0 : ends[1] == image ? 1 : NO_LID;
                            if ( end == NO_LID )
                            {
                                continue;
                            }
                            mapping.lines.map(
                              key,
                              { edge.mesh_id,
                                new_line.mesh().edge_vertex(
                                  { edge.element_id, end } ) } );
                        }
                    }
                }
            }
        }

        // Works as for lines, with polygons in the place of edges: a unique vertex shared by
        // several new surfaces is resolved through the polygons around the input vertex.
        void add_surfaces_vertices_mappings(
          const BRep& brep,
          const GenericMapping< index_t >& unique_vertices,
          const BRepMeshesElementMapping& elements,
          BRepMeshesVertexMapping& mapping ) const
        {
            const auto type = Surface< 3 >::component_type_static();
            for ( const auto& surface : model_.surfaces() )
            {
                const auto& mesh = surface.mesh();
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    const MeshVertex key{ surface.id(), v };
                    const auto unique =
                      model_.unique_vertex( { surface.component_id(), v } );
                    for ( const auto image : unique_vertices.in2out( unique ) )
                    {
                        const auto vertices =
                          vertices_of_type( brep, image, type );
                        if ( vertices.size() == 1 )
                        {
                            mapping.surfaces.map( key, vertices[0].mesh_vertex() );
                            continue;
                        }
                        // The polygons around the vertex are tried in turn because their images
                        // can lie on different sides of a cut, or in different new surfaces, and
                        // some of them do not touch the image at hand.
                        for ( const auto& around :
                              mesh.polygons_around_vertex( v ) )
                        {
                            for ( const auto& polygon : elements.surfaces.in2out(
                                    { surface.id(), around.polygon_id } ) )
                            {
                                const auto& new_surface =
                                  brep.surface( polygon.mesh_id );
                                const auto uniques = polygon_unique_vertices(
                                  brep, new_surface, polygon.element_id );
                                // The position in this list is also the vertex's local index in
                                // the polygon, which is how it is used just below.
                                const auto found = std::find(
                                  uniques.begin(), uniques.end(), image );
                                if ( found == uniques.end() )
                                {
                                    continue;
                                }
                                const MeshVertex target{
                                    polygon.mesh_id,
                                    new_surface.mesh().polygon_vertex(
                                      { polygon.element_id,
                                        static_cast< local_index_t >(
                                          found - uniques.begin() ) } )
                                };
                                // Neighbouring polygons around a vertex usually lead to the same
                                // new vertex, so this test keeps the pair from being recorded
                                // again. A new vertex therefore has one input vertex among the
                                // entries made in this branch.
                                if ( !mapping.surfaces.has_mapping_output(
                                       target ) )
                                {
                                    mapping.surfaces.map( key, target );
                                }
                            }
                        }
                    }
                }
            }
        }

        // Walks the new blocks' vertices back to the input, the reverse of the three methods
        // above, though the entries are still stored from input to output. Each new block vertex
        // thus gets at most one input vertex.
        void add_blocks_vertices_mappings(
          const BRep& brep,
          const GenericMapping< index_t >& unique_vertices,
          const BRepMeshesElementMapping& elements,
          BRepMeshesVertexMapping& mapping ) const
        {
            const auto type = Block< 3 >::component_type_static();
            for ( const auto& block : brep.blocks() )
            {
                const auto& mesh = block.mesh();
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    const auto image =
                      brep.unique_vertex( { block.component_id(), v } );
                    // A new unique vertex that no input unique vertex leads to has no origin to
                    // record.
                    if ( !unique_vertices.has_mapping_output( image ) )
                    {
                        continue;
                    }
                    // The first input unique vertex is taken as the origin of this image.
                    const auto unique = unique_vertices.out2in( image ).front();
                    const auto vertices =
                      model_.component_mesh_vertices( unique, type );
                    // If one input block vertex lies on this unique vertex, it must be the source.
                    // Several are found on a surface between blocks, or where an internal surface
                    // already separates vertices within a block.
                    if ( vertices.size() == 1 )
                    {
                        mapping.blocks.map(
                          vertices[0].mesh_vertex(), { block.id(), v } );
                        continue;
                    }
                    // A polyhedron around the new vertex tells which input block, and which side
                    // of a surface, the vertex belongs to. value() throws if the vertex has no
                    // polyhedron.
                    const auto polyhedron =
                      mesh.polyhedron_around_vertex( v ).value().polyhedron_id;
                    const MeshElement element{ block.id(), polyhedron };
                    if ( !elements.blocks.has_mapping_output( element ) )
                    {
                        continue;
                    }
                    const auto& sources = elements.blocks.out2in( element );
                    // A new polyhedron must come from a single input polyhedron; with several, the
                    // input vertex could not be chosen.
                    if ( sources.size() != 1 )
                    {
                        throw KernovaException(
                          "[BRepTopologyRebuilder::add_blocks_vertices_"
                          "mappings] There should be only one block "
                          "polyhedron from final BRep block polyhedron [",
                          block.id().string(),
                          ", ",
                          polyhedron,
                          "]." );
                    }
                    const auto& source = sources.front();
                    const auto& input_block = model_.block( source.mesh_id );
                    const auto uniques = polyhedron_unique_vertices(
                      model_, input_block, source.element_id );
                    // Finds the local vertex of the input polyhedron that lies on the unique
                    // vertex. With unique vertices {3, 9, 14, 20} and 14 wanted, the position is
                    // 2, so local vertex 2 of that polyhedron is the source.
                    const auto found =
                      std::find( uniques.begin(), uniques.end(), unique );
                    if ( found == uniques.end() )
                    {
                        continue;
                    }
                    mapping.blocks.map(
                      { source.mesh_id,
                        input_block.mesh().polyhedron_vertex(
                          { source.element_id,
                            static_cast< local_index_t >(
                              found - uniques.begin() ) } ) },
                      { block.id(), v } );
                }
            }
        }

    private:
        // Kept by reference and read throughout rebuild, so the input model must outlive this
        // object and keep its components and meshes unchanged in the meantime.
        const BRep& model_;
        // Owned working copy of the model's volume. Its adjacencies change in
        // inner_surface_facets, and its vertices, edges and facets change in the cut.
        std::unique_ptr< SolidMesh< 3 > > solid_;
        // The corner, line and surface entries follow the cut; the unique vertex and polyhedron
        // entries keep the numbers given by the conversion.
        BRepToSolidMappings solid_mappings_;
        std::vector< BlockFacets > block_facets_;
        // Holds no duplicates, and its order is the order in which the surfaces are cut and
        // checked. When empty, rebuild skips the cut altogether.
        std::vector< uuid > surfaces_without_conformity_;
    };

    // The conversion into a solid happens here, not in rebuild, so construction has a cost that
    // grows with the model and throws if a block has no polyhedra.
    BRepTopologyRebuilder::BRepTopologyRebuilder( const BRep& model )
      : impl_( std::make_unique< Impl >( model ) )
    {
    }

    // Defined at a point where Impl is a complete type, which destroying impl_ requires.
    BRepTopologyRebuilder::~BRepTopologyRebuilder() = default;

    // The facets are in the block's own polyhedron numbering. They become part of a surface of the
    // new model when rebuild runs, so a call made after it does not affect the result already
    // returned.
    void BRepTopologyRebuilder::add_block_facets_to_topology(
      const Block< 3 >& block, std::vector< PolyhedronFacet > facets )
    {
        impl_->add_block_facets( block, std::move( facets ) );
    }

    // Asks for the two sides of the surface to be separated, so that they no longer share
    // vertices. Whether the surface really cuts its block apart is tested in rebuild, which throws
    // if it does not.
    void BRepTopologyRebuilder::remove_conformity_on_model_surface(
      const Surface< 3 >& surface )
    {
        impl_->remove_conformity( surface );
    }

    BRepRebuildResult BRepTopologyRebuilder::rebuild()
    {
        return impl_->rebuild();
    }
} // namespace quarn
