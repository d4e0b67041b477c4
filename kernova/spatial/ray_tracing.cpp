/*
 * Finds the polygon a ray meets first by testing candidates one at a time and keeping the smallest
 * distance. The constructor replaces the endless ray by a finite segment; the call operator
 * decides hit or miss on that segment, then measures along the ray itself. The best hit is the
 * only state that changes between calls, so one object serves one ray.
 */
#include <algorithm>
#include <cmath>
#include <kernova/basic/exception.h>
#include <kernova/geometry/detail/element_frame.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/spatial/ray_tracing.h>

namespace
{
    /// How much farther than the origin's magnitude the segment standing for
    /// the ray reaches.
    constexpr double RAY_REACH = 0x1p100;
} // namespace

namespace quarn
{
    RayTracing3D::RayTracing3D( const SurfaceMesh< 3 >& mesh,
                                const Ray< 3 >& ray )
      : mesh_( mesh )
      , ray_( ray )
    {
        // The floor of 1 keeps the segment long for an origin near zero; an origin of (-2, 0.5,
        // 0.5) gives 2.
        double magnitude{ 1 };
        for ( local_index_t i = 0; i < 3; i++ )
        {
            magnitude =
              std::max( magnitude, std::fabs( ray.origin().value( i ) ) );
        }
        far_ = ray.origin() + ray.direction() * ( RAY_REACH * magnitude );
        for ( local_index_t i = 0; i < 3; i++ )
        {
            // Testing the far point covers both inputs, since an infinity or NaN in the origin or
            // direction carries through the sum.
            if ( !std::isfinite( far_.value( i ) ) )
            {
                throw KernovaException(
                  "[RayTracing3D] Ray with non-finite coordinates: origin ",
                  ray.origin().string(),
                  ", direction ",
                  ray.direction().string() );
            }
        }
    }

    bool RayTracing3D::operator()( index_t polygon )
    {
        const auto& origin = ray_.origin();
        const Segment< 3 > reach{ origin, far_ };
        const auto& first =
          mesh_.point( mesh_.polygon_vertex( { polygon, 0 } ) );
        const auto nb_vertices = mesh_.nb_polygon_vertices( polygon );
        // A quad gives (0, 1, 2) and (0, 2, 3); fewer than three vertices give no triangle.
        for ( local_index_t v = 1; v + 1 < nb_vertices; v++ )
        {
            const auto& second =
              mesh_.point( mesh_.polygon_vertex( { polygon, v } ) );
            const auto& third = mesh_.point( mesh_.polygon_vertex(
              { polygon, static_cast< local_index_t >( v + 1 ) } ) );
            const auto position =
              segment_triangle_intersection_detection(
                reach, Triangle< 3 >{ first, second, third } )
                .first;
            if ( position == POSITION::outside ||
                 position == POSITION::parallel )
            {
                continue;
            }
            double distance{ 0 };
            if ( position != POSITION::vertex0 )
            {
                const detail::TriangleFrame< 3 > frame{ first, second, third };
                const auto& normal = frame.area_vector;
                // The normal's length and sign cancel in the quotient, so neither unit length nor
                // orientation matters: from x = 0.5 towards a face at x = 1, 0.5n / n = 0.5.
                distance =
                  std::max( 0.,
                            Vector< 3 >{ origin, first }.dot( normal ) /
                              ray_.direction().dot( normal ) );
                if ( !std::isfinite( distance ) )
                {
                    continue;
                }
            }
            if ( !closest_ || distance < closest_->distance )
            {
                closest_ = PolygonDistance{ polygon, distance };
            }
        }
        return false;
    }
} // namespace quarn
