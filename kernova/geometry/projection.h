#pragma once

#include <kernova/geometry/basic_objects.h>

namespace quarn
{
    /// The nearest point of the segment; its first point when degenerate.
    template< index_t dimension >
    Point< dimension > point_segment_projection(
      const Point< dimension >& point,
      const Segment< dimension >& segment );

    /// Orthogonal projection on the line.
    template< index_t dimension >
    Point< dimension > point_line_projection(
      const Point< dimension >& point,
      const InfiniteLine< dimension >& line );

    /// Orthogonal projection on the plane.
    Point< 3 > point_plane_projection( const Point< 3 >& point,
                                       const Plane& plane );

    /// The nearest point of the triangle; of its sides when degenerate.
    template< index_t dimension >
    Point< dimension > point_triangle_projection(
      const Point< dimension >& point,
      const Triangle< dimension >& triangle );
} // namespace quarn
