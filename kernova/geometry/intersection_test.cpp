/*
 * Runs the position tests and the functions that compute intersection points on tables of small
 * shapes whose answers can be worked out by hand. A test loop builds the objects of a row, calls
 * the functions and compares codes, type and points with the row. Single crossings go through one
 * shared helper, while sphere and circle results, which hold lists of points, are compared in
 * their own loops. Several rows sit 1e-300 or one ulp from a limit case, so that a tolerance
 * slipped into the exact tests shows up.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/geometry/testing/expect_near.h>
#include <limits>

namespace
{
    using namespace quarn;

    constexpr double INTERSECTION_NAN = std::numeric_limits< double >::quiet_NaN();

    using P2 = Point< 2 >;
    using P3 = Point< 3 >;

    using geometry_test::expect_near;

    /// The type and, for a crossing, the point and both correctness records.
    template< index_t dimension >
    void expect_crossing(
      const IntersectionResult< Point< dimension > >& result,
      INTERSECTION_TYPE type,
      const Point< dimension >& point = Point< dimension >{} )
    {
        EXPECT_EQ( result.type, type );
        // The branch follows the expected type, not the one returned. Rows that expect none or
        // parallel must carry no point at all, and the point argument is ignored for them, which
        // is why it may default to the origin.
        if ( type != INTERSECTION_TYPE::intersect )
        {
            EXPECT_FALSE( result.result );
            return;
        }
        // The next line dereferences the optional, so a missing point has to stop here. ASSERT
        // returns from this helper only, so the caller's loop goes on to its next row.
        ASSERT_TRUE( result.result );
        expect_near( *result.result, point );
        EXPECT_TRUE( result.correctness.first.first );
        EXPECT_TRUE( result.correctness.second.first );
        expect_near( result.correctness.first.second, point );
        expect_near( result.correctness.second.second, point );
    }

    // The type is not passed in: it follows from the two correctness flags. Both true give
    // intersect, one false gives incorrect, and a default-built result is none.
    TEST( Intersection, ResultType )
    {
        CorrectnessInfo< P2 > correctness;
        correctness.first = { true, P2{} };
        correctness.second = { true, P2{} };
        // The inner parentheses keep the preprocessor from splitting the macro argument at the
        // comma inside the braces.
        EXPECT_EQ( ( IntersectionResult< P2 >{ P2{}, correctness }.type ),
                   INTERSECTION_TYPE::intersect );
        // One false flag is enough for incorrect, and the point must still be kept, so a caller
        // has to look at the type and not just at whether a result exists.
        correctness.second.first = false;
        const IntersectionResult< P2 > incorrect{ P2{}, correctness };
        EXPECT_EQ( incorrect.type, INTERSECTION_TYPE::incorrect );
        EXPECT_TRUE( incorrect.result );
        EXPECT_EQ( IntersectionResult< P2 >{}.type, INTERSECTION_TYPE::none );
        // Pins the numeric value: adding or moving an enumerator ahead of incorrect changes the 3
        // and fails here.
        EXPECT_EQ( static_cast< std::uint32_t >( INTERSECTION_TYPE::incorrect ),
                   3u );
    }

    // Tests each pair in both argument orders. In the containment row, (0, 0)-(3, 0) against (1,
    // 0)-(2, 0), no end of the longer segment lies on the shorter, so it gets inside, while both
    // ends of the shorter one lie on the longer and the first of them gives vertex0.
    TEST( IntersectionDetection, SegmentSegment )
    {
        const struct
        {
            P2 a0, a1, b0, b1;
            POSITION on_a, on_b;
            INTERSECTION_TYPE type;
            // Rows that expect no crossing leave this out; the origin it then holds is not
            // compared.
            P2 point{};
        } cases[] = {
            // Crossing, T-junction, shared end, beside, beyond.
            { P2{ { 0, 0 } },
              P2{ { 2, 2 } },
              P2{ { 0, 2 } },
              P2{ { 2, 0 } },
              POSITION::inside,
              POSITION::inside,
              INTERSECTION_TYPE::intersect,
              P2{ { 1, 1 } } },
            { P2{ { 0, 0 } },
              P2{ { 2, 0 } },
              P2{ { 1, 0 } },
              P2{ { 1, 1 } },
              POSITION::inside,
              POSITION::vertex0,
              INTERSECTION_TYPE::intersect,
              P2{ { 1, 0 } } },
            { P2{ { 0, 0 } },
              P2{ { 1, 0 } },
              P2{ { 1, 1 } },
              P2{ { 1, 0 } },
              POSITION::vertex1,
              POSITION::vertex1,
              INTERSECTION_TYPE::intersect,
              P2{ { 1, 0 } } },
            { P2{ { 0, 0 } },
              P2{ { 1, 0 } },
              P2{ { 2, -1 } },
              P2{ { 2, 1 } },
              POSITION::outside,
              POSITION::outside,
              INTERSECTION_TYPE::none },
            { P2{ { 0, 0 } },
              P2{ { 1, 0 } },
              P2{ { 2, -1 } },
              P2{ { 3, 1 } },
              POSITION::outside,
              POSITION::outside,
              INTERSECTION_TYPE::none },
            // Collinear: overlap, containment, disjoint, touching, vertical.
            { P2{ { 0, 0 } },
              P2{ { 2, 0 } },
              P2{ { 1, 0 } },
              P2{ { 3, 0 } },
              POSITION::vertex1,
              POSITION::vertex0,
              INTERSECTION_TYPE::parallel },
            { P2{ { 0, 0 } },
              P2{ { 3, 0 } },
              P2{ { 1, 0 } },
              P2{ { 2, 0 } },
              POSITION::inside,
              POSITION::vertex0,
              INTERSECTION_TYPE::parallel },
            { P2{ { 0, 0 } },
              P2{ { 1, 0 } },
              P2{ { 2, 0 } },
              P2{ { 3, 0 } },
              POSITION::outside,
              POSITION::outside,
              INTERSECTION_TYPE::parallel },
            { P2{ { 0, 0 } },
              P2{ { 1, 0 } },
              P2{ { 1, 0 } },
              P2{ { 2, 0 } },
              POSITION::vertex1,
              POSITION::vertex0,
              INTERSECTION_TYPE::parallel },
            { P2{ { 0, 2 } },
              P2{ { 0, 0 } },
              P2{ { 0, 1 } },
              P2{ { 0, 3 } },
              POSITION::vertex0,
              POSITION::vertex0,
              INTERSECTION_TYPE::parallel },
            // Degenerate second segment, on and off the first.
            { P2{ { 0, 0 } },
              P2{ { 2, 0 } },
              P2{ { 1, 0 } },
              P2{ { 1, 0 } },
              POSITION::inside,
              POSITION::vertex0,
              INTERSECTION_TYPE::parallel },
            { P2{ { 0, 0 } },
              P2{ { 2, 0 } },
              P2{ { 1, 1 } },
              P2{ { 1, 1 } },
              POSITION::outside,
              POSITION::outside,
              INTERSECTION_TYPE::none },
            // Nearly degenerate: a parallel offset of 1e-300 misses, a
            // crossing through (1, 0) at a slope of 1e-20 hits.
            { P2{ { 0, 0 } },
              P2{ { 2, 0 } },
              P2{ { 0, 1e-300 } },
              P2{ { 2, 1e-300 } },
              POSITION::outside,
              POSITION::outside,
              INTERSECTION_TYPE::none },
            { P2{ { 0, 0 } },
              P2{ { 2, 0 } },
              P2{ { 0.5, 1e-20 } },
              P2{ { 1.5, -1e-20 } },
              POSITION::inside,
              POSITION::inside,
              INTERSECTION_TYPE::intersect,
              P2{ { 1, 0 } } },
        };
        for ( const auto& test : cases )
        {
            const Segment< 2 > a{ test.a0, test.a1 };
            const Segment< 2 > b{ test.b0, test.b1 };
            const auto [on_a, on_b] =
              segment_segment_intersection_detection( a, b );
            EXPECT_EQ( on_a, test.on_a ) << test.b0.string();
            EXPECT_EQ( on_b, test.on_b ) << test.b0.string();
            // The codes alone do not settle the type. Collinear segments expect parallel whether
            // they overlap, touch or are apart, so {outside, outside} goes with parallel for (0,
            // 0)-(1, 0) against (2, 0)-(3, 0), but with none for the pair offset by 1e-300.
            expect_crossing(
              segment_segment_intersection( a, b ), test.type, test.point );
            // Swapping the arguments must swap the two codes and change nothing else. Rows with
            // unequal codes, such as the T-junction with inside and vertex0, catch a pair returned
            // in the wrong order.
            const auto [on_b_first, on_a_second] =
              segment_segment_intersection_detection( b, a );
            EXPECT_EQ( on_b_first, test.on_b );
            EXPECT_EQ( on_a_second, test.on_a );
        }
        const P2 bad{ { INTERSECTION_NAN, 0 } };
        const P2 o{ { 0, 0 } };
        // One NaN coordinate in the first segment is enough to raise, even though the second
        // segment is a single point.
        EXPECT_THROW( segment_segment_intersection_detection(
                        Segment< 2 >{ bad, o }, Segment< 2 >{ o, o } ),
                      KernovaException );
    }

    // One table serves both dimensions: a row is tested against the line as it stands, then lifted
    // into space and tested against the plane, with the same code and type expected.
    TEST( IntersectionDetection, SegmentLineAndPlane )
    {
        // The line y = 0 and the plane z = 0; segments given by (x, y) with
        // y the height above them.
        const InfiniteLine< 2 > line{ Vector< 2 >{ { 2, 0 } }, P2{ { 3, 0 } } };
        // Neither the direction of length 2 nor the normal of length 5 is a unit vector, and the
        // points (3, 0) and (3, 3, 0) are not the origin, so the codes must depend on the line and
        // plane alone, not on how they are described.
        const Plane plane{ Vector< 3 >{ { 0, 0, 5 } }, P3{ { 3, 3, 0 } } };
        const struct
        {
            P2 a, b;
            POSITION position;
            INTERSECTION_TYPE type;
            P2 point{};
        } cases[] = {
            { P2{ { 1, -1 } },
              P2{ { 1, 3 } },
              POSITION::inside,
              INTERSECTION_TYPE::intersect,
              P2{ { 1, 0 } } },
            { P2{ { 0, 0 } },
              P2{ { 0, 1 } },
              POSITION::vertex0,
              INTERSECTION_TYPE::intersect,
              P2{ { 0, 0 } } },
            { P2{ { 0, 1 } },
              P2{ { 5, 0 } },
              POSITION::vertex1,
              INTERSECTION_TYPE::intersect,
              P2{ { 5, 0 } } },
            { P2{ { 0, 0 } },
              P2{ { 5, 0 } },
              POSITION::parallel,
              INTERSECTION_TYPE::parallel },
            { P2{ { 0, 1 } },
              P2{ { 5, 2 } },
              POSITION::outside,
              INTERSECTION_TYPE::none },
            { P2{ { 0, 1e-300 } },
              P2{ { 5, 1e-300 } },
              POSITION::outside,
              INTERSECTION_TYPE::none },
            { P2{ { -1, -1e-200 } },
              P2{ { 1, 1e-200 } },
              POSITION::inside,
              INTERSECTION_TYPE::intersect,
              P2{ { 0, 0 } } },
        };
        // The last two rows lie 1e-300 and 1e-200 from the line. Treating such heights as zero
        // would turn both into parallel, yet one must miss and the other must cross at (0, 0),
        // since the heights of its ends have opposite signs.
        for ( const auto& test : cases )
        {
            const Segment< 2 > segment{ test.a, test.b };
            EXPECT_EQ( segment_line_intersection_detection( segment, line ),
                       test.position );
            expect_crossing( segment_line_intersection( segment, line ),
                             test.type,
                             test.point );
            // The height becomes z and y is fixed at 7: (1, -1)-(1, 3) turns into (1, 7, -1)-(1,
            // 7, 3), which meets z = 0 at (1, 7, 0). The constant 7 shows whether a coordinate
            // along the plane is carried through unchanged.
            const P3 a{ { test.a.value( 0 ), 7, test.a.value( 1 ) } };
            const P3 b{ { test.b.value( 0 ), 7, test.b.value( 1 ) } };
            const Segment< 3 > segment3{ a, b };
            EXPECT_EQ( segment_plane_intersection_detection( segment3, plane ),
                       test.position );
            expect_crossing(
              segment_plane_intersection( segment3, plane ),
              test.type,
              P3{ { test.point.value( 0 ), 7, test.point.value( 1 ) } } );
        }
        // A tilted plane: the crossing is interpolated.
        const Plane tilted{ Vector< 3 >{ { 1, 1, 1 } }, P3{ { 1, 0, 0 } } };
        // The plane is x + y + z = 1. A point (t, t, t) of the diagonal reaches it when 3t = 1,
        // which is one ninth of the way from a to b.
        const P3 a{ { 0, 0, 0 } };
        const P3 b{ { 3, 3, 3 } };
        expect_crossing(
          segment_plane_intersection( Segment< 3 >{ a, b }, tilted ),
          INTERSECTION_TYPE::intersect,
          P3{ { 1. / 3, 1. / 3, 1. / 3 } } );
    }

    TEST( Intersection, LinePlane )
    {
        const Plane plane{ Vector< 3 >{ { 0, 0, 1 } }, P3{ { 0, 0, 0 } } };
        // The line is (1, 2, 3) + t(1, 1, -2). Its height 3 - 2t is zero at t = 1.5, which gives
        // (2.5, 3.5, 0).
        expect_crossing(
          line_plane_intersection(
            InfiniteLine< 3 >{ Vector< 3 >{ { 1, 1, -2 } }, P3{ { 1, 2, 3 } } },
            plane ),
          INTERSECTION_TYPE::intersect,
          P3{ { 2.5, 3.5, 0 } } );
        // In the plane and parallel above it.
        for ( const auto z : { 0., 1e-300, 4. } )
        {
            // A line with no component along the normal expects parallel at each of these heights,
            // even 4 above the plane. The segment functions differ: a segment beside the plane
            // expects none, and parallel is kept for one lying in it.
            expect_crossing( line_plane_intersection(
                               InfiniteLine< 3 >{ Vector< 3 >{ { 1, 2, 0 } },
                                                  P3{ { 1, 2, z } } },
                               plane ),
                             INTERSECTION_TYPE::parallel );
        }
    }

    // The triangle has its right angle at v0, and the rows fix the edge numbering: edge0 runs from
    // v0 to v1, edge1 from v1 to v2 and edge2 from v2 to v0.
    TEST( IntersectionDetection, SegmentTriangle )
    {
        const P3 v0{ { 0, 0, 0 } };
        const P3 v1{ { 1, 0, 0 } };
        const P3 v2{ { 0, 1, 0 } };
        const Triangle< 3 > triangle{ v0, v1, v2 };
        // The order of the heights decides the segment's code. From 0 to 1 the start touches the
        // plane and gives vertex0; from 1 to 0 the end does and gives vertex1.
        auto vertical = []( double x, double y, double from, double to ) {
            return std::make_pair( P3{ { x, y, from } }, P3{ { x, y, to } } );
        };
        const struct
        {
            std::pair< P3, P3 > segment;
            POSITION on_segment, on_triangle;
            INTERSECTION_TYPE type;
            P3 point{};
        } cases[] = {
            { vertical( 0.25, 0.25, -1, 1 ),
              POSITION::inside,
              POSITION::inside,
              INTERSECTION_TYPE::intersect,
              P3{ { 0.25, 0.25, 0 } } },
            { vertical( 1, 0, -1, 1 ),
              POSITION::inside,
              POSITION::vertex1,
              INTERSECTION_TYPE::intersect,
              v1 },
            { vertical( 0, 1, 1, -1 ),
              POSITION::inside,
              POSITION::vertex2,
              INTERSECTION_TYPE::intersect,
              v2 },
            { vertical( 0.5, 0, -1, 1 ),
              POSITION::inside,
              POSITION::edge0,
              INTERSECTION_TYPE::intersect,
              P3{ { 0.5, 0, 0 } } },
            { vertical( 0.5, 0.5, -1, 1 ),
              POSITION::inside,
              POSITION::edge1,
              INTERSECTION_TYPE::intersect,
              P3{ { 0.5, 0.5, 0 } } },
            { vertical( 0, 0.5, 2, -1 ),
              POSITION::inside,
              POSITION::edge2,
              INTERSECTION_TYPE::intersect,
              P3{ { 0, 0.5, 0 } } },
            { vertical( 0.25, 0.25, 0, 1 ),
              POSITION::vertex0,
              POSITION::inside,
              INTERSECTION_TYPE::intersect,
              P3{ { 0.25, 0.25, 0 } } },
            { vertical( 0, 0, 1, 0 ),
              POSITION::vertex1,
              POSITION::vertex0,
              INTERSECTION_TYPE::intersect,
              v0 },
            { vertical( 1, 1, -1, 1 ),
              POSITION::outside,
              POSITION::outside,
              INTERSECTION_TYPE::none },
            { vertical( 2, 2, 0, 1 ),
              POSITION::outside,
              POSITION::outside,
              INTERSECTION_TYPE::none },
            { vertical( 0.25, 0.25, 1e-300, 1 ),
              POSITION::outside,
              POSITION::outside,
              INTERSECTION_TYPE::none },
            // Coplanar, crossing or not.
            { { P3{ { -1, 0.25, 0 } }, P3{ { 2, 0.25, 0 } } },
              POSITION::parallel,
              POSITION::parallel,
              INTERSECTION_TYPE::parallel },
            { { P3{ { 3, 3, 0 } }, P3{ { 4, 3, 0 } } },
              POSITION::parallel,
              POSITION::parallel,
              INTERSECTION_TYPE::parallel },
            // Almost in the plane, still crossing it at (0.5, 0.25, 0).
            { { P3{ { -1, 0.25, -1e-300 } }, P3{ { 2, 0.25, 1e-300 } } },
              POSITION::inside,
              POSITION::inside,
              INTERSECTION_TYPE::intersect,
              P3{ { 0.5, 0.25, 0 } } },
            // Passing one ulp beside vertex 1.
            { vertical( std::nextafter( 1., 2. ), 0, -1, 1 ),
              POSITION::outside,
              POSITION::outside,
              INTERSECTION_TYPE::none },
        };
        // Touching the plane is not enough for a vertex code: the row at (2, 2) starts in the
        // plane but outside the triangle, so both codes are outside. The last row passes at x = 1
        // + 2^-52, the next double above 1, and must not be rounded onto vertex1.
        for ( const auto& test : cases )
        {
            const Segment< 3 > segment{ test.segment.first,
                                        test.segment.second };
            const auto [on_segment, on_triangle] =
              segment_triangle_intersection_detection( segment, triangle );
            EXPECT_EQ( on_segment, test.on_segment )
              << test.segment.first.string();
            EXPECT_EQ( on_triangle, test.on_triangle )
              << test.segment.first.string();
            expect_crossing( segment_triangle_intersection( segment, triangle ),
                             test.type,
                             test.point );
        }
        // A degenerate triangle is parallel to everything.
        const P3 far{ { 2, 0, 0 } };
        // v0, v1 and far all lie on the x axis. The segment passes through (0.5, 0, 0), a point of
        // that collapsed triangle, and still gets parallel, so parallel says nothing about whether
        // the two meet.
        const auto crossing = vertical( 0.5, 0, -1, 1 );
        const Segment< 3 > segment{ crossing.first, crossing.second };
        EXPECT_EQ( segment_triangle_intersection_detection(
                     segment, Triangle< 3 >{ v0, v1, far } ),
                   std::make_pair( POSITION::parallel, POSITION::parallel ) );
        EXPECT_EQ(
          segment_triangle_intersection( segment, Triangle< 3 >{ v0, v1, far } )
            .type,
          INTERSECTION_TYPE::parallel );
    }

    TEST( Intersection, LineTriangle )
    {
        const P3 v0{ { 0, 0, 0 } };
        const P3 v1{ { 1, 0, 0 } };
        const P3 v2{ { 0, 1, 0 } };
        const Triangle< 3 > triangle{ v0, v1, v2 };
        // With x and y fixed, the starting height must not matter: origins at 5, -5 and 1e6 all
        // expect (0.25, 0.25, 0).
        const Vector< 3 > down{ { 0, 0, -1 } };
        const struct
        {
            InfiniteLine< 3 > line;
            INTERSECTION_TYPE type;
            P3 point{};
        } cases[] = {
            { InfiniteLine< 3 >{ down, P3{ { 0.25, 0.25, 5 } } },
              INTERSECTION_TYPE::intersect,
              P3{ { 0.25, 0.25, 0 } } },
            // The line goes on behind its origin.
            { InfiniteLine< 3 >{ down, P3{ { 0.25, 0.25, -5 } } },
              INTERSECTION_TYPE::intersect,
              P3{ { 0.25, 0.25, 0 } } },
            { InfiniteLine< 3 >{ down, P3{ { 0.25, 0.25, 1e6 } } },
              INTERSECTION_TYPE::intersect,
              P3{ { 0.25, 0.25, 0 } } },
            { InfiniteLine< 3 >{ Vector< 3 >{ { 1, 1, 1 } },
                                 P3{ { -1, 0, -1 } } },
              INTERSECTION_TYPE::intersect,
              v2 },
            { InfiniteLine< 3 >{ Vector< 3 >{ { 1, 1, 1 } },
                                 P3{ { -0.5, -0.5, -1 } } },
              INTERSECTION_TYPE::intersect,
              P3{ { 0.5, 0.5, 0 } } },
            { InfiniteLine< 3 >{ down, P3{ { 1, 1, 5 } } },
              INTERSECTION_TYPE::none },
            { InfiniteLine< 3 >{ Vector< 3 >{ { 1, 0, 0 } },
                                 P3{ { 0, 0.5, 0 } } },
              INTERSECTION_TYPE::parallel },
            { InfiniteLine< 3 >{ Vector< 3 >{ { 1, 0, 0 } },
                                 P3{ { 0, 0.5, 1 } } },
              INTERSECTION_TYPE::none },
        };
        for ( const auto& test : cases )
        {
            // The two (1, 1, 1) lines reach z = 0 at t = 1, at (0, 1, 0) and (0.5, 0.5, 0), so a
            // hit on a corner or an edge counts as a crossing. A line running 1 above the
            // triangle's plane expects none here, while the line-plane function expects parallel
            // for the same kind of line.
            expect_crossing( line_triangle_intersection( test.line, triangle ),
                             test.type,
                             test.point );
        }
    }

    // The points are expected in order from a to b, so swapping the ends of a segment reverses the
    // list. A tangent gives one point, not two equal ones, and a segment wholly inside gives none
    // because only the surface counts. A NaN end also gives none here, whereas the segment-segment
    // position test raises.
    TEST( Intersection, SegmentSphere )
    {
        const Sphere< 2 > circle{ P2{ { 0, 0 } }, 1 };
        const double s = std::sqrt( 0.5 );
        const struct
        {
            P2 a, b;
            std::vector< P2 > points;
        } cases[] = {
            { P2{ { -2, 0 } },
              P2{ { 2, 0 } },
              { P2{ { -1, 0 } }, P2{ { 1, 0 } } } },
            { P2{ { 2, 0 } },
              P2{ { -2, 0 } },
              { P2{ { 1, 0 } }, P2{ { -1, 0 } } } },
            { P2{ { 0, 0 } }, P2{ { 2, 0 } }, { P2{ { 1, 0 } } } },
            { P2{ { -2, 1 } }, P2{ { 2, 1 } }, { P2{ { 0, 1 } } } },
            { P2{ { -2, 2 } }, P2{ { 2, 2 } }, {} },
            { P2{ { 0, 0 } }, P2{ { 0.5, 0 } }, {} },
            // Ends on the circle, exactly or within rounding.
            { P2{ { 0, 0 } }, P2{ { 1, 0 } }, { P2{ { 1, 0 } } } },
            { P2{ { -s, -s } },
              P2{ { s, s } },
              { P2{ { -s, -s } }, P2{ { s, s } } } },
            { P2{ { 0.5, 0 } }, P2{ { 0.5, 0 } }, {} },
            { P2{ { INTERSECTION_NAN, 0 } }, P2{ { 0.5, 0 } }, {} },
        };
        for ( const auto& test : cases )
        {
            const auto result = segment_sphere_intersection(
              Segment< 2 >{ test.a, test.b }, circle );
            if ( test.points.empty() )
            {
                EXPECT_EQ( result.type, INTERSECTION_TYPE::none );
                EXPECT_FALSE( result.result );
                continue;
            }
            EXPECT_EQ( result.type, INTERSECTION_TYPE::intersect );
            ASSERT_TRUE( result.result );
            // The sizes are checked before the loop because indexing past the end of a returned
            // list would be undefined. Here ASSERT leaves the whole test, so rows after a failing
            // one are not run.
            ASSERT_EQ( result.result->size(), test.points.size() )
              << test.a.string();
            ASSERT_EQ( result.correctness.second.second.size(),
                       test.points.size() );
            for ( index_t p = 0; p < test.points.size(); p++ )
            {
                expect_near( ( *result.result )[p], test.points[p], 1e-15 );
                expect_near(
                  result.correctness.second.second[p], test.points[p], 1e-15 );
            }
        }
        const Sphere< 3 > sphere{ P3{ { 1, 1, 1 } }, 0.5 };
        const P3 a{ { 1, 1, -1 } };
        const P3 b{ { 1, 1, 3 } };
        const auto result =
          segment_sphere_intersection( Segment< 3 >{ a, b }, sphere );
        ASSERT_TRUE( result.result );
        ASSERT_EQ( result.result->size(), 2u );
        expect_near( result.result->front(), P3{ { 1, 1, 0.5 } } );
        expect_near( result.result->back(), P3{ { 1, 1, 1.5 } } );

        // A small sphere far along a long segment stays exact.
        const P3 far_centre{ { 73582.001429090233, 0, 0 } };
        // The sphere of radius 1 sits more than 73000 along a segment of length 1e6. Squared, that
        // length is 1e12, where neighbouring doubles are about 1e-4 apart, so a formula that mixes
        // such terms with the radius can easily miss the 1e-9 asked for below.
        const P3 origin{ { 0, 0, 0 } };
        const P3 far_end{ { 1e6, 0, 0 } };
        const auto far = segment_sphere_intersection(
          Segment< 3 >{ origin, far_end }, Sphere< 3 >{ far_centre, 1 } );
        EXPECT_EQ( far.type, INTERSECTION_TYPE::intersect );
        ASSERT_TRUE( far.result );
        ASSERT_EQ( far.result->size(), 2u );
        // Subtracting the centre leaves the radius, 1, as the expected value. Doubles near 73582
        // are about 1.5e-11 apart, so 1e-9 allows some tens of such steps.
        EXPECT_NEAR( far.result->back().value( 0 ) - far_centre.value( 0 ), 1,
                     1e-9 );
    }

    // The trace is the segment in which a triangle cuts the plane of the circle. The points are
    // those where the trace meets the circle, listed by angle starting at the direction of vertex
    // 0, so exchanging the first two vertices in the second row reverses the list.
    TEST( Intersection, TriangleCircle )
    {
        // The unit circle around the origin in the plane z = 0.
        const Circle circle{
            Plane{ Vector< 3 >{ { 0, 0, 1 } }, P3{ { 0, 0, 0 } } }, 1
        };
        // At x = 0.5 the unit circle has y = h or -h, since 0.25 + 0.75 = 1.
        const double h = std::sqrt( 0.75 );
        const struct
        {
            std::array< P3, 3 > triangle;
            INTERSECTION_TYPE type;
            std::vector< P3 > points;
        } cases[] = {
            // A triangle in the plane x = 0 whose trace y in [-2, 2] crosses
            // the circle twice; from vertex 0 (direction -y) counter-clockwise.
            { { P3{ { 0, -4, -1 } }, P3{ { 0, 4, -1 } }, P3{ { 0, 0, 1 } } },
              INTERSECTION_TYPE::intersect,
              { P3{ { 0, -1, 0 } }, P3{ { 0, 1, 0 } } } },
            { { P3{ { 0, 4, -1 } }, P3{ { 0, -4, -1 } }, P3{ { 0, 0, 1 } } },
              INTERSECTION_TYPE::intersect,
              { P3{ { 0, 1, 0 } }, P3{ { 0, -1, 0 } } } },
            // Trace ends exactly on the circle.
            { { P3{ { 0, -2, -1 } }, P3{ { 0, 2, -1 } }, P3{ { 0, 0, 1 } } },
              INTERSECTION_TYPE::intersect,
              { P3{ { 0, -1, 0 } }, P3{ { 0, 1, 0 } } } },
            // Trace x = 0.5: from +x, +60 degrees before -60 degrees.
            { { P3{ { 0.5, 0, -1 } },
                P3{ { 0.5, 4, 1 } },
                P3{ { 0.5, -4, 1 } } },
              INTERSECTION_TYPE::intersect,
              { P3{ { 0.5, h, 0 } }, P3{ { 0.5, -h, 0 } } } },
            // One crossing: the trace starts inside the circle.
            { { P3{ { 0, 0, -1 } }, P3{ { 0, 0, 1 } }, P3{ { 0, 3, 0 } } },
              INTERSECTION_TYPE::intersect,
              { P3{ { 0, 1, 0 } } } },
            // Trace inside the circle, triangle beside the plane, touching
            // it at one vertex, lying in it.
            { { P3{ { 0, -0.5, -1 } },
                P3{ { 0, 0.5, -1 } },
                P3{ { 0, 0, 1 } } },
              INTERSECTION_TYPE::none,
              {} },
            { { P3{ { 0, -4, 1 } }, P3{ { 0, 4, 1 } }, P3{ { 0, 0, 3 } } },
              INTERSECTION_TYPE::none,
              {} },
            { { P3{ { 1, 0, 0 } }, P3{ { 0, 4, 1 } }, P3{ { 0, -4, 1 } } },
              INTERSECTION_TYPE::none,
              {} },
            { { P3{ { 0, 0, 0 } }, P3{ { 2, 0, 0 } }, P3{ { 0, 2, 0 } } },
              INTERSECTION_TYPE::parallel,
              {} },
        };
        for ( const auto& test : cases )
        {
            const auto& v = test.triangle;
            const auto result = triangle_circle_intersection(
              Triangle< 3 >{ v[0], v[1], v[2] }, circle );
            // Both none and parallel come with an empty list, so the type has to be checked before
            // the early continue. The triangle touching the plane only at (1, 0, 0) expects none
            // although that vertex is on the circle, and the one lying in the plane expects
            // parallel although its edges cross the circle.
            EXPECT_EQ( result.type, test.type ) << v[0].string();
            if ( test.points.empty() )
            {
                EXPECT_FALSE( result.result );
                continue;
            }
            ASSERT_TRUE( result.result );
            ASSERT_EQ( result.result->size(), test.points.size() )
              << v[0].string();
            for ( index_t p = 0; p < test.points.size(); p++ )
            {
                expect_near( ( *result.result )[p], test.points[p] );
                expect_near( result.correctness.first.second[p],
                             test.points[p] );
                expect_near( result.correctness.second.second[p],
                             test.points[p] );
            }
        }
    }
} // namespace
