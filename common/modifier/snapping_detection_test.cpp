/*
 * Checks snapping detection on a surface polygon, on curve edges and on a tetrahedron with its
 * facet and facet edge. The cases lie just inside and just outside the 1e-6 tolerance, on elements
 * but away from their vertices, and within reach of two vertices at once. Expected values are
 * local indices, chosen in several cases to differ from the mesh vertex index so that a mix-up
 * would show.
 */
#include <cmath>
#include <common/modifier/snapping_detection.h>
#include <common/modifier/testing/surface_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/mesh_library.h>

namespace
{
    using quarn::modifier_testing::planar;
    using Local = std::optional< quarn::local_index_t >;

    TEST( SnappingDetection, surface_polygon )
    {
        // Triangle 0 = (0, 1, 3) with points (0, 0), (1, 0), (1, 1).
        const auto fixture = quarn::modifier_testing::make_grid< 3 >( 1, 1 );
        const auto& surface = *fixture.surface;
        // The pair (0.7e-6, 0.7e-6) has a squared distance of 0.98e-12, just within 1e-12, so it
        // still snaps to vertex 0. Along one axis, 0.9e-6 is accepted and 1.1e-6 refused. The
        // point (0.5, 0.5) is on an edge of the triangle but far from its vertices, so nothing is
        // found.
        const struct
        {
            double x, y;
            Local expected;
        } cases[] = { { 1, 1, 2 },           { 1, 1 - 0.9e-6, 2 },
                      { 1, 1 - 1.1e-6, {} }, { 0.5, 0.5, {} },
                      { 0.7e-6, 0.7e-6, 0 }, { 2e-6, 0, {} } };
        for ( const auto& c : cases )
        {
            // Adds the coordinates to a failure message, since all cases share one expectation.
            SCOPED_TRACE( testing::Message() << c.x << " " << c.y );
            EXPECT_EQ( quarn::detail::snapping_detection(
                         surface, 0, planar< 3 >( c.x, c.y ) ),
                       c.expected );
        }
        // Without the finiteness check, a NaN would pass the distance test and be reported as
        // vertex 0. The cast discards the result because only the exception matters.
        EXPECT_THROW( static_cast< void >( quarn::detail::snapping_detection(
                        surface, 0, planar< 3 >( std::nan( "" ), 0 ) ) ),
                      quarn::KernovaException );
    }

    TEST( SnappingDetection, curve_edge )
    {
        quarn::KernovaMeshLibrary::initialize();
        auto curve = quarn::EdgedCurve< 2 >::create();
        auto builder = quarn::EdgedCurveBuilder< 2 >::create( *curve );
        builder->create_point( quarn::Point< 2 >{ { 0, 0 } } );
        // Edge 0 is exactly as long as the tolerance, so its middle is 0.5e-6 from both ends.
        builder->create_point( quarn::Point< 2 >{ { 1e-6, 0 } } );
        builder->create_point( quarn::Point< 2 >{ { 5, 0 } } );
        builder->create_edge( 0, 1 );
        builder->create_edge( 2, 0 );
        // Within reach of both ends of a very short edge: the first wins.
        EXPECT_EQ( quarn::detail::snapping_detection(
                     *curve, 0, quarn::Point< 2 >{ { 0.5e-6, 0 } } ),
                   Local{ 0 } );
        // Edge 1 runs from vertex 2 to vertex 0, so the point on mesh vertex 0 gives local index
        // 1.
        EXPECT_EQ( quarn::detail::snapping_detection(
                     *curve, 1, quarn::Point< 2 >{ { 0, 0 } } ),
                   Local{ 1 } );
        // The point lies on the edge, 2 and 3 away from its ends. Being on the element is not
        // enough.
        EXPECT_EQ( quarn::detail::snapping_detection(
                     *curve, 1, quarn::Point< 2 >{ { 2, 0 } } ),
                   Local{} );
    }

    TEST( SnappingDetection, solid_elements )
    {
        quarn::KernovaMeshLibrary::initialize();
        auto solid = quarn::TetrahedralSolid< 3 >::create();
        auto builder = quarn::TetrahedralSolidBuilder< 3 >::create( *solid );
        builder->create_point( quarn::Point< 3 >{ { 0, 0, 0 } } );
        builder->create_point( quarn::Point< 3 >{ { 1, 0, 0 } } );
        builder->create_point( quarn::Point< 3 >{ { 0, 1, 0 } } );
        builder->create_point( quarn::Point< 3 >{ { 0, 0, 1 } } );
        builder->create_tetrahedron( { 0, 1, 2, 3 } );
        const auto& mesh =
          static_cast< const quarn::SolidMesh< 3 >& >( *solid );
        // Lies 0.5e-6 below vertex 3, within the tolerance, and is reused for the three kinds of
        // element.
        const quarn::Point< 3 > apex{ { 0, 0, 1 - 0.5e-6 } };
        EXPECT_EQ( quarn::detail::snapping_detection( mesh, 0, apex ),
                   Local{ 3 } );
        // Facet 0 lists the tetrahedron's vertices 1, 3 and 2.
        const quarn::PolyhedronFacet facet{ 0, 0 };
        EXPECT_EQ( quarn::detail::snapping_detection( mesh, facet, apex ),
                   Local{ 1 } );
        EXPECT_EQ( quarn::detail::snapping_detection(
                     mesh, facet, quarn::Point< 3 >{ { 0, 1, 0 } } ),
                   Local{ 2 } );
        // This is vertex 0 of the tetrahedron, which facet 0 does not contain, so the search must
        // not go beyond the facet.
        EXPECT_EQ( quarn::detail::snapping_detection(
                     mesh, facet, quarn::Point< 3 >{ { 0, 0, 0 } } ),
                   Local{} );
        // This edge joins vertices 1 and 3, so the apex is its end 1, and vertex 2 is not found
        // although it belongs to the same facet.
        const quarn::PolyhedronFacetEdge edge{ facet, 0 };
        EXPECT_EQ( quarn::detail::snapping_detection( mesh, edge, apex ),
                   Local{ 1 } );
        EXPECT_EQ( quarn::detail::snapping_detection(
                     mesh, edge, quarn::Point< 3 >{ { 0, 1, 0 } } ),
                   Local{} );
    }
} // namespace
