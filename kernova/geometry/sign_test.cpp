/*
 * Pins the orientation conventions of the sign functions and checks that they hold in exact terms.
 * Small shapes with known orientation fix which side counts as positive, for segments and lines as
 * well as planes, triangles and tetrahedra. Points placed on or very near a plane, and triangles
 * mixing large and small coordinates, then check that rounding does not disturb the answer. A
 * final test covers the start-up of the geometry library.
 */
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/basic/library.h>
#include <kernova/geometry/geometry_library.h>
#include <kernova/geometry/sign.h>

namespace
{
    using namespace quarn;

    // The numeric values matter because flipping a side is done by arithmetic on them.
    static_assert( static_cast< std::uint32_t >( SIDE::positive ) == 0 );
    static_assert( static_cast< std::uint32_t >( SIDE::negative ) == 1 );
    static_assert( static_cast< std::uint32_t >( SIGN::zero ) == 2 );

    // Valid only for positive and negative. For zero, 1 - 2 wraps around in unsigned arithmetic to
    // 4294967295, which is no enumerator.
    SIDE flipped( SIDE side )
    {
        return static_cast< SIDE >( 1 - static_cast< std::uint32_t >( side ) );
    }

    TEST( Sign, FlipOfNonZeroSides )
    {
        EXPECT_EQ( flipped( SIDE::positive ), SIDE::negative );
        EXPECT_EQ( flipped( SIDE::negative ), SIDE::positive );
    }

    TEST( Sign, UnitTetrahedronAndItsFacets )
    {
        const std::array< Point< 3 >, 4 > v{ { Point< 3 >{ { 0., 0., 0. } },
                                               Point< 3 >{ { 1., 0., 0. } },
                                               Point< 3 >{ { 0., 1., 0. } },
                                               Point< 3 >{ { 0., 0., 1. } } } };
        // The determinant of the three unit edges is 1. Swapping the first two vertices, as in the
        // next check, negates it.
        EXPECT_EQ(
          tetrahedron_volume_sign( Tetrahedron{ v[0], v[1], v[2], v[3] } ),
          SIGN::positive );
        EXPECT_EQ(
          tetrahedron_volume_sign( Tetrahedron{ v[1], v[0], v[2], v[3] } ),
          SIGN::negative );
        // This point has z = 0 like the three other vertices, so the volume vanishes.
        const Point< 3 > flat{ { 0.25, 0.75, 0. } };
        EXPECT_EQ(
          tetrahedron_volume_sign( Tetrahedron{ v[0], v[1], v[2], flat } ),
          SIGN::zero );
        EXPECT_EQ( tetrahedron_volume_sign( Tetrahedron{} ), SIGN::zero );

        // Facet f is opposite vertex f; the right-hand normal of each facet
        // points into the positive tetrahedron.
        constexpr std::array< std::array< local_index_t, 3 >, 4 > facets{
            { { 1, 3, 2 }, { 0, 2, 3 }, { 3, 1, 0 }, { 0, 1, 2 } }
        };
        for ( local_index_t f = 0; f < 4; f++ )
        {
            const Triangle< 3 > facet{ v[facets[f][0]],
                                       v[facets[f][1]],
                                       v[facets[f][2]] };
            EXPECT_EQ( point_side_to_triangle( v[f], facet ), SIDE::positive );
            // The computed normal and the side predicate have to agree on the direction: the
            // vector from a corner of the facet to the opposite vertex must have a positive
            // component along the normal.
            EXPECT_GT(
              facet.normal()->dot( Vector< 3 >{ v[facets[f][0]], v[f] } ), 0 );
            EXPECT_EQ( point_side_to_plane( v[f], *facet.plane() ),
                       SIDE::positive );
            // The corners that define a facet must be exactly on it, with no tolerance.
            for ( const auto corner : facets[f] )
            {
                EXPECT_EQ( point_side_to_triangle( v[corner], facet ),
                           SIDE::zero );
            }
        }
    }

    TEST( Sign, TwoTriangleSquare )
    {
        const std::array< Point< 2 >, 4 > v{ { Point< 2 >{ { 0., 0. } },
                                               Point< 2 >{ { 1., 0. } },
                                               Point< 2 >{ { 1., 1. } },
                                               Point< 2 >{ { 0., 1. } } } };
        // The square is cut along the diagonal v[0]-v[2], and both halves list their corners
        // counter-clockwise. Exchanging the last two corners reverses the turn.
        EXPECT_EQ( triangle_area_sign( Triangle< 2 >{ v[0], v[1], v[2] } ),
                   SIGN::positive );
        EXPECT_EQ( triangle_area_sign( Triangle< 2 >{ v[0], v[2], v[3] } ),
                   SIGN::positive );
        EXPECT_EQ( triangle_area_sign( Triangle< 2 >{ v[0], v[3], v[2] } ),
                   SIGN::negative );
        const Point< 2 > middle{ { 0.5, 0.5 } };
        EXPECT_EQ( triangle_area_sign( Triangle< 2 >{ v[0], middle, v[2] } ),
                   SIGN::zero );

        // The same square in 3D, lifted to z = x + y: projected signs follow
        // the components of the normal (-1, -1, 1).
        std::array< Point< 3 >, 4 > lifted;
        for ( local_index_t i = 0; i < 4; i++ )
        {
            lifted[i] = Point< 3 >{ { v[i].value( 0 ),
                                      v[i].value( 1 ),
                                      v[i].value( 0 ) + v[i].value( 1 ) } };
        }
        const Triangle< 3 > first{ lifted[0], lifted[1], lifted[2] };
        // The edges from the first corner are (1, 0, 1) and (1, 1, 2), whose cross product is (-1,
        // -1, 1). Axes 0, 1 and 2 read its components in turn.
        EXPECT_EQ( triangle_area_sign( first, 0 ), SIGN::negative );
        EXPECT_EQ( triangle_area_sign( first, 1 ), SIGN::negative );
        EXPECT_EQ( triangle_area_sign( first, 2 ), SIGN::positive );
        // The apex is straight above lifted[0], so on x and y two corners coincide and the
        // projected area is zero, although the triangle itself is not flat.
        const Point< 3 > apex{ { 0., 0., 5. } };
        const Triangle< 3 > vertical{ lifted[0], lifted[2], apex };
        EXPECT_EQ( triangle_area_sign( vertical, 2 ), SIGN::zero );
    }

    TEST( Sign, TwoDimensionalStripPins )
    {
        // A strip of two triangles along +x: the free side is left of the
        // front edge point0 -> point1.
        const Point< 2 > point0{ { 0., 0. } };
        const Point< 2 > point1{ { 1., 0. } };
        const Point< 2 > left{ { 0.5, 1. } };
        const Point< 2 > right{ { 0.5, -1. } };
        const Segment< 2 > front{ point0, point1 };
        EXPECT_EQ( point_side_to_segment( left, front ), SIDE::positive );
        EXPECT_EQ( point_side_to_segment( right, front ), SIDE::negative );
        // The point is beyond the end of the segment but still gives zero: the side is taken
        // relative to the whole supporting line.
        EXPECT_EQ( point_side_to_segment( Point< 2 >{ { 7., 0. } }, front ),
                   SIDE::zero );

        // perpendicular turns counter-clockwise, towards the free side.
        const auto towards_free =
          perpendicular( Vector< 2 >{ point0, point1 } );
        EXPECT_EQ( towards_free, ( Vector< 2 >{ { 0., 1. } } ) );

        // Lines: positive on the right of the direction.
        const InfiniteLine< 2 > along{ front };
        // The same two points get the opposite answers from those for the segment, so the two
        // functions cannot be exchanged without flipping the side.
        EXPECT_EQ( point_side_to_line( right, along ), SIDE::positive );
        EXPECT_EQ( point_side_to_line( left, along ), SIDE::negative );
        EXPECT_EQ( point_side_to_line( Point< 2 >{ { -3., 0. } }, along ),
                   SIDE::zero );
        // The line of perpendicular(point0 - point1) through point0 has point1
        // on its left and points behind point0 on its right.
        const InfiniteLine< 2 > across{
            perpendicular( Vector< 2 >{ point1, point0 } ), point0
        };
        // The vector from point1 to point0 is (-1, 0), and a counter-clockwise quarter turn makes
        // it (0, -1). Looking down that direction, point1 at x = 1 is on the left.
        EXPECT_EQ( across.direction(), ( Vector< 2 >{ { 0., -1. } } ) );
        EXPECT_EQ( point_side_to_line( point1, across ), SIDE::negative );
        EXPECT_EQ( point_side_to_line( Point< 2 >{ { -1., 0. } }, across ),
                   SIDE::positive );
    }

    TEST( Sign, SidesAreExact )
    {
        // Plane through a point with non-representable-looking coordinates.
        const Point< 3 > origin{ { 0.1, 0.7, -1.3 } };
        const Plane plane{ Vector< 3 >{ { 0.3, -0.2, 0.9 } }, origin };
        // The difference from the origin is exactly zero, so the result is zero whatever rounding
        // the stored normal carries.
        EXPECT_EQ( point_side_to_plane( origin, plane ), SIDE::zero );
        const auto& n = plane.normal();
        const auto offset = [&]( double distance )
        { return origin + n * distance; };
        // A step of 1e-12 is small but well above the spacing of doubles near these coordinates,
        // about 2e-16 at most, so the point really moves off the plane.
        EXPECT_EQ( point_side_to_plane( offset( 1e-12 ), plane ),
                   SIDE::positive );
        EXPECT_EQ( point_side_to_plane( offset( -1e-12 ), plane ),
                   SIDE::negative );
        // Exactly on the plane: origin + u with u . n == 0 exactly.
        const Point< 3 > on{ { origin.value( 0 ) + n.value( 1 ),
                               origin.value( 1 ) - n.value( 0 ),
                               origin.value( 2 ) } };
        // The sums that build the point can round, which would put it slightly off the plane. The
        // zero side is only asserted when subtracting the origin gives back the intended step.
        const bool exact_step =
          on.value( 0 ) - origin.value( 0 ) == n.value( 1 ) &&
          on.value( 1 ) - origin.value( 1 ) == -n.value( 0 );
        if ( exact_step )
        {
            EXPECT_EQ( point_side_to_plane( on, plane ), SIDE::zero );
        }

        // Each point mixes a coordinate near 1e8 with others below 1, so a determinant in plain
        // doubles would lose small terms.
        const Point< 3 > a{ { 1e8 + 0.25, 0.1, 0.2 } };
        const Point< 3 > b{ { 0.3, 1e8 + 0.5, 0.7 } };
        const Point< 3 > c{ { 0.9, 0.4, 1e8 + 0.75 } };
        const Triangle< 3 > triangle{ a, b, c };
        EXPECT_EQ( point_side_to_triangle( c, triangle ), SIDE::zero );
        const Point< 3 > barycenter = triangle.barycenter();
        // The barycenter is rounded, so its side is not known beforehand. The test asks for
        // consistency instead: rotating the corners keeps the side and swapping two flips it. The
        // flip check also needs the side to be non-zero.
        const auto side = point_side_to_triangle( barycenter, triangle );
        EXPECT_EQ(
          side,
          point_side_to_triangle( barycenter, Triangle< 3 >{ b, c, a } ) );
        EXPECT_EQ(
          flipped( side ),
          point_side_to_triangle( barycenter, Triangle< 3 >{ b, a, c } ) );
    }

    TEST( Sign, GeometryModuleInitialises )
    {
        // One call is expected to leave both the geometry library and the basic library marked as
        // initialised.
        KernovaGeometryLibrary::initialize();
        EXPECT_TRUE( Library::is_initialized( "KernovaGeometry" ) );
        EXPECT_TRUE( Library::is_initialized( "KernovaBasic" ) );
    }
} // namespace
