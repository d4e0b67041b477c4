/*
 * Adds products, length and normalization to a point of fixed dimension, and wraps the point
 * arithmetic so that its results stay vectors. Length and normalize come down to dot and the base
 * division. The 2D and 3D classes are declared extern, so one source file has to instantiate them.
 */
#pragma once

#include <cmath>
#include <kernova/geometry/point.h>

namespace quarn
{
    /// A displacement: a Point with vector operations.
    template< index_t dimension >
    class Vector : public Point< dimension >
    {
        using Base = Point< dimension >;

    public:
        Vector() = default;

        explicit Vector( const std::array< double, dimension >& values )
          : Base( values )
        {
        }

        explicit Vector( const Point< dimension >& point )
          : Base( point )
        {
        }

        /// The vector from `from` to `to`.
        Vector( const Point< dimension >& from, const Point< dimension >& to )
          : Base( to - from )
        {
        }

        // Dot product with itself, without a square root: (3, 4) gives 25, and length then gives
        // 5.
        double length2() const { return dot( *this ); }

        double length() const { return std::sqrt( length2() ); }

        /// Unit vector; raises the Point-division exception when the length
        /// is at most DIVISION_EPSILON.
        Vector normalize() const { return *this / length(); }

        double dot( const Vector& other ) const
        {
            double result{ 0 };
            for ( index_t i = 0; i < dimension; i++ )
            {
                result += this->value( i ) * other.value( i );
            }
            return result;
        }

        // The constraint leaves this member out of the explicit instantiation for dimension 2. The
        // result is right-handed: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1).
        Vector cross( const Vector& other ) const requires( dimension == 3 )
        {
            return Vector{ { this->value( 1 ) * other.value( 2 ) -
                               this->value( 2 ) * other.value( 1 ),
                             this->value( 2 ) * other.value( 0 ) -
                               this->value( 0 ) * other.value( 2 ),
                             this->value( 0 ) * other.value( 1 ) -
                               this->value( 1 ) * other.value( 0 ) } };
        }

        // The base result goes through an explicit constructor, so that vector calls such as dot
        // can follow the sum.
        Vector operator+( const Vector& other ) const
        {
            return Vector{ Base::operator+( other ) };
        }

        Vector operator-( const Vector& other ) const
        {
            return Vector{ Base::operator-( other ) };
        }

        Vector operator-() const { return Vector{ Base::operator*( -1. ) }; }

        Vector operator*( double multiplier ) const
        {
            return Vector{ Base::operator*( multiplier ) };
        }

        // Called by normalize, whose exception for a tiny length comes from the base division used
        // here.
        Vector operator/( double divider ) const
        {
            return Vector{ Base::operator/( divider ) };
        }

        // Returns the vector rather than the base reference, so that chained calls keep the vector
        // type.
        Vector& operator+=( const Vector& other )
        {
            Base::operator+=( other );
            return *this;
        }

        Vector& operator-=( const Vector& other )
        {
            Base::operator-=( other );
            return *this;
        }

        Vector& operator*=( double multiplier )
        {
            Base::operator*=( multiplier );
            return *this;
        }

        Vector& operator/=( double divider )
        {
            Base::operator/=( divider );
            return *this;
        }
    };

    /// The vector turned by +90 degrees: (-y, x).
    inline Vector< 2 > perpendicular( const Vector< 2 >& vector )
    {
        // The length is unchanged: (3, 4) becomes (-4, 3).
        return Vector< 2 >{ { -vector.value( 1 ), vector.value( 0 ) } };
    }

    extern template class Vector< 2 >;
    extern template class Vector< 3 >;
} // namespace quarn
