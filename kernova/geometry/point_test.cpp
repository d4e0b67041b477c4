/*
 * Pins down how Point, Vector and BoundingBox behave on small fixed inputs: comparison, hashing,
 * arithmetic, printing and box queries. Expected points and vectors are compared with the exact
 * operator==, so a change in how a result is rounded can already fail a test. The tests share no
 * state with each other. Inside the BoundingBox tests the order of steps matters, because points
 * and boxes are added to the same object and later expectations count on the earlier additions.
 */
#include <absl/hash/hash.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/bounding_box.h>
#include <cmath>
#include <limits>

namespace
{
    using namespace quarn;

    TEST( Point, ComparisonsAndHash )
    {
        const Point< 3 > zero{ { 0., 0., 0. } };
        const Point< 3 > negative_zero{ { -0., 0., -0. } };
        EXPECT_EQ( zero, negative_zero );
        // Equal points must hash equally, or a hash table could hold both zeros as separate keys.
        // The two points differ in their bits, so hashing the raw bytes would fail here.
        EXPECT_EQ( absl::Hash< Point< 3 > >{}( zero ),
                   absl::Hash< Point< 3 > >{}( negative_zero ) );
        EXPECT_EQ( zero, Point< 3 >{} );

        const Point< 3 > a{ { 1., 2., 3. } };
        EXPECT_TRUE( zero < a );
        EXPECT_FALSE( a < zero );
        // The first two coordinates tie, so the third decides: 2.5 < 3.
        EXPECT_TRUE( ( Point< 3 >{ { 1., 2., 2.5 } } < a ) );
        EXPECT_FALSE( a < a );
        // Doubles near 3 are about 4.4e-16 apart, so adding 1e-15 gives a different value and the
        // exact comparison must see it.
        EXPECT_NE( a, ( Point< 3 >{ { 1., 2., 3. + 1e-15 } } ) );

        const double nan = std::numeric_limits< double >::quiet_NaN();
        // NaN differs from itself, so a point holding one is not even equal to a point built in
        // the same way.
        EXPECT_NE( ( Point< 2 >{ { nan, 0. } } ),
                   ( Point< 2 >{ { nan, 0. } } ) );
    }

    TEST( Point, InexactEqualUsesSquaredDistance )
    {
        const Point< 2 > a{ { 1., 1. } };
        EXPECT_TRUE( a.inexact_equal( Point< 2 >{ { 1. + 0.9e-6, 1. } } ) );
        // Each coordinate is off by only 1e-6, but the distance is about 1.41e-6. A tolerance
        // applied to each coordinate separately could accept this pair.
        EXPECT_FALSE(
          a.inexact_equal( Point< 2 >{ { 1. + 1e-6, 1. + 1e-6 } } ) );
    }

    TEST( Point, Arithmetic )
    {
        Point< 3 > a{ { 1., 2., 3. } };
        const Point< 3 > b{ { 0.5, -1., 4. } };
        EXPECT_EQ( a + b, ( Point< 3 >{ { 1.5, 1., 7. } } ) );
        EXPECT_EQ( a - b, ( Point< 3 >{ { 0.5, 3., -1. } } ) );
        EXPECT_EQ( a * 2, ( Point< 3 >{ { 2., 4., 6. } } ) );
        EXPECT_EQ( a / 2, ( Point< 3 >{ { 0.5, 1., 1.5 } } ) );
        a.set_value( 2, -7 );
        EXPECT_EQ( a.value( 2 ), -7 );
    }

    TEST( Point, DivisionByAlmostZeroRaises )
    {
        const Point< 2 > a{ { 1., 2. } };
        // The limit itself is refused with either sign: 1e-30 raises, while 1.1e-30 below divides
        // normally.
        for ( const double divider : { 0., -0., 1e-30, -1e-30, 1e-31 } )
        {
            try
            {
                [[maybe_unused]] const auto result = a / divider;
                // Reached only when the division did not throw. ADD_FAILURE does not leave the
                // test, so the remaining dividers are still tried.
                ADD_FAILURE() << "no exception for " << divider;
            }
            catch ( const KernovaException& exception )
            {
                EXPECT_STREQ(
                  exception.what(),
                  "[Point::operator/] Cannot divide Point by something "
                  "close to zero" );
            }
        }
        EXPECT_NO_THROW( a / 1.1e-30 );
    }

    TEST( Point, StringHasFifteenSignificantDigits )
    {
        EXPECT_EQ( ( Point< 3 >{ { 0.1, -2., 1. / 3. } } ).string(),
                   "0.1 -2 0.333333333333333" );
        // The 18-digit integer is rounded at its fifteenth digit: 1.23456789012345678 becomes
        // 1.23456789012346.
        EXPECT_EQ( ( Point< 2 >{ { 1e-7, 123456789012345678. } } ).string(),
                   "1e-07 1.23456789012346e+17" );
        // Written as printf's "%.15g" writes them, the extremes and the
        // values that are not finite included.
        const double infinity = std::numeric_limits< double >::infinity();
        // Zero keeps its sign in the text although both zeros compare equal. 5e-324 is the
        // smallest positive double, and its fifteen digits print as 4.94065645841247e-324.
        EXPECT_EQ(
          ( Point< 3 >{ { -0., 5e-324, std::numeric_limits< double >::max() } } )
            .string(),
          "-0 4.94065645841247e-324 1.79769313486232e+308" );
        EXPECT_EQ( ( Point< 3 >{ { infinity, -infinity,
                                   std::numeric_limits< double >::quiet_NaN() } } )
                     .string(),
                   "inf -inf nan" );
    }

    TEST( Vector, Operations )
    {
        const Vector< 3 > x{ { 1., 0., 0. } };
        const Vector< 3 > y{ { 0., 1., 0. } };
        EXPECT_EQ( x.cross( y ), ( Vector< 3 >{ { 0., 0., 1. } } ) );
        EXPECT_EQ( x.dot( y ), 0 );
        // Built from two points, a vector is the second minus the first: (4 - 1, 5 - 1, 1 - 1) =
        // (3, 4, 0), whose length is exactly 5.
        const Vector< 3 > v{ Point< 3 >{ { 1., 1., 1. } },
                             Point< 3 >{ { 4., 5., 1. } } };
        EXPECT_EQ( v, ( Vector< 3 >{ { 3., 4., 0. } } ) );
        EXPECT_EQ( v.length2(), 25 );
        EXPECT_EQ( v.length(), 5 );
        // Dividing 3 by 5 gives the double written 0.6. Multiplying by 0.2 instead would give
        // 0.6000000000000001 and fail this exact comparison.
        EXPECT_EQ( v.normalize(), ( Vector< 3 >{ { 0.6, 0.8, 0. } } ) );
        EXPECT_EQ( -v, ( Vector< 3 >{ { -3., -4., -0. } } ) );
        EXPECT_EQ( v + x - y, ( Vector< 3 >{ { 4., 3., 0. } } ) );
        const Point< 3 > moved = Point< 3 >{ { 1., 1., 1. } } + v * 0.5;
        EXPECT_EQ( moved, ( Point< 3 >{ { 2.5, 3., 1. } } ) );
        // The length 1e-31 lies in the range that Point division refuses as well.
        EXPECT_THROW( ( Vector< 2 >{ { 1e-31, 0. } }.normalize() ),
                      KernovaException );
    }

    TEST( Vector, PerpendicularTurnsCounterClockwise )
    {
        EXPECT_EQ( perpendicular( Vector< 2 >{ { 1., 0. } } ),
                   ( Vector< 2 >{ { 0., 1. } } ) );
        // (x, y) becomes (-y, x), a quarter turn to the left.
        EXPECT_EQ( perpendicular( Vector< 2 >{ { 2., 3. } } ),
                   ( Vector< 2 >{ { -3., 2. } } ) );
    }

    TEST( BoundingBox, EmptyAddAndQueries )
    {
        BoundingBox< 2 > box;
        // An empty box has its bounds reversed, min at +infinity and max at -infinity, so the
        // first point added replaces both and no point can lie between them beforehand.
        EXPECT_EQ( box.min().value( 0 ),
                   std::numeric_limits< double >::infinity() );
        EXPECT_EQ( box.max().value( 1 ),
                   -std::numeric_limits< double >::infinity() );
        EXPECT_FALSE( box.contains( Point< 2 >{} ) );
        EXPECT_FALSE( box.intersects( box ) );

        box.add_point( Point< 2 >{ { 1., 2. } } );
        box.add_point( Point< 2 >{ { 3., -2. } } );
        // The bounds are kept per coordinate, so a corner need not be an added point: min takes x
        // from the first point and y from the second.
        EXPECT_EQ( box.min(), ( Point< 2 >{ { 1., -2. } } ) );
        EXPECT_EQ( box.max(), ( Point< 2 >{ { 3., 2. } } ) );
        EXPECT_EQ( box.center(), ( Point< 2 >{ { 2., 0. } } ) );
        EXPECT_EQ( box.diagonal(), ( Vector< 2 >{ { 2., 4. } } ) );
        EXPECT_TRUE( box.contains( Point< 2 >{ { 1., 2. } } ) );
        EXPECT_FALSE( box.contains( Point< 2 >{ { 0.999, 0. } } ) );

        BoundingBox< 2 > touching;
        touching.add_point( Point< 2 >{ { 3., 2. } } );
        touching.add_point( Point< 2 >{ { 5., 5. } } );
        // The boxes share only the corner (3, 2), which counts as an intersection because the
        // borders belong to the box.
        EXPECT_TRUE( box.intersects( touching ) );
        // A negative amount shrinks the box on every side: (3, 2)-(5, 5) becomes (3.5, 2.5)-(4.5,
        // 4.5).
        touching.extends( -0.5 );
        EXPECT_FALSE( box.intersects( touching ) );
        EXPECT_EQ( touching.min(), ( Point< 2 >{ { 3.5, 2.5 } } ) );

        box.add_box( touching );
        EXPECT_EQ( box.max(), ( Point< 2 >{ { 4.5, 4.5 } } ) );
        // Adding an empty box must change nothing; its infinite bounds must not replace finite
        // ones.
        box.add_box( BoundingBox< 2 >{} );
        EXPECT_EQ( box.min(), ( Point< 2 >{ { 1., -2. } } ) );
    }

    TEST( BoundingBox, KeepsACoordinateThatIsNotANumber )
    {
        const auto nan = std::numeric_limits< double >::quiet_NaN();
        BoundingBox< 2 > box;
        // The NaN replaces the infinite bounds in y and then stays, even after the next point
        // brings a valid 2 there. The x bounds are not affected.
        box.add_point( Point< 2 >{ { 1., nan } } );
        box.add_point( Point< 2 >{ { 3., 2. } } );
        EXPECT_EQ( box.min().value( 0 ), 1. );
        EXPECT_EQ( box.max().value( 0 ), 3. );
        EXPECT_TRUE( std::isnan( box.min().value( 1 ) ) );
        EXPECT_TRUE( std::isnan( box.max().value( 1 ) ) );
        BoundingBox< 2 > other;
        other.add_point( Point< 2 >{ { 0., 0. } } );
        // Merging boxes treats NaN the other way: the bound that is a number wins, whichever box
        // it comes from. Here y stays 0, and below the NaN bounds of the first box are replaced by
        // 0.
        other.add_box( box );
        EXPECT_EQ( other.min(), ( Point< 2 >{ { 0., 0. } } ) );
        EXPECT_EQ( other.max(), ( Point< 2 >{ { 3., 0. } } ) );
        box.add_box( other );
        EXPECT_EQ( box.min(), ( Point< 2 >{ { 0., 0. } } ) );
        EXPECT_EQ( box.max(), ( Point< 2 >{ { 3., 0. } } ) );
    }

    TEST( BoundingBox, SignedDistance )
    {
        BoundingBox< 3 > box;
        box.add_point( Point< 3 >{ { 0., 0., 0. } } );
        box.add_point( Point< 3 >{ { 2., 4., 6. } } );
        // Inside, the result is minus the gap to the nearest face. For (1, 3.5, 3) the face y = 4
        // is nearest, which gives -0.5.
        EXPECT_EQ( box.signed_distance( Point< 3 >{ { 1., 1., 1. } } ), -1 );
        EXPECT_EQ( box.signed_distance( Point< 3 >{ { 1., 3.5, 3. } } ), -0.5 );
        EXPECT_EQ( box.signed_distance( Point< 3 >{ { 2., 1., 1. } } ), 0 );
        // Outside, the gaps per axis combine as a Euclidean length: 5 - 2 = 3 in x, 8 - 4 = 4 in y
        // and none in z give 5.
        EXPECT_EQ( box.signed_distance( Point< 3 >{ { 5., 8., 1. } } ), 5 );
        EXPECT_EQ( box.signed_distance( Point< 3 >{ { -3., 1., 1. } } ), 3 );

        // Gaps whose squares overflow still give a finite distance.
        const Point< 3 > far{ { 3e200, 4e200, 3. } };
        // The squares, near 9e400 and 1.6e401, exceed the largest double of about 1.8e308, so a
        // plain sum of squares would return infinity.
        EXPECT_DOUBLE_EQ( box.signed_distance( far ), 5e200 );
        EXPECT_EQ( BoundingBox< 3 >{}.signed_distance( far ),
                   std::numeric_limits< double >::infinity() );
    }
} // namespace
