#pragma once

#include <kernova/geometry/basic_objects.h>

namespace quarn
{
    /// Unsigned area.
    template< index_t dimension >
    double triangle_area( const Triangle< dimension >& triangle );

    /// Positive when the triangle turns counter-clockwise.
    double triangle_signed_area( const Triangle< 2 >& triangle );

    /// det(v1 - v0, v2 - v0, v3 - v0) / 6.
    double tetrahedron_signed_volume( const Tetrahedron& tetrahedron );

    /// Unsigned volume.
    double tetrahedron_volume( const Tetrahedron& tetrahedron );
} // namespace quarn
