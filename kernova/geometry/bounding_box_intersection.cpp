/*
 * Decides whether a closed box meets a segment, triangle, tetrahedron, ray or infinite line, by
 * looking for an axis that separates the two. Bounded shapes have their vertices copied into a
 * BoxSimplexIntersection, which does the whole test. Rays and lines share box_meets_line, which
 * first compares intervals along the coordinate axes and then checks on which side of the
 * projected line the box corners lie. Comparisons are strict wherever they reject, so contact at a
 * single point counts as meeting.
 */
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/detail/box_simplex_intersection.h>
#include <kernova/geometry/exact_predicates.h>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::Point;

    // The number of vertices cannot be deduced from the shape, so callers spell it out. The helper
    // object is built anew on each call and throws a KernovaException when a vertex coordinate is
    // not finite.
    template< index_t dimension, index_t nb_vertices, typename Shape >
    bool box_meets_simplex( const quarn::BoundingBox< dimension >& box,
                            const Shape& shape )
    {
        std::array< Point< dimension >, nb_vertices > vertices;
        for ( local_index_t v = 0; v < nb_vertices; v++ )
        {
            vertices[v] = shape.vertices()[v].get();
        }
        return quarn::detail::BoxSimplexIntersection< dimension, nb_vertices >{
            vertices
        }
          .intersects( box.min(), box.max() );
    }

    /// Whether the closed box meets the line through `origin` along
    /// `direction`, or only its half from the origin on when `half`.
    template< index_t dimension >
    bool box_meets_line( const quarn::BoundingBox< dimension >& box,
                         const Point< dimension >& origin,
                         const quarn::Vector< dimension >& direction,
                         bool half )
    {
        const auto& min = box.min();
        const auto& max = box.max();
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            const auto start = origin.value( axis );
            const auto step = direction.value( axis );
            // Rejects a box that is empty or has a NaN bound. The corner tests further down take
            // for granted that min does not exceed max.
            if ( !( min.value( axis ) <= max.value( axis ) ) )
            {
                return false;
            }
            // The box lies wholly above the start and the motion does not go up. A full line with
            // a nonzero step reaches both ways, so it is exempt: from 0 with step -1, the box [1,
            // 2] is missed by the ray but not by the line on this axis.
            if ( ( step == 0 || half ) && step <= 0 &&
                 min.value( axis ) > start )
            {
                return false;
            }
            // Mirror case: the box lies wholly below the start and the motion does not go down.
            if ( ( step == 0 || half ) && step >= 0 &&
                 max.value( axis ) < start )
            {
                return false;
            }
        }
        // Seen along each axis, every corner strictly on one side of the
        // line separates: the sign of (x - origin) . (-d_v, d_u).
        for ( local_index_t axis = 0; axis < ( dimension == 3 ? 3 : 1 );
              axis++ )
        {
            // In 3D the two remaining axes are taken in cyclic order, so axis 1 gives u = 2 and v
            // = 0. In 2D there is a single view with u = 0 and v = 1.
            const local_index_t u = dimension == 3 ? ( axis + 1 ) % 3 : 0;
            const local_index_t v = dimension == 3 ? ( axis + 2 ) % 3 : 1;
            const quarn::Vector< 2 > normal{ { -direction.value( v ),
                                               direction.value( u ) } };
            // Seen along its own direction the line is a point and has no normal. Both of its
            // steps are then zero, so the interval tests above have already placed that point
            // within the box.
            if ( normal.value( 0 ) == 0 && normal.value( 1 ) == 0 )
            {
                continue;
            }
            const Point< 2 > start{ { origin.value( u ), origin.value( v ) } };
            const auto corner = [&]( bool lowest )
            {
                Point< 2 > result;
                for ( local_index_t c = 0; c < 2; c++ )
                {
                    // Taking min where the normal is positive and max elsewhere minimises the dot
                    // product, and the opposite choice maximises it. For the unit square and
                    // normal (-1, 1) the lowest corner is (1, 0) and the highest (0, 1). A zero
                    // component contributes nothing, so either end will do.
                    const auto positive =
                      lowest ? normal.value( c ) > 0 : normal.value( c ) < 0;
                    const auto coordinate = c == 0 ? u : v;
                    result.set_value( c,
                                      positive ? min.value( coordinate )
                                               : max.value( coordinate ) );
                }
                return result;
            };
            // If even the lowest corner is strictly positive, or even the highest strictly
            // negative, the whole box is on one side. A sign of 0 is contact and does not
            // separate.
            if ( quarn::detail::dot_sign( corner( true ), start, normal ) > 0 ||
                 quarn::detail::dot_sign( corner( false ), start, normal ) < 0 )
            {
                return false;
            }
        }
        return true;
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    bool BoundingBox< dimension >::intersects(
      const Segment< dimension >& segment ) const
    {
        return box_meets_simplex< dimension, 2 >( *this, segment );
    }

    template< index_t dimension >
    bool BoundingBox< dimension >::intersects(
      const Triangle< dimension >& triangle ) const
    {
        return box_meets_simplex< dimension, 3 >( *this, triangle );
    }

    template< index_t dimension >
    bool BoundingBox< dimension >::intersects(
      const Tetrahedron& tetrahedron ) const requires( dimension == 3 )
    {
        return box_meets_simplex< 3, 4 >( *this, tetrahedron );
    }

    // The flag makes the interval tests reject boxes behind the origin; the side tests are the
    // same as for a line.
    template< index_t dimension >
    bool BoundingBox< dimension >::intersects(
      const Ray< dimension >& ray ) const
    {
        return box_meets_line( *this, ray.origin(), ray.direction(), true );
    }

    template< index_t dimension >
    bool BoundingBox< dimension >::intersects(
      const InfiniteLine< dimension >& line ) const
    {
        return box_meets_line( *this, line.origin(), line.direction(), false );
    }

    // These overloads are defined in this file, out of reach of the class instantiation in
    // bounding_box.cpp, so each one is instantiated by itself. The tetrahedron exists in 3D alone.
    template bool BoundingBox< 2 >::intersects( const Segment< 2 >& ) const;
    template bool BoundingBox< 3 >::intersects( const Segment< 3 >& ) const;
    template bool BoundingBox< 2 >::intersects( const Triangle< 2 >& ) const;
    template bool BoundingBox< 3 >::intersects( const Triangle< 3 >& ) const;
    template bool BoundingBox< 3 >::intersects( const Tetrahedron& ) const;
    template bool BoundingBox< 2 >::intersects( const Ray< 2 >& ) const;
    template bool BoundingBox< 3 >::intersects( const Ray< 3 >& ) const;
    template bool BoundingBox< 2 >::intersects(
      const InfiniteLine< 2 >& ) const;
    template bool BoundingBox< 3 >::intersects(
      const InfiniteLine< 3 >& ) const;
} // namespace quarn
