/*
 * Turns a polygonal surface into a triangle surface in one pass over the polygon sizes followed by
 * one of two routes. Triangle input goes through a whole copy in the builder; otherwise vertices,
 * then edges, then fan triangles, then adjacencies, then attributes are built in that order. The
 * table first_triangle ties the later steps together, since it gives the run of triangles made
 * from a polygon. The second function forwards an orientation repair to the mesh builder and
 * changes its argument in place.
 */
#include <algorithm>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/detail/mesh_access.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/convert_surface_mesh.h>
#include <kernova/mesh/helpers/repair_polygon_orientations.h>

namespace quarn
{
    template< index_t dimension >
    std::optional< std::unique_ptr< TriangulatedSurface< dimension > > >
    convert_surface_mesh_into_triangulated_surface(
      const SurfaceMesh< dimension >& mesh )
    {
        // An empty mesh leaves this true and so takes the whole-copy route.
        bool all_triangles{ true };
        local_index_t largest{ 0 };
        for ( index_t p = 0; p < mesh.nb_polygons(); ++p )
        {
            const auto nb = mesh.nb_polygon_vertices( p );
            // Leaving here, before the result exists, lets the code below rely on n >= 3, so that
            // n - 2 and n - 3 cannot wrap below zero.
            if ( nb < 3 )
            {
                return std::nullopt;
            }
            all_triangles = all_triangles && nb == 3;
            largest = std::max( largest, nb );
        }
        auto result = TriangulatedSurface< dimension >::create();
        auto builder =
          TriangulatedSurfaceBuilder< dimension >::create( *result );
        if ( all_triangles )
        {
            builder->copy( mesh );
            return result;
        }

        builder->create_vertices( mesh.nb_vertices() );
        for ( index_t v = 0; v < mesh.nb_vertices(); ++v )
        {
            builder->set_point( v, mesh.point( v ) );
        }
        result->vertex_attribute_manager().copy(
          mesh.vertex_attribute_manager() );
        // This has to precede triangle creation: the input edges already hold their numbers when
        // the fans add diagonals, which therefore come after them.
        if ( mesh.are_edges_enabled() )
        {
            result->enable_edges();
            detail::SurfaceEdgesAccess< dimension >::copy_unused_entries(
              detail::SurfaceMeshAccess< dimension >::modifiable_edges(
                *result ),
              mesh.edges() );
        }

        // Polygon p becomes triangles first_triangle[p] + i = (v0, vi+1,
        // vi+2); its edge 0 is edge 0 of its first triangle, its edge e in
        // [1, n-2] edge 1 of triangle e-1, its last edge edge 2 of its last
        // triangle.
        std::vector< index_t > first_triangle( mesh.nb_polygons() );
        for ( index_t p = 0; p < mesh.nb_polygons(); ++p )
        {
            const auto vertices = mesh.polygon_vertices( p );
            first_triangle[p] = result->nb_polygons();
            // A polygon of n vertices yields n - 2 consecutive triangles; the quad (0, 1, 4, 3)
            // gives (0, 1, 4) and (0, 4, 3).
            for ( std::size_t i = 1; i + 1 < vertices.size(); ++i )
            {
                builder->create_triangle(
                  { vertices[0], vertices[i], vertices[i + 1] } );
            }
        }
        // Worked case: a pentagon whose first triangle is 10 maps its edges 0 to 4 to (10, 0),
        // (10, 1), (11, 1), (12, 1) and (12, 2).
        const auto triangle_edge = [&]( const PolygonEdge& edge )
        {
            const auto nb = mesh.nb_polygon_edges( edge.polygon_id );
            const auto first = first_triangle[edge.polygon_id];
            if ( edge.edge_id == 0 )
            {
                return PolygonEdge{ first, 0 };
            }
            if ( edge.edge_id + 1 == nb )
            {
                return PolygonEdge{ first + nb - 3, 2 };
            }
            return PolygonEdge{ first + edge.edge_id - 1, 1 };
        };
        // A separate loop, because a neighbour may have a higher number and its triangles must
        // exist before they are referred to.
        for ( index_t p = 0; p < mesh.nb_polygons(); ++p )
        {
            const auto nb = mesh.nb_polygon_edges( p );
            // Links the triangles of one fan across their diagonals, both ways. A quad takes one
            // turn and a triangle none.
            for ( index_t t = first_triangle[p];
                  t + 1 < first_triangle[p] + nb - 2;
                  ++t )
            {
                builder->set_polygon_adjacent( { t, 2 }, t + 1 );
                builder->set_polygon_adjacent( { t + 1, 0 }, t );
            }
            for ( local_index_t e = 0; e < nb; ++e )
            {
                if ( const auto adjacent =
                       mesh.polygon_adjacent_edge( { p, e } ) )
                {
                    // Writes just the side belonging to p; the opposite side is written when the
                    // neighbour is visited.
                    builder->set_polygon_adjacent(
                      triangle_edge( { p, e } ),
                      triangle_edge( *adjacent ).polygon_id );
                }
            }
        }
        // One old2new table can send a polygon to a single triangle, so pass i serves the i-th
        // triangle of the fans. With a triangle and a pentagon there are three passes, and the
        // triangle keeps NO_ID in the last two.
        for ( local_index_t i = 0; i + 2 < largest; ++i )
        {
            std::vector< index_t > old2new( mesh.nb_polygons(), NO_ID );
            for ( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                if ( i + 2 < mesh.nb_polygon_vertices( p ) )
                {
                    old2new[p] = first_triangle[p] + i;
                }
            }
            result->polygon_attribute_manager().import(
              mesh.polygon_attribute_manager(), old2new );
        }
        return result;
    }

    template< index_t dimension >
    void repair_polygon_orientations( SurfaceMesh< dimension >& mesh )
    {
        SurfaceMeshBuilder< dimension >::create( mesh )
          ->repair_polygon_orientations();
    }

    // The template bodies live in this source file, so a dimension not instantiated here would
    // fail at link time.
    template std::optional< std::unique_ptr< TriangulatedSurface< 2 > > >
    convert_surface_mesh_into_triangulated_surface( const SurfaceMesh< 2 >& );
    template std::optional< std::unique_ptr< TriangulatedSurface< 3 > > >
    convert_surface_mesh_into_triangulated_surface( const SurfaceMesh< 3 >& );
    template void repair_polygon_orientations( SurfaceMesh< 2 >& );
    template void repair_polygon_orientations( SurfaceMesh< 3 >& );
} // namespace quarn
