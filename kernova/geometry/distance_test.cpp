/*
 * Checks distances from points to points, segments, triangles and tetrahedra, then triangle areas
 * and tetrahedron volumes, against values worked out by hand. Tables pair each input with its
 * expected distance and run one assertion in a loop. The random test has no reference answers: it
 * verifies the optimality condition that a closest point must meet. The tests share no state, so
 * they can run in any order.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <random>

namespace
{
    using namespace quarn;

    // Rebuilds a point from its barycentric weights, with lambdas[0] going to a. The random test
    // uses it to confirm that the returned coordinates and the returned point describe the same
    // place.
    template< index_t dimension >
    Point< dimension > combination( const std::array< double, 3 >& lambdas,
                                    const Point< dimension >& a,
                                    const Point< dimension >& b,
                                    const Point< dimension >& c )
    {
        return a * lambdas[0] + b * lambdas[1] + c * lambdas[2];
    }

    TEST( Distance, PointsAndSegments )
    {
        const Point< 3 > a{ { 1., 2., 3. } };
        const Point< 3 > b{ { 4., 6., 3. } };
        EXPECT_EQ( point_point_distance( a, b ), 5 );
        EXPECT_EQ( point_point_squared_distance( a, b ), 25 );

        const Point< 2 > s0{ { 0., 0. } };
        const Point< 2 > s1{ { 2., 0. } };
        const Segment< 2 > segment{ s0, s1 };
        // The projection falls inside the segment for (1, 3), before s0 for (-3, 4) and past s1
        // for (5, -4), whose offset to s1 is (3, -4), hence 5. The last two rows lie on the
        // segment itself.
        const struct
        {
            Point< 2 > point;
            double distance;
        } cases[] = { { Point< 2 >{ { 1., 3. } }, 3 },
                      { Point< 2 >{ { -3., 4. } }, 5 },
                      { Point< 2 >{ { 5., -4. } }, 5 },
                      { Point< 2 >{ { 2., 0. } }, 0 },
                      { Point< 2 >{ { 0.5, 0. } }, 0 } };
        for ( const auto& test : cases )
        {
            EXPECT_DOUBLE_EQ( point_segment_distance( test.point, segment ),
                              test.distance );
        }
        // A degenerate segment gives the distance to its first point.
        const Point< 3 > c{ { 1., 2., 7. } };
        // c differs from a only in z, by 7 - 3 = 4. A projection parameter computed as a quotient
        // would be 0 / 0 here.
        EXPECT_EQ( point_segment_distance( c, Segment< 3 >{ a, a } ), 4 );
    }

    TEST( Distance, PointTriangleTable )
    {
        const Point< 3 > v0{ { 0., 0., 0. } };
        const Point< 3 > v1{ { 1., 0., 0. } };
        const Point< 3 > v2{ { 0., 1., 0. } };
        const Point< 3 > far{ { 2., 0., 0. } };
        const Point< 3 > collinear{ { 4., 0., 0. } };
        // Lies 1e-9 above the middle of the side from v0 to far, which makes a triangle of area
        // 1e-9 that is not exactly flat.
        const Point< 3 > cap_apex{ { 1., 1e-9, 0. } };
        // The nearest point to (1, 1, 1) is (0.5, 0.5, 0), so the squared distance is 0.25 + 0.25
        // + 1 = 1.5. In the collinear rows the side from 0 to 4 covers the whole triangle, so (3,
        // 1, 0) is at distance 1; stopping at far would give the square root of 2.
        const struct
        {
            Triangle< 3 > triangle;
            Point< 3 > point;
            double distance;
        } cases[] = {
            { { v0, v1, v2 }, Point< 3 >{ { 0.25, 0.25, 2. } }, 2 },
            { { v0, v1, v2 }, Point< 3 >{ { 0.25, 0.25, -2. } }, 2 },
            { { v0, v1, v2 }, Point< 3 >{ { 3., 0., 0. } }, 2 },
            { { v0, v1, v2 }, Point< 3 >{ { 0.5, -1., 0. } }, 1 },
            { { v0, v1, v2 }, Point< 3 >{ { 1., 1., 1. } }, std::sqrt( 1.5 ) },
            { { v0, v1, v2 },
              Point< 3 >{ { -1., -1., -1. } },
              std::sqrt( 3. ) },
            { { v0, v1, v2 }, Point< 3 >{ { 0.5, 0.5, 0. } }, 0 },
            // Degenerate: the longest side decides.
            { { v0, far, collinear }, Point< 3 >{ { 3., 1., 0. } }, 1 },
            { { v0, collinear, far }, Point< 3 >{ { 5., 0., 0. } }, 1 },
            { { v1, v1, v1 }, Point< 3 >{ { 1., 3., 4. } }, 5 },
            // Nearly degenerate cap: inside above it, outside beside it.
            { { v0, far, cap_apex }, Point< 3 >{ { 1., 0.5e-9, 1. } }, 1 },
            { { v0, far, cap_apex }, Point< 3 >{ { 1., -1., 0. } }, 1 },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.point.string() );
            EXPECT_NEAR( point_triangle_distance( test.point, test.triangle ),
                         test.distance,
                         1e-14 );
        }

        const Point< 2 > a{ { 0., 0. } };
        const Point< 2 > b{ { 2., 0. } };
        const Point< 2 > c{ { 0., 2. } };
        for ( const Triangle< 2 > triangle :
              { Triangle< 2 >{ a, b, c }, Triangle< 2 >{ a, c, b } } )
        {
            EXPECT_EQ(
              point_triangle_distance( Point< 2 >{ { 0.5, 0.5 } }, triangle ),
              0 );
            EXPECT_DOUBLE_EQ(
              point_triangle_distance( Point< 2 >{ { 2., 2. } }, triangle ),
              std::sqrt( 2. ) );
            EXPECT_DOUBLE_EQ(
              point_triangle_distance( Point< 2 >{ { 1., -3. } }, triangle ),
              3 );
        }
    }

    TEST( Distance, ClosestTrianglePointIsOptimal )
    {
        // q minimises the distance over the triangle exactly when
        // (p - q) . (v - q) <= 0 for every vertex v.
        std::mt19937_64 random{ 3 };
        std::uniform_real_distribution< double > unit{ -1., 1. };
        const auto random_point = [&] {
            return Point< 3 >{
                { unit( random ), unit( random ), unit( random ) }
            };
        };
        for ( int trial = 0; trial < 2000; trial++ )
        {
            const auto v0 = random_point();
            const auto v1 = random_point();
            // Every fourth triangle is nearly flat.
            const auto v2 = trial % 4 == 0 ? v0 + ( v1 - v0 ) * unit( random ) +
                                               random_point() * 1e-10
                                           : random_point();
            const auto p = random_point() * 2;
            const Triangle< 3 > triangle{ v0, v1, v2 };
            const auto closest = detail::point_triangle_closest( p, triangle );
            double sum = 0;
            for ( const auto lambda : closest.coordinates )
            {
                // The weights get no tolerance, even for nearly flat triangles; only their sum may
                // be off by rounding.
                EXPECT_GE( lambda, 0 );
                EXPECT_LE( lambda, 1 );
                sum += lambda;
            }
            EXPECT_NEAR( sum, 1, 1e-14 );
            EXPECT_NEAR(
              point_point_distance(
                closest.point, combination( closest.coordinates, v0, v1, v2 ) ),
              0,
              1e-9 );
            EXPECT_NEAR( point_point_distance( p, closest.point ),
                         closest.distance,
                         1e-12 );
            // A triangle is the convex hull of its vertices, so testing the three of them covers
            // every point of it. When the closest point is itself a vertex, the product for that
            // vertex is about zero, which the bound admits.
            for ( const auto& vertex : { v0, v1, v2 } )
            {
                const Vector< 3 > to_point{ closest.point, p };
                const Vector< 3 > to_vertex{ closest.point, vertex };
                EXPECT_LE( to_point.dot( to_vertex ), 1e-9 );
            }
        }
    }

    TEST( Distance, PointTetrahedron )
    {
        const Point< 3 > v0{ { 0., 0., 0. } };
        const Point< 3 > v1{ { 1., 0., 0. } };
        const Point< 3 > v2{ { 0., 1., 0. } };
        const Point< 3 > v3{ { 0., 0., 1. } };
        const Point< 3 > flat{ { 1., 1., 0. } };
        // (0.1, 0.2, 0.3) is inside because its coordinates are positive and sum to 0.6; swapping
        // v0 and v1 reverses the orientation only. (1, 1, 1) is beyond the plane x + y + z = 1, at
        // (3 - 1) / sqrt(3). The flat tetrahedron covers the unit square, so (0.9, 0.8, 2) is 2
        // above it.
        const struct
        {
            Tetrahedron tetrahedron;
            Point< 3 > point;
            double distance;
        } cases[] = {
            { { v0, v1, v2, v3 }, Point< 3 >{ { 0.1, 0.2, 0.3 } }, 0 },
            { { v1, v0, v2, v3 }, Point< 3 >{ { 0.1, 0.2, 0.3 } }, 0 },
            { { v0, v1, v2, v3 }, Point< 3 >{ { 0.1, 0.2, -3. } }, 3 },
            { { v0, v1, v2, v3 },
              Point< 3 >{ { 1., 1., 1. } },
              2 / std::sqrt( 3. ) },
            { { v0, v1, v2, v3 }, Point< 3 >{ { -1., -2., -2. } }, 3 },
            // Flat: the closest of its facets.
            { { v0, v1, v2, flat }, Point< 3 >{ { 0.9, 0.8, 2. } }, 2 },
            { { v0, v1, v2, flat }, Point< 3 >{ { 2., 1., 0. } }, 1 },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.point.string() );
            EXPECT_NEAR(
              point_tetrahedron_distance( test.point, test.tetrahedron ),
              test.distance,
              1e-14 );
        }
    }

    TEST( Mensuration, AreasAndVolumes )
    {
        const Point< 2 > a{ { 0., 0. } };
        const Point< 2 > b{ { 4., 0. } };
        const Point< 2 > c{ { 0., 3. } };
        EXPECT_EQ( triangle_area( Triangle< 2 >{ a, b, c } ), 6 );
        EXPECT_EQ( triangle_area( Triangle< 2 >{ a, c, b } ), 6 );
        EXPECT_EQ( triangle_signed_area( Triangle< 2 >{ a, b, c } ), 6 );
        EXPECT_EQ( triangle_signed_area( Triangle< 2 >{ c, b, a } ), -6 );

        const Point< 3 > p0{ { 1., 1., 1. } };
        const Point< 3 > p1{ { 3., 1., 1. } };
        const Point< 3 > p2{ { 1., 4., 1. } };
        const Point< 3 > p3{ { 1., 1., 5. } };
        EXPECT_EQ( triangle_area( Triangle< 3 >{ p0, p1, p2 } ), 3 );
        EXPECT_EQ( triangle_area( Triangle< 3 >{ p0, p1, p1 } ), 0 );
        // Edges of length 2, 3 and 4 leave p0 along the axes, so the volume is 2 * 3 * 4 / 6 = 4.
        // Exchanging p1 and p2 negates it.
        EXPECT_EQ( tetrahedron_signed_volume( Tetrahedron{ p0, p1, p2, p3 } ),
                   4 );
        EXPECT_EQ( tetrahedron_signed_volume( Tetrahedron{ p0, p2, p1, p3 } ),
                   -4 );
        EXPECT_EQ( tetrahedron_volume( Tetrahedron{ p0, p2, p1, p3 } ), 4 );
    }
} // namespace
