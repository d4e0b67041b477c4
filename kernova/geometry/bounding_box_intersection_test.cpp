/*
 * Checks the box intersection tests on hand-made contacts and near misses, and on random rays and
 * lines. The hand-made cases mostly use the unit cube and are placed so that bounding boxes
 * overlap or touch while the shapes may not, which exercises the slanted separating axes. The
 * random cases compare each answer with a slab computation that works along the line parameter and
 * shares no code with the tested method. Both dimensions run through the same template.
 */
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/bounding_box.h>
#include <limits>
#include <random>

namespace
{
    using namespace quarn;

    // Built through add_point, so the two corners could be given in either order.
    template< index_t dimension >
    BoundingBox< dimension > box_of( const Point< dimension >& min,
                                     const Point< dimension >& max )
    {
        BoundingBox< dimension > box;
        box.add_point( min );
        box.add_point( max );
        return box;
    }

    // Shared by the tests below, which only read it.
    const auto unit_box =
      box_of( Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 1., 1., 1. } } );

    TEST( BoundingBoxIntersection, SegmentsTrianglesAndTetrahedra )
    {
        const Point< 3 > corner{ { 1., 1., 1. } };
        const Point< 3 > beyond{ { 2., 2., 2. } };
        const Point< 3 > inside{ { 0.5, 0.5, 0.5 } };
        const Point< 3 > near_edge0{ { 1.6, 0.5, 0.5 } };
        const Point< 3 > near_edge1{ { 0.5, 1.6, 0.5 } };
        const Point< 3 > far{ { 3., 3., 0.5 } };
        // Touching at a corner, inside, and passing by the edge x = y = 1.
        EXPECT_TRUE( unit_box.intersects( Segment< 3 >{ corner, beyond } ) );
        EXPECT_TRUE( unit_box.intersects( Segment< 3 >{ inside, beyond } ) );
        // Both ends satisfy x + y = 2.1 while the cube reaches at most 2, at its edge x = y = 1.
        // The coordinate intervals overlap, so the axes of the box alone could not reject this
        // segment.
        EXPECT_FALSE(
          unit_box.intersects( Segment< 3 >{ near_edge0, near_edge1 } ) );
        // A default box has reversed bounds and must meet nothing, even a segment that starts
        // inside the unit cube.
        EXPECT_FALSE(
          BoundingBox< 3 >{}.intersects( Segment< 3 >{ inside, beyond } ) );

        // Only an edge-edge axis separates this triangle from the box.
        EXPECT_FALSE(
          unit_box.intersects( Triangle< 3 >{ near_edge0, near_edge1, far } ) );
        // In the plane z = 0.5 this triangle covers x >= -1, y >= -1, x + y <= 2, hence the whole
        // cross-section of the cube. None of its vertices is in the cube, so testing vertices
        // would not be enough.
        const Point< 3 > through0{ { -1., -1., 0.5 } };
        const Point< 3 > through1{ { 3., -1., 0.5 } };
        const Point< 3 > through2{ { -1., 3., 0.5 } };
        EXPECT_TRUE( unit_box.intersects(
          Triangle< 3 >{ through0, through1, through2 } ) );
        // With the corner (1, 1, 1) this triangle lies in the plane x + y = 2 and touches the cube
        // at that corner alone.
        const Point< 3 > off_plane{ { -1., 3., 1.5 } };
        const Point< 3 > plane_touch{ { 3., -1., 1. } };
        EXPECT_TRUE( unit_box.intersects(
          Triangle< 3 >{ corner, plane_touch, off_plane } ) );

        // Large enough to hold the whole cube: its slanted face is x + y + z = 3, which passes
        // through (1, 1, 1).
        const Point< 3 > p0{ { -1., -1., -1. } };
        const Point< 3 > p1{ { 5., -1., -1. } };
        const Point< 3 > p2{ { -1., 5., -1. } };
        const Point< 3 > p3{ { -1., -1., 5. } };
        EXPECT_TRUE( unit_box.intersects( Tetrahedron{ p0, p1, p2, p3 } ) );
        // The slanted face is now x + y + z = -1.1, below the cube's smallest sum of 0, although
        // the coordinate intervals [-1, 0.9] and [0, 1] overlap.
        const Point< 3 > q1{ { 0.9, -1., -1. } };
        const Point< 3 > q2{ { -1., 0.9, -1. } };
        const Point< 3 > q3{ { -1., -1., 0.9 } };
        EXPECT_FALSE( unit_box.intersects( Tetrahedron{ p0, q1, q2, q3 } ) );
        const Point< 3 > r1{ { 2., -1., -1. } };
        const Point< 3 > r2{ { -1., 2., -1. } };
        const Point< 3 > r3{ { -1., -1., 2. } };
        // Its face x + y + z = 0 touches the box at the corner (0, 0, 0).
        EXPECT_TRUE( unit_box.intersects( Tetrahedron{ p0, r1, r2, r3 } ) );

        const auto square =
          box_of( Point< 2 >{ { 0., 0. } }, Point< 2 >{ { 1., 1. } } );
        // The edge from a to b lies on x + y = 3 and the square reaches 2, so the triangle is
        // missed even though its bounding box touches the square at (1, 1). The segment from a to
        // d runs along the side x = 1 and does touch.
        const Point< 2 > a{ { 1., 2. } };
        const Point< 2 > b{ { 2., 1. } };
        const Point< 2 > c{ { 2., 2. } };
        const Point< 2 > d{ { 1., 0.5 } };
        EXPECT_FALSE( square.intersects( Triangle< 2 >{ a, b, c } ) );
        EXPECT_TRUE( square.intersects( Segment< 2 >{ a, d } ) );
    }

    // Intersects the parameter ranges in which the line is within each slab of the box. From -1
    // with step 0.5, the slab [0, 1] gives the range 2 to 4. The divisions round, so this is a
    // reference for cases that are not near contact. A half line starts its range at 0.
    template< index_t dimension >
    bool reference( const BoundingBox< dimension >& box,
                    const Point< dimension >& origin,
                    const Vector< dimension >& direction,
                    bool half )
    {
        double t0 = half ? 0 : -std::numeric_limits< double >::infinity();
        double t1 = std::numeric_limits< double >::infinity();
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            const auto start = origin.value( axis );
            const auto step = direction.value( axis );
            const auto low = box.min().value( axis );
            const auto high = box.max().value( axis );
            // A line parallel to the slab is within it for every parameter or for none, and
            // dividing by the zero step has to be avoided.
            if ( step == 0 )
            {
                if ( start < low || start > high )
                {
                    return false;
                }
                continue;
            }
            auto ta = ( low - start ) / step;
            auto tb = ( high - start ) / step;
            // A negative step reaches the high face first.
            if ( ta > tb )
            {
                std::swap( ta, tb );
            }
            t0 = std::max( t0, ta );
            t1 = std::min( t1, tb );
        }
        return t0 <= t1;
    }

    template< index_t dimension >
    void check_rays_and_lines()
    {
        // The fixed seed repeats the same sequence of engine values on each run.
        std::mt19937 random{ 29 };
        std::uniform_real_distribution< double > coordinate( -2, 3 );
        BoundingBox< dimension > box;
        box.add_point( Point< dimension >{} );
        Point< dimension > high;
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            high.set_value( axis, 1 );
        }
        box.add_point( high );
        for ( int test = 0; test < 2000; test++ )
        {
            Point< dimension > origin;
            Vector< dimension > direction;
            for ( local_index_t axis = 0; axis < dimension; axis++ )
            {
                origin.set_value( axis, coordinate( random ) );
                direction.set_value( axis, coordinate( random ) );
            }
            // One case in ten moves parallel to the first axis, to reach the zero-step branches of
            // both computations.
            if ( test % 10 == 0 )
            {
                direction.set_value( 0, 0 );
            }
            const Ray< dimension > ray{ direction, origin };
            const InfiniteLine< dimension > line{ direction, origin };
            // The reference gets the direction stored in the ray, not the one drawn above, so that
            // both sides judge the same normalised direction.
            EXPECT_EQ( box.intersects( ray ),
                       reference( box, origin, ray.direction(), true ) );
            EXPECT_EQ( box.intersects( line ),
                       reference( box, origin, line.direction(), false ) );
        }
        EXPECT_FALSE( BoundingBox< dimension >{}.intersects(
          Ray< dimension >{ Vector< dimension >{ high }, high } ) );
    }

    TEST( BoundingBoxIntersection, RandomRaysAndLines2D )
    {
        check_rays_and_lines< 2 >();
    }

    TEST( BoundingBoxIntersection, RandomRaysAndLines3D )
    {
        check_rays_and_lines< 3 >();
    }

    TEST( BoundingBoxIntersection, RaysTouchingTheBox )
    {
        // Along a face, from a corner outwards, and away from the box.
        const Point< 3 > start{ { -1., 0.5, 1. } };
        // The start is level with the top face z = 1. Going along +x slides over that face, going
        // along -x leaves the cube behind, and the full line meets it either way.
        const Vector< 3 > along_x{ { 1., 0., 0. } };
        EXPECT_TRUE( unit_box.intersects( Ray< 3 >{ along_x, start } ) );
        EXPECT_FALSE( unit_box.intersects( Ray< 3 >{ -along_x, start } ) );
        EXPECT_TRUE(
          unit_box.intersects( InfiniteLine< 3 >{ -along_x, start } ) );
        const Point< 3 > corner{ { 1., 1., 1. } };
        const Vector< 3 > outwards{ { 1., 1., 1. } };
        EXPECT_TRUE( unit_box.intersects( Ray< 3 >{ outwards, corner } ) );
        // One step of (-1, 1, 0) leads from (2, 0, 0.5) to (1, 1, 0.5), a point on the cube's
        // edge.
        const Point< 3 > diagonal_start{ { 2., 0., 0.5 } };
        const Vector< 3 > diagonal{ { -1., 1., 0. } };
        EXPECT_TRUE(
          unit_box.intersects( Ray< 3 >{ diagonal, diagonal_start } ) );
        // Moving the start by a millionth puts the ray on x + y = 2.000001, just past the edge, so
        // a tolerance in the test would show up here.
        const Point< 3 > missing_start{ { 2.000001, 0., 0.5 } };
        EXPECT_FALSE(
          unit_box.intersects( Ray< 3 >{ diagonal, missing_start } ) );
    }
} // namespace
