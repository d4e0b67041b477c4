/*
 * Answers on which side of a segment, line, plane or triangle a point lies, and how triangles and
 * tetrahedra are oriented. Each function passes the stored coordinates to a determinant or dot
 * product predicate and turns the integer sign it returns into a SIDE. The order in which vertices
 * are passed fixes the meaning of positive.
 */
#include <kernova/geometry/exact_predicates.h>
#include <kernova/geometry/sign.h>

namespace
{
    // Only the sign of the argument counts, not its size. A cast would not do, because the
    // enumerators are 0, 1 and 2 for positive, negative and zero.
    quarn::SIDE to_side( int sign )
    {
        if ( sign > 0 )
        {
            return quarn::SIDE::positive;
        }
        if ( sign < 0 )
        {
            return quarn::SIDE::negative;
        }
        return quarn::SIDE::zero;
    }
} // namespace

namespace quarn
{
    SIGN triangle_area_sign( const Triangle< 2 >& triangle )
    {
        const auto& vertices = triangle.vertices();
        return to_side( detail::orient2d(
          vertices[0].get(), vertices[1].get(), vertices[2].get() ) );
    }

    SIGN triangle_area_sign( const Triangle< 3 >& triangle, local_index_t axis )
    {
        const auto& vertices = triangle.vertices();
        return to_side( detail::orient2d(
          vertices[0].get(), vertices[1].get(), vertices[2].get(), axis ) );
    }

    SIGN tetrahedron_volume_sign( const Tetrahedron& tetrahedron )
    {
        const auto& vertices = tetrahedron.vertices();
        return to_side( detail::orient3d( vertices[0].get(),
                                          vertices[1].get(),
                                          vertices[2].get(),
                                          vertices[3].get() ) );
    }

    SIDE point_side_to_segment( const Point< 2 >& point,
                                const Segment< 2 >& segment )
    {
        const auto& vertices = segment.vertices();
        return to_side(
          detail::orient2d( vertices[0].get(), vertices[1].get(), point ) );
    }

    SIDE point_side_to_line( const Point< 2 >& point,
                             const InfiniteLine< 2 >& line )
    {
        // Right-hand normal of the direction: (d.y, -d.x), exact.
        const auto& direction = line.direction();
        // For direction (1, 0) this is (0, -1), so a point below the line is positive. That is the
        // opposite of point_side_to_segment, which is positive on the left.
        const Vector< 2 > normal{ { direction.value( 1 ),
                                    -direction.value( 0 ) } };
        return to_side( detail::dot_sign( point, line.origin(), normal ) );
    }

    SIDE point_side_to_plane( const Point< 3 >& point, const Plane& plane )
    {
        return to_side(
          detail::dot_sign( point, plane.origin(), plane.normal() ) );
    }

    SIDE point_side_to_triangle( const Point< 3 >& point,
                                 const Triangle< 3 >& triangle )
    {
        const auto& vertices = triangle.vertices();
        // The point goes last, after the corners in their stored order. Swapping two corners flips
        // the result, while rotating all three keeps it.
        return to_side( detail::orient3d(
          vertices[0].get(), vertices[1].get(), vertices[2].get(), point ) );
    }
} // namespace quarn
