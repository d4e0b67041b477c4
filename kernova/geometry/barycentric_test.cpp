/*
 * Compares barycentric coordinates with values worked out by hand on elements with sides of 2 or 4
 * along the axes, where each coordinate is a simple fraction. The safe functions are driven by
 * tables covering points inside, on the border, outside and near degenerate elements. The plain
 * functions are checked for negative coordinates and for the exact message raised on a flat
 * element.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/barycentric.h>

namespace
{
    using namespace quarn;

    // Both arrays share the size parameter, so comparing coordinates of different element kinds
    // does not compile. The tolerance is absolute, which suits expected values of the order of 1.
    template< std::size_t size >
    void expect_coordinates( const std::array< double, size >& actual,
                             const std::array< double, size >& expected )
    {
        for ( std::size_t i = 0; i < size; i++ )
        {
            EXPECT_NEAR( actual[i], expected[i], 1e-14 ) << "coordinate " << i;
        }
    }

    TEST( Barycentric, SafeSegment )
    {
        const Point< 3 > a{ { 0., 0., 0. } };
        const Point< 3 > b{ { 2., 0., 0. } };
        const Segment< 3 > segment{ a, b };
        // The segment runs from x = 0 to x = 2, so (1.5, 7, -1) projects to x = 1.5 and gives 1.5
        // / 2 = 0.75 for b. The last two points project beyond an end and are clamped to it.
        const struct
        {
            Point< 3 > point;
            std::array< double, 2 > expected;
        } cases[] = { { Point< 3 >{ { 1., 0., 0. } }, { 0.5, 0.5 } },
                      { b, { 0., 1. } },
                      { Point< 3 >{ { 1.5, 7., -1. } }, { 0.25, 0.75 } },
                      { Point< 3 >{ { -4., 1., 0. } }, { 1., 0. } },
                      { Point< 3 >{ { 9., 0., 0. } }, { 0., 1. } } };
        for ( const auto& test : cases )
        {
            expect_coordinates(
              safe_segment_barycentric_coordinates( test.point, segment ),
              test.expected );
        }
        // Both ends coincide, so no direction exists and the weight is shared equally.
        expect_coordinates(
          safe_segment_barycentric_coordinates( b, Segment< 3 >{ a, a } ),
          { 0.5, 0.5 } );
    }

    TEST( Barycentric, SafeTriangle )
    {
        const Point< 2 > v0{ { 0., 0. } };
        const Point< 2 > v1{ { 4., 0. } };
        const Point< 2 > v2{ { 0., 4. } };
        // Lies on the line through v0 and v1, at x = 0, 4 and 8, so the sides overlap. The point
        // (6, -1) is equally near to the side v1-collinear and to the long side v0-collinear; the
        // expected { 0, 0.5, 0.5 } settles on the shorter one. Likewise (1, 1) is expected on
        // v0-v1.
        const Point< 2 > collinear{ { 8., 0. } };
        // With legs of 4, (1, 1) gives 1/4 for v1 and for v2, leaving 1/2 for v0. Outside, (1, -5)
        // drops to (1, 0) on a side, (3, 3) to the middle (2, 2) of the slanted side, and (-1, -1)
        // to the corner v0. Listing v2 before v1 reverses the orientation and must not change the
        // result.
        const struct
        {
            Triangle< 2 > triangle;
            Point< 2 > point;
            std::array< double, 3 > expected;
        } cases[] = {
            { { v0, v1, v2 }, Point< 2 >{ { 1., 1. } }, { 0.5, 0.25, 0.25 } },
            { { v0, v1, v2 }, v2, { 0., 0., 1. } },
            { { v0, v1, v2 }, Point< 2 >{ { 1., -5. } }, { 0.75, 0.25, 0. } },
            { { v0, v1, v2 }, Point< 2 >{ { 3., 3. } }, { 0., 0.5, 0.5 } },
            { { v0, v1, v2 }, Point< 2 >{ { -1., -1. } }, { 1., 0., 0. } },
            { { v0, v2, v1 }, Point< 2 >{ { 1., 1. } }, { 0.5, 0.25, 0.25 } },
            // Degenerate: the closest side, then 1/3 each for a point.
            { { v0, v1, collinear },
              Point< 2 >{ { 1., 1. } },
              { 0.75, 0.25, 0. } },
            { { v0, v1, collinear },
              Point< 2 >{ { 6., -1. } },
              { 0., 0.5, 0.5 } },
            { { v1, v1, v1 }, v0, { 1. / 3, 1. / 3, 1. / 3 } },
        };
        for ( const auto& test : cases )
        {
            // Names the point in a failure, since the shared helper reports only its own line.
            SCOPED_TRACE( test.point.string() );
            expect_coordinates( safe_triangle_barycentric_coordinates(
                                  test.point, test.triangle ),
                                test.expected );
        }

        // Off the plane in 3D: coordinates of the closest point.
        const Point< 3 > p0{ { 0., 0., 1. } };
        const Point< 3 > p1{ { 4., 0., 1. } };
        const Point< 3 > p2{ { 0., 4., 1. } };
        // The triangle lies in the plane z = 1, so the height of 5 drops out and (1, 1) gives the
        // same values as in 2D.
        expect_coordinates(
          safe_triangle_barycentric_coordinates( Point< 3 >{ { 1., 1., 5. } },
                                                 Triangle< 3 >{ p0, p1, p2 } ),
          { 0.5, 0.25, 0.25 } );
        // The projection (8, 0) is outside as well, and the nearest point is the corner p1.
        expect_coordinates(
          safe_triangle_barycentric_coordinates( Point< 3 >{ { 8., 0., -3. } },
                                                 Triangle< 3 >{ p0, p1, p2 } ),
          { 0., 1., 0. } );
    }

    TEST( Barycentric, SafeTetrahedron )
    {
        const Point< 3 > v0{ { 0., 0., 0. } };
        const Point< 3 > v1{ { 4., 0., 0. } };
        const Point< 3 > v2{ { 0., 4., 0. } };
        const Point< 3 > v3{ { 0., 0., 4. } };
        // Shares the plane z = 0 with v0, v1 and v2, so a tetrahedron using it has no volume. (3,
        // 3, 1) drops to (3, 3, 0), which is in the facet v1, v2, flat with weights 1/4, 1/4 and
        // 1/2. It is also on the edge from v0 to flat, so the expected values pin which of the
        // equally near facets is used.
        const Point< 3 > flat{ { 4., 4., 0. } };
        // (1, 1, 1) gives 1/4 for each of v1, v2 and v3, which leaves 1/4 for v0. The second case
        // swaps the first two vertices, reversing the orientation, and puts the point on a facet.
        // The next two are outside: (1, 2, -7) drops to the facet z = 0, and (9, 0, 0) ends at the
        // corner v1.
        const struct
        {
            Tetrahedron tetrahedron;
            Point< 3 > point;
            std::array< double, 4 > expected;
        } cases[] = {
            { { v0, v1, v2, v3 },
              Point< 3 >{ { 1., 1., 1. } },
              { 0.25, 0.25, 0.25, 0.25 } },
            { { v1, v0, v2, v3 },
              Point< 3 >{ { 2., 1., 0. } },
              { 0.5, 0.25, 0.25, 0. } },
            { { v0, v1, v2, v3 },
              Point< 3 >{ { 1., 2., -7. } },
              { 0.25, 0.25, 0.5, 0. } },
            { { v0, v1, v2, v3 },
              Point< 3 >{ { 9., 0., 0. } },
              { 0., 1., 0., 0. } },
            // Flat: the closest facet.
            { { v0, v1, v2, flat },
              Point< 3 >{ { 3., 3., 1. } },
              { 0., 0.25, 0.25, 0.5 } },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.point.string() );
            expect_coordinates( safe_tetrahedron_barycentric_coordinates(
                                  test.point, test.tetrahedron ),
                                test.expected );
        }
    }

    TEST( Barycentric, PlainCoordinates )
    {
        const Point< 2 > v0{ { 0., 0. } };
        const Point< 2 > v1{ { 4., 0. } };
        const Point< 2 > v2{ { 0., 4. } };
        // No clamping: y = -1 gives -1/4 for v2, x = 1 gives 1/4 for v1, and v0 takes the
        // remaining 1.
        expect_coordinates(
          triangle_barycentric_coordinates( Point< 2 >{ { 1., -1. } },
                                            Triangle< 2 >{ v0, v1, v2 } ),
          { 1., 0.25, -0.25 } );
        const Point< 3 > p0{ { 0., 0., 1. } };
        const Point< 3 > p1{ { 4., 0., 1. } };
        const Point< 3 > p2{ { 0., 4., 1. } };
        const Point< 3 > p3{ { 0., 0., 5. } };
        // Projected on z = 1, the point is (8, 4), so p1 gets 8 / 4 = 2, p2 gets 1 and p0 gets 1 -
        // 3 = -2.
        expect_coordinates(
          triangle_barycentric_coordinates( Point< 3 >{ { 8., 4., -2. } },
                                            Triangle< 3 >{ p0, p1, p2 } ),
          { -2., 2., 1. } );
        // Measured from p0 the point is (1, 1, -1), which gives 1/4, 1/4 and -1/4 for the other
        // vertices and 3/4 for p0.
        expect_coordinates(
          tetrahedron_barycentric_coordinates( Point< 3 >{ { 1., 1., 0. } },
                                               Tetrahedron{ p0, p1, p2, p3 } ),
          { 0.75, 0.25, 0.25, -0.25 } );

        // Halfway between v0 and v1, which makes the three vertices collinear.
        const Point< 2 > middle{ { 2., 0. } };
        try
        {
            triangle_barycentric_coordinates( v2,
                                              Triangle< 2 >{ v0, middle, v1 } );
            // Reached only when the call returns instead of throwing.
            ADD_FAILURE();
        }
        catch ( const KernovaException& exception )
        {
            EXPECT_STREQ(
              exception.what(),
              "[triangle_barycentric_coordinates] Triangle is degenerated" );
        }
        // All four vertices have z = 1, so the volume is zero although no two of them coincide.
        const Point< 3 > coplanar{ { 4., 4., 1. } };
        try
        {
            tetrahedron_barycentric_coordinates(
              p3, Tetrahedron{ p0, p1, p2, coplanar } );
            ADD_FAILURE();
        }
        catch ( const KernovaException& exception )
        {
            EXPECT_STREQ(
              exception.what(),
              "[tetrahedron_barycentric_coordinates] Tetrahedron is "
              "degenerated" );
        }
    }
} // namespace
