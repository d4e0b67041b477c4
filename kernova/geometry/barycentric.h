#pragma once

#include <array>
#include <kernova/geometry/basic_objects.h>

namespace quarn
{
    /// Coordinates of the segment's point closest to `point` (each in
    /// [0, 1], summing to 1); (0.5, 0.5) for a degenerate segment.
    template< index_t dimension >
    std::array< double, 2 > safe_segment_barycentric_coordinates(
      const Point< dimension >& point,
      const Segment< dimension >& segment );

    /// Coordinates of the triangle's point closest to `point` (each in
    /// [0, 1], summing to 1). A degenerate triangle falls back to the closest
    /// of its sides, and gives 1/3 each when its vertices coincide.
    template< index_t dimension >
    std::array< double, 3 > safe_triangle_barycentric_coordinates(
      const Point< dimension >& point,
      const Triangle< dimension >& triangle );

    /// Coordinates of the tetrahedron's point closest to `point` (each in
    /// [0, 1], summing to 1). A degenerate tetrahedron falls back to the
    /// closest of its facets.
    std::array< double, 4 > safe_tetrahedron_barycentric_coordinates(
      const Point< 3 >& point,
      const Tetrahedron& tetrahedron );

    /// Plain coordinates (negative outside; in 3D, those of the projection
    /// on the triangle's plane). Raises KernovaException on a degenerate
    /// triangle.
    template< index_t dimension >
    std::array< double, 3 > triangle_barycentric_coordinates(
      const Point< dimension >& point,
      const Triangle< dimension >& triangle );

    /// Plain coordinates (negative outside). Raises KernovaException on a
    /// degenerate tetrahedron.
    std::array< double, 4 > tetrahedron_barycentric_coordinates(
      const Point< 3 >& point,
      const Tetrahedron& tetrahedron );
} // namespace quarn
