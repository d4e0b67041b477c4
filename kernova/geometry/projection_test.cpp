/*
 * Checks nearest-point projections on segments, triangles, lines and planes, and the distances
 * that go with them, on inputs whose answers can be worked out by hand. Results that may pick up
 * rounding are compared with a tolerance, while EXPECT_EQ marks those that must come out exactly.
 * The last test ties the sign of a triangle distance to the order of the corners.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/projection.h>
#include <kernova/geometry/testing/expect_near.h>

namespace
{
    using namespace quarn;

    using P2 = Point< 2 >;
    using P3 = Point< 3 >;

    using geometry_test::expect_near;

    TEST( Projection, SegmentAndTriangle )
    {
        const P2 a{ { 0, 0 } };
        const P2 b{ { 2, 0 } };
        const Segment< 2 > segment{ a, b };
        expect_near( point_segment_projection( P2{ { 1, 5 } }, segment ),
                     P2{ { 1, 0 } } );
        // The parameter along the segment is -0.5 here and 1.5 for the next point, so clamping to
        // [0, 1] gives an end each time.
        expect_near( point_segment_projection( P2{ { -1, 5 } }, segment ), a );
        expect_near( point_segment_projection( P2{ { 3, -5 } }, segment ), b );
        // Degenerate: its first point.
        expect_near(
          point_segment_projection( P2{ { 3, -5 } }, Segment< 2 >{ b, b } ),
          b );

        const P3 v0{ { 0, 0, 0 } };
        const P3 v1{ { 1, 0, 0 } };
        const P3 v2{ { 0, 1, 0 } };
        const Triangle< 3 > triangle{ v0, v1, v2 };
        expect_near(
          point_triangle_projection( P3{ { 0.25, 0.25, 3 } }, triangle ),
          P3{ { 0.25, 0.25, 0 } } );
        // The foot (1, 1, 0) lies beyond the side x + y = 1, so the answer is the nearest point of
        // that side.
        expect_near( point_triangle_projection( P3{ { 1, 1, -3 } }, triangle ),
                     P3{ { 0.5, 0.5, 0 } } );
        expect_near( point_triangle_projection( P3{ { -1, -1, 1 } }, triangle ),
                     v0 );
        // A point inside a 2D triangle is its own projection.
        const P2 w0{ { 0, 0 } };
        const P2 w1{ { 1, 0 } };
        const P2 w2{ { 0, 1 } };
        const P2 inside{ { 0.2, 0.3 } };
        EXPECT_EQ(
          point_triangle_projection( inside, Triangle< 2 >{ w0, w1, w2 } ),
          inside );
    }

    TEST( Projection, LineAndPlane )
    {
        // The 2D line through (1, 1) along (1, 1).
        const InfiniteLine< 2 > line{ Vector< 2 >{ { 3, 3 } }, P2{ { 1, 1 } } };
        // (0, 2) - (1, 1) = (-1, 1) is perpendicular to the direction, so the foot is the line's
        // own origin.
        expect_near( point_line_projection( P2{ { 0, 2 } }, line ),
                     P2{ { 1, 1 } } );
        EXPECT_NEAR(
          point_line_distance( P2{ { 0, 2 } }, line ), std::sqrt( 2. ), 1e-15 );
        EXPECT_NEAR( point_line_distance( P2{ { -5, -5 } }, line ), 0, 1e-14 );
        const InfiniteLine< 3 > line3{ Vector< 3 >{ { 0, 0, 2 } },
                                       P3{ { 1, 1, 1 } } };
        // The line runs along z, so only the offset (3, 4) in x and y counts, which gives 5.
        EXPECT_NEAR(
          point_line_distance( P3{ { 4, 5, -7 } }, line3 ), 5, 1e-14 );

        // The plane z = 1 with its normal up.
        const Plane plane{ Vector< 3 >{ { 0, 0, 4 } }, P3{ { 5, 5, 1 } } };
        const P3 below{ { 1, 2, -2 } };
        // The point is 3 below the plane. The given normal has length 4, so a result of -12 would
        // mean its length had leaked into the distance.
        const auto [signed_distance, projection] =
          point_plane_signed_distance( below, plane );
        EXPECT_EQ( signed_distance, -3 );
        EXPECT_EQ( projection, ( P3{ { 1, 2, 1 } } ) );
        const auto [distance, same_projection] =
          point_plane_distance( below, plane );
        EXPECT_EQ( distance, 3 );
        EXPECT_EQ( same_projection, projection );
        EXPECT_EQ( point_plane_projection( below, plane ), projection );
    }

    TEST( Projection, SignedTriangleDistance )
    {
        const P3 v0{ { 0, 0, 0 } };
        const P3 v1{ { 1, 0, 0 } };
        const P3 v2{ { 0, 1, 0 } };
        const Triangle< 3 > triangle{ v0, v1, v2 };
        // (2, 0, 0) lies in the triangle's plane but outside it: the side is zero and the distance
        // stays positive. The -1e-300 case shows that no tolerance swallows the sign.
        const std::pair< P3, double > cases[] = {
            { P3{ { 0.25, 0.25, 2 } }, 2 },
            { P3{ { 0.25, 0.25, -2 } }, -2 },
            { P3{ { 2, 0, 0 } }, 1 },
            { P3{ { 0.25, 0.25, -1e-300 } }, -1e-300 },
            { P3{ { 0.25, 0.25, 0 } }, 0 },
        };
        for ( const auto& [point, expected] : cases )
        {
            EXPECT_EQ( point_triangle_signed_distance( point, triangle ),
                       expected )
              << point.string();
        }
        // Reversed triangle, reversed sign.
        EXPECT_EQ( point_triangle_signed_distance(
                     P3{ { 0.25, 0.25, 2 } }, Triangle< 3 >{ v0, v2, v1 } ),
                   -2 );
        EXPECT_THROW( point_triangle_signed_distance(
                        P3{ { std::nan( "" ), 0, 0 } }, triangle ),
                      KernovaException );
    }
} // namespace
