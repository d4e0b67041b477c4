#include <algorithm>
#include <common/modifier/collapse_topology.h>
#include <kernova/mesh/core/surface_mesh.h>

namespace
{
    using namespace quarn;

    index_t opposite_vertex( const SurfaceMesh< 3 >& mesh,
                             const PolygonEdge& edge )
    {
        return mesh.polygon_vertex(
          PolygonVertex{ mesh.previous_polygon_edge( edge ) } );
    }

    bool is_link_blocking( const SurfaceMesh< 3 >& mesh,
                           const PolygonEdge& edge )
    {
        const auto vertices = mesh.polygon_edge_vertices( edge );
        const auto ring0 = mesh.vertices_around_vertex( vertices[0] );
        std::size_t nb_common = 0;
        for ( const auto vertex : mesh.vertices_around_vertex( vertices[1] ) )
        {
            if ( std::find( ring0.begin(), ring0.end(), vertex ) !=
                 ring0.end() )
            {
                nb_common++;
            }
        }
        return nb_common > ( mesh.is_edge_on_border( edge ) ? 1U : 2U );
    }

    bool is_border_pinched( const SurfaceMesh< 3 >& mesh,
                            const PolygonEdge& edge )
    {
        const auto adjacent = mesh.polygon_adjacent_edge( edge );
        if ( !adjacent )
        {
            return false;
        }
        const auto vertices = mesh.polygon_edge_vertices( edge );
        if ( !mesh.is_vertex_on_border( vertices[0] ) ||
             !mesh.is_vertex_on_border( vertices[1] ) )
        {
            return false;
        }
        const auto in_several_triangles = [&mesh]( index_t vertex )
        { return mesh.polygons_around_vertex( vertex ).size() > 1; };
        return in_several_triangles( opposite_vertex( mesh, edge ) ) &&
               in_several_triangles( opposite_vertex( mesh, *adjacent ) );
    }
} // namespace

namespace quarn
{
    bool are_component_mesh_vertices_included(
      const ComponentMeshVertexInclusionQuery& query )
    {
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
        return is_link_blocking( mesh, edge ) ||
               is_border_pinched( mesh, edge );
    }
} // namespace quarn
