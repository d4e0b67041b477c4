/*
 * Projects points onto segments, lines, planes and triangles, and measures distances to lines and
 * planes. Segments and triangles delegate to the closest-point helpers in detail and keep only the
 * point. For planes, point_plane_signed_distance does the computation, and the projection and the
 * unsigned distance are both derived from its result. The line and plane formulas never divide by
 * a squared length, so they hold only for a unit direction or normal.
 */
#include <cmath>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/projection.h>

namespace quarn
{
    template< index_t dimension >
    Point< dimension > point_segment_projection(
      const Point< dimension >& point,
      const Segment< dimension >& segment )
    {
        return detail::point_segment_closest( point, segment ).point;
    }

    template< index_t dimension >
    Point< dimension > point_line_projection(
      const Point< dimension >& point,
      const InfiniteLine< dimension >& line )
    {
        const auto& direction = line.direction();
        // The dot product is the signed length along the line. With origin (0, 0), direction (1,
        // 0) and point (3, 4) it is 3, so the projection is (3, 0). It is not clamped, so points
        // behind the origin project there too.
        return line.origin() +
               direction *
                 Vector< dimension >{ line.origin(), point }.dot( direction );
    }

    Point< 3 > point_plane_projection( const Point< 3 >& point,
                                       const Plane& plane )
    {
        // Element 1 of the tuple is the projected point; element 0 is the distance.
        return std::get< 1 >( point_plane_signed_distance( point, plane ) );
    }

    template< index_t dimension >
    Point< dimension > point_triangle_projection(
      const Point< dimension >& point,
      const Triangle< dimension >& triangle )
    {
        return detail::point_triangle_closest( point, triangle ).point;
    }

    template< index_t dimension >
    double point_line_distance( const Point< dimension >& point,
                                const InfiniteLine< dimension >& line )
    {
        return point_point_distance( point,
                                     point_line_projection( point, line ) );
    }

    std::tuple< double, Point< 3 > > point_plane_distance(
      const Point< 3 >& point,
      const Plane& plane )
    {
        auto result = point_plane_signed_distance( point, plane );
        // Only the sign is dropped; the projected point is the same on either side of the plane.
        std::get< 0 >( result ) = std::fabs( std::get< 0 >( result ) );
        return result;
    }

    std::tuple< double, Point< 3 > > point_plane_signed_distance(
      const Point< 3 >& point,
      const Plane& plane )
    {
        const auto& normal = plane.normal();
        // Positive on the side the normal points to. With the plane through (0, 0, 0), normal (0,
        // 0, 1) and point (1, 2, -3) it is -3.
        const auto distance =
          Vector< 3 >{ plane.origin(), point }.dot( normal );
        // The signed value moves the point back from either side: in the same example (1, 2, -3)
        // minus (0, 0, -3) gives (1, 2, 0).
        return { distance, point - normal * distance };
    }

    // The templates are defined in this source file, so the 2D and 3D versions have to be
    // instantiated here for other sources to link. The plane functions are ordinary functions and
    // need no such lines.
    template Point< 2 > point_segment_projection( const Point< 2 >&,
                                                  const Segment< 2 >& );
    template Point< 3 > point_segment_projection( const Point< 3 >&,
                                                  const Segment< 3 >& );
    template Point< 2 > point_line_projection( const Point< 2 >&,
                                               const InfiniteLine< 2 >& );
    template Point< 3 > point_line_projection( const Point< 3 >&,
                                               const InfiniteLine< 3 >& );
    template Point< 2 > point_triangle_projection( const Point< 2 >&,
                                                   const Triangle< 2 >& );
    template Point< 3 > point_triangle_projection( const Point< 3 >&,
                                                   const Triangle< 3 >& );
    template double point_line_distance( const Point< 2 >&,
                                         const InfiniteLine< 2 >& );
    template double point_line_distance( const Point< 3 >&,
                                         const InfiniteLine< 3 >& );
} // namespace quarn
