#include <common/modifier/snapping_detection.h>
#include <common/modifier/testing/surface_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/core/edged_curve.h>

namespace
{
    using quarn::testing::planar;
    using Local = std::optional< quarn::local_index_t >;

    TEST( SnappingDetection, surface_polygon )
    {
        // Triangle 0 = (0, 1, 3) with points (0, 0), (1, 0), (1, 1).
        const auto fixture = quarn::testing::make_grid< 3 >( 1, 1 );
        const auto& surface = *fixture.surface;
        const struct
        {
            double x, y;
            Local expected;
        } cases[] = { { 1, 1, 2 },           { 1, 1 - 0.9e-6, 2 },
                      { 1, 1 - 1.1e-6, {} }, { 0.5, 0.5, {} },
                      { 0.7e-6, 0.7e-6, 0 }, { 2e-6, 0, {} } };
        for ( const auto& c : cases )
        {
            SCOPED_TRACE( testing::Message() << c.x << " " << c.y );
            EXPECT_EQ( quarn::detail::snapping_detection(
                         surface, 0, planar< 3 >( c.x, c.y ) ),
                       c.expected );
        }
    }

    TEST( SnappingDetection, curve_edge )
    {
        auto curve = quarn::EdgedCurve< 2 >::create();
        auto builder = quarn::EdgedCurveBuilder< 2 >::create( *curve );
        builder->create_point( quarn::Point< 2 >{ { 0, 0 } } );
        builder->create_point( quarn::Point< 2 >{ { 1e-6, 0 } } );
        builder->create_point( quarn::Point< 2 >{ { 5, 0 } } );
        builder->create_edge( 0, 1 );
        builder->create_edge( 2, 0 );
        // Within reach of both ends of a very short edge: the first wins.
        EXPECT_EQ( quarn::detail::snapping_detection(
                     *curve, 0, quarn::Point< 2 >{ { 0.5e-6, 0 } } ),
                   Local{ 0 } );
        EXPECT_EQ( quarn::detail::snapping_detection(
                     *curve, 1, quarn::Point< 2 >{ { 0, 0 } } ),
                   Local{ 1 } );
        EXPECT_EQ( quarn::detail::snapping_detection(
                     *curve, 1, quarn::Point< 2 >{ { 2, 0 } } ),
                   Local{} );
    }
} // namespace
