/*
 * Checks the sign predicates against signs known by construction and against their own slower
 * stages. The helpers orient3d_all_paths and orient2d_all_paths run one input through the filtered
 * call, the exact stage and the exact stage forced to big integers, compare the three and hand the
 * sign back to the test, which knows the expected value. Degenerate inputs are built from grid or
 * shared coordinates, so that they are degenerate exactly and not just nearly. The last test has
 * no expected signs and relies on agreement alone. Random generators have fixed seeds, so a run
 * repeats the same inputs with the same standard library.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/exact_predicates.h>
#include <limits>
#include <random>

namespace
{
    using namespace quarn;
    using detail::ExactArithmetic;

    /// `value` rounded to a multiple of 2^grid_exponent, so that small
    /// multiples and sums of such values stay exact.
    double on_grid( double value, int grid_exponent )
    {
        // Scales the grid step to 1, rounds to an integer and scales back. With grid_exponent -2,
        // the value 0.3 becomes 1.2, then 1, then 0.25.
        return std::ldexp( std::round( std::ldexp( value, -grid_exponent ) ),
                           grid_exponent );
    }

    Point< 3 > scaled( const Point< 3 >& point, int exponent )
    {
        return Point< 3 >{ { std::ldexp( point.value( 0 ), exponent ),
                             std::ldexp( point.value( 1 ), exponent ),
                             std::ldexp( point.value( 2 ), exponent ) } };
    }

    /// Every evaluation path agrees on the sign, which is returned.
    int orient3d_all_paths( const Point< 3 >& a,
                            const Point< 3 >& b,
                            const Point< 3 >& c,
                            const Point< 3 >& d )
    {
        // The filtered call is the reference. EXPECT_EQ does not stop the test, so the sign is
        // returned even when a path disagrees and the caller's own check still runs.
        const auto sign = detail::orient3d( a, b, c, d );
        EXPECT_EQ( sign, detail::orient3d_exact( a, b, c, d ) );
        EXPECT_EQ(
          sign,
          detail::orient3d_exact( a, b, c, d, ExactArithmetic::big_integer ) );
        return sign;
    }

    int orient2d_all_paths( const Point< 2 >& a,
                            const Point< 2 >& b,
                            const Point< 2 >& c )
    {
        const auto sign = detail::orient2d( a, b, c );
        EXPECT_EQ( sign, detail::orient2d_exact( a, b, c ) );
        EXPECT_EQ(
          sign,
          detail::orient2d_exact( a, b, c, ExactArithmetic::big_integer ) );
        return sign;
    }

    TEST( ExactPredicates, BasicOrientations )
    {
        const Point< 2 > o{ { 0., 0. } };
        const Point< 2 > x{ { 1., 0. } };
        const Point< 2 > y{ { 0., 1. } };
        EXPECT_EQ( orient2d_all_paths( o, x, y ), 1 );
        EXPECT_EQ( orient2d_all_paths( o, y, x ), -1 );
        EXPECT_EQ( orient2d_all_paths( o, x, x ), 0 );
        EXPECT_EQ( orient2d_all_paths( o, o, o ), 0 );

        const Point< 3 > p0{ { 0., 0., 0. } };
        const Point< 3 > p1{ { 1., 0., 0. } };
        const Point< 3 > p2{ { 0., 1., 0. } };
        const Point< 3 > p3{ { 0., 0., 1. } };
        EXPECT_EQ( orient3d_all_paths( p0, p1, p2, p3 ), 1 );
        EXPECT_EQ( orient3d_all_paths( p1, p0, p2, p3 ), -1 );
        EXPECT_EQ( orient3d_all_paths( p0, p1, p2, p1 + p2 ), 0 );
        // Component `axis` of (b - a) x (c - a) for the triangle (p1, p2, p3),
        // whose normal is (1, 1, 1).
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            EXPECT_EQ( detail::orient2d( p1, p2, p3, axis ), 1 );
            EXPECT_EQ( detail::orient2d( p2, p1, p3, axis ), -1 );
        }
        // The normal here is (0, 0, 1). Dropping x or y projects the triangle onto a segment, so
        // axes 0 and 1 give 0 and only axis 2 sees an area.
        EXPECT_EQ( detail::orient2d( p0, p1, p2, 2 ), 1 );
        EXPECT_EQ( detail::orient2d( p0, p1, p2, 0 ), 0 );
        EXPECT_EQ( detail::orient2d( p0, p1, p2, 1 ), 0 );
    }

    TEST( ExactPredicates, ExactlyDegenerateInputsGiveZero )
    {
        // Points exactly on the line t * (1, 3) and on the plane
        // x = 2y - 3z, with grid coordinates that look arbitrary: their
        // differences and products round, only the exact stage sees zero.
        std::mt19937_64 random{ 42 };
        std::uniform_real_distribution< double > value{ -1000., 1000. };
        for ( int trial = 0; trial < 200; trial++ )
        {
            const auto line_point = [&]( int exponent )
            {
                // The drawn value is at most 1000 in size, so t is a multiple of 2^(exponent - 40)
                // with a factor below 2^50, and 3 * t has one below 2^52. Both fit in the 53 bits
                // of a double, which puts the point on the line exactly.
                const auto t = on_grid(
                  value( random ) * std::ldexp( 1, exponent ), exponent - 40 );
                return Point< 2 >{ { t, 3 * t } };
            };
            // The three scales, 1, 2^-20 and 2^5, spread the exponents, so the differences of
            // coordinates can need more bits than a double holds.
            EXPECT_EQ( orient2d_all_paths(
                         line_point( 0 ), line_point( -20 ), line_point( 5 ) ),
                       0 );

            const auto plane_point = [&]()
            {
                // A grid of 2^-30 leaves factors below 2^40 for y and z and below 2^43 for 2 * y -
                // 3 * z, so x is computed without rounding and the four points are exactly
                // coplanar.
                const auto y = on_grid( value( random ), -30 );
                const auto z = on_grid( value( random ), -30 );
                return Point< 3 >{ { 2 * y - 3 * z, y, z } };
            };
            const auto a = plane_point();
            const auto b = plane_point();
            const auto c = plane_point();
            const auto d = plane_point();
            EXPECT_EQ( orient3d_all_paths( a, b, c, d ), 0 );
            // Normal (1, -2, 3) of the plane: exactly zero on it.
            const Vector< 3 > normal{ { 1., -2., 3. } };
            EXPECT_EQ( detail::dot_sign( d, a, normal ), 0 );
            EXPECT_EQ( detail::dot_sign_exact(
                         d, a, normal, ExactArithmetic::big_integer ),
                       0 );
        }
    }

    TEST( ExactPredicates, TinyOffsetsGetTheRightSide )
    {
        const Point< 3 > a{ { 0.1, 0.2, 0.3 } };
        const Point< 3 > b{ { 1.7, -0.4, 0.3 } };
        const Point< 3 > c{ { -0.6, 2.9, 0.3 } };
        // (b - a) x (c - a) points along +z.
        for ( const double offset : { 1e-12, 1e-15, 1e-300 } )
        {
            const Point< 3 > above{ { 0.5, 0.5, 0.3 + offset } };
            const Point< 3 > below{ { 0.5, 0.5, 0.3 - offset } };
            const Point< 3 > on{ { 0.123456789, 77.7, 0.3 } };
            // 1e-12 and 1e-15 change the double 0.3, whose neighbours are about 5.6e-17 away;
            // 1e-300 is rounded off, so the point stays in the plane and 0 is expected. The same
            // holds for the subtraction.
            const int expected = 0.3 + offset == 0.3 ? 0 : 1;
            EXPECT_EQ( orient3d_all_paths( a, b, c, above ), expected );
            EXPECT_EQ( orient3d_all_paths( a, b, c, below ), -expected );
            EXPECT_EQ( orient3d_all_paths( a, b, c, on ), 0 );
        }

        // Large offsets: 1e8 plus small values.
        const double big = 1e8;
        const Point< 3 > p0{ { big, big, big } };
        const Point< 3 > p1{ { big + 1, big, big } };
        const Point< 3 > p2{ { big, big + 1, big } };
        // Near 1e8 doubles are 2^-26, about 1.5e-8, apart. The sums big + 0.3 and big + 0.7 are
        // rounded, but with z equal to big the point stays in the plane.
        EXPECT_EQ( orient3d_all_paths(
                     p0, p1, p2, Point< 3 >{ { big + 0.3, big + 0.7, big } } ),
                   0 );
        // One step above big in z is the smallest height a double can express here, and it must
        // already count as the positive side.
        EXPECT_EQ(
          orient3d_all_paths(
            p0,
            p1,
            p2,
            Point< 3 >{
              { big + 0.5, big + 0.5, std::nextafter( big, 2 * big ) } } ),
          1 );
        EXPECT_EQ(
          orient3d_all_paths(
            p0,
            p1,
            p2,
            Point< 3 >{ { -big, 3 * big, std::nextafter( big, 0. ) } } ),
          -1 );
        EXPECT_EQ(
          orient2d_all_paths( Point< 2 >{ { big, big } },
                              Point< 2 >{ { big + 0.5, big + 0.5 } },
                              Point< 2 >{ { -big - 0.75, -big - 0.75 } } ),
          0 );
        // The third point is one step of 2^-52 above the diagonal. Subtracting 1e8 from its two
        // coordinates in doubles gives the same value twice, so the offset is lost unless the
        // differences are kept exactly.
        EXPECT_EQ(
          orient2d_all_paths( Point< 2 >{ { big, big } },
                              Point< 2 >{ { big + 0.5, big + 0.5 } },
                              Point< 2 >{ { 1., std::nextafter( 1., 2. ) } } ),
          1 );
    }

    TEST( ExactPredicates, HugeAndTinyCoordinates )
    {
        const Point< 3 > a{ { 0.1, 0.2, 0.3 } };
        const Point< 3 > b{ { 1.7, -0.4, 0.3 } };
        const Point< 3 > c{ { -0.6, 2.9, 0.3 } };
        const Point< 3 > d{ { 0.5, 0.5, 0.3 + 1e-12 } };
        const Point< 3 > e{ { 0.5, 0.5, 0.3 } };
        // Scaling by a power of two is exact and keeps every sign, while the
        // products underflow or overflow.
        for ( const int exponent : { -1000, -700, -350, 0, 300, 600, 700 } )
        {
            SCOPED_TRACE( exponent );
            // At -1000 the last bit of 0.1 moves from 2^-56 to 2^-1056, still above the smallest
            // denormal 2^-1074, so scaling loses nothing even there.
            const auto sa = scaled( a, exponent );
            const auto sb = scaled( b, exponent );
            const auto sc = scaled( c, exponent );
            // The determinant has degree 3: it scales by 2^-3000 at one end of the list and by
            // 2^2100 at the other, both outside the range of doubles.
            EXPECT_EQ( orient3d_all_paths( sa, sb, sc, scaled( d, exponent ) ),
                       1 );
            EXPECT_EQ( orient3d_all_paths( sb, sa, sc, scaled( d, exponent ) ),
                       -1 );
            EXPECT_EQ( orient3d_all_paths( sa, sb, sc, scaled( e, exponent ) ),
                       0 );
        }

        // Exponent ranges too wide for expansions: big integers decide.
        const Point< 3 > o{ { 0., 0., 0. } };
        const Point< 3 > x{ { 1., 0., 0. } };
        const Point< 3 > y{ { 0., 1., 0. } };
        const double denormal = std::numeric_limits< double >::denorm_min();
        EXPECT_EQ(
          orient3d_all_paths( o, x, y, Point< 3 >{ { 0.5, 0.5, 1e-300 } } ),
          1 );
        EXPECT_EQ( orient3d_all_paths(
                     o, x, y, Point< 3 >{ { 1e300, -1e300, -denormal } } ),
                   -1 );
        // The determinant is 1e200 times the smallest denormal: positive, with factors more than
        // 500 decimal orders apart.
        EXPECT_EQ( orient2d_all_paths( Point< 2 >{ { 0., 0. } },
                                       Point< 2 >{ { 1e200, 0. } },
                                       Point< 2 >{ { -1e-200, denormal } } ),
                   1 );
        const double largest = std::numeric_limits< double >::max();
        // The difference of the first two points is twice the largest double, which overflows in
        // doubles, and the sign comes from a single denormal in the third.
        EXPECT_EQ( orient2d_all_paths( Point< 2 >{ { -largest, -largest } },
                                       Point< 2 >{ { largest, largest } },
                                       Point< 2 >{ { 0., denormal } } ),
                   1 );
    }

    TEST( ExactPredicates, NormalsDotSign )
    {
        struct Case
        {
            const char* name;
            Point< 3 > c;
            Point< 3 > d;
            int expected;
        };
        const Point< 3 > a{ { 0, 0, 0 } };
        const Point< 3 > b{ { 1, 0, 0 } };
        // The edge runs along x from the origin, so the dot product of the normals is c.y * d.y +
        // c.z * d.z. The first row gives -1, the second 2, the third 1 * 0 + 0 * 1 = 0, the fourth
        // 0 as its c is on the edge, and the last -1e-30.
        const std::vector< Case > cases{
            { "turned over in its plane", Point< 3 >{ { 0.5, 1, 0 } },
              Point< 3 >{ { 0.5, -1, 0 } }, -1 },
            { "moved on its side", Point< 3 >{ { 0.5, 1, 0 } },
              Point< 3 >{ { 3, 2, 1e-9 } }, 1 },
            { "turned by a right angle", Point< 3 >{ { 0.5, 1, 0 } },
              Point< 3 >{ { -2, 0, 1 } }, 0 },
            { "degenerate before", Point< 3 >{ { 0.25, 0, 0 } },
              Point< 3 >{ { 0.5, -1, 0 } }, 0 },
            { "turned just past a right angle", Point< 3 >{ { 0.5, 1, 0 } },
              Point< 3 >{ { 0.5, -1e-30, 1 } }, -1 },
        };
        for ( const auto& test : cases )
        {
            // The dot product has degree 4 in the coordinates, so the scales 2^-600 and 2^600
            // multiply it by 2^-2400 and 2^2400, beyond what a double can hold.
            for ( const int exponent : { 0, -600, 600 } )
            {
                const auto sa = scaled( a, exponent );
                const auto sb = scaled( b, exponent );
                const auto sc = scaled( test.c, exponent );
                const auto sd = scaled( test.d, exponent );
                EXPECT_EQ( detail::normals_dot_sign( sa, sb, sc, sd ),
                           test.expected )
                  << test.name << " at 2^" << exponent;
                EXPECT_EQ( detail::normals_dot_sign_exact( sa, sb, sc, sd ),
                           test.expected )
                  << test.name << " at 2^" << exponent;
            }
        }
        // A facet all but flat, whose normals computed in doubles point to
        // the same side (dot product 9.5e-18) while they are opposite.
        const Point< 3 > na{ { 0.9679033101508892, 0.8755342442351592,
                               0.30638662033324593 } };
        const Point< 3 > nb{ { 0.8585144063565593, 0.31036362735313405,
                               0.9392884321352825 } };
        const Point< 3 > nc{ { 0.886535236193841, 0.4551365351652298,
                               0.7771656449323323 } };
        const Point< 3 > nd{ { 0.4161722627650255, 0.25235810227983535,
                               0.008480262463668842 } };
        const Vector< 3 > edge{ na, nb };
        const auto in_doubles = edge.cross( Vector< 3 >{ na, nc } )
                                  .dot( edge.cross( Vector< 3 >{ na, nd } ) );
        // Tests the data itself: if the plain evaluation got this sign right, the two checks below
        // would no longer show that rounding is dealt with.
        EXPECT_GT( in_doubles, 0 );
        EXPECT_EQ( detail::normals_dot_sign( na, nb, nc, nd ), -1 );
        EXPECT_EQ( detail::normals_dot_sign_exact( na, nb, nc, nd ), -1 );
        EXPECT_THROW( (void) detail::normals_dot_sign(
                        a, b, Point< 3 >{ { 0, std::nan( "" ), 0 } }, b ),
                      KernovaException );
    }

    TEST( ExactPredicates, NonFiniteCoordinatesRaise )
    {
        const Point< 2 > o{ { 0., 0. } };
        const Point< 2 > x{ { 1., 0. } };
        const Point< 2 > bad{ { std::numeric_limits< double >::quiet_NaN(),
                                1. } };
        EXPECT_THROW( detail::orient2d( o, x, bad ), KernovaException );
        const Point< 3 > p{ { 0., 0., 0. } };
        const Point< 3 > inf{
            { 0., std::numeric_limits< double >::infinity(), 0. }
        };
        // The first three points coincide, which would make any finite fourth point give 0; the
        // infinity must raise all the same.
        EXPECT_THROW( detail::orient3d( p, p, p, inf ), KernovaException );
    }

    TEST( ExactPredicates, FilterAgreesWithExactStageNearDegeneracy )
    {
        std::mt19937_64 random{ 7 };
        std::uniform_real_distribution< double > unit{ -1., 1. };
        std::uniform_int_distribution< int > scale{ -30, 30 };
        const auto random_point = [&]( double magnitude )
        {
            return Point< 3 >{ { unit( random ) * magnitude,
                                 unit( random ) * magnitude,
                                 unit( random ) * magnitude } };
        };
        for ( int trial = 0; trial < 3000; trial++ )
        {
            const double magnitude = std::ldexp( 1, scale( random ) );
            // An offset up to a thousand times the size of the triangle makes the points large
            // against their differences, so subtraction cancels leading digits.
            const auto offset = random_point( magnitude * 1e3 );
            const auto a = offset + random_point( magnitude );
            const auto b = offset + random_point( magnitude );
            const auto c = offset + random_point( magnitude );
            const double s = unit( random );
            const double t = unit( random );
            // Rounded affine combinations: within a few ulps of the plane or
            // the line, on either side or exactly on it.
            const auto d = a + ( b - a ) * s + ( c - a ) * t;
            // The true sign is unknown because d is rounded, so the result is dropped and only the
            // agreement of the paths is checked.
            orient3d_all_paths( a, b, c, d );
            orient3d_all_paths( d, a, b, c );
            const auto on_line = a + ( b - a ) * s;
            for ( local_index_t axis = 0; axis < 3; axis++ )
            {
                // Dropping one coordinate at a time keeps the three points nearly collinear, so
                // the planar predicate is tried close to zero on three projections.
                const Point< 2 > pa{ { a.value( axis ),
                                       a.value( ( axis + 1 ) % 3 ) } };
                const Point< 2 > pb{ { b.value( axis ),
                                       b.value( ( axis + 1 ) % 3 ) } };
                const Point< 2 > pc{ { on_line.value( axis ),
                                       on_line.value( ( axis + 1 ) % 3 ) } };
                orient2d_all_paths( pa, pb, pc );
            }
            // With on_line as third vertex the first normal is close to zero, where the sign is
            // hardest to certify.
            EXPECT_EQ( detail::normals_dot_sign( a, b, on_line, c ),
                       detail::normals_dot_sign_exact( a, b, on_line, c ) );
            EXPECT_EQ( detail::normals_dot_sign( a, b, c, d ),
                       detail::normals_dot_sign_exact( a, b, c, d ) );
            const Vector< 3 > normal{ ( b - a ) * s };
            const auto sign = detail::dot_sign( c, d, normal );
            EXPECT_EQ( sign, detail::dot_sign_exact( c, d, normal ) );
            EXPECT_EQ( sign,
                       detail::dot_sign_exact(
                         c, d, normal, ExactArithmetic::big_integer ) );
        }
    }
} // namespace
