/*
 * Tests the segment to segment and segment to triangle distances, checking the closest points as
 * well as the value. Hand-made tables pin which pair is returned when several are equally near, as
 * with parallel segments. A random test then checks properties that hold for whatever input is
 * drawn: the points lie on their segments, they are the reported distance apart, and no sampled
 * point does better.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/testing/expect_near.h>
#include <random>

namespace
{
    using namespace quarn;

    using P2 = Point< 2 >;
    using P3 = Point< 3 >;

    using geometry_test::expect_near;

    TEST( SegmentDistance, SegmentSegmentTable )
    {
        // Each row gives segments a and b, the distance and the closest point on each. In the skew
        // row a = 1, e = 4, b = 0, c = -0.5 and f = 2 in the solver's terms, so s = 2 / 4 and t =
        // 2 / 4, the middle of both segments. In the nearly parallel row sin^2 is about 1e-24, far
        // below the solver's 1e-14 bound, so s starts at 0.
        const struct
        {
            P3 a0, a1, b0, b1;
            double distance;
            // These depend on the order of the arguments: reversing the first segment in the
            // parallel rows moves the expected pair from x = 0 to x = 2.
            P3 on_a, on_b;
        } cases[] = {
            // Skew.
            { P3{ { 0, 0, 0 } },
              P3{ { 1, 0, 0 } },
              P3{ { 0.5, -1, 1 } },
              P3{ { 0.5, 1, 1 } },
              1,
              P3{ { 0.5, 0, 0 } },
              P3{ { 0.5, 0, 1 } } },
            // Parallel: the pair nearest the first segment's start, whatever
            // the second's orientation.
            { P3{ { 0, 0, 0 } },
              P3{ { 2, 0, 0 } },
              P3{ { 1, 1, 0 } },
              P3{ { 3, 1, 0 } },
              1,
              P3{ { 1, 0, 0 } },
              P3{ { 1, 1, 0 } } },
            { P3{ { 0, 0, 0 } },
              P3{ { 2, 0, 0 } },
              P3{ { 3, 1, 0 } },
              P3{ { 1, 1, 0 } },
              1,
              P3{ { 1, 0, 0 } },
              P3{ { 1, 1, 0 } } },
            { P3{ { 0, 0, 0 } },
              P3{ { 2, 0, 0 } },
              P3{ { -1, 1, 0 } },
              P3{ { 3, 1, 0 } },
              1,
              P3{ { 0, 0, 0 } },
              P3{ { 0, 1, 0 } } },
            { P3{ { 2, 0, 0 } },
              P3{ { 0, 0, 0 } },
              P3{ { -1, 1, 0 } },
              P3{ { 3, 1, 0 } },
              1,
              P3{ { 2, 0, 0 } },
              P3{ { 2, 1, 0 } } },
            { P3{ { 0, 0, 0 } },
              P3{ { 1, 0, 0 } },
              P3{ { 2, 1, 0 } },
              P3{ { 3, 1, 0 } },
              std::sqrt( 2. ),
              P3{ { 1, 0, 0 } },
              P3{ { 2, 1, 0 } } },
            { P3{ { 0, 0, 0 } },
              P3{ { 2, 0, 0 } },
              P3{ { 1, 0, 0 } },
              P3{ { 3, 0, 0 } },
              0,
              P3{ { 1, 0, 0 } },
              P3{ { 1, 0, 0 } } },
            // Nearly parallel (sine 1e-12) is parallel.
            { P3{ { 0, 0, 0 } },
              P3{ { 1, 0, 0 } },
              P3{ { -1, 1, 0 } },
              P3{ { 2, 1 + 3e-12, 0 } },
              1 + 1e-12,
              P3{ { 0, 0, 0 } },
              P3{ { -1e-12, 1 + 1e-12, 0 } } },
            // Degenerate segments.
            { P3{ { 0.5, 1, 0 } },
              P3{ { 0.5, 1, 0 } },
              P3{ { 0, 0, 0 } },
              P3{ { 1, 0, 0 } },
              1,
              P3{ { 0.5, 1, 0 } },
              P3{ { 0.5, 0, 0 } } },
            { P3{ { 0, 0, 0 } },
              P3{ { 1, 0, 0 } },
              P3{ { 3, 0, 0 } },
              P3{ { 3, 0, 0 } },
              2,
              P3{ { 1, 0, 0 } },
              P3{ { 3, 0, 0 } } },
            { P3{ { 0, 0, 0 } },
              P3{ { 0, 0, 0 } },
              P3{ { 0, 3, 4 } },
              P3{ { 0, 3, 4 } },
              5,
              P3{ { 0, 0, 0 } },
              P3{ { 0, 3, 4 } } },
            // End to end.
            { P3{ { 0, 0, 0 } },
              P3{ { 1, 0, 0 } },
              P3{ { 2, 1, 0 } },
              P3{ { 2, 2, 0 } },
              std::sqrt( 2. ),
              P3{ { 1, 0, 0 } },
              P3{ { 2, 1, 0 } } },
        };
        for ( const auto& test : cases )
        {
            const auto [distance, on_a, on_b] =
              segment_segment_distance( Segment< 3 >{ test.a0, test.a1 },
                                        Segment< 3 >{ test.b0, test.b1 } );
            // The message shows where b starts. Several rows share (-1, 1, 0), so the expected
            // distance may be needed to tell them apart.
            EXPECT_NEAR( distance, test.distance, 1e-12 ) << test.b0.string();
            expect_near( on_a, test.on_a );
            expect_near( on_b, test.on_b );
        }
        // 2D crossing.
        const P2 a0{ { 0, 0 } };
        const P2 a1{ { 2, 2 } };
        const P2 b0{ { 0, 2 } };
        const P2 b1{ { 2, 0 } };
        // The diagonals of a square of side 2 meet at their middles, so s and t are both 0.5. This
        // also exercises the two-dimensional instantiation.
        const auto [distance, on_a, on_b] = segment_segment_distance(
          Segment< 2 >{ a0, a1 }, Segment< 2 >{ b0, b1 } );
        EXPECT_NEAR( distance, 0, 1e-15 );
        expect_near( on_a, P2{ { 1, 1 } } );
        expect_near( on_b, P2{ { 1, 1 } } );
    }

    TEST( SegmentDistance, SegmentSegmentIsMinimal )
    {
        // The fixed seed repeats the same generator sequence on every run, so a failure can be
        // reproduced.
        std::mt19937 random{ 17 };
        std::uniform_real_distribution< double > coordinate{ -1, 1 };
        // A braced list is evaluated from left to right, so x, y and z are drawn in that order.
        auto point = [&]
        {
            return P3{ { coordinate( random ),
                         coordinate( random ),
                         coordinate( random ) } };
        };
        for ( int test = 0; test < 200; test++ )
        {
            const auto a0 = point();
            const auto a1 = point();
            const auto b0 = point();
            // Every fourth pair is parallel up to rounding, with b half as long as a. Independent
            // random points would hardly ever reach the solver's parallel branch.
            const auto b1 = test % 4 == 0 ? b0 + ( a1 - a0 ) * 0.5 : point();
            const Segment< 3 > a{ a0, a1 };
            const Segment< 3 > b{ b0, b1 };
            const auto [distance, on_a, on_b] =
              segment_segment_distance( a, b );
            // These three checks show that the distance is really attained by points of the two
            // segments. A result that is too small would fail here.
            EXPECT_NEAR( distance, point_point_distance( on_a, on_b ), 1e-15 );
            EXPECT_LE( point_segment_distance( on_a, a ), 1e-14 );
            EXPECT_LE( point_segment_distance( on_b, b ), 1e-14 );
            // The opposite bound: 21 evenly spaced points of a, ends included, are measured
            // against the whole of b, and none may be nearer than the reported distance. A result
            // that is too large would fail here.
            for ( int s = 0; s <= 20; s++ )
            {
                const auto sample = a0 + ( a1 - a0 ) * ( s / 20. );
                EXPECT_LE( distance,
                           point_segment_distance( sample, b ) + 1e-12 );
            }
        }
    }

    TEST( SegmentDistance, SegmentTriangle )
    {
        const P3 v0{ { 0, 0, 0 } };
        const P3 v1{ { 1, 0, 0 } };
        const P3 v2{ { 0, 1, 0 } };
        const Triangle< 3 > triangle{ v0, v1, v2 };
        // The coplanar rows also pin how ties are settled. For the segment inside the triangle
        // both ends are at distance 0, and the first end is kept. For the one along x = -1, many
        // pairs are at distance 1; the edge from v0 to v1 is tried first and gives (-1, 0, 0) with
        // v0, which later ties do not replace.
        const struct
        {
            P3 a, b;
            double distance;
            P3 on_segment, on_triangle;
        } cases[] = {
            // Crossing, above, beside an edge (skew), coplanar inside and
            // outside.
            { P3{ { 0.25, 0.25, -1 } },
              P3{ { 0.25, 0.25, 1 } },
              0,
              P3{ { 0.25, 0.25, 0 } },
              P3{ { 0.25, 0.25, 0 } } },
            { P3{ { 0.25, 0.25, 2 } },
              P3{ { 0.25, 0.25, 1 } },
              1,
              P3{ { 0.25, 0.25, 1 } },
              P3{ { 0.25, 0.25, 0 } } },
            { P3{ { 0.5, -1, 1 } },
              P3{ { 0.5, -1, -1 } },
              1,
              P3{ { 0.5, -1, 0 } },
              P3{ { 0.5, 0, 0 } } },
            { P3{ { 0.1, 0.1, 0 } },
              P3{ { 0.2, 0.2, 0 } },
              0,
              P3{ { 0.1, 0.1, 0 } },
              P3{ { 0.1, 0.1, 0 } } },
            { P3{ { -1, -1, 0 } },
              P3{ { -1, 2, 0 } },
              1,
              P3{ { -1, 0, 0 } },
              P3{ { 0, 0, 0 } } },
        };
        // Only the segment changes from row to row; the triangle is the same throughout.
        for ( const auto& test : cases )
        {
            const auto [distance, on_segment, on_triangle] =
              segment_triangle_distance( Segment< 3 >{ test.a, test.b },
                                         triangle );
            EXPECT_NEAR( distance, test.distance, 1e-12 ) << test.a.string();
            expect_near( on_segment, test.on_segment );
            expect_near( on_triangle, test.on_triangle );
        }
        // A NaN end makes the function skip the intersection and go on to the distance candidates.
        // Only the absence of an exception is required; the returned values are left unchecked.
        const P3 bad{ { std::nan( "" ), 0, 0 } };
        EXPECT_NO_THROW(
          segment_triangle_distance( Segment< 3 >{ bad, v0 }, triangle ) );
    }
} // namespace
