/*
 * Tests the shapes with small coordinates whose results can be worked out by hand. Address
 * comparisons tell references from copies, and value comparisons cover directions, normals, planes
 * and boxes. Degenerate triangles are expected to give empty results, while a zero plane normal
 * and bad radii are expected to throw.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>

namespace
{
    using namespace quarn;

    // Moves a point after building shapes on it, rebinds a vertex, then checks that an owning copy
    // is unaffected by either kind of change.
    TEST( BasicObjects, ShapesReferToTheirPoints )
    {
        Point< 3 > a{ { 0., 0., 0. } };
        const Point< 3 > b{ { 1., 0., 0. } };
        const Point< 3 > c{ { 0., 1., 0. } };
        const Point< 3 > d{ { 0., 0., 1. } };
        Triangle< 3 > triangle{ a, b, c };
        Segment< 3 > segment{ a, b };
        Tetrahedron tetrahedron{ a, b, c, d };
        EXPECT_EQ( &triangle.vertices()[0].get(), &a );
        // The segment now runs from (-1, 0, 0) to (1, 0, 0) without being touched itself, hence
        // direction (2, 0, 0) and length 2.
        a.set_value( 0, -1 );
        EXPECT_EQ( segment.direction(), ( Vector< 3 >{ { 2., 0., 0. } } ) );
        EXPECT_EQ( segment.length(), 2 );
        EXPECT_EQ( segment.barycenter(), ( Point< 3 >{ { 0., 0., 0. } } ) );
        EXPECT_EQ( tetrahedron.barycenter(),
                   ( Point< 3 >{ { 0., 0.25, 0.25 } } ) );

        // Rebinds the vertex to d and leaves a unchanged. The triangle is now d, b, c, whose box
        // runs from 0 to 1 on each axis.
        triangle.set_point( 0, d );
        EXPECT_EQ( &triangle.vertices()[0].get(), &d );
        const auto box = triangle.bounding_box();
        EXPECT_EQ( box.min(), ( Point< 3 >{ { 0., 0., 0. } } ) );
        EXPECT_EQ( box.max(), ( Point< 3 >{ { 1., 1., 1. } } ) );

        const OwnerTriangle< 3 > owner{ triangle };
        a.set_value( 0, 5 );
        // The triangle refers to a again, but owner copied the value of d earlier and keeps it.
        triangle.set_point( 0, a );
        EXPECT_EQ( owner.vertices()[0], d );
        // owner must be a named object, since building a Triangle from a temporary OwnerTriangle
        // is deleted. The view refers straight into its storage.
        const Triangle< 3 > view{ owner };
        EXPECT_EQ( &view.vertices()[1].get(), &owner.vertices()[1] );
    }

    TEST( BasicObjects, DefaultTetrahedronRefersToOrigin )
    {
        const Tetrahedron first;
        const Tetrahedron second;
        for ( const auto& vertex : first.vertices() )
        {
            EXPECT_EQ( vertex.get(), Point< 3 >{} );
            // Address equality shows that both tetrahedra share one origin object, not just equal
            // values.
            EXPECT_EQ( &vertex.get(), &second.vertices()[0].get() );
        }
        EXPECT_EQ( OwnerTetrahedron{}.vertices()[3], Point< 3 >{} );
    }

    // The edges from a are (2, 0, 0) and (0, 0, 3), so their cross product is (0, -6, 0) and the
    // unit normal (0, -1, 0). Through a, this gives the plane constant 1.
    TEST( BasicObjects, TriangleNormalIsUnitAndRightHanded )
    {
        const Point< 3 > a{ { 1., 1., 1. } };
        const Point< 3 > b{ { 3., 1., 1. } };
        const Point< 3 > c{ { 1., 1., 4. } };
        const auto normal = Triangle< 3 >{ a, b, c }.normal();
        ASSERT_TRUE( normal );
        EXPECT_EQ( *normal, ( Vector< 3 >{ { 0., -1., 0. } } ) );
        const auto plane = Triangle< 3 >{ a, b, c }.plane();
        ASSERT_TRUE( plane );
        EXPECT_EQ( plane->origin(), a );
        EXPECT_EQ( plane->plane_constant(), 1 );
        EXPECT_DOUBLE_EQ( ( Triangle< 3 >{ a, b, c }.minimum_height() ),
                          6 / std::sqrt( 13. ) );
    }

    TEST( BasicObjects, DegenerateTriangleHasNoNormal )
    {
        // Exactly on the line t * (1, 3, 5): the rounded edge vectors are not
        // parallel, only the exact test sees the degeneracy.
        const double t1 =
          std::ldexp( std::round( std::ldexp( 0.1, 53 ) ), -53 );
        const double t2 =
          std::ldexp( std::round( std::ldexp( 1000.3, 40 ) ), -40 );
        const double t3 =
          std::ldexp( std::round( std::ldexp( -7.7, 47 ) ), -47 );
        const Point< 3 > a{ { t1, 3 * t1, 5 * t1 } };
        const Point< 3 > b{ { t2, 3 * t2, 5 * t2 } };
        const Point< 3 > c{ { t3, 3 * t3, 5 * t3 } };
        const Triangle< 3 > triangle{ a, b, c };
        const auto e1 = Vector< 3 >{ a, b };
        const auto e2 = Vector< 3 >{ a, c };
        // Guards the test's premise: if the rounded cross product were zero, the exact predicates
        // would not be exercised.
        ASSERT_GT( e1.cross( e2 ).length(), 0 );
        EXPECT_FALSE( triangle.normal() );
        EXPECT_FALSE( triangle.plane() );
        // minimum_height() has no exact test, so it may return a rounding residue instead of 0.
        EXPECT_LT( triangle.minimum_height(), 1e-10 );

        const Point< 3 > p{ { 0., 0., 0. } };
        const Point< 3 > q{ { 1e-16, 0., 0. } };
        const Point< 3 > r{ { 0., 1e-16, 0. } };
        // A valid right triangle, but its area vector is only about 1e-32 long, so the length
        // limit refuses it.
        EXPECT_FALSE( ( Triangle< 3 >{ p, q, r }.normal() ) );
        EXPECT_FALSE( ( Triangle< 3 >{ p, p, r }.normal() ) );
        // All edges are zero, which takes the early return before the division.
        EXPECT_EQ( ( Triangle< 3 >{ p, p, p }.minimum_height() ), 0 );
    }

    TEST( BasicObjects, ValueShapes )
    {
        const Plane plane{ Vector< 3 >{ { 0., 0., 2. } },
                           Point< 3 >{ { 1., 2., 3. } } };
        EXPECT_EQ( plane.normal(), ( Vector< 3 >{ { 0., 0., 1. } } ) );
        EXPECT_EQ( plane.plane_constant(), -3 );
        EXPECT_THROW( ( Plane{ Vector< 3 >{}, Point< 3 >{} } ),
                      KernovaException );

        const Point< 2 > a{ { 1., 1. } };
        const Point< 2 > b{ { 1., 4. } };
        // The temporary segment is fine here, because the line copies its start and normalises (0,
        // 3) to (0, 1) during construction.
        const InfiniteLine< 2 > line{ Segment< 2 >{ a, b } };
        EXPECT_EQ( line.direction(), ( Vector< 2 >{ { 0., 1. } } ) );
        EXPECT_EQ( line.origin(), a );
        const Ray< 2 > ray{ Vector< 2 >{ { -2., 0. } }, b };
        EXPECT_EQ( ray.direction(), ( Vector< 2 >{ { -1., 0. } } ) );

        const Sphere< 3 > sphere{ Point< 3 >{ { 1., 2., 3. } }, 2 };
        EXPECT_EQ( sphere.radius(), 2 );
        EXPECT_THROW( ( Sphere< 2 >{ a, 0 } ), KernovaException );
        // NaN needs its own check, as it would slip through a plain radius <= 0 test.
        EXPECT_THROW( ( Sphere< 2 >{ a, std::nan( "" ) } ), KernovaException );

        const Circle circle{ Plane{ Vector< 3 >{ { 0., 1., 1. } },
                                    Point< 3 >{ { 1., 1., 1. } } },
                             2 };
        const auto box = circle.bounding_box();
        // The unit normal has squared y and z components of 0.5, so those half-extents are 2 *
        // sqrt(1 - 0.5). Its x component is 0, so the full radius applies there.
        const double half = 2 * std::sqrt( 0.5 );
        EXPECT_DOUBLE_EQ( box.min().value( 0 ), -1 );
        EXPECT_DOUBLE_EQ( box.max().value( 0 ), 3 );
        EXPECT_DOUBLE_EQ( box.min().value( 1 ), 1 - half );
        EXPECT_DOUBLE_EQ( box.max().value( 2 ), 1 + half );
    }
} // namespace
