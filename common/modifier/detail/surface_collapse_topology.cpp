/*
 * Judges from connectivity alone whether merging the two ends of a triangle edge keeps the surface
 * well formed; point positions are not read and the mesh is not changed. One test gathers the
 * vertices joined to both ends and compares their number with what the edge's own triangles
 * account for. The other looks for two stretches of border that the merge would bring together at
 * one vertex. The tests are independent, and passing one says nothing about the other.
 */
#include <algorithm>
#include <common/modifier/detail/surface_collapse_topology.h>
#include <kernova/mesh/core/surface_mesh.h>

namespace quarn::detail
{
    template< index_t dimension >
    absl::InlinedVector< index_t, 4 > collapse_common_vertices(
      const SurfaceMesh< dimension >& mesh,
      const PolygonEdge& edge )
    {
        const auto vertices = mesh.polygon_edge_vertices( edge );
        const auto ring0 = mesh.vertices_around_vertex( vertices[0] );
        absl::InlinedVector< index_t, 4 > result;
        for ( const auto vertex : mesh.vertices_around_vertex( vertices[1] ) )
        {
            if ( std::find( ring0.begin(), ring0.end(), vertex ) !=
                 ring0.end() )
            {
                result.push_back( vertex );
            }
        }
        return result;
    }

    template< index_t dimension >
    bool is_collapse_link_blocking( const SurfaceMesh< dimension >& mesh,
                                    const PolygonEdge& edge,
                                    std::size_t nb_common_vertices )
    {
        // An inner edge (a, b) of triangles (a, b, c) and (b, a, d) has c and d in common: 2 > 2
        // is false and it passes. A further vertex e joined to both ends gives 3 > 2 and blocks,
        // since edges a-e and b-e would fall onto each other. On the border only c is expected, so
        // 2 already blocks.
        return nb_common_vertices > ( mesh.is_edge_on_border( edge ) ? 1 : 2 );
    }

    template< index_t dimension >
    bool is_collapse_link_blocking( const SurfaceMesh< dimension >& mesh,
                                    const PolygonEdge& edge )
    {
        return is_collapse_link_blocking(
          mesh, edge, collapse_common_vertices( mesh, edge ).size() );
    }

    template< index_t dimension >
    bool is_collapse_border_pinched( const SurfaceMesh< dimension >& mesh,
                                     const PolygonEdge& edge )
    {
        const auto adjacent = mesh.polygon_adjacent_edge( edge );
        // A border edge has no second triangle to test, and its ends already follow each other on
        // the border.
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
        // The vertex of the triangle that precedes the edge's start.
        const auto in_several_triangles = [&mesh]( const PolygonEdge& side )
        {
            const auto opposite = mesh.polygon_vertex(
              mesh.previous_polygon_vertex( PolygonVertex{ side } ) );
            return mesh.polygons_around_vertex( opposite ).size() > 1;
        };
        // One opposite vertex held by a single triangle is enough to pass: that triangle is an ear
        // that vanishes with the collapse, so no second part stays hanging from the merged vertex.
        return in_several_triangles( edge ) &&
               in_several_triangles( adjacent.value() );
    }

#define QUARN_SURFACE_COLLAPSE_TOPOLOGY( D )                                   \
    template absl::InlinedVector< index_t, 4 > collapse_common_vertices(       \
      const SurfaceMesh< D >&, const PolygonEdge& );                           \
    template bool is_collapse_link_blocking(                                   \
      const SurfaceMesh< D >&, const PolygonEdge&, std::size_t );              \
    template bool is_collapse_link_blocking( const SurfaceMesh< D >&,          \
                                             const PolygonEdge& );             \
    template bool is_collapse_border_pinched( const SurfaceMesh< D >&,         \
                                              const PolygonEdge& );
    QUARN_SURFACE_COLLAPSE_TOPOLOGY( 2 )
    QUARN_SURFACE_COLLAPSE_TOPOLOGY( 3 )
#undef QUARN_SURFACE_COLLAPSE_TOPOLOGY
} // namespace quarn::detail
