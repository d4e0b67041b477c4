/*
 * Grows an axis-aligned box from points or other boxes and answers containment, overlap and
 * distance queries on it. The whole state is two corner points, which the methods combine axis by
 * axis. Construction leaves the bounds reversed, so the first point replaces them and no separate
 * emptiness flag is needed. Points and boxes go through different helpers, because a NaN coming
 * from a point sticks while a NaN bound gives way to a number when boxes are united.
 */
#include <algorithm>
#include <cmath>
#include <kernova/geometry/bounding_box.h>
#include <limits>

namespace
{
    /// The smaller and larger of a bound and a coordinate, or the
    /// coordinate when it is not a number: it then stays in the box.
    double bounding_box_lower( double bound, double value )
    {
        // The argument order matters: std::min returns its first argument when the comparison
        // fails, so a bound that is already NaN stays NaN when later numbers arrive.
        return std::isnan( value ) ? value : std::min( bound, value );
    }

    double bounding_box_upper( double bound, double value )
    {
        return std::isnan( value ) ? value : std::max( bound, value );
    }

    /// The smaller and larger of two bounds that are numbers; NaN only when
    /// both are NaN.
    double bounding_box_union_lower( double bound, double other )
    {
        return std::isnan( bound ) ? other
               : std::isnan( other ) ? bound
                                     : std::min( bound, other );
    }

    double bounding_box_union_upper( double bound, double other )
    {
        return std::isnan( bound ) ? other
               : std::isnan( other ) ? bound
                                     : std::max( bound, other );
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    BoundingBox< dimension >::BoundingBox()
    {
        constexpr auto infinity = std::numeric_limits< double >::infinity();
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            // Reversed infinities are neutral for the updates: adding a first coordinate of 3
            // gives min(+inf, 3) = 3 and max(-inf, 3) = 3.
            min_.set_value( i, infinity );
            max_.set_value( i, -infinity );
        }
    }

    template< index_t dimension >
    void BoundingBox< dimension >::add_point( const Point< dimension >& point )
    {
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            const auto value = point.value( i );
            min_.set_value( i, bounding_box_lower( min_.value( i ), value ) );
            max_.set_value( i, bounding_box_upper( max_.value( i ), value ) );
        }
    }

    // Uniting with an empty box leaves numeric bounds as they are, since its +inf and -inf cannot
    // move them.
    template< index_t dimension >
    void BoundingBox< dimension >::add_box( const BoundingBox& box )
    {
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            min_.set_value( i, bounding_box_union_lower(
                                 min_.value( i ), box.min_.value( i ) ) );
            max_.set_value( i, bounding_box_union_upper(
                                 max_.value( i ), box.max_.value( i ) ) );
        }
    }

    // An empty box has no centre: +inf and -inf add up to NaN on each axis.
    template< index_t dimension >
    Point< dimension > BoundingBox< dimension >::center() const
    {
        // Halving each end first cannot overflow.
        Point< dimension > result;
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            result.set_value( i,
                              0.5 * min_.value( i ) + 0.5 * max_.value( i ) );
        }
        return result;
    }

    template< index_t dimension >
    Vector< dimension > BoundingBox< dimension >::diagonal() const
    {
        return Vector< dimension >{ min_, max_ };
    }

    template< index_t dimension >
    bool BoundingBox< dimension >::contains(
      const Point< dimension >& point ) const
    {
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            const auto value = point.value( i );
            // Written as a negated conjunction so that a NaN coordinate or bound counts as
            // outside; the reversed test would let it pass.
            if ( !( value >= min_.value( i ) && value <= max_.value( i ) ) )
            {
                return false;
            }
        }
        return true;
    }

    template< index_t dimension >
    bool BoundingBox< dimension >::intersects( const BoundingBox& box ) const
    {
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            // Two intervals overlap when each starts no later than the other ends. The negation
            // makes a NaN bound report no overlap.
            if ( !( box.min_.value( i ) <= max_.value( i ) &&
                    min_.value( i ) <= box.max_.value( i ) ) )
            {
                return false;
            }
        }
        return true;
    }

    template< index_t dimension >
    double BoundingBox< dimension >::signed_distance(
      const Point< dimension >& point ) const
    {
        std::array< double, dimension > gaps;
        double largest_gap{ 0 };
        double smallest_inner_gap{ std::numeric_limits< double >::infinity() };
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            const auto below = min_.value( i ) - point.value( i );
            const auto above = point.value( i ) - max_.value( i );
            // Positive outside the slab of this axis, otherwise minus the distance to the nearer
            // of its two faces. For [0, 1], 4 gives max(-4, 3) = 3 and 0.25 gives max(-0.25,
            // -0.75) = -0.25.
            const auto gap = std::max( below, above );
            gaps[i] = gap > 0 ? gap : 0;
            largest_gap = std::max( largest_gap, gaps[i] );
            smallest_inner_gap = std::min( smallest_inner_gap, -gap );
        }
        if ( largest_gap == 0 )
        {
            // No axis has a positive gap, so the nearest face decides. Subtracting from 0 also
            // keeps a border point from returning a negative zero.
            return 0. - smallest_inner_gap;
        }
        // An empty box ends here for a finite point; going on would divide infinity by infinity
        // and give NaN.
        if ( std::isinf( largest_gap ) )
        {
            return largest_gap;
        }
        // Scale by the largest gap so that squaring cannot overflow.
        double sum{ 0 };
        for ( const auto gap : gaps )
        {
            // With gaps 3 and 4 the ratios are 0.75 and 1, the sum is 1.5625, its root 1.25, and 4
            // * 1.25 = 5.
            const auto ratio = gap / largest_gap;
            sum += ratio * ratio;
        }
        return largest_gap * std::sqrt( sum );
    }

    // A negative d shrinks the box and may reverse it: [0, 1] with d = -0.6 becomes min 0.6 and
    // max 0.4, which contains nothing. A finite d leaves an empty box empty.
    template< index_t dimension >
    void BoundingBox< dimension >::extends( double d )
    {
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            min_.set_value( i, min_.value( i ) - d );
            max_.set_value( i, max_.value( i ) + d );
        }
    }

    // The member definitions live in this source file, so the dimensions in use have to be
    // instantiated here to match the extern declarations of the header.
    template class BoundingBox< 2 >;
    template class BoundingBox< 3 >;
} // namespace quarn
