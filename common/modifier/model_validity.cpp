/*
 * Judges whether splits, swaps and vertex moves in a BRep or Section keep the meshes sharing the
 * touched element valid, and simulates the elements that swaps and moves would produce, without
 * modifying the model. A query first gathers the copies of the element through
 * component_mesh_polygons, component_mesh_edges or component_mesh_vertices, then runs the
 * single-mesh test on the copies found in surfaces and blocks. The yes/no functions return a bool,
 * while the report functions store failures under the uuid of the component concerned. Mesh
 * indices have meaning in one mesh alone, so a vertex passes between components as a unique vertex
 * and is turned back into local copies inside each one.
 */
#include <common/modifier/detail/model_meshes.h>
#include <common/modifier/model_validity.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/helpers/component_mesh_polygons.h>
#include <kernova/model/section.h>

namespace
{
    using namespace quarn;

    using detail::tetrahedral;
    using detail::triangulated;

    // Runs triangulated on each listed surface for the sake of that conversion alone and drops the
    // mesh it returns. Splits in a BRep need this because their surfaces get no geometric test of
    // their own.
    template< typename Surfaces >
    void check_surfaces_triangulated( const BRep& model,
                                      const Surfaces& surfaces )
    {
        for ( const auto& entry : surfaces )
        {
            static_cast< void >( triangulated( model.surface( entry.first ) ) );
        }
    }

    // Gives facets and edges one common name, so that block_split_records can be written once and
    // overload resolution picks the solid test from the element type.
    SolidSplitFacetValidity split_validity( const TetrahedralSolid< 3 >& solid,
                                            const PolyhedronFacet& facet,
                                            const Point< 3 >& point )
    {
        return split_facet_validity( solid, facet, point );
    }

    // Edge counterpart of the facet overload. Both must return a type with are_tetrahedra_valid,
    // since the shared loop reads that member.
    SolidSplitEdgeValidity split_validity( const TetrahedralSolid< 3 >& solid,
                                           const PolyhedronFacetEdge& edge,
                                           const Point< 3 >& point )
    {
        return split_edge_validity( solid, edge, point );
    }

    /// The records of the splits of the listed block elements that fail;
    /// the listed surfaces must be triangulated.
    template< typename Result, typename Surfaces, typename BlockElements >
    Result block_split_records( const BRep& model,
                                const Surfaces& surfaces,
                                const BlockElements& block_elements,
                                const Point< 3 >& point )
    {
        Result result;
        // Done before any block is looked at, so the precondition on the surfaces is checked even
        // when no block element is listed.
        check_surfaces_triangulated( model, surfaces );
        for ( const auto& [id, elements] : block_elements )
        {
            const auto& solid = tetrahedral( model.block( id ) );
            for ( const auto& element : elements )
            {
                auto validity = split_validity( solid, element, point );
                // Passing elements leave no trace, so a block gets a key at its first failure.
                // With blocks A and B listed and one bad facet in B, the map holds B alone, with
                // one record. Callers rely on this when they read an empty map as a valid split.
                if ( !validity.are_tetrahedra_valid )
                {
                    result.block_invalidities[id].push_back(
                      { element, std::move( validity ) } );
                }
            }
        }
        return result;
    }

    // Joins the polygon lists to the shared split loop: the surface polygons are just checked for
    // their mesh type, and the block facets decide the outcome.
    BRepSplitTriangleValidity split_polygons_validity(
      const BRep& model,
      const BRepComponentMeshPolygons& polygons,
      const Point< 3 >& point )
    {
        return block_split_records< BRepSplitTriangleValidity >(
          model, polygons.surface_polygons, polygons.block_facets, point );
    }

    // Does the same for edges. Line edges in the list are not read, because splitting an edge on a
    // line is allowed and its effect is judged in the blocks around it.
    BRepSplitEdgeValidity split_edges_validity(
      const BRep& model,
      const BRepComponentMeshEdges& edges,
      const Point< 3 >& point )
    {
        return block_split_records< BRepSplitEdgeValidity >(
          model, edges.surface_edges, edges.block_edges, point );
    }

    // Takes a vertex index of this block's own mesh, maps it to the unique vertex and counts the
    // mesh vertices of the block that share it. A result of 2 means that two distinct vertices of
    // one solid stand for the same model vertex.
    index_t count_block_copies( const BRep& model,
                                const Block< 3 >& block,
                                index_t vertex )
    {
        return count_component_mesh_vertices(
          model,
          block.id(),
          model.unique_vertex( { block.component_id(), vertex } ) );
    }

    /// The apex lies in the surface and is the vertex opposite the edge in
    /// one of the two triangles beside it.
    bool is_swap_apex_opposite_in_surface( const BRep& model,
                                           const Surface< 3 >& surface,
                                           const PolygonEdge& edge,
                                           index_t apex )
    {
        const auto& mesh = triangulated( surface );
        absl::InlinedVector< PolygonEdge, 2 > edges{ edge };
        // A border edge has no adjacent edge, in which case the single triangle holding the given
        // edge is the one examined.
        if ( const auto adjacent = mesh.polygon_adjacent_edge( edge ) )
        {
            edges.push_back( *adjacent );
        }
        // Stays false when the apex has no copy in this surface. Without it, a loop that skipped
        // all copies would end as a success.
        bool found = false;
        for ( const auto& copy : model.component_mesh_vertices( apex ) )
        {
            if ( copy.component_id.id() != surface.id() )
            {
                continue;
            }
            found = true;
            bool opposite = false;
            for ( const auto& side : edges )
            {
                // The edge before a triangle's edge starts at the vertex opposite that edge. With
                // local vertices 0, 1 and 2, edge 1 joins 1 to 2, the previous edge is 0, and it
                // starts at vertex 0, which is the opposite one.
                opposite |=
                  mesh.polygon_vertex( PolygonVertex{
                    mesh.previous_polygon_edge( side ) } ) == copy.vertex;
            }
            // One copy that is not opposite is enough to refuse, even if another copy in the same
            // surface was: all copies in the surface have to face the edge.
            if ( !opposite )
            {
                return false;
            }
        }
        return found;
    }

    // Holds the end vertices of a solid edge and whether it is pinched, meaning that the apex has
    // a single copy in the block while at least one end of the edge has two or more.
    struct PinchedEdge
    {
        bool pinched{ false };
        // Has no initial value. pinched_edge fills it whether or not the edge turns out to be
        // pinched.
        std::array< index_t, 2 > vertices;
    };

    // Receives the number of apex copies instead of counting them, since that number is the same
    // for all edges of a block and the callers compute it once per block.
    PinchedEdge pinched_edge( const BRep& model,
                              const Block< 3 >& block,
                              const TetrahedralSolid< 3 >& solid,
                              const PolyhedronFacetEdge& edge,
                              index_t apex_copies )
    {
        PinchedEdge result;
        result.vertices = solid.polyhedron_facet_edge_vertices( edge );
        // One apex copy with end counts of 2 and 1 gives true. Two apex copies give false whatever
        // the ends are, and the end counts are then not computed at all.
        result.pinched =
          apex_copies == 1 &&
          ( count_block_copies( model, block, result.vertices[0] ) >= 2 ||
            count_block_copies( model, block, result.vertices[1] ) >= 2 );
        return result;
    }

    /// A pinched edge swaps towards a only when every other vertex of its
    /// ring is duplicated in the block too.
    bool is_pinched_ring_valid( const BRep& model,
                                const Block< 3 >& block,
                                const TetrahedralSolid< 3 >& solid,
                                const PolyhedronFacetEdge& edge,
                                const std::array< index_t, 2 >& vertices,
                                index_t apex )
    {
        for ( const auto vertex : internal::unordered_one_ring_vertices(
                solid, vertices, solid.polyhedra_around_edge( edge ) ) )
        {
            // The apex has to be left out: a pinched edge implies that it has one copy, so testing
            // it would refuse each such edge. For a ring of 5, 8 and 9 with apex 5, vertices 8 and
            // 9 both need at least two copies. The indices are local to the solid, so they compare
            // directly.
            if ( vertex != apex &&
                 count_block_copies( model, block, vertex ) == 1 )
            {
                return false;
            }
        }
        return true;
    }

    // Requires for each listed edge at least one copy of the apex, in the same block, that passes
    // the solid's swap test and, for a pinched edge, the ring test. The apex is a unique vertex.
    // An empty map gives true, since there is nothing to refuse.
    bool are_block_edge_swaps_valid(
      const BRep& model,
      const absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >&
        block_edges,
      index_t apex )
    {
        for ( const auto& [id, edges] : block_edges )
        {
            const auto& block = model.block( id );
            const auto& solid = tetrahedral( block );
            const auto apex_copies =
              count_component_mesh_vertices( model, id, apex );
            for ( const auto& edge : edges )
            {
                const auto pinch =
                  pinched_edge( model, block, solid, edge, apex_copies );
                // Remains false if the apex has no copy in this block, so an edge that cannot be
                // joined to the apex there makes the whole swap invalid.
                bool passed = false;
                for ( const auto& copy : model.component_mesh_vertices( apex ) )
                {
                    // The component is compared first because copy.vertex indexes the mesh of its
                    // own component. The short circuit keeps a vertex of another mesh from being
                    // handed to this solid.
                    if ( copy.component_id.id() != id ||
                         !is_swap_edge_valid( solid, edge, copy.vertex ) )
                    {
                        continue;
                    }
                    // The ring test walks the polyhedra around the edge, so it is reached just for
                    // pinched edges and after the solid's own test has passed.
                    if ( !pinch.pinched ||
                         is_pinched_ring_valid( model,
                                                block,
                                                solid,
                                                edge,
                                                pinch.vertices,
                                                copy.vertex ) )
                    {
                        passed = true;
                        break;
                    }
                }
                if ( !passed )
                {
                    return false;
                }
            }
        }
        return true;
    }

    // Builds the detailed report of a swap towards a unique apex vertex. Refusals without element
    // details go to invalid_surfaces and invalid_blocks, while failed mesh tests are stored with
    // their edge in the two invalidity maps.
    BRepSwapEdgeValidity swap_edges_validity(
      const BRep& model,
      const BRepComponentMeshEdges& edges,
      index_t apex )
    {
        BRepSwapEdgeValidity result;
        if ( !edges.line_edges.empty() )
        {
            // The report ends here with its surface and block lists still empty, so a caller must
            // read is_on_line before taking empty lists as success.
            result.is_on_line = true;
            return result;
        }
        for ( const auto& [id, surface_edges] : edges.surface_edges )
        {
            const auto& surface = model.surface( id );
            const auto& mesh = triangulated( surface );
            for ( const auto& edge : surface_edges )
            {
                // The apex test follows the border test, so an edge on the surface's border is
                // refused without looking up any copy of the apex.
                if ( mesh.is_edge_on_border( edge ) ||
                     !is_swap_apex_opposite_in_surface(
                       model, surface, edge, apex ) )
                {
                    result.invalid_surfaces.push_back( id );
                    // Leaving the loop at the first refusal puts the surface in the list once. Its
                    // remaining edges are not examined, but records already stored for earlier
                    // edges stay in the report.
                    break;
                }
                auto validity = swap_edge_validity< 3 >( mesh, edge );
                // A record is kept as soon as one of the three criteria fails. The loop then goes
                // on, so one surface can hold several records.
                if ( !validity.are_triangles_valid ||
                     !validity.is_topology_valid || validity.is_on_border )
                {
                    result.surface_invalidities[id].push_back(
                      { edge, std::move( validity ) } );
                }
            }
        }
        for ( const auto& [id, block_edges] : edges.block_edges )
        {
            const auto& block = model.block( id );
            const auto& solid = tetrahedral( block );
            const auto apex_copies =
              count_component_mesh_vertices( model, id, apex );
            for ( const auto& edge : block_edges )
            {
                const auto pinch =
                  pinched_edge( model, block, solid, edge, apex_copies );
                // Both flags stay false when the apex has no copy in the block or when the ring
                // test turns down each copy tried. The block is then listed as invalid without any
                // record in block_invalidities, so that map alone does not tell the outcome.
                bool passed = false;
                bool failed = false;
                for ( const auto& copy : model.component_mesh_vertices( apex ) )
                {
                    if ( copy.component_id.id() != id )
                    {
                        continue;
                    }
                    auto validity =
                      swap_edge_validity( solid, edge, copy.vertex );
                    if ( !validity.are_tetrahedra_valid )
                    {
                        result.block_invalidities[id].push_back(
                          { edge, std::move( validity ) } );
                        failed = true;
                        break;
                    }
                    if ( !pinch.pinched ||
                         is_pinched_ring_valid( model,
                                                block,
                                                solid,
                                                edge,
                                                pinch.vertices,
                                                copy.vertex ) )
                    {
                        passed = true;
                        break;
                    }
                }
                if ( failed || !passed )
                {
                    result.invalid_blocks.push_back( id );
                    // Further edges of this block are skipped, which keeps its id from appearing
                    // twice. The outer loop still visits the other blocks.
                    break;
                }
            }
        }
        return result;
    }

    // Finds the vertex opposite the edge in the triangle the edge is given from, and returns its
    // unique index so that it can be looked up in other components. The side matters: the same
    // edge given from the neighbouring triangle leads to that triangle's opposite vertex.
    index_t surface_apex( const BRep& model,
                          const Surface< 3 >& surface,
                          const PolygonEdge& edge )
    {
        const auto& mesh = surface.get_mesh();
        return model.unique_vertex(
          { surface.component_id(),
            mesh.polygon_vertex(
              PolygonVertex{ mesh.previous_polygon_edge( edge ) } ) } );
    }

    // Applies a test to each listed edge in the mesh of its own surface and stops at the first
    // refusal. With no surface edge listed the answer is true, so conditions on lines have to be
    // checked by the caller beforehand.
    template< typename Edges >
    bool are_section_surface_edges_valid( const Section& model,
                                          const Edges& edges,
                                          auto&& is_valid )
    {
        for ( const auto& [id, surface_edges] : edges.surface_edges )
        {
            const auto& mesh = triangulated( model.surface( id ) );
            for ( const auto& edge : surface_edges )
            {
                if ( !is_valid( mesh, edge ) )
                {
                    return false;
                }
            }
        }
        return true;
    }

    // Uses the same point for all surfaces around the edge, since the split places one shared
    // vertex. The lambda holds it by reference, which is enough because it is not used after this
    // call.
    bool are_section_edge_splits_valid( const Section& model,
                                        const SectionComponentMeshEdges& edges,
                                        const Point< 2 >& point )
    {
        return are_section_surface_edges_valid(
          model,
          edges,
          [&point]( const TriangulatedSurface< 2 >& mesh,
                    const PolygonEdge& listed )
          {
              return split_edge_validity< 2 >( mesh, listed, point )
                .are_triangles_valid;
          } );
    }
} // namespace

namespace quarn
{
    // Counts the copies of a unique vertex that belong to one component. For copies A:3, A:7 and
    // B:2, component A gives 2, B gives 1 and any other component gives 0.
    index_t count_component_mesh_vertices( const VertexIdentifier& identifier,
                                           const uuid& component,
                                           index_t unique_vertex )
    {
        index_t count = 0;
        for ( const auto& copy :
              identifier.component_mesh_vertices( unique_vertex ) )
        {
            if ( copy.component_id.id() == component )
            {
                count++;
            }
        }
        return count;
    }

    // Builds the whole report and tests it for emptiness, so it costs as much as
    // split_triangle_validity and does not stop at the first failing block.
    bool is_split_triangle_valid( const BRep& model,
                                  const Surface< 3 >& surface,
                                  index_t triangle,
                                  const Point< 3 >& point )
    {
        return split_triangle_validity( model, surface, triangle, point )
          .block_invalidities.empty();
    }

    // Starts from a triangle of the surface, but the verdict comes from the block facets that
    // coincide with it, each tested with the same point.
    BRepSplitTriangleValidity split_triangle_validity(
      const BRep& model,
      const Surface< 3 >& surface,
      index_t triangle,
      const Point< 3 >& point )
    {
        return split_polygons_validity(
          model, component_mesh_polygons( model, surface, triangle ), point );
    }

    bool is_split_facet_valid( const BRep& model,
                               const Block< 3 >& block,
                               const PolyhedronFacet& facet,
                               const Point< 3 >& point )
    {
        return split_facet_validity( model, block, facet, point )
          .block_invalidities.empty();
    }

    // Reports in the same type as the triangle version, because a facet lying on a surface and the
    // matching triangle describe one and the same split.
    BRepSplitTriangleValidity split_facet_validity(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacet& facet,
      const Point< 3 >& point )
    {
        return split_polygons_validity(
          model, component_mesh_polygons( model, block, facet ), point );
    }

    // Relies on the report storing failures alone. Adding passing records to block_invalidities
    // would break this overload and those for surfaces and lines.
    bool is_split_edge_valid( const BRep& model,
                              const Block< 3 >& block,
                              const PolyhedronFacetEdge& edge,
                              const Point< 3 >& point )
    {
        return split_edge_validity( model, block, edge, point )
          .block_invalidities.empty();
    }

    bool is_split_edge_valid( const BRep& model,
                              const Surface< 3 >& surface,
                              const PolygonEdge& edge,
                              const Point< 3 >& point )
    {
        return split_edge_validity( model, surface, edge, point )
          .block_invalidities.empty();
    }

    // Here the edge is a plain index into the line's mesh, unlike the surface and block overloads,
    // which name an edge through the polygon or facet holding it.
    bool is_split_edge_valid( const BRep& model,
                              const Line< 3 >& line,
                              index_t edge,
                              const Point< 3 >& point )
    {
        return split_edge_validity( model, line, edge, point )
          .block_invalidities.empty();
    }

    // The given edge just serves to find its copies. Neighbouring blocks that share it are judged
    // as well, each with its own local edges.
    BRepSplitEdgeValidity split_edge_validity( const BRep& model,
                                               const Block< 3 >& block,
                                               const PolyhedronFacetEdge& edge,
                                               const Point< 3 >& point )
    {
        return split_edges_validity(
          model, component_mesh_edges( model, block, edge ), point );
    }

    BRepSplitEdgeValidity split_edge_validity( const BRep& model,
                                               const Surface< 3 >& surface,
                                               const PolygonEdge& edge,
                                               const Point< 3 >& point )
    {
        return split_edges_validity(
          model, component_mesh_edges( model, surface, edge ), point );
    }

    // An edge on a line can border several surfaces and blocks. The lookup gathers them, and a
    // failure in one of the blocks is enough to fill the report.
    BRepSplitEdgeValidity split_edge_validity( const BRep& model,
                                               const Line< 3 >& line,
                                               index_t edge,
                                               const Point< 3 >& point )
    {
        return split_edges_validity(
          model, component_mesh_edges( model, line, edge ), point );
    }

    bool is_swap_facet_valid( const BRep& model,
                              const Block< 3 >& block,
                              const PolyhedronFacet& facet )
    {
        const auto polygons = component_mesh_polygons( model, block, facet );
        // A facet on a surface has to stay, because swapping it away would leave the surface's
        // triangle without a matching facet in the solid. No block is tested in that case.
        if ( !polygons.surface_polygons.empty() )
        {
            return false;
        }
        // Each block is judged on its own facets: the given facet's indices
        // mean nothing in another block's mesh.
        for ( const auto& [id, facets] : polygons.block_facets )
        {
            const auto& solid = tetrahedral( model.block( id ) );
            for ( const auto& listed : facets )
            {
                if ( !is_swap_facet_valid( solid, listed ) )
                {
                    return false;
                }
            }
        }
        return true;
    }

    // Goes through surfaces and blocks alike instead of stopping at the first refusal. A valid
    // swap leaves both invalid_surfaces and block_invalidities empty, so the two have to be read
    // together.
    BRepSwapFacetValidity swap_facet_validity( const BRep& model,
                                               const Block< 3 >& block,
                                               const PolyhedronFacet& facet )
    {
        BRepSwapFacetValidity result;
        const auto polygons = component_mesh_polygons( model, block, facet );
        for ( const auto& entry : polygons.surface_polygons )
        {
            result.invalid_surfaces.push_back( entry.first );
        }
        for ( const auto& [id, facets] : polygons.block_facets )
        {
            const auto& solid = tetrahedral( model.block( id ) );
            for ( const auto& listed : facets )
            {
                auto validity = swap_facet_validity( solid, listed );
                // A facet on the border of its solid is recorded even if its tetrahedra are
                // reported valid, since a facet swap needs a tetrahedron on each side.
                if ( !validity.are_tetrahedra_valid || validity.is_on_border )
                {
                    result.block_invalidities[id].push_back(
                      { listed, std::move( validity ) } );
                }
            }
        }
        return result;
    }

    // The apex is given as a vertex of this block's mesh. It is converted to a unique vertex
    // because the other blocks and surfaces around the edge number their vertices differently.
    bool is_swap_edge_valid( const BRep& model,
                             const Block< 3 >& block,
                             const PolyhedronFacetEdge& edge,
                             index_t apex )
    {
        return detail::is_swap_edge_valid(
          model,
          component_mesh_edges( model, block, edge ),
          model.unique_vertex( { block.component_id(), apex } ) );
    }

    // Takes no apex: a surface edge can turn in one way only, so the apex is read from the
    // triangle holding the edge and then imposed on the blocks around it.
    bool is_swap_edge_valid( const BRep& model,
                             const Surface< 3 >& surface,
                             const PolygonEdge& edge )
    {
        return detail::is_swap_edge_valid(
          model,
          component_mesh_edges( model, surface, edge ),
          surface_apex( model, surface, edge ) );
    }

    // Converts the local apex exactly as the bool version does, so the report describes the same
    // swap.
    BRepSwapEdgeValidity swap_edge_validity( const BRep& model,
                                             const Block< 3 >& block,
                                             const PolyhedronFacetEdge& edge,
                                             index_t apex )
    {
        return swap_edges_validity(
          model,
          component_mesh_edges( model, block, edge ),
          model.unique_vertex( { block.component_id(), apex } ) );
    }

    // The apex comes from surface_apex, so the surface edge must be given from a triangle, where
    // the vertex before the edge is the opposite one.
    BRepSwapEdgeValidity swap_edge_validity( const BRep& model,
                                             const Surface< 3 >& surface,
                                             const PolygonEdge& edge )
    {
        return swap_edges_validity(
          model,
          component_mesh_edges( model, surface, edge ),
          surface_apex( model, surface, edge ) );
    }

    // Tests the move in each block that holds the vertex. Copies in surfaces lead just to the mesh
    // type check, copies in other kinds of component set no condition, and a vertex without copies
    // gives true.
    bool is_move_point_valid( const BRep& model,
                              index_t unique_vertex,
                              const Point< 3 >& point )
    {
        for ( const auto& copy :
              model.component_mesh_vertices( unique_vertex ) )
        {
            const auto& type = copy.component_id.type();
            if ( type == Surface< 3 >::component_type_static() )
            {
                static_cast< void >(
                  triangulated( model.surface( copy.component_id.id() ) ) );
            }
            else if ( type == Block< 3 >::component_type_static() &&
                      !is_move_point_valid(
                        tetrahedral( model.block( copy.component_id.id() ) ),
                        copy.vertex,
                        point ) )
            {
                return false;
            }
        }
        return true;
    }

    // Collects the failing copies instead of stopping at the first one. Two failing copies in one
    // block give two records under the same id, told apart by their local vertex.
    BRepMovePointValidity move_point_validity( const BRep& model,
                                               index_t unique_vertex,
                                               const Point< 3 >& point )
    {
        BRepMovePointValidity result;
        for ( const auto& copy :
              model.component_mesh_vertices( unique_vertex ) )
        {
            if ( copy.component_id.type() !=
                 Block< 3 >::component_type_static() )
            {
                continue;
            }
            const auto& id = copy.component_id.id();
            auto validity = move_point_validity(
              tetrahedral( model.block( id ) ), copy.vertex, point );
            if ( !validity.are_tetrahedra_valid )
            {
                result.block_invalidities[id].push_back(
                  { copy.vertex, std::move( validity ) } );
            }
        }
        return result;
    }

    // Simulates the swap without testing it, so the validity has to be asked for separately.
    // Triangles and tetrahedra are both grouped by the component that would receive them.
    BRepElementsAfterSwapEdge elements_after_swap_edge(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge,
      index_t apex )
    {
        const auto edges = component_mesh_edges( model, block, edge );
        return { detail::triangles_after_swap_edge( model,
                                                    edges.surface_edges ),
                 detail::tetrahedra_after_swap_edge(
                   model,
                   edges.block_edges,
                   model.unique_vertex( { block.component_id(), apex } ) ) };
    }

    // Uses the apex given by surface_apex for the blocks, so the simulated tetrahedra belong to
    // the same swap that the surface overload of is_swap_edge_valid judges.
    BRepElementsAfterSwapEdge elements_after_swap_edge(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge )
    {
        const auto edges = component_mesh_edges( model, surface, edge );
        return {
            detail::triangles_after_swap_edge( model, edges.surface_edges ),
            detail::tetrahedra_after_swap_edge(
              model, edges.block_edges, surface_apex( model, surface, edge ) )
        };
    }

    absl::flat_hash_map< uuid, std::vector< ModifiedTetrahedron > >
    elements_after_move_point( const BRep& model,
                               index_t unique_vertex,
                               const Point< 3 >& point )
    {
        absl::flat_hash_map< uuid, std::vector< ModifiedTetrahedron > > result;
        for ( const auto& copy :
              model.component_mesh_vertices( unique_vertex ) )
        {
            if ( copy.component_id.type() !=
                 Block< 3 >::component_type_static() )
            {
                continue;
            }
            const auto& id = copy.component_id.id();
            const auto simulated = tetrahedra_after_move_point(
              tetrahedral( model.block( id ) ), copy.vertex, point );
            // Copies in the same block append to one list, so the tetrahedra around two copies end
            // up together under one key. A block appears as a key even if the simulation returns
            // nothing.
            auto& list = result[id];
            list.insert( list.end(), simulated.begin(), simulated.end() );
        }
        return result;
    }

    // In a section the surfaces carry the geometric test that blocks carry in a BRep. Copies on
    // lines and corners are passed over, and a vertex without a surface copy gives true.
    bool is_move_point_valid( const Section& model,
                              index_t unique_vertex,
                              const Point< 2 >& point )
    {
        for ( const auto& copy :
              model.component_mesh_vertices( unique_vertex ) )
        {
            if ( copy.component_id.type() ==
                   Surface< 2 >::component_type_static() &&
                 !is_move_point_valid< 2 >(
                   triangulated( model.surface( copy.component_id.id() ) ),
                   copy.vertex,
                   point ) )
            {
                return false;
            }
        }
        return true;
    }

    // The line's edge is looked up in the surfaces around it, and the split is valid when the
    // triangles in each of them accept the point.
    bool is_split_edge_valid( const Section& model,
                              const Line< 2 >& line,
                              index_t edge,
                              const Point< 2 >& point )
    {
        return are_section_edge_splits_valid(
          model, component_mesh_edges( model, line, edge ), point );
    }

    // Shares its test with the line overload, so an edge gets the same judgement whether it is
    // named from a surface or from the line it lies on.
    bool is_split_edge_valid( const Section& model,
                              const Surface< 2 >& surface,
                              const PolygonEdge& edge,
                              const Point< 2 >& point )
    {
        return are_section_edge_splits_valid(
          model, component_mesh_edges( model, surface, edge ), point );
    }

    bool is_swap_edge_valid( const Section& model,
                             const Surface< 2 >& surface,
                             const PolygonEdge& edge )
    {
        const auto edges = component_mesh_edges( model, surface, edge );
        // An edge on a line must stay in the surfaces the line crosses.
        if ( !edges.line_edges.empty() )
        {
            return false;
        }
        return are_section_surface_edges_valid(
          model,
          edges,
          []( const TriangulatedSurface< 2 >& mesh, const PolygonEdge& listed )
          { return is_swap_edge_valid< 2 >( mesh, listed ); } );
    }

    namespace detail
    {
        // Checks from the cheapest condition to the costliest: lines, then surfaces, then blocks.
        // The apex must already be a unique vertex, since it is looked up in surfaces and blocks
        // other than the one the edge came from.
        bool is_swap_edge_valid( const BRep& model,
                                 const BRepComponentMeshEdges& edges,
                                 index_t apex )
        {
            // An edge on a line must stay in the surfaces the line bounds.
            if ( !edges.line_edges.empty() )
            {
                return false;
            }
            for ( const auto& [id, surface_edges] : edges.surface_edges )
            {
                const auto& surface = model.surface( id );
                const auto& mesh = triangulated( surface );
                for ( const auto& edge : surface_edges )
                {
                    // The border test comes first, so that the mesh swap test is not asked about
                    // an edge with a triangle on one side alone. The quarn:: prefix is needed
                    // because the function of the same name in detail hides the mesh version from
                    // ordinary lookup.
                    if ( mesh.is_edge_on_border( edge ) ||
                         !quarn::is_swap_edge_valid< 3 >( mesh, edge ) ||
                         !is_swap_apex_opposite_in_surface(
                           model, surface, edge, apex ) )
                    {
                        return false;
                    }
                }
            }
            return are_block_edge_swaps_valid( model, edges.block_edges, apex );
        }

        absl::flat_hash_map< uuid, std::vector< Triangle< 3 > > >
        triangles_after_swap_edge(
          const BRep& model,
          const absl::flat_hash_map< uuid, std::vector< PolygonEdge > >&
            surface_edges )
        {
            absl::flat_hash_map< uuid, std::vector< Triangle< 3 > > > result;
            for ( const auto& [id, edges] : surface_edges )
            {
                // Creates the key before any edge is handled, so each listed surface appears in
                // the result. The triangles of its edges follow one another in a single list,
                // without a mark of which edge they came from.
                auto& list = result[id];
                const auto& mesh = triangulated( model.surface( id ) );
                for ( const auto& edge : edges )
                {
                    const auto simulated =
                      quarn::triangles_after_swap_edge< 3 >( mesh, edge );
                    list.insert( list.end(),
                                 simulated.triangles.begin(),
                                 simulated.triangles.end() );
                }
            }
            return result;
        }

        absl::flat_hash_map< uuid, std::vector< Tetrahedron > >
        tetrahedra_after_swap_edge(
          const BRep& model,
          const absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >&
            block_edges,
          index_t apex )
        {
            absl::flat_hash_map< uuid, std::vector< Tetrahedron > > result;
            // Looked up once, since the unique apex is the same for all blocks. Each block then
            // picks out the copies that are its own.
            const auto& copies = model.component_mesh_vertices( apex );
            for ( const auto& [id, edges] : block_edges )
            {
                // The key exists even when the block holds no copy of the apex, in which case its
                // list stays empty.
                auto& list = result[id];
                const auto& solid = tetrahedral( model.block( id ) );
                for ( const auto& copy : copies )
                {
                    if ( copy.component_id.id() != id )
                    {
                        continue;
                    }
                    // Simulates each edge for each copy of the apex in the block: one copy and
                    // three edges append three results, two copies append six.
                    for ( const auto& edge : edges )
                    {
                        const auto simulated =
                          quarn::tetrahedra_after_swap_edge(
                            solid, edge, copy.vertex );
                        list.insert( list.end(),
                                     simulated.tetrahedra.begin(),
                                     simulated.tetrahedra.end() );
                    }
                }
            }
            return result;
        }
    } // namespace detail
} // namespace quarn
