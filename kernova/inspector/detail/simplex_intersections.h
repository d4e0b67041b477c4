#pragma once

#include <array>
#include <kernova/geometry/point.h>

/// Exact tests between closed simplices that ignore the contact at the
/// points they share: a point of one equal to a point of the other is a
/// shared vertex, and two shared vertices make a shared edge.
namespace quarn::detail
{
    template< index_t dimension >
    using TrianglePoints = std::array< Point< dimension >, 3 >;
    template< index_t dimension >
    using SegmentPoints = std::array< Point< dimension >, 2 >;

    /// True when the three points are collinear (exactly).
    template< index_t dimension >
    bool is_triangle_flat( const TrianglePoints< dimension >& triangle );

    /// True when the triangles meet beyond their shared vertex or edge:
    /// crossing, touching elsewhere, or overlapping in a common plane.
    /// Neither triangle may be flat.
    template< index_t dimension >
    bool triangles_intersect( const TrianglePoints< dimension >& first,
                              const TrianglePoints< dimension >& second );

    /// The same with the shared vertices given: shared[v] is the vertex of
    /// `second` that vertex v of `first` stands for, or -1.
    template< index_t dimension >
    bool triangles_intersect( const TrianglePoints< dimension >& first,
                              const TrianglePoints< dimension >& second,
                              const std::array< int, 3 >& shared );

    /// True when the segment meets the triangle beyond their shared points.
    /// The triangle may not be flat nor the segment reduced to a point.
    template< index_t dimension >
    bool segment_triangle_intersect(
      const SegmentPoints< dimension >& segment,
      const TrianglePoints< dimension >& triangle );
} // namespace quarn::detail
