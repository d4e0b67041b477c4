#pragma once

#include <cstdint>
#include <kernova/geometry/basic_objects.h>

namespace quarn
{
    /// Side or sign of an exact predicate; `1 - side` flips a non-zero side.
    enum struct SIDE : std::uint32_t
    {
        positive = 0,
        negative = 1,
        zero = 2
    };
    using SIGN = SIDE;

    /// Positive when the triangle turns counter-clockwise.
    SIGN triangle_area_sign( const Triangle< 2 >& triangle );

    /// Sign of the triangle projected on the coordinates ((axis + 1) mod 3,
    /// (axis + 2) mod 3), i.e. of component `axis` of its right-hand normal.
    SIGN triangle_area_sign( const Triangle< 3 >& triangle,
                             local_index_t axis );

    /// Positive when det(v1 - v0, v2 - v0, v3 - v0) > 0.
    SIGN tetrahedron_volume_sign( const Tetrahedron& tetrahedron );

    /// Positive when the point lies left of the segment's start -> end.
    SIDE point_side_to_segment( const Point< 2 >& point,
                                const Segment< 2 >& segment );

    /// Positive when the point lies right of the line's direction.
    SIDE point_side_to_line( const Point< 2 >& point,
                             const InfiniteLine< 2 >& line );

    /// Sign of (point - origin) . normal, exact on the plane's stored values.
    SIDE point_side_to_plane( const Point< 3 >& point, const Plane& plane );

    /// Positive on the side of the triangle's right-hand normal.
    SIDE point_side_to_triangle( const Point< 3 >& point,
                                 const Triangle< 3 >& triangle );
} // namespace quarn
