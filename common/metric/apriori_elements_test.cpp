/*
 * Checks the element estimates against counts worked out by hand on a unit cube and a unit square.
 * Constant metrics cover rounding, saturation and refused values. The grid tests choose origins
 * and cell sizes for which the number of covered cells is known, then compare the estimate with
 * that number times one cell's quotient. In the 3D case two metric objects read the same grid
 * attribute, so the order of painting, counting and overwriting matters.
 */
#include <cmath>
#include <common/metric/apriori_elements.h>
#include <common/metric/brep_grid_metric.h>
#include <common/metric/constant_metric.h>
#include <common/metric/custom_grid_metric.h>
#include <common/metric/testing/expect_refused.h>
#include <common/metric/testing/metric_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/spatial/grid.h>
#include <limits>

namespace
{
    using namespace quarn;
    using fixtures::expect_refused;

    // The tests append the offending value as it is printed, so the whole message is compared and
    // not just the exception type.
    const std::string REFUSED = "[nb_minimum_apriori_simplex_elements] "
                                "Metric should be positive, provided ";

    TEST( AprioriElements, ConstantMetricsOnAUnitCubeAndSquare )
    {
        const auto cube = fixtures::triangulated_cube();
        const auto square = fixtures::triangulated_square();
        // The volume 1 divided by 0.11785 is 8.49, rounded up to 9.
        EXPECT_EQ( nb_minimum_apriori_simplex_elements(
                     ConstantMetric< 3 >{ 1. }, cube.model ),
                   9 );
        // The area 1 divided by 0.4330 is 2.31, rounded up to 3.
        EXPECT_EQ( nb_minimum_apriori_simplex_elements(
                     ConstantMetric< 2 >{ 1. }, square.model ),
                   3 );
        // Half the edge means eight times the elements: 67.88, hence 68. Multiplying the rounded 9
        // by eight would give 72.
        EXPECT_EQ( nb_minimum_apriori_simplex_elements(
                     ConstantMetric< 3 >{ 0.5 }, cube.model ),
                   68 );
        // Estimates beyond 32 bits saturate instead of wrapping.
        EXPECT_EQ( nb_minimum_apriori_simplex_elements(
                     ConstantMetric< 3 >{ 1e-4 }, cube.model ),
                   4294967295u );
        // The square would need about 2.3e12 triangles, far above the 32-bit limit of about
        // 4.29e9.
        EXPECT_EQ( nb_minimum_apriori_simplex_elements(
                     ConstantMetric< 2 >{ 1e-6 }, square.model ),
                   4294967295u );
        // NaN is listed besides zero and a negative value because it would slip through a plain
        // "less than or equal to zero" test.
        for ( const auto& [value, text] :
              std::vector< std::pair< double, std::string > >{
                { 0., "0" },
                { -1., "-1" },
                { std::numeric_limits< double >::quiet_NaN(), "nan" } } )
        {
            expect_refused(
              [&]
              {
                  return nb_minimum_apriori_simplex_elements(
                    ConstantMetric< 3 >{ value }, cube.model );
              },
              REFUSED + text );
        }
    }

    TEST( AprioriElements, GridMetricsCountTheCoveredCells )
    {
        const auto cube = fixtures::triangulated_cube();
        // Cells of 0.25 over [-0.5, 1.5]^3: 64 centres lie in the cube.
        const LightRegularGrid< 3 > grid{ Point< 3 >{ { -0.5, -0.5, -0.5 } },
                                          { 8, 8, 8 },
                                          { 0.25, 0.25, 0.25 } };
        BRepGridMetric metric{ cube.model, grid, 1. };
        // Nothing is painted yet. The same cells are covered as after painting, but their values
        // are still so large that each one adds 0, and the default metric of 1 passed above does
        // not count.
        EXPECT_EQ( nb_minimum_apriori_simplex_elements( metric, cube.model ),
                   0 );
        metric.paint_block( cube.model.block( cube.block ), 1. );
        const double element =
          ( ( ( 1.4142135623730951 * 1. ) * 1. ) * 1. ) / 12;
        // Each of the 64 cells adds 0.015625 / 0.11785 = 0.1326, which makes 8.49 in total and 9
        // after rounding.
        const auto expected = static_cast< index_t >(
          std::ceil( 64 * ( 0.25 * 0.25 * 0.25 / element ) ) );
        // Pins the computed expectation to a literal, so that a slip in the formula above cannot
        // go unnoticed.
        EXPECT_EQ( expected, 9 );
        EXPECT_EQ(
          nb_minimum_apriori_simplex_elements(
            static_cast< const GridMetric< 3 >& >( metric ), cube.model ),
          expected );
        // The attribute name matches the one BRepGridMetric stores its cells under, so this metric
        // sees the painted values without copying them.
        const CustomGridMetric< 3 > custom{ grid, "metric" };
        EXPECT_EQ( nb_minimum_apriori_simplex_elements( custom, cube.model ),
                   expected );

        // A covered cell of zero size is refused.
        auto values = grid.cell_attribute_manager()
                        .find_or_create_attribute< VariableAttribute, double >(
                          "metric", std::numeric_limits< double >::max() );
        // On each axis the centre of cell 3 lies at -0.5 + 3.5 * 0.25 = 0.375, inside the cube, so
        // the zero is read. The existing custom metric sees it because it reads the same
        // attribute.
        values->set_value( grid.cell_index( { 3, 3, 3 } ), 0. );
        expect_refused(
          [&]
          { return nb_minimum_apriori_simplex_elements( custom, cube.model ); },
          REFUSED + "0" );
    }

    TEST( AprioriElements, SectionGridMetric )
    {
        const auto square = fixtures::triangulated_square();
        // Cells of 0.5 from (-0.25, -0.25): the square meets 3 x 3 of them.
        const LightRegularGrid< 2 > grid{ Point< 2 >{ { -0.25, -0.25 } },
                                          { 4, 4 },
                                          { 0.5, 0.5 } };
        auto values = grid.cell_attribute_manager()
                        .find_or_create_attribute< VariableAttribute, double >(
                          "sizes", std::numeric_limits< double >::max() );
        // All 16 cells get a value, including the 7 that the square misses, so counting uncovered
        // cells would show up as 148 instead of 84.
        for ( index_t c = 0; c < grid.nb_cells(); c++ )
        {
            values->set_value( c, 0.25 );
        }
        const CustomGridMetric< 2 > metric{ grid, "sizes" };
        const double element = ( ( 1.7320508075688772 * 0.25 ) * 0.25 ) * 0.25;
        // One cell gives 0.25 / 0.02706 = 9.24 and nine cells give 83.1, hence 84. The square's
        // own area would give only 37, so this also pins the counting of whole cells.
        EXPECT_EQ(
          nb_minimum_apriori_simplex_elements( metric, square.model ),
          static_cast< index_t >( std::ceil( 9 * ( 0.25 / element ) ) ) );
    }
} // namespace
