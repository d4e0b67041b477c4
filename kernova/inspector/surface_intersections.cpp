#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>
#include <kernova/async/parallel_for.h>
#include <kernova/inspector/detail/box_pairs.h>
#include <kernova/inspector/detail/simplex_intersections.h>
#include <kernova/inspector/surface_intersections.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/triangulated_surface.h>

namespace quarn
{
    namespace
    {
        template< index_t dimension >
        detail::TrianglePoints< dimension > triangle_points(
          const TriangulatedSurface< dimension >& mesh,
          index_t triangle )
        {
            const auto vertices = mesh.polygon_vertices( triangle );
            return { mesh.point( vertices[0] ), mesh.point( vertices[1] ),
                     mesh.point( vertices[2] ) };
        }

        template< index_t dimension, size_t nb >
        BoundingBox< dimension > box_of(
          const std::array< Point< dimension >, nb >& points )
        {
            BoundingBox< dimension > box;
            for ( const auto& point : points )
            {
                box.add_point( point );
            }
            return box;
        }

        struct FreeStorage
        {
            void operator()( void* storage ) const
            {
                ::operator delete( storage );
            }
        };

        /// Storage left unconstructed, so that a parallel loop constructs
        /// (and first touches) it rather than a serial fill.
        template< typename T >
        using Storage = std::unique_ptr< T[], FreeStorage >;

        template< typename T >
        Storage< T > allocate( index_t size )
        {
            static_assert( std::is_trivially_destructible_v< T > );
            return Storage< T >{ static_cast< T* >(
              ::operator new( sizeof( T ) * std::max( size, index_t{ 1 } ) ) ) };
        }

        /// Points are read again from the mesh by the tests: copies of them
        /// would cost more in fresh memory than they save.
        template< index_t dimension >
        struct PreparedTriangles
        {
            Storage< BoundingBox< dimension > > boxes;
            /// Collinear points: left out of the tests.
            Storage< bool > flat;
        };

        template< index_t dimension >
        PreparedTriangles< dimension > prepare_triangles(
          const TriangulatedSurface< dimension >& mesh )
        {
            const auto nb = mesh.nb_polygons();
            PreparedTriangles< dimension > result{
                allocate< BoundingBox< dimension > >( nb ), allocate< bool >( nb )
            };
            async::parallel_for( 0, nb, [&]( index_t t ) {
                const auto triangle = triangle_points( mesh, t );
                std::construct_at( &result.boxes[t], box_of( triangle ) );
                std::construct_at(
                  &result.flat[t], detail::is_triangle_flat( triangle ) );
            } );
            return result;
        }

    } // namespace

    template< index_t dimension >
    TriangulatedSurfaceIntersections< dimension >::
      TriangulatedSurfaceIntersections(
        const TriangulatedSurface< dimension >& mesh )
      : mesh_( mesh )
    {
    }

    template< index_t dimension >
    bool TriangulatedSurfaceIntersections<
      dimension >::mesh_has_self_intersections() const
    {
        return !intersecting_elements().empty();
    }

    template< index_t dimension >
    std::vector< std::pair< index_t, index_t > >
      TriangulatedSurfaceIntersections< dimension >::intersecting_elements()
        const
    {
        const auto [boxes, flat] = prepare_triangles( mesh_ );
        return detail::self_box_pairs< dimension >(
          absl::MakeConstSpan( boxes.get(), mesh_.nb_polygons() ),
          [&]( index_t i, index_t j ) {
              return !flat[i] && !flat[j]
                     && detail::triangles_intersect( triangle_points( mesh_, i ),
                                                     triangle_points( mesh_, j ) );
          } );
    }

    template< index_t dimension >
    SurfaceCurveIntersections< dimension >::SurfaceCurveIntersections(
      const TriangulatedSurface< dimension >& surface,
      const EdgedCurve< dimension >& curve )
      : surface_( surface ), curve_( curve )
    {
    }

    template< index_t dimension >
    std::vector< std::pair< index_t, index_t > >
      SurfaceCurveIntersections< dimension >::intersecting_elements() const
    {
        const auto [triangle_boxes, flat] = prepare_triangles( surface_ );
        const auto nb_edges = curve_.nb_edges();
        std::vector< detail::SegmentPoints< dimension > > segments( nb_edges );
        std::vector< BoundingBox< dimension > > edge_boxes( nb_edges );
        for ( index_t e = 0; e < nb_edges; e++ )
        {
            const auto& vertices = curve_.edge_vertices( e );
            segments[e] = { curve_.point( vertices[0] ),
                            curve_.point( vertices[1] ) };
            edge_boxes[e] = box_of( segments[e] );
        }
        return detail::box_pairs< dimension >(
          absl::MakeConstSpan( triangle_boxes.get(), surface_.nb_polygons() ),
          edge_boxes,
                                [&]( index_t t, index_t e ) {
                                    return !flat[t]
                                           && segments[e][0] != segments[e][1]
                                           && detail::segment_triangle_intersect(
                                             segments[e],
                                             triangle_points( surface_, t ) );
                                } );
    }

    template class TriangulatedSurfaceIntersections< 2 >;
    template class TriangulatedSurfaceIntersections< 3 >;
    template class SurfaceCurveIntersections< 2 >;
    template class SurfaceCurveIntersections< 3 >;
} // namespace quarn
