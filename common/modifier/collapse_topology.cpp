/*
 * Two stateless topology tests: one compares the component uuids of two vertex lists, the other
 * joins two checks on a surface edge into a single yes or no.
 */
#include <algorithm>
#include <common/modifier/collapse_topology.h>
#include <common/modifier/detail/surface_collapse_topology.h>
#include <kernova/mesh/core/surface_mesh.h>

namespace quarn
{
    bool are_component_mesh_vertices_included(
      const ComponentMeshVertexInclusionQuery& query )
    {
        // No checked vertex gives true, even against an empty reference list. Otherwise the first
        // uuid without a match ends the scan with false.
        for ( const auto& checked : query.checked_vertices )
        {
            const auto& id = checked.component_id.id();
            if ( std::none_of( query.reference_vertices.begin(),
                               query.reference_vertices.end(),
                               [&id]( const ComponentMeshVertex& reference )
                               { return reference.component_id.id() == id; } ) )
            {
                return false;
            }
        }
        return true;
    }

    bool is_polygon_edge_collapse_blocked_3d( const SurfaceMesh< 3 >& mesh,
                                              const PolygonEdge& edge )
    {
        // One blocking reason is enough; the border check is skipped once the link check has
        // blocked the edge.
        return detail::is_collapse_link_blocking( mesh, edge ) ||
               detail::is_collapse_border_pinched( mesh, edge );
    }
} // namespace quarn
