/*
 * Implements a 2D or 3D coordinate array with arithmetic, exact comparison, ordering and hashing,
 * so that points can serve as keys in sorted and hashed containers. The binary arithmetic
 * operators copy the left operand and apply the compound one, which leaves a single place per
 * operation for the coordinate loop and for the division check. Equality and hash have to stay in
 * step, whereas inexact_equal is a separate tolerance test that neither of them uses.
 */
#pragma once

#include <array>
#include <kernova/basic/common.h>
#include <string>
#include <utility>

namespace quarn
{
    namespace detail
    {
        /// Raises the Point-division exception (kept out of line so that the
        /// arithmetic operators stay small).
        [[noreturn]] void throw_point_division_error();
    } // namespace detail

    /// A position in dimension 2 or 3 (value type, coordinates start at 0).
    template< index_t dimension >
    class Point
    {
    public:
        Point() = default;

        explicit Point( const std::array< double, dimension >& values )
          : values_( values )
        {
        }

        // The index is not checked; it must be below the dimension.
        double value( local_index_t index ) const { return values_[index]; }

        void set_value( local_index_t index, double value )
        {
            values_[index] = value;
        }

        /// Exact comparison: 0 == -0, NaN differs from everything.
        bool operator==( const Point& other ) const
        {
            for ( index_t i = 0; i < dimension; i++ )
            {
                if ( values_[i] != other.values_[i] )
                {
                    return false;
                }
            }
            return true;
        }

        bool operator!=( const Point& other ) const
        {
            // Defined through ==, so a point holding a NaN is unequal even to itself.
            return !( *this == other );
        }

        /// Lexicographic order on the coordinates (x, then y, then z).
        bool operator<( const Point& other ) const
        {
            for ( index_t i = 0; i < dimension; i++ )
            {
                if ( values_[i] < other.values_[i] )
                {
                    return true;
                }
                // Without this second test a larger x would fall through to y, and (2, 0) would
                // count as smaller than (1, 5).
                if ( other.values_[i] < values_[i] )
                {
                    return false;
                }
            }
            return false;
        }

        Point operator+( const Point& other ) const
        {
            Point result{ *this };
            result += other;
            return result;
        }

        Point operator-( const Point& other ) const
        {
            Point result{ *this };
            result -= other;
            return result;
        }

        Point operator*( double multiplier ) const
        {
            Point result{ *this };
            result *= multiplier;
            return result;
        }

        /// Raises KernovaException when |divider| <= DIVISION_EPSILON.
        Point operator/( double divider ) const
        {
            Point result{ *this };
            result /= divider;
            return result;
        }

        Point& operator+=( const Point& other )
        {
            for ( index_t i = 0; i < dimension; i++ )
            {
                values_[i] += other.values_[i];
            }
            return *this;
        }

        Point& operator-=( const Point& other )
        {
            for ( index_t i = 0; i < dimension; i++ )
            {
                values_[i] -= other.values_[i];
            }
            return *this;
        }

        Point& operator*=( double multiplier )
        {
            for ( index_t i = 0; i < dimension; i++ )
            {
                values_[i] *= multiplier;
            }
            return *this;
        }

        Point& operator/=( double divider )
        {
            // Written as a negation so that a NaN divider, for which both comparisons are false,
            // also raises. The check runs before the loop, so the point is unchanged when it does.
            if ( !( divider > DIVISION_EPSILON ||
                    divider < -DIVISION_EPSILON ) )
            {
                detail::throw_point_division_error();
            }
            for ( index_t i = 0; i < dimension; i++ )
            {
                values_[i] /= divider;
            }
            return *this;
        }

        /// True when the squared distance is at most GLOBAL_EPSILON2.
        bool inexact_equal( const Point& other ) const
        {
            // Comparing squares avoids the square root. Closeness does not chain: a may match b
            // and b match c while a and c are too far apart, so this cannot stand in for ==.
            double squared_distance{ 0 };
            for ( index_t i = 0; i < dimension; i++ )
            {
                const auto delta = values_[i] - other.values_[i];
                squared_distance += delta * delta;
            }
            return squared_distance <= GLOBAL_EPSILON2;
        }

        /// Coordinates with 15 significant digits, separated by one blank.
        std::string string() const;

        template< typename H >
        friend H AbslHashValue( H h, const Point& point )
        {
            std::array< double, dimension > values;
            for ( index_t i = 0; i < dimension; i++ )
            {
                // -0 and 0 compare equal, so they must hash alike.
                values[i] = point.values_[i] == 0 ? 0. : point.values_[i];
            }
            return H::combine( std::move( h ), values );
        }

    private:
        // Without the braces, a local Point declared with no initializer would hold indeterminate
        // numbers, because the default constructor sets nothing itself.
        std::array< double, dimension > values_{};
    };

    // Keeps other sources from instantiating these two again. string() has its body in the source
    // file, so a further dimension needs an instantiation there before it links.
    extern template class Point< 2 >;
    extern template class Point< 3 >;
} // namespace quarn
