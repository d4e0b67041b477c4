#pragma once

#include <kernova/geometry/position.h>
#include <utility>

/// Exact intersection tests answering where the objects meet (POSITION
/// codes). Non-finite coordinates raise KernovaException.
namespace quarn
{
    /// {position on the first segment, position on the second}: outside,
    /// inside, or the vertex code of an end lying on the other segment.
    /// Collinear overlapping segments give, on each one, the code of its
    /// first end lying on the other, else inside.
    std::pair< POSITION, POSITION > segment_segment_intersection_detection(
      const Segment< 2 >& segment0,
      const Segment< 2 >& segment1 );

    /// Position on the segment: outside, inside, vertex0, vertex1, or
    /// parallel when the segment lies on the line.
    POSITION segment_line_intersection_detection(
      const Segment< 2 >& segment,
      const InfiniteLine< 2 >& line );

    /// Position on the segment: outside, inside, vertex0, vertex1, or
    /// parallel when the segment lies on the plane.
    POSITION segment_plane_intersection_detection( const Segment< 3 >& segment,
                                                   const Plane& plane );

    /// {position on the segment (outside, inside, vertex0, vertex1),
    /// position on the triangle (outside, inside, vertex0..2, edge0..2)};
    /// {parallel, parallel} when they are coplanar, which includes every
    /// degenerate triangle.
    std::pair< POSITION, POSITION > segment_triangle_intersection_detection(
      const Segment< 3 >& segment,
      const Triangle< 3 >& triangle );
} // namespace quarn
