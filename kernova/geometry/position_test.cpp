/*
 * Checks the position functions against tables of points with known answers, on unit-sized
 * elements where distances can be read off the coordinates. Offsets up to 9e-7 are expected to be
 * in reach and those from 1.1e-6 to be out of it, which brackets the tolerance from both sides.
 * The segment and triangle tables are written in 2D and run a second time in 3D through lift, so
 * both instantiations must agree. The last test covers the conversion from a position to a local
 * index and the numeric codes behind it.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/position.h>
#include <limits>

namespace
{
    using namespace quarn;

    // Used to check that an undefined coordinate ends as outside instead of matching some vertex
    // or edge.
    constexpr double POSITION_NAN = std::numeric_limits< double >::quiet_NaN();

    // Places a 2D point in the plane z = 0 by default. Distances within that plane stay the same,
    // so a 2D case keeps its expected position in 3D. A NaN coordinate is carried over.
    Point< 3 > lift( const Point< 2 >& point, double z = 0 )
    {
        return Point< 3 >{ { point.value( 0 ), point.value( 1 ), z } };
    }

    struct PointCase
    {
        Point< 2 > point;
        POSITION expected;
    };

    TEST( Position, Segment )
    {
        const Point< 2 > a{ { 0., 0. } };
        const Point< 2 > b{ { 1., 0. } };
        const Point< 2 > tiny{ { 1e-7, 0. } };
        // Each row pairs a segment with its own points. In the first row (5e-7, 5e-7) is about
        // 7.07e-7 from the start and so still gives vertex0. In the last row both ends are in
        // reach of (0.9e-7, 0), but the second is only 0.1e-7 away and wins over the first at
        // 0.9e-7.
        const struct
        {
            Point< 2 > start;
            Point< 2 > end;
            std::vector< PointCase > cases;
        } segments[] = {
            { a,
              b,
              { { a, POSITION::vertex0 },
                { b, POSITION::vertex1 },
                { Point< 2 >{ { 5e-7, 5e-7 } }, POSITION::vertex0 },
                { Point< 2 >{ { 1 + 9e-7, 0. } }, POSITION::vertex1 },
                { Point< 2 >{ { 0.5, 0. } }, POSITION::inside },
                { Point< 2 >{ { 0.5, -9e-7 } }, POSITION::inside },
                { Point< 2 >{ { 0.5, 1.1e-6 } }, POSITION::outside },
                { Point< 2 >{ { -2e-6, 0. } }, POSITION::outside },
                { Point< 2 >{ { 3., 3. } }, POSITION::outside },
                { Point< 2 >{ { POSITION_NAN, 0. } }, POSITION::outside } } },
            // Degenerate and tiny segments: the nearest end wins.
            { a,
              a,
              { { a, POSITION::vertex0 },
                { Point< 2 >{ { 0., 1e-7 } }, POSITION::vertex0 },
                { b, POSITION::outside } } },
            { a,
              tiny,
              { { a, POSITION::vertex0 },
                { tiny, POSITION::vertex1 },
                { Point< 2 >{ { 0.9e-7, 0. } }, POSITION::vertex1 } } },
        };
        for ( const auto& segment : segments )
        {
            const auto start3 = lift( segment.start );
            const auto end3 = lift( segment.end );
            for ( const auto& test : segment.cases )
            {
                // The coordinates are streamed after the expectation so that a failure tells which
                // table entry it belongs to.
                EXPECT_EQ(
                  point_segment_position(
                    test.point, Segment< 2 >{ segment.start, segment.end } ),
                  test.expected )
                  << test.point.string();
                EXPECT_EQ( point_segment_position(
                             lift( test.point ), Segment< 3 >{ start3, end3 } ),
                           test.expected )
                  << test.point.string();
            }
        }
    }

    TEST( Position, Triangle )
    {
        const Point< 2 > v0{ { 0., 0. } };
        const Point< 2 > v1{ { 1., 0. } };
        const Point< 2 > v2{ { 0., 1. } };
        // The point (2e-6, 0.5) is just too far from edge2 and becomes inside, the mirror of (0.5,
        // -2e-6), which is just too far outside. The point (1, 1) is a corner of the bounding box,
        // so the box test lets it through and only the distances, about 0.707 to edge1, make it
        // outside.
        const PointCase cases[] = {
            { v0, POSITION::vertex0 },
            { v1, POSITION::vertex1 },
            { Point< 2 >{ { -5e-7, 1 + 5e-7 } }, POSITION::vertex2 },
            { Point< 2 >{ { 0.5, 0. } }, POSITION::edge0 },
            { Point< 2 >{ { 0.5, -9e-7 } }, POSITION::edge0 },
            { Point< 2 >{ { 0.5, 0.5 } }, POSITION::edge1 },
            { Point< 2 >{ { 0., 0.5 } }, POSITION::edge2 },
            { Point< 2 >{ { 2e-6, 0.5 } }, POSITION::inside },
            { Point< 2 >{ { 0.25, 0.25 } }, POSITION::inside },
            { Point< 2 >{ { 0.5, -2e-6 } }, POSITION::outside },
            { Point< 2 >{ { 1., 1. } }, POSITION::outside },
            { Point< 2 >{ { POSITION_NAN, POSITION_NAN } }, POSITION::outside },
        };
        const auto w0 = lift( v0 );
        const auto w1 = lift( v1 );
        const auto w2 = lift( v2 );
        for ( const auto& test : cases )
        {
            EXPECT_EQ( point_triangle_position( test.point,
                                                Triangle< 2 >{ v0, v1, v2 } ),
                       test.expected )
              << test.point.string();
            // The same expectation with the triangle embedded in space, where a different
            // instantiation does the work.
            EXPECT_EQ( point_triangle_position( lift( test.point ),
                                                Triangle< 3 >{ w0, w1, w2 } ),
                       test.expected )
              << test.point.string();
        }
        // Off the plane: within the tolerance, or beyond it.
        const Triangle< 3 > triangle{ w0, w1, w2 };
        // The point is at least 0.25 from each edge, so only its height of 9e-7 above the face
        // counts.
        EXPECT_EQ( point_triangle_position( Point< 3 >{ { 0.25, 0.25, 9e-7 } },
                                            triangle ),
                   POSITION::inside );
        // The bounding box of this triangle has no thickness in z, so extending it by the
        // tolerance still leaves -2e-6 out and the box test rejects the point.
        EXPECT_EQ( point_triangle_position( Point< 3 >{ { 0.25, 0.25, -2e-6 } },
                                            triangle ),
                   POSITION::outside );
        // A degenerate triangle: its vertices and edges, never inside.
        const Point< 2 > middle{ { 0.5, 0. } };
        // The third vertex lies in the middle of the first edge, so the triangle has no area and
        // edge0 covers the other two edges.
        const Triangle< 2 > flat{ v0, v1, middle };
        // The point lies on edge0 and also on edge2, which runs from (0.5, 0) back to (0, 0). Both
        // distances are zero and the lower index is kept.
        EXPECT_EQ( point_triangle_position( Point< 2 >{ { 0.25, 0. } }, flat ),
                   POSITION::edge0 );
        // The point is on edge0 as well, but vertices are tried before edges.
        EXPECT_EQ( point_triangle_position( middle, flat ), POSITION::vertex2 );
    }

    TEST( Position, Tetrahedron )
    {
        const Point< 3 > v0{ { 0., 0., 0. } };
        const Point< 3 > v1{ { 1., 0., 0. } };
        const Point< 3 > v2{ { 0., 1., 0. } };
        const Point< 3 > v3{ { 0., 0., 1. } };
        const Tetrahedron tetrahedron{ v0, v1, v2, v3 };
        // Each vertex, edge and facet is hit once, which checks the index tables of the
        // implementation against the enumerators. (0.3, 0.3, 0.4) sums to 1 and so lies on the
        // slanted facet opposite v0, while facets 1, 2 and 3 lie in x = 0, y = 0 and z = 0. The
        // point (1, 1, 1) is a corner of the bounding box, so its rejection has to come from the
        // distances. In the last row a single NaN coordinate is enough for outside.
        const struct
        {
            Point< 3 > point;
            POSITION expected;
        } cases[] = {
            { v0, POSITION::vertex0 },
            { v1, POSITION::vertex1 },
            { v2, POSITION::vertex2 },
            { Point< 3 >{ { 0., 0., 1 + 5e-7 } }, POSITION::vertex3 },
            { Point< 3 >{ { 0.5, 0., 0. } }, POSITION::edge01 },
            { Point< 3 >{ { 0., 0.5, 0. } }, POSITION::edge02 },
            { Point< 3 >{ { 0., 0., 0.5 } }, POSITION::edge03 },
            { Point< 3 >{ { 0.5, 0.5, 0. } }, POSITION::edge12 },
            { Point< 3 >{ { 0.5, 0., 0.5 } }, POSITION::edge13 },
            { Point< 3 >{ { 0., 0.5, 0.5 } }, POSITION::edge23 },
            { Point< 3 >{ { 0.3, 0.3, 0.4 } }, POSITION::facet0 },
            { Point< 3 >{ { 0., 0.25, 0.25 } }, POSITION::facet1 },
            { Point< 3 >{ { 0.25, 0., 0.25 } }, POSITION::facet2 },
            { Point< 3 >{ { 0.25, 0.25, -9e-7 } }, POSITION::facet3 },
            { Point< 3 >{ { 0.1, 0.1, 0.1 } }, POSITION::inside },
            { Point< 3 >{ { 0.25, 0.25, -2e-6 } }, POSITION::outside },
            { Point< 3 >{ { 1., 1., 1. } }, POSITION::outside },
            { Point< 3 >{ { 0.1, POSITION_NAN, 0.1 } }, POSITION::outside },
        };
        for ( const auto& test : cases )
        {
            EXPECT_EQ( point_tetrahedron_position( test.point, tetrahedron ),
                       test.expected )
              << test.point.string();
        }
    }

    TEST( Position, PositionToIndex )
    {
        // Vertices and edges both map to 0, 1 and 2, so the index alone no longer tells which kind
        // it came from.
        const std::pair< POSITION, local_index_t > cases[] = {
            { POSITION::vertex0, 0 }, { POSITION::vertex1, 1 },
            { POSITION::vertex2, 2 }, { POSITION::edge0, 0 },
            { POSITION::edge1, 1 },   { POSITION::edge2, 2 },
        };
        for ( const auto& [position, index] : cases )
        {
            EXPECT_EQ( detail::position_to_index( position ), index );
        }
        // Includes the values next to the accepted ranges: inside (1) and vertex3 (5) around the
        // vertices 2 to 4, and edge01 (9) right after the edges 6 to 8.
        for ( const auto position : { POSITION::outside,
                                      POSITION::inside,
                                      POSITION::vertex3,
                                      POSITION::edge01,
                                      POSITION::facet0,
                                      POSITION::parallel } )
        {
            EXPECT_THROW( detail::position_to_index( position ),
                          KernovaException );
        }
        // The classification adds local indices to enumerator values, so the numbers themselves
        // matter. Inserting or removing an enumerator before these two would shift them and fail
        // here.
        EXPECT_EQ( static_cast< std::uint32_t >( POSITION::parallel ), 19u );
        EXPECT_EQ( static_cast< std::uint32_t >( POSITION::edge01 ), 9u );
    }
} // namespace
