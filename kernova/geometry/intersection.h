#pragma once

#include <absl/container/inlined_vector.h>
#include <cstdint>
#include <kernova/geometry/basic_objects.h>
#include <optional>
#include <utility>

namespace quarn
{
    enum struct INTERSECTION_TYPE : std::uint32_t
    {
        none = 0,
        intersect = 1,
        parallel = 2,
        incorrect = 3
    };

    /// For each of the two intersected objects: whether the computed result
    /// lies within GLOBAL_EPSILON of it, and the object's closest point(s)
    /// to the result.
    template< typename T >
    struct CorrectnessInfo
    {
        std::pair< bool, T > first{};
        std::pair< bool, T > second{};
    };

    /// `intersect` carries a result that lies on both objects (within
    /// GLOBAL_EPSILON), `incorrect` one that does not; `parallel` (objects
    /// exactly collinear or coplanar) and `none` carry no result.
    template< typename T >
    struct IntersectionResult
    {
        IntersectionResult() = default;

        explicit IntersectionResult( INTERSECTION_TYPE intersection_type )
          : type( intersection_type )
        {
        }

        IntersectionResult( T intersection,
                            CorrectnessInfo< T > correctness_info )
          : result( std::move( intersection ) )
          , type( correctness_info.first.first && correctness_info.second.first
                    ? INTERSECTION_TYPE::intersect
                    : INTERSECTION_TYPE::incorrect )
          , correctness( std::move( correctness_info ) )
        {
        }

        std::optional< T > result;
        INTERSECTION_TYPE type{ INTERSECTION_TYPE::none };
        CorrectnessInfo< T > correctness;
    };

    template< index_t dimension >
    using IntersectionPoints = absl::InlinedVector< Point< dimension >, 2 >;

    /// The combinatorial part (none, parallel, which end or vertex is hit) is
    /// exact; the crossing point is computed in doubles. Exact tests raise
    /// KernovaException on non-finite coordinates.

    /// Parallel when the four points are collinear.
    IntersectionResult< Point< 2 > > segment_segment_intersection(
      const Segment< 2 >& segment0,
      const Segment< 2 >& segment1 );

    /// Parallel when the segment lies on the line.
    IntersectionResult< Point< 2 > > segment_line_intersection(
      const Segment< 2 >& segment,
      const InfiniteLine< 2 >& line );

    /// Parallel when both ends lie on the plane; an end on the plane is the
    /// result itself.
    IntersectionResult< Point< 3 > > segment_plane_intersection(
      const Segment< 3 >& segment,
      const Plane& plane );

    /// Parallel when direction . normal = 0.
    IntersectionResult< Point< 3 > > line_plane_intersection(
      const InfiniteLine< 3 >& line,
      const Plane& plane );

    /// Parallel when the segment and the triangle are coplanar (always for a
    /// degenerate triangle).
    IntersectionResult< Point< 3 > > segment_triangle_intersection(
      const Segment< 3 >& segment,
      const Triangle< 3 >& triangle );

    /// Parallel when the line lies in the triangle's plane. The line is taken
    /// through its origin and origin + s * direction, s >= 1 scaled to the
    /// coordinates.
    IntersectionResult< Point< 3 > > line_triangle_intersection(
      const InfiniteLine< 3 >& line,
      const Triangle< 3 >& triangle );

    /// One or two points, in order along the segment from its start. A
    /// degenerate segment gives none.
    template< index_t dimension >
    IntersectionResult< IntersectionPoints< dimension > >
    segment_sphere_intersection( const Segment< dimension >& segment,
                                 const Sphere< dimension >& sphere );

    /// Points where the circle crosses the triangle, in counter-clockwise
    /// order (around the plane's normal) from the direction of the
    /// triangle's vertex 0 seen from the centre. Parallel when the triangle
    /// lies in the circle's plane; none when the triangle only touches the
    /// plane at one vertex.
    IntersectionResult< IntersectionPoints< 3 > > triangle_circle_intersection(
      const Triangle< 3 >& triangle,
      const Circle& circle );
} // namespace quarn
