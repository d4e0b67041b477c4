/*
 * Decides whether collapsing a mesh edge of a BRep or a Section, to a point or onto one of its
 * ends, keeps the component meshes valid. Entry points take an edge of one component, gather its
 * copies in the model with component_mesh_edges, then test the elements around them and the
 * topology between components. The is_collapse_edge_valid functions stop at the first failure,
 * collapse_edge_validity records the failures of the listed edges, and
 * elements_after_collapse_edge lists the resulting elements without judging them. Some edges away
 * from the borders are judged on their own mesh alone. The model is only read.
 */
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <common/modifier/collapse_topology.h>
#include <common/modifier/detail/kept_vertex.h>
#include <common/modifier/detail/model_meshes.h>
#include <common/modifier/model_collapse_validity.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <common/modifier/triangulated_surface_validity.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <kernova/model/section.h>

namespace
{
    using namespace quarn;

    using detail::tetrahedral;
    using detail::triangulated;

    /// Whether every copy of both unique vertices lies in the component:
    /// only then can the component's mesh alone judge the collapse.
    bool are_all_copies_in( const VertexIdentifier& identifier,
                            const uuid& component,
                            const std::array< index_t, 2 >& unique_vertices )
    {
        for ( const auto unique_vertex : unique_vertices )
        {
            for ( const auto& copy :
                  identifier.component_mesh_vertices( unique_vertex ) )
            {
                // One copy elsewhere is enough to refuse, for instance a vertex inside a block
                // that is also a vertex of a line: collapsing it in the block alone would leave
                // the line behind.
                if ( copy.component_id.id() != component )
                {
                    return false;
                }
            }
        }
        return true;
    }

    // Keeps the order of the given vertices, so an index of 0 or 1 into the mesh edge also selects
    // the matching unique vertex. The kept and removed ends are picked that way further down.
    template< typename Model >
    std::array< index_t, 2 > component_unique_vertices(
      const Model& model,
      const ComponentID& component,
      const std::array< index_t, 2 >& vertices )
    {
        return { model.unique_vertex( { component, vertices[0] } ),
                 model.unique_vertex( { component, vertices[1] } ) };
    }

    /// Components of the type that hold both ends, with both attached to
    /// elements, but not the edge.
    template< typename Listed, typename IsIsolated >
    std::vector< uuid > components_holding_ends_without_edge(
      const VertexIdentifier& identifier,
      const std::array< index_t, 2 >& ends,
      const ComponentType& type,
      const Listed& listed,
      IsIsolated is_isolated )
    {
        std::vector< uuid > result;
        const auto& first = identifier.component_mesh_vertices( ends[0] );
        const auto& second = identifier.component_mesh_vertices( ends[1] );
        for ( const auto& [id, pairs] :
              component_mesh_vertex_pairs( first, second, type ) )
        {
            // A component that holds the edge loses it in the collapse and is judged by other
            // tests. Only those where the two ends would be joined with no edge between them are
            // of interest here.
            if ( listed.contains( id ) )
            {
                continue;
            }
            for ( const auto& pair : pairs )
            {
                if ( !is_isolated( id, pair[0] ) &&
                     !is_isolated( id, pair[1] ) )
                {
                    result.push_back( id );
                    // One offending pair condemns the component, and stopping here keeps its id
                    // from being added again for its other pairs.
                    break;
                }
            }
        }
        return result;
    }

    // Collects the unique vertices that share a triangle of the surface with the given one. A
    // surface may hold several copies of the vertex, for instance on both sides of a line that
    // cuts it, so the triangles around each copy are gathered into one set. Working with unique
    // vertices lets neighbours that are split the same way count once.
    template< typename Model >
    absl::flat_hash_set< index_t > surface_link( const Model& model,
                                                 const uuid& surface_id,
                                                 index_t unique_vertex )
    {
        absl::flat_hash_set< index_t > link;
        const auto& surface = model.surface( surface_id );
        const auto& mesh = surface.get_mesh();
        for ( const auto& copy :
              model.component_mesh_vertices( unique_vertex ) )
        {
            if ( copy.component_id.id() != surface_id )
            {
                continue;
            }
            for ( const auto& corner :
                  mesh.polygons_around_vertex( copy.vertex ) )
            {
                // The other two corners of the triangle follow the current one cyclically: from
                // corner 2, the shifts give ( 2 + 1 ) % 3 = 0 and ( 2 + 2 ) % 3 = 1. This holds
                // for triangles only.
                for ( const local_index_t shift : { 1, 2 } )
                {
                    const auto vertex = mesh.polygon_vertex(
                      { corner.polygon_id,
                        static_cast< local_index_t >(
                          ( corner.vertex_id + shift ) % 3 ) } );
                    link.insert( model.unique_vertex(
                      { surface.component_id(), vertex } ) );
                }
            }
        }
        return link;
    }

    // Receives the link of one end of the edge and the other end as unique_vertex. It looks in the
    // other surfaces for edges from that other end to a link vertex, when both lie on lines, and
    // refuses those that are inside their surface. After the collapse such an edge would have the
    // same two ends as an edge of the surface under test, so the two surfaces would meet along an
    // edge that is not a border of the other one.
    template< typename Model >
    bool are_line_link_edges_on_border(
      const Model& model,
      const uuid& surface_id,
      const absl::flat_hash_set< index_t >& link,
      index_t unique_vertex )
    {
        const auto line_type = Line< Model::dim >::component_type_static();
        // Without a copy on a line the vertex has no line edges to compare, so the whole link can
        // be skipped.
        if ( !model.has_component_mesh_vertices( unique_vertex, line_type ) )
        {
            return true;
        }
        for ( const auto neighbour : link )
        {
            // The link of one end normally contains the other end, since they share the collapsed
            // edge, and that pair is not an edge to test.
            if ( neighbour == unique_vertex ||
                 !model.has_component_mesh_vertices( neighbour, line_type ) )
            {
                continue;
            }
            for ( const auto& [id, edges] :
                  detail::surface_component_mesh_edges(
                    model, { neighbour, unique_vertex } ) )
            {
                // Edges within the surface itself are covered by the count of common neighbours in
                // invalid_collapse_surfaces.
                if ( id == surface_id )
                {
                    continue;
                }
                const auto& mesh = model.surface( id ).get_mesh();
                for ( const auto& edge : edges )
                {
                    if ( !mesh.is_edge_on_border( edge ) )
                    {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    // Takes two mesh copies of one unique vertex, which the block holds split, and looks for a
    // vertex adjacent to both that is not split itself. Such a vertex ties the two copies together
    // from outside the collapsed edge.
    bool has_single_copy_common_neighbour( const BRep& model,
                                           const Block< 3 >& block,
                                           const TetrahedralSolid< 3 >& mesh,
                                           index_t unique_vertex,
                                           index_t first,
                                           index_t second )
    {
        for ( const auto neighbour :
              internal::intersect_one_ring_vertices( mesh, first, second ) )
        {
            const auto other =
              model.unique_vertex( { block.component_id(), neighbour } );
            // Another copy of the split vertex is not a neighbour in this sense, hence the first
            // condition. The count is per block, so copies of the neighbour in other components do
            // not matter.
            if ( other != unique_vertex && count_component_mesh_vertices(
                                             model, block.id(), other ) == 1 )
            {
                return true;
            }
        }
        return false;
    }

    // Judges a block that holds several copies of the collapsed edge, as happens when a surface
    // cuts into it. First it compares the copies that meet at one mesh vertex, then it looks at
    // the case where just one end of the edge is split. The list must not be empty, since its
    // first edge is read after the loops; the caller passes two edges or more.
    bool is_block_split_copy_invalid(
      const BRep& model,
      const Block< 3 >& block,
      const std::vector< PolyhedronFacetEdge >& edges )
    {
        const auto& mesh = tetrahedral( block );
        for ( std::size_t i = 0; i < edges.size(); i++ )
        {
            const auto vi = mesh.polyhedron_facet_edge_vertices( edges[i] );
            for ( auto j = i + 1; j < edges.size(); j++ )
            {
                const auto vj = mesh.polyhedron_facet_edge_vertices( edges[j] );
                // Counts the mesh vertices common to both edges. For { 4, 7 } and { 4, 9 } the
                // count is 1 and shared is 4, which leaves 7 and 9 as the two far ends. Edges with
                // nothing in common, or with both ends in common, are passed over.
                index_t nb_shared = 0;
                index_t shared = NO_ID;
                for ( const auto v : vi )
                {
                    if ( v == vj[0] || v == vj[1] )
                    {
                        nb_shared++;
                        shared = v;
                    }
                }
                if ( nb_shared != 1 )
                {
                    continue;
                }
                const auto a = vi[0] == shared ? vi[1] : vi[0];
                const auto c = vj[0] == shared ? vj[1] : vj[0];
                for ( const auto neighbour :
                      internal::intersect_one_ring_vertices( mesh, a, c ) )
                {
                    // A vertex adjacent to both far ends has to be joined to the shared end by an
                    // edge of the mesh as well. If no polyhedron holds that edge, merging the far
                    // ends into the shared one would bring together elements that were not
                    // neighbours around the edge.
                    if ( !mesh.polyhedron_around_edge( { neighbour, shared } ) )
                    {
                        return true;
                    }
                }
            }
        }
        // Listed edges are copies of one model edge, so the first is enough to find the two unique
        // ends.
        const auto ends = component_unique_vertices(
          model,
          block.component_id(),
          mesh.polyhedron_facet_edge_vertices( edges[0] ) );
        const auto nb_first =
          count_component_mesh_vertices( model, block.id(), ends[0] );
        const auto nb_second =
          count_component_mesh_vertices( model, block.id(), ends[1] );
        // Exactly one end must be split for the last test: counts of 2 and 1 select the first end,
        // 1 and 3 the second. With 1 and 1, or 2 and 2, split stays at NO_ID and nothing more is
        // tested.
        index_t split = NO_ID;
        if ( nb_first > 1 && nb_second == 1 )
        {
            split = ends[0];
        }
        else if ( nb_second > 1 && nb_first == 1 )
        {
            split = ends[1];
        }
        if ( split == NO_ID )
        {
            return false;
        }
        std::vector< index_t > copies;
        for ( const auto& copy : model.component_mesh_vertices( split ) )
        {
            // The model lists copies in all its components, and vertex indices of other meshes
            // mean nothing in this block's mesh.
            if ( copy.component_id.id() == block.id() )
            {
                copies.push_back( copy.vertex );
            }
        }
        // The split end was counted more than once in this block, so the first two entries of
        // copies exist.
        return has_single_copy_common_neighbour(
          model, block, mesh, split, copies[0], copies[1] );
    }

    // This overload and the next, like the pairs of edge_vertices and is_star_movable, let one
    // template serve both models: the components of highest dimension are the blocks of a BRep and
    // the surfaces of a Section.
    const Block< 3 >& top_component( const BRep& model, const uuid& id )
    {
        return model.block( id );
    }

    const Surface< 2 >& top_component( const Section& model, const uuid& id )
    {
        return model.surface( id );
    }

    std::array< index_t, 2 > edge_vertices( const Block< 3 >& block,
                                            const PolyhedronFacetEdge& edge )
    {
        return tetrahedral( block ).polyhedron_facet_edge_vertices( edge );
    }

    std::array< index_t, 2 > edge_vertices( const Surface< 2 >& surface,
                                            const PolygonEdge& edge )
    {
        return surface.get_mesh().polygon_edge_vertices( edge );
    }

    // Tests the move of a single vertex, not a collapse: the tetrahedra around it are kept and
    // only their shape changes with the new point. The surface overload does the same with
    // triangles.
    bool is_star_movable( const Block< 3 >& block,
                          index_t vertex,
                          const Point< 3 >& point )
    {
        return is_move_point_valid( tetrahedral( block ), vertex, point );
    }

    bool is_star_movable( const Surface< 2 >& surface,
                          index_t vertex,
                          const Point< 2 >& point )
    {
        return is_move_point_valid( triangulated( surface ), vertex, point );
    }

    /// Copies of the unique vertices in the model's components of highest
    /// dimension (blocks, or surfaces of a section), off the listed edges of
    /// those components, keep positive elements once moved to the point.
    template< typename Model, typename TopEdges >
    bool are_off_edge_vertices_movable(
      const Model& model,
      const TopEdges& top_edges,
      absl::Span< const index_t > unique_vertices,
      const Point< Model::dim >& point )
    {
        // When no component of highest dimension holds the edge there is no collapse to compare
        // with, so no copy is tested.
        if ( top_edges.empty() )
        {
            return true;
        }
        // Holds the ends of the listed edges. The elements around these change through the
        // collapse itself and are judged by the edge tests, so testing them as plain moves would
        // wrongly refuse elements that the collapse removes. Component and vertex form the key
        // together because vertex indices start again in each mesh.
        absl::flat_hash_set< ComponentMeshVertex > on_edges;
        for ( const auto& [id, component_edges] : top_edges )
        {
            const auto& component = top_component( model, id );
            for ( const auto& edge : component_edges )
            {
                for ( const auto v : edge_vertices( component, edge ) )
                {
                    on_edges.insert( { component.component_id(), v } );
                }
            }
        }
        using Top = std::remove_cvref_t< decltype( top_component(
          model, std::declval< const uuid& >() ) ) >;
        // Callers choose which vertices move: both ends when collapsing to a free point, only the
        // removed end when collapsing onto the kept one.
        for ( const auto unique_vertex : unique_vertices )
        {
            for ( const auto& copy :
                  model.component_mesh_vertices( unique_vertex ) )
            {
                // Copies on lower dimension components, such as the lines of a BRep, have no
                // elements of highest dimension to test. Their type is checked first, since
                // top_component can only look up ids of the highest dimension.
                if ( copy.component_id.type() != Top::component_type_static() ||
                     on_edges.contains( copy ) )
                {
                    continue;
                }
                if ( !is_star_movable(
                       top_component( model, copy.component_id.id() ),
                       copy.vertex,
                       point ) )
                {
                    return false;
                }
            }
        }
        return true;
    }

    // Checks the triangles of each surface that holds the edge, in 3D for a BRep and in 2D for a
    // Section. A surface cut along the edge lists it more than once, and each copy has to pass. No
    // surface at all counts as valid.
    template< typename Model, typename Edges >
    bool are_surface_collapses_valid( const Model& model,
                                      const Edges& edges,
                                      const Point< Model::dim >& point )
    {
        for ( const auto& [id, surface_edges] : edges.surface_edges )
        {
            const auto& mesh = triangulated( model.surface( id ) );
            for ( const auto& edge : surface_edges )
            {
                if ( !is_collapse_edge_valid< Model::dim >(
                       mesh, edge, point ) )
                {
                    return false;
                }
            }
        }
        return true;
    }

    // Full test for a collapse to a free point, where both ends move. The components must match,
    // the copies off the edges must stand the move, and each listed triangle and tetrahedron edge
    // must collapse cleanly in its own mesh. Those mesh tests see one component at a time, so the
    // topology test then covers what happens between components.
    bool is_brep_collapse_edge_valid( const BRep& model,
                                      const BRepComponentMeshEdges& edges,
                                      const Point< 3 >& point )
    {
        if ( !detail::have_same_components( model, edges ) ||
             !are_off_edge_vertices_movable(
               model, edges.block_edges, edges.unique_vertices, point ) ||
             !are_surface_collapses_valid( model, edges, point ) )
        {
            return false;
        }
        for ( const auto& [id, block_edges] : edges.block_edges )
        {
            const auto& mesh = tetrahedral( model.block( id ) );
            for ( const auto& edge : block_edges )
            {
                if ( !is_collapse_edge_valid( mesh, edge, point ) )
                {
                    return false;
                }
            }
        }
        return detail::is_collapse_topology_valid( model, edges );
    }

    // Two-dimensional counterpart of the BRep test. Surfaces are the highest dimension here, so
    // they take part both in the vertex moves and in the edge collapses, and the topology test
    // ends with lines and surfaces.
    bool is_section_collapse_edge_valid( const Section& model,
                                         const SectionComponentMeshEdges& edges,
                                         const Point< 2 >& point )
    {
        if ( !detail::have_same_components( model, edges ) ||
             !are_off_edge_vertices_movable(
               model, edges.surface_edges, edges.unique_vertices, point ) ||
             !are_surface_collapses_valid( model, edges, point ) )
        {
            return false;
        }
        return detail::invalid_collapse_lines( model, edges ).empty() &&
               detail::invalid_collapse_surfaces( model, edges ).empty();
    }

    // Fills the topology fields that the BRep and Section records have in common. The tests do not
    // depend on each other, so a collapse that fails on its lines still gets its surfaces
    // reported.
    template< typename Record, typename Model, typename Edges >
    void fill_topology( Record& record, const Model& model, const Edges& edges )
    {
        record.same_components = detail::have_same_components( model, edges );
        record.invalid_lines = detail::invalid_collapse_lines( model, edges );
        record.invalid_surfaces =
          detail::invalid_collapse_surfaces( model, edges );
    }

    template< index_t dimension >
    bool is_failing( const SurfaceCollapseEdgeValidity< dimension >& validity )
    {
        return !validity.are_triangles_valid || !validity.is_topology_valid;
    }

    // A solid edge has more ways to fail than a surface edge: the border and link flags count as
    // well. The overload is picked from the record type, which lets add_if_failing serve both.
    bool is_failing( const SolidCollapseEdgeValidity& validity )
    {
        return !validity.are_tetrahedra_valid || !validity.is_topology_valid ||
               !validity.is_border_preserved || !validity.is_link_valid;
    }

    /// Keeps the record of the component's edge when it fails.
    template< typename Invalidities, typename Edge, typename Validity >
    void add_if_failing( Invalidities& invalidities,
                         const uuid& component,
                         const Edge& edge,
                         Validity&& validity )
    {
        if ( is_failing( validity ) )
        {
            // The map entry is created only on a failure, so a component missing from the
            // invalidities had no failing edge. The validity is forwarded last, after is_failing
            // has read it, because it may be moved from here.
            invalidities[component].push_back(
              { edge, std::forward< Validity >( validity ) } );
        }
    }

    // Goes through the same surface edges as are_surface_collapses_valid but does not stop at a
    // failure, so the record names each failing edge under its surface.
    template< index_t dimension,
              typename Record,
              typename Model,
              typename Edges >
    void fill_surface_invalidities( Record& record,
                                    const Model& model,
                                    const Edges& edges,
                                    const Point< dimension >& point )
    {
        for ( const auto& [id, surface_edges] : edges.surface_edges )
        {
            const auto& mesh = triangulated( model.surface( id ) );
            for ( const auto& edge : surface_edges )
            {
                add_if_failing(
                  record.surface_invalidities,
                  id,
                  edge,
                  collapse_edge_validity< dimension >( mesh, edge, point ) );
            }
        }
    }

    // Builds the detailed record for a collapse to a free point. Topology and geometry are both
    // evaluated in full, so one record can report an invalid line together with failing triangles
    // and tetrahedra.
    BRepCollapseEdgeValidity brep_collapse_edge_validity(
      const BRep& model,
      const BRepComponentMeshEdges& edges,
      const Point< 3 >& point )
    {
        BRepCollapseEdgeValidity record;
        detail::collapse_topology_validity( record, model, edges );
        fill_surface_invalidities< 3 >( record, model, edges, point );
        for ( const auto& [id, block_edges] : edges.block_edges )
        {
            const auto& mesh = tetrahedral( model.block( id ) );
            for ( const auto& edge : block_edges )
            {
                add_if_failing( record.block_invalidities,
                                id,
                                edge,
                                collapse_edge_validity( mesh, edge, point ) );
            }
        }
        return record;
    }

    /// Records of every listed edge towards each of its ends that is the
    /// kept unique vertex.
    BRepCollapseEdgeValidity brep_collapse_edge_validity_to_vertex(
      const BRep& model,
      const BRepComponentMeshEdges& edges,
      index_t kept )
    {
        BRepCollapseEdgeValidity record;
        detail::collapse_topology_validity( record, model, edges );
        for ( const auto& [id, surface_edges] : edges.surface_edges )
        {
            const auto& surface = model.surface( id );
            const auto& mesh = triangulated( surface );
            for ( const auto& edge : surface_edges )
            {
                const auto vertices = mesh.polygon_edge_vertices( edge );
                for ( const local_index_t k : { 0, 1 } )
                {
                    // The same model edge can run in opposite directions in two meshes, so the
                    // kept end is found through its unique vertex and not by a fixed position. If
                    // the kept vertex is 12 and this edge reads { 30, 12 } in unique vertices, k =
                    // 0 is skipped and k = 1 is tested.
                    if ( model.unique_vertex(
                           { surface.component_id(), vertices[k] } ) != kept )
                    {
                        continue;
                    }
                    // Passing k selects the mesh test that collapses onto an existing end, which
                    // needs no target point.
                    add_if_failing( record.surface_invalidities,
                                    id,
                                    edge,
                                    collapse_edge_validity( mesh, edge, k ) );
                }
            }
        }
        for ( const auto& [id, block_edges] : edges.block_edges )
        {
            const auto& block = model.block( id );
            const auto& mesh = tetrahedral( block );
            for ( const auto& edge : block_edges )
            {
                const auto vertices =
                  mesh.polyhedron_facet_edge_vertices( edge );
                for ( const local_index_t k : { 0, 1 } )
                {
                    // The blocks need the same matching as the surfaces, since the direction of
                    // the edge is again specific to each block's mesh.
                    if ( model.unique_vertex(
                           { block.component_id(), vertices[k] } ) != kept )
                    {
                        continue;
                    }
                    add_if_failing( record.block_invalidities,
                                    id,
                                    edge,
                                    collapse_edge_validity( mesh, edge, k ) );
                }
            }
        }
        return record;
    }

    // Same record as for a BRep, without blocks: the triangles are tested in 2D and the topology
    // covers lines and surfaces.
    SectionCollapseEdgeValidity section_collapse_edge_validity(
      const Section& model,
      const SectionComponentMeshEdges& edges,
      const Point< 2 >& point )
    {
        SectionCollapseEdgeValidity record;
        fill_topology( record, model, edges );
        fill_surface_invalidities< 2 >( record, model, edges, point );
        return record;
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        // Requires both ends to lie in the same components by testing the inclusion in both
        // directions. An end on a line and an end inside a neighbouring surface are refused,
        // because a collapse to a free point would drag the line along with a vertex that is not
        // on it.
        template< typename Model, typename Edges >
        bool have_same_components( const Model& model, const Edges& edges )
        {
            const auto& first =
              model.component_mesh_vertices( edges.unique_vertices[0] );
            const auto& second =
              model.component_mesh_vertices( edges.unique_vertices[1] );
            return are_component_mesh_vertices_included( { first, second } ) &&
                   are_component_mesh_vertices_included( { second, first } );
        }

        // Reports the lines that contain both ends as attached vertices but not the edge between
        // them. In a triangle whose other two edges belong to a line, collapsing the third edge
        // would close that line on itself, so it is listed.
        template< typename Model, typename Edges >
        std::vector< uuid > invalid_collapse_lines( const Model& model,
                                                    const Edges& edges )
        {
            return components_holding_ends_without_edge(
              model,
              edges.unique_vertices,
              Line< Model::dim >::component_type_static(),
              edges.line_edges,
              [&model]( const uuid& id, index_t vertex ) {
                  // The lookup by id works because the helper calls this only for components of
                  // the type given above.
                  return model.line( id ).get_mesh().is_vertex_isolated(
                    vertex );
              } );
        }

        // Reports the surfaces a collapse would damage. Those that hold both ends without the edge
        // are found as for lines. Those that hold the edge must satisfy a link condition: the two
        // ends may share only the neighbours that lie opposite the edge, otherwise the collapse
        // would glue triangles that were apart.
        template< typename Model, typename Edges >
        std::vector< uuid > invalid_collapse_surfaces( const Model& model,
                                                       const Edges& edges )
        {
            auto result = components_holding_ends_without_edge(
              model,
              edges.unique_vertices,
              Surface< Model::dim >::component_type_static(),
              edges.surface_edges,
              [&model]( const uuid& id, index_t vertex ) {
                  return model.surface( id ).get_mesh().is_vertex_isolated(
                    vertex );
              } );
            const auto& ends = edges.unique_vertices;
            for ( const auto& [id, surface_edges] : edges.surface_edges )
            {
                if ( std::find( result.begin(), result.end(), id ) !=
                     result.end() )
                {
                    continue;
                }
                const auto& mesh = model.surface( id ).get_mesh();
                // Counts how the edge sits in this surface: 0 for one inside the mesh, 1 for one
                // on its border, and 2 where the mesh is cut along the edge and lists a border
                // edge on each side.
                const auto nb_border =
                  std::count_if( surface_edges.begin(),
                                 surface_edges.end(),
                                 [&mesh]( const PolygonEdge& edge )
                                 { return mesh.is_edge_on_border( edge ); } );
                const auto link0 = surface_link( model, id, ends[0] );
                const auto link1 = surface_link( model, id, ends[1] );
                // Each end is normally in the other's link but not in its own, so the ends
                // themselves do not add to this count.
                const auto nb_common =
                  std::count_if( link0.begin(),
                                 link0.end(),
                                 [&link1]( index_t vertex )
                                 { return link1.contains( vertex ); } );
                // An edge between triangles { 0, 1, 2 } and { 1, 0, 3 } gives the links { 1, 2, 3
                // } and { 0, 2, 3 }, which share 2 and 3, so two are allowed. With one triangle
                // only, as on a border, just one is allowed. A cut edge has a triangle on each
                // side and again allows two. The border tests run both ways because either end may
                // carry the edges of another surface.
                if ( nb_common > ( nb_border == 1 ? 1 : 2 ) ||
                     !are_line_link_edges_on_border(
                       model, id, link0, ends[1] ) ||
                     !are_line_link_edges_on_border(
                       model, id, link1, ends[0] ) )
                {
                    result.push_back( id );
                }
            }
            return result;
        }

        // Reports the blocks that hold both ends without the edge, and those where several copies
        // of the edge cannot be collapsed together.
        std::vector< uuid > invalid_collapse_blocks(
          const BRep& model,
          const BRepComponentMeshEdges& edges )
        {
            auto result = components_holding_ends_without_edge(
              model,
              edges.unique_vertices,
              Block< 3 >::component_type_static(),
              edges.block_edges,
              [&model]( const uuid& id, index_t vertex ) {
                  return model.block( id ).get_mesh().is_vertex_isolated(
                    vertex );
              } );
            for ( const auto& [id, block_edges] : edges.block_edges )
            {
                // A single copy has no split to examine and is left to the mesh test of the edge.
                // The size is tested first because the split test reads the first edge and
                // compares pairs.
                if ( block_edges.size() > 1 &&
                     is_block_split_copy_invalid(
                       model, model.block( id ), block_edges ) )
                {
                    result.push_back( id );
                }
            }
            return result;
        }

        // Adds the blocks to the fields shared with the Section record, so the calling functions
        // get the whole BRep topology from one call.
        void collapse_topology_validity( BRepCollapseEdgeValidity& record,
                                         const BRep& model,
                                         const BRepComponentMeshEdges& edges )
        {
            fill_topology( record, model, edges );
            record.invalid_blocks = invalid_collapse_blocks( model, edges );
        }

        // Gives the answer without a record and stops at the first kind of component that fails.
        // It does not compare the components of the two ends: callers do that beforehand, in both
        // directions for a free point and in one direction when an end is kept.
        bool is_collapse_topology_valid( const BRep& model,
                                         const BRepComponentMeshEdges& edges )
        {
            return invalid_collapse_lines( model, edges ).empty() &&
                   invalid_collapse_surfaces( model, edges ).empty() &&
                   invalid_collapse_blocks( model, edges ).empty();
        }

        // Gathers, per surface, the triangles as they would be after the collapse, without
        // changing the model or checking their quality. A surface that lists the edge several
        // times gets the triangles of all its copies in one list.
        template< typename Model >
        absl::flat_hash_map< uuid,
                             std::vector< ModifiedTriangle< Model::dim > > >
        triangles_after_collapse_edge(
          const Model& model,
          const absl::flat_hash_map< uuid, std::vector< PolygonEdge > >&
            surface_edges,
          const Point< Model::dim >& point )
        {
            absl::flat_hash_map< uuid,
                                 std::vector< ModifiedTriangle< Model::dim > > >
              result;
            for ( const auto& [id, edges] : surface_edges )
            {
                // The entry is created before any triangle is known, so each listed surface
                // appears in the result even if its list stays empty. The reference is used only
                // until the next entry is inserted, since growing the map may move its values.
                auto& triangles = result[id];
                const auto& mesh = triangulated( model.surface( id ) );
                for ( const auto& edge : edges )
                {
                    for ( const auto& triangle :
                          quarn::triangles_after_collapse_edge< Model::dim >(
                            mesh, edge, point ) )
                    {
                        triangles.push_back( triangle );
                    }
                }
            }
            return result;
        }

        // Same gathering for blocks. It is not a template because only a BRep has blocks.
        absl::flat_hash_map< uuid, std::vector< ModifiedTetrahedron > >
        tetrahedra_after_collapse_edge(
          const BRep& model,
          const absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >&
            block_edges,
          const Point< 3 >& point )
        {
            absl::flat_hash_map< uuid, std::vector< ModifiedTetrahedron > >
              result;
            for ( const auto& [id, edges] : block_edges )
            {
                auto& tetrahedra = result[id];
                const auto& mesh = tetrahedral( model.block( id ) );
                for ( const auto& edge : edges )
                {
                    for ( const auto& tetrahedron :
                          quarn::tetrahedra_after_collapse_edge(
                            mesh, edge, point ) )
                    {
                        tetrahedra.push_back( tetrahedron );
                    }
                }
            }
            return result;
        }

        // These templates are defined in this source, so the versions that other sources may call
        // are instantiated here: 3D triangles for a BRep and 2D triangles for a Section.
        template absl::flat_hash_map< uuid,
                                      std::vector< ModifiedTriangle< 3 > > >
        triangles_after_collapse_edge(
          const BRep&,
          const absl::flat_hash_map< uuid, std::vector< PolygonEdge > >&,
          const Point< 3 >& );
        template absl::flat_hash_map< uuid,
                                      std::vector< ModifiedTriangle< 2 > > >
        triangles_after_collapse_edge(
          const Section&,
          const absl::flat_hash_map< uuid, std::vector< PolygonEdge > >&,
          const Point< 2 >& );

        template bool have_same_components( const BRep&,
                                            const BRepComponentMeshEdges& );
        template bool have_same_components( const Section&,
                                            const SectionComponentMeshEdges& );
        template std::vector< uuid > invalid_collapse_lines(
          const BRep&,
          const BRepComponentMeshEdges& );
        template std::vector< uuid > invalid_collapse_lines(
          const Section&,
          const SectionComponentMeshEdges& );
        template std::vector< uuid > invalid_collapse_surfaces(
          const BRep&,
          const BRepComponentMeshEdges& );
        template std::vector< uuid > invalid_collapse_surfaces(
          const Section&,
          const SectionComponentMeshEdges& );
    } // namespace detail

    // Collapses to a free point, so both ends move and both must be free of the outside for the
    // short path. The mesh border alone does not show this: a vertex inside the block can still
    // have a copy on a line or surface within it, which is why the copies are checked as well.
    // When either test fails, the edge is looked up in the components around it and the full model
    // test runs.
    bool is_collapse_edge_valid( const BRep& model,
                                 const Block< 3 >& block,
                                 const PolyhedronFacetEdge& edge,
                                 const Point< 3 >& point )
    {
        const auto& mesh = tetrahedral( block );
        const auto vertices = mesh.polyhedron_facet_edge_vertices( edge );
        if ( !mesh.is_vertex_on_border( vertices[0] ) &&
             !mesh.is_vertex_on_border( vertices[1] ) &&
             are_all_copies_in( model,
                                block.id(),
                                component_unique_vertices(
                                  model, block.component_id(), vertices ) ) )
        {
            return is_collapse_edge_valid( mesh, edge, point );
        }
        return is_brep_collapse_edge_valid(
          model, component_mesh_edges( model, block, edge ), point );
    }

    namespace
    {
        // Tests a collapse onto an existing end, with or without a star already computed for the
        // removed end. Only the removed vertex moves, which relaxes several conditions of the free
        // point test. The position of the kept end must be 0 or 1 and is checked before it is used
        // as an index.
        bool is_block_collapse_edge_valid( const BRep& model,
                                           const Block< 3 >& block,
                                           const PolyhedronFacetEdge& edge,
                                           unsigned char kept_vertex,
                                           const SolidVertexStar* removed_star )
        {
            detail::check_kept_vertex( kept_vertex, "is_collapse_edge_valid" );
            const auto& mesh = tetrahedral( block );
            const auto vertices = mesh.polyhedron_facet_edge_vertices( edge );
            const auto kept = vertices[kept_vertex];
            // The two positions add up to 1, so keeping 0 removes 1 and keeping 1 removes 0.
            const auto removed = vertices[1 - kept_vertex];
            const auto unique_vertices = component_unique_vertices(
              model, block.component_id(), vertices );
            // A star of another vertex would describe the wrong tetrahedra and give a wrong answer
            // without any sign of it, so the mismatch is reported as an exception.
            if ( removed_star != nullptr && removed_star->vertex != removed )
            {
                throw KernovaException( "[is_collapse_edge_valid] The star of "
                                        "vertex ",
                                        removed_star->vertex,
                                        " is not around the removed end ",
                                        removed );
            }
            if ( removed_star == nullptr )
            {
                // The kept end stays where it is, so it may lie on the border and only the removed
                // end is asked about it. Both ends still need all their copies in this block for
                // its mesh to decide alone.
                if ( !mesh.is_vertex_on_border( removed ) &&
                     are_all_copies_in( model, block.id(), unique_vertices ) )
                {
                    return is_collapse_edge_valid( mesh, edge, kept_vertex );
                }
            }
            else if ( !removed_star->is_on_border &&
                      are_all_copies_in( model, block.id(), unique_vertices ) )
            {
                return is_collapse_edge_valid(
                  mesh, edge, kept_vertex, *removed_star );
            }
            const auto kept_unique = unique_vertices[kept_vertex];
            const auto removed_unique = unique_vertices[1 - kept_vertex];
            // The removed vertex moves to the position of the kept one, so this point plays the
            // part of the free target point in the test of the off-edge copies.
            const auto& target = mesh.point( kept );
            const auto edges = component_mesh_edges( model, block, edge );
            // Inclusion is needed in one direction only: each component of the removed vertex must
            // also hold the kept one. A vertex inside a surface may be collapsed onto a line of
            // its border, but a vertex of the line may not be pulled into the surface.
            if ( !are_component_mesh_vertices_included(
                   { model.component_mesh_vertices( removed_unique ),
                     model.component_mesh_vertices( kept_unique ) } ) ||
                 !are_off_edge_vertices_movable(
                   model, edges.block_edges, { removed_unique }, target ) )
            {
                return false;
            }
            for ( const auto& [id, surface_edges] : edges.surface_edges )
            {
                const auto& surface_mesh = model.surface( id ).get_mesh();
                for ( const auto& surface_edge : surface_edges )
                {
                    // Surfaces are checked with a test that takes no target point, for each copy
                    // of the edge in each surface that holds it.
                    if ( is_polygon_edge_collapse_blocked_3d( surface_mesh,
                                                              surface_edge ) )
                    {
                        return false;
                    }
                }
            }
            for ( const auto& [id, block_edges] : edges.block_edges )
            {
                const auto& other = model.block( id );
                const auto& solid = tetrahedral( other );
                for ( const auto& block_edge : block_edges )
                {
                    const auto first =
                      solid.polyhedron_facet_edge_vertices( block_edge )[0];
                    // kept_vertex is a position in the caller's edge and may be reversed in
                    // another block, or in another copy of the edge. Comparing unique vertices
                    // gives the right one: if the kept vertex is 12 and the first end here is 30,
                    // local_kept is 1.
                    const local_index_t local_kept =
                      model.unique_vertex( { other.component_id(), first } ) ==
                          kept_unique
                        ? 0
                        : 1;
                    // The star is not used here, as it describes the removed vertex in the
                    // caller's block only; each listed edge is tested from its own mesh.
                    if ( !is_collapse_edge_valid(
                           solid, block_edge, local_kept ) )
                    {
                        return false;
                    }
                }
            }
            return detail::is_collapse_topology_valid( model, edges );
        }
    } // namespace

    bool is_collapse_edge_valid( const BRep& model,
                                 const Block< 3 >& block,
                                 const PolyhedronFacetEdge& edge,
                                 unsigned char kept_vertex )
    {
        // The null star makes the shared function ask the mesh for the border state of the removed
        // end.
        return is_block_collapse_edge_valid(
          model, block, edge, kept_vertex, nullptr );
    }

    // Saves work when the caller already has the star of the end to remove. The star has to belong
    // to that end and is only read during the call; a star around another vertex throws.
    bool is_collapse_edge_valid( const BRep& model,
                                 const Block< 3 >& block,
                                 const PolyhedronFacetEdge& edge,
                                 unsigned char kept_vertex,
                                 const SolidVertexStar& removed )
    {
        return is_block_collapse_edge_valid(
          model, block, edge, kept_vertex, &removed );
    }

    // A surface edge of a BRep has no short path: the blocks on its sides and the lines along it
    // may hold the edge too, so its copies are always gathered first.
    bool is_collapse_edge_valid( const BRep& model,
                                 const Surface< 3 >& surface,
                                 const PolygonEdge& edge,
                                 const Point< 3 >& point )
    {
        return is_brep_collapse_edge_valid(
          model, component_mesh_edges( model, surface, edge ), point );
    }

    // Here edge is the index of an edge in the line's own mesh. Surfaces and blocks holding a copy
    // of it are found from the model and judged with it.
    bool is_collapse_edge_valid( const BRep& model,
                                 const Line< 3 >& line,
                                 index_t edge,
                                 const Point< 3 >& point )
    {
        return is_brep_collapse_edge_valid(
          model, component_mesh_edges( model, line, edge ), point );
    }

    bool is_collapse_edge_valid( const Section& model,
                                 const Surface< 2 >& surface,
                                 const PolygonEdge& edge,
                                 const Point< 2 >& point )
    {
        const auto& mesh = triangulated( surface );
        const auto vertices = mesh.polygon_edge_vertices( edge );
        // Short path for an edge inside the surface, under the same two conditions as for a block:
        // neither end on the mesh border, and no copy of the ends outside this surface. The 2D
        // triangle test then decides alone.
        if ( !mesh.is_vertex_on_border( vertices[0] ) &&
             !mesh.is_vertex_on_border( vertices[1] ) &&
             are_all_copies_in( model,
                                surface.id(),
                                component_unique_vertices(
                                  model, surface.component_id(), vertices ) ) )
        {
            return is_collapse_edge_valid< 2 >( mesh, edge, point );
        }
        return is_section_collapse_edge_valid(
          model, component_mesh_edges( model, surface, edge ), point );
    }

    // A line is shared with the surfaces next to it, so the collapse is judged on the whole
    // Section even when the line itself would accept it.
    bool is_collapse_edge_valid( const Section& model,
                                 const Line< 2 >& line,
                                 index_t edge,
                                 const Point< 2 >& point )
    {
        return is_section_collapse_edge_valid(
          model, component_mesh_edges( model, line, edge ), point );
    }

    // Unlike is_collapse_edge_valid for a block, this has no short path on the mesh alone: the
    // record is built from the edge's copies in the whole model, wherever the edge lies.
    BRepCollapseEdgeValidity collapse_edge_validity(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point )
    {
        return brep_collapse_edge_validity(
          model, component_mesh_edges( model, block, edge ), point );
    }

    BRepCollapseEdgeValidity collapse_edge_validity(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge,
      const Point< 3 >& point )
    {
        return brep_collapse_edge_validity(
          model, component_mesh_edges( model, surface, edge ), point );
    }

    BRepCollapseEdgeValidity collapse_edge_validity( const BRep& model,
                                                     const Line< 3 >& line,
                                                     index_t edge,
                                                     const Point< 3 >& point )
    {
        return brep_collapse_edge_validity(
          model, component_mesh_edges( model, line, edge ), point );
    }

    // The Section forms return a record without block fields, and the surface invalidities are
    // keyed by surface id.
    SectionCollapseEdgeValidity collapse_edge_validity(
      const Section& model,
      const Surface< 2 >& surface,
      const PolygonEdge& edge,
      const Point< 2 >& point )
    {
        return section_collapse_edge_validity(
          model, component_mesh_edges( model, surface, edge ), point );
    }

    SectionCollapseEdgeValidity collapse_edge_validity(
      const Section& model,
      const Line< 2 >& line,
      index_t edge,
      const Point< 2 >& point )
    {
        return section_collapse_edge_validity(
          model, component_mesh_edges( model, line, edge ), point );
    }

    // Records a collapse onto an existing end. The kept position only has a meaning for this edge
    // in this block, so it is turned into a unique vertex before the other copies are visited,
    // where each copy finds its own kept end from it.
    BRepCollapseEdgeValidity collapse_edge_validity(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge,
      unsigned char kept_vertex )
    {
        detail::check_kept_vertex( kept_vertex, "collapse_edge_validity" );
        const auto& mesh = tetrahedral( block );
        const auto kept = model.unique_vertex(
          { block.component_id(),
            mesh.polyhedron_facet_edge_vertices( edge )[kept_vertex] } );
        return brep_collapse_edge_validity_to_vertex(
          model, component_mesh_edges( model, block, edge ), kept );
    }

    BRepCollapseEdgeValidity collapse_edge_validity(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge,
      unsigned char kept_vertex )
    {
        // The position is checked before it indexes the edge's two vertices, so a value other than
        // 0 or 1 does not read past them.
        detail::check_kept_vertex( kept_vertex, "collapse_edge_validity" );
        const auto kept = model.unique_vertex(
          { surface.component_id(),
            surface.get_mesh().polygon_edge_vertices( edge )[kept_vertex] } );
        return brep_collapse_edge_validity_to_vertex(
          model, component_mesh_edges( model, surface, edge ), kept );
    }

    namespace
    {
        // Builds the triangles and tetrahedra from one list of edges, so both describe the same
        // collapse. Nothing is tested here: elements that are inverted or flat are returned like
        // the others, and components that do not hold the edge do not appear.
        template< typename Edges >
        BRepElementsAfterCollapseEdge brep_elements_after(
          const BRep& model,
          const Edges& edges,
          const Point< 3 >& point )
        {
            BRepElementsAfterCollapseEdge result;
            result.triangles = detail::triangles_after_collapse_edge(
              model, edges.surface_edges, point );
            result.tetrahedra = detail::tetrahedra_after_collapse_edge(
              model, edges.block_edges, point );
            return result;
        }
    } // namespace

    // Starting from a line, a surface or a block changes only how the copies of the edge are
    // found; the result covers the surfaces and blocks that hold them.
    BRepElementsAfterCollapseEdge elements_after_collapse_edge(
      const BRep& model,
      const Line< 3 >& line,
      index_t edge,
      const Point< 3 >& point )
    {
        return brep_elements_after(
          model, component_mesh_edges( model, line, edge ), point );
    }

    BRepElementsAfterCollapseEdge elements_after_collapse_edge(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge,
      const Point< 3 >& point )
    {
        return brep_elements_after(
          model, component_mesh_edges( model, surface, edge ), point );
    }

    BRepElementsAfterCollapseEdge elements_after_collapse_edge(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point )
    {
        return brep_elements_after(
          model, component_mesh_edges( model, block, edge ), point );
    }

    // A Section has no blocks, so the surface edges are the only list needed. The temporary that
    // holds them lives until the call is over, and the returned map keeps its own triangles.
    SectionElementsAfterCollapseEdge elements_after_collapse_edge(
      const Section& model,
      const Line< 2 >& line,
      index_t edge,
      const Point< 2 >& point )
    {
        return { detail::triangles_after_collapse_edge(
          model,
          component_mesh_edges( model, line, edge ).surface_edges,
          point ) };
    }

    // Returns the triangles of each surface holding the edge, including those on the other side
    // when the edge lies on a shared line.
    SectionElementsAfterCollapseEdge elements_after_collapse_edge(
      const Section& model,
      const Surface< 2 >& surface,
      const PolygonEdge& edge,
      const Point< 2 >& point )
    {
        return { detail::triangles_after_collapse_edge(
          model,
          component_mesh_edges( model, surface, edge ).surface_edges,
          point ) };
    }
} // namespace quarn
