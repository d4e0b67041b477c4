/*
 * Checks how metric constraints turn into a metric. The first tests cover the stored values: the
 * initial state, what the setters refuse and what they overwrite. The next ones call build_metric
 * and look at three results together: the dynamic type of the metric, constant or grid, the values
 * it gives at chosen points, and the warnings logged on the way. LoggerCapture objects are created
 * after the setters or before the build under test, so their counts belong to that build. The last
 * test paints a block on a grid directly, then reaches the same result through the constraints.
 */
#include <cmath>
#include <common/metric/brep_grid_metric.h>
#include <common/metric/constant_metric.h>
#include <common/metric/metric_constraints.h>
#include <common/metric/simplex_metric_library.h>
#include <common/metric/testing/expect_refused.h>
#include <common/metric/testing/metric_fixtures.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/spatial/grid.h>
#include <limits>

namespace
{
    using namespace quarn;
    using fixtures::expect_refused;

    // NaN makes every ordering comparison false, so a check written as "refuse when value <=
    // limit" would let it through. The tables below include it for that reason.
    constexpr double NAN_METRIC = std::numeric_limits< double >::quiet_NaN();
    // The tests append the refused value as it is printed, such as "1e-06" for 1e-6.
    const std::string METRIC_REFUSED =
      "[MetricConstraints] Metric should be larger than epsilon, provided ";
    const std::string GRADATION_REFUSED =
      "[MetricConstraints] Gradation should be larger than 1, provided ";
    const std::string LINE_SHORTER =
      "The length of one Line is less than the default metric, so the "
      "constraint will take the value of this length.";
    const std::string CELL_SIZE =
      "If the value of the metric is less than the size of a cell, it is "
      "currently replaced locally by the cell size. ";

    using fixtures::p3;

    TEST( MetricConstraints, NewConstraintsHoldNothing )
    {
        SimplexMetricLibrary::initialize();
        const auto cube = fixtures::triangulated_cube();
        const BRepMetricConstraints constraints{ cube.model };
        // 0 stands for a default that is not set. It is not a usable size: the setter refuses it,
        // as the next test shows.
        EXPECT_EQ( constraints.default_metric(), 0. );
        EXPECT_EQ( constraints.gradation(), 1.2 );
        EXPECT_FALSE(
          constraints.corner_metric( cube.model.corner( cube.corners[0] ) ) );
        EXPECT_FALSE(
          constraints.line_metric( cube.model.line( cube.lines[0] ) ) );
        EXPECT_FALSE( constraints.surface_metric(
          cube.model.surface( cube.surfaces[0] ) ) );
        EXPECT_FALSE(
          constraints.block_metric( cube.model.block( cube.block ) ) );
    }

    TEST( MetricConstraints, SettersRefuseWhatCannotBeASize )
    {
        const auto cube = fixtures::triangulated_cube();
        BRepMetricConstraints constraints{ cube.model };
        const auto& corner = cube.model.corner( cube.corners[0] );
        const auto& line = cube.model.line( cube.lines[0] );
        const auto& surface = cube.model.surface( cube.surfaces[0] );
        const auto& block = cube.model.block( cube.block );
        const auto& points = corner.mesh();
        // The bound is exclusive: 1e-6 itself is refused, while 2e-6 is accepted further down.
        // Infinity is above the bound and so has a message of its own.
        const std::vector< std::pair< double, std::string > > refused{
            { 1e-6, METRIC_REFUSED + "1e-06" },
            { 1e-7, METRIC_REFUSED + "1e-07" },
            { 0., METRIC_REFUSED + "0" },
            { -0.5, METRIC_REFUSED + "-0.5" },
            { NAN_METRIC, METRIC_REFUSED + "nan" },
            { std::numeric_limits< double >::infinity(),
              "[MetricConstraints] Metric should be finite, provided inf" }
        };
        // Each value goes through all six metric setters, so a setter that skipped the common
        // check would be caught here.
        for ( const auto& [value, message] : refused )
        {
            expect_refused( [&] { constraints.set_default_metric( value ); },
                            message );
            expect_refused( [&]
                            { constraints.set_corner_metric( corner, value ); },
                            message );
            expect_refused( [&] { constraints.set_line_metric( line, value ); },
                            message );
            expect_refused(
              [&] { constraints.set_surface_metric( surface, value ); },
              message );
            expect_refused(
              [&] { constraints.set_block_metric( block, value ); }, message );
            expect_refused(
              [&] { constraints.set_point_set_metric( points, value ); },
              message );
        }
        // 1 is refused as well, since a gradation of 1 would let sizes grow by nothing from cell
        // to cell. 1.0001 is accepted below.
        for ( const auto& [value, text] :
              std::vector< std::pair< double, std::string > >{
                { 1., "1" }, { 0.5, "0.5" }, { NAN_METRIC, "nan" } } )
        {
            expect_refused( [&] { constraints.set_gradation( value ); },
                            GRADATION_REFUSED + text );
        }
        // Nothing changed.
        EXPECT_EQ( constraints.default_metric(), 0. );
        EXPECT_EQ( constraints.gradation(), 1.2 );
        EXPECT_FALSE( constraints.corner_metric( corner ) );
        EXPECT_FALSE( constraints.block_metric( block ) );

        constraints.set_default_metric( 2e-6 );
        EXPECT_EQ( constraints.default_metric(), 2e-6 );
        constraints.set_gradation( 1.0001 );
        EXPECT_EQ( constraints.gradation(), 1.0001 );
        // The second call replaces the first, so a setter keeps the latest value and not the
        // smaller one. The other line stays without a value.
        constraints.set_line_metric( line, 0.3 );
        constraints.set_line_metric( line, 0.7 );
        EXPECT_EQ( constraints.line_metric( line ), 0.7 );
        EXPECT_FALSE(
          constraints.line_metric( cube.model.line( cube.lines[1] ) ) );

        // A component of another model is refused by name.
        const auto other = fixtures::triangulated_cube();
        // The other cube has the same shape but its own components, so the refusal has to rest on
        // identity and not on geometry.
        const auto& stranger = other.model.line( other.lines[0] );
        expect_refused( [&] { constraints.set_line_metric( stranger, 0.5 ); },
                        "[MetricConstraints] Line " + stranger.id().string() +
                          " is not a component of the model" );
        const auto& far_block = other.model.block( other.block );
        expect_refused(
          [&] { constraints.set_block_metric( far_block, 0.5 ); },
          "[MetricConstraints] Block " + far_block.id().string() +
            " is not a component of the model" );
    }

    TEST( MetricConstraints, DefaultOnlyAndNoShorterLineGivesAConstant )
    {
        const auto cube = fixtures::triangulated_cube();
        // The lines of the cube have length 1. A default of 1 equals that length and 0.25 is below
        // it, so neither makes a line shorter than the default, and the metric stays constant.
        for ( const double target : { 1., 0.25 } )
        {
            BRepMetricConstraints constraints{ cube.model };
            // Created ahead of the refused build, so the empty capture at the end covers both the
            // failure and the successful build.
            const detail::LoggerCapture capture{ Logger::LEVEL::warn };
            expect_refused(
              [&] { (void)constraints.build_metric(); },
              "[MetricConstraints] Define at least the default metric" );
            constraints.set_default_metric( target );
            const auto* metric = dynamic_cast< const ConstantMetric< 3 >* >(
              &constraints.build_metric() );
            ASSERT_NE( metric, nullptr );
            EXPECT_EQ( metric->metric( p3( 0.5, 0.5, 0.5 ) ), target );
            EXPECT_TRUE( capture.lines().empty() );
        }
    }

    /// The mesher's road: only a default, larger than some lines.
    TEST( MetricConstraints, LinesShorterThanTheDefaultGiveAGridMetric )
    {
        // Box [0,4]x[0,1]x[0,1]: 4 lines of length 4, 8 of length 1.
        const auto box = fixtures::triangulated_cube( 4. );
        BRepMetricConstraints constraints{ box.model };
        constraints.set_default_metric( 2. );
        const detail::LoggerCapture capture{ Logger::LEVEL::warn };
        // The build also writes into the constraints: a line shorter than the default receives its
        // own length as its value, which the loop below reads back.
        const auto& metric = constraints.build_metric();
        const auto* grid_metric =
          dynamic_cast< const GridMetric< 3 >* >( &metric );
        ASSERT_NE( grid_metric, nullptr );
        EXPECT_EQ( capture.count( LINE_SHORTER ), 8 );
        EXPECT_EQ( capture.count( CELL_SIZE ), 1 );
        index_t short_lines{ 0 };
        for ( const auto& line : box.model.lines() )
        {
            const auto value = constraints.line_metric( line );
            // The four lines along x have length 4, above the default of 2, and so get no value.
            // The exact comparison works because the box corners are whole numbers.
            const bool along_x = line.mesh().edge_length( 0 ) == 4.;
            EXPECT_EQ( value.has_value(), !along_x );
            if ( value )
            {
                short_lines++;
                EXPECT_EQ( *value, 1. );
                // The value 1 equals the cell size 1, and a component is reported when its value
                // is not larger than the cell size, hence one warning for each short line.
                EXPECT_EQ( capture.count( fixtures::cell_size_warning(
                             "line", line.id(), "1", "1" ) ),
                           1 );
            }
        }
        EXPECT_EQ( short_lines, 8 );
        // 8 warnings for the shorter lines, 1 general notice on the cell size and 8 warnings
        // naming a line make 17, so nothing else was logged.
        EXPECT_EQ( capture.lines().size(), 17 );

        // Cells of length 1 along x: the end cells hold the line lengths,
        // the middle ones are graded from them.
        const auto& grid = grid_metric->grid();
        ASSERT_EQ( grid.nb_cells(), 4 );
        EXPECT_EQ( grid.cell_length_in_direction( 0 ), 1. );
        EXPECT_EQ( metric.metric( p3( 0.5, 0.5, 0.5 ) ), 1. );
        // One cell away from a value of 1, grading allows 1 plus (gradation - 1) times the cell
        // length: 1 + 0.2 * 1 = 1.2, still below the default of 2.
        EXPECT_EQ( metric.metric( p3( 1.5, 0.5, 0.5 ) ),
                   ( 1.2 - 1. ) * 1. + 1. );
        EXPECT_EQ( metric.metric( p3( 3.5, 0.5, 0.5 ) ), 1. );
        // x = 9 lies outside the box, where the metric answers with the default.
        EXPECT_EQ( metric.metric( p3( 9, 0.5, 0.5 ) ), 2. );

        // A rebuild replaces the metric.
        constraints.set_default_metric( 5. );
        // 5 exceeds the length of the long lines too, but the point read is outside the grid and
        // so shows the new default alone.
        const auto& rebuilt = constraints.build_metric();
        EXPECT_EQ( rebuilt.metric( p3( 9, 0.5, 0.5 ) ), 5. );
    }

    TEST( MetricConstraints, SectionLinesShorterThanTheDefault )
    {
        const auto square = fixtures::triangulated_square();
        SectionMetricConstraints constraints{ square.model };
        constraints.set_default_metric( 3. );
        const detail::LoggerCapture capture{ Logger::LEVEL::warn };
        const auto& metric = constraints.build_metric();
        // The four sides have length 1, below the default of 3, so the path followed by the box
        // also holds in two dimensions.
        EXPECT_EQ( capture.count( LINE_SHORTER ), 4 );
        ASSERT_NE( dynamic_cast< const GridMetric< 2 >* >( &metric ), nullptr );
        EXPECT_EQ( metric.metric( Point< 2 >{ { 0.5, 0.5 } } ), 1. );
        for ( const auto& line : square.model.lines() )
        {
            EXPECT_EQ( constraints.line_metric( line ), 1. );
        }
    }

    TEST( MetricConstraints, LineValuesAreClampedToTheirLength )
    {
        const auto box = fixtures::triangulated_cube( 3. );
        BRepMetricConstraints constraints{ box.model };
        // 0.5 is below the length of each line, so no line gets a value from the default. The
        // value set by hand is the one that leads to a grid metric.
        constraints.set_default_metric( 0.5 );
        const Line< 3 >* long_line{ nullptr };
        for ( const auto& line : box.model.lines() )
        {
            if ( line.mesh().edge_length( 0 ) == 3. )
            {
                // The loop does not stop at the first match, so the last line of length 3 is kept.
                // Any of them would serve.
                long_line = &line;
            }
        }
        ASSERT_NE( long_line, nullptr );
        constraints.set_line_metric( *long_line, 5. );
        const detail::LoggerCapture capture{ Logger::LEVEL::warn };
        const auto* metric =
          dynamic_cast< const GridMetric< 3 >* >( &constraints.build_metric() );
        ASSERT_NE( metric, nullptr );
        // The value asked for was 5 and the line is 3 long, so the build stores 3 in the
        // constraints.
        EXPECT_EQ( constraints.line_metric( *long_line ), 3. );
        EXPECT_EQ( capture.count( LINE_SHORTER ), 0 );
        EXPECT_EQ( capture.count( CELL_SIZE ), 1 );
        // The general cell size notice is the sole warning: lowering 5 to 3 is not reported,
        // neither as a shorter line nor in any other way.
        EXPECT_EQ( capture.lines().size(), 1 );
    }

    TEST( MetricConstraints, ValuesEqualToTheCellSize )
    {
        // Components warn when their value is not larger than the cell
        // size, loose meshes only when it is smaller.
        const auto cube = fixtures::triangulated_cube();
        BRepMetricConstraints constraints{ cube.model };
        constraints.set_default_metric( 0.5 );
        const auto& corner = cube.model.corner( cube.corners[7] );
        constraints.set_corner_metric( corner, 0.5 );
        // A mesh passed directly counts as a loose mesh, even when it belongs to a corner. Another
        // corner than the one above is used, so each rule has its own subject.
        const auto& points = cube.model.corner( cube.corners[0] ).mesh();
        constraints.set_point_set_metric( points, 0.5 );
        const detail::LoggerCapture capture{ Logger::LEVEL::warn };
        const auto& metric = constraints.build_metric();
        EXPECT_EQ( capture.count( fixtures::cell_size_warning(
                     "corner", corner.id(), "0.5", "0.5" ) ),
                   1 );
        // Both values equal the cell size of 0.5, yet the point set stays silent: its comparison
        // is strict, while that of the corner is not.
        EXPECT_FALSE( capture.contains( "point_set" ) );
        EXPECT_EQ( metric.metric( p3( 0.9, 0.9, 0.9 ) ), 0.5 );
    }

    TEST( MetricConstraints, LooseMeshesEnlargeTheDomain )
    {
        const auto cube = fixtures::triangulated_cube();
        KernovaMeshLibrary::initialize();
        auto points = PointSet< 3 >::create();
        // The point is 2 beyond the face x = 1 of the cube, so a grid laid over the model alone
        // would not hold it.
        PointSetBuilder< 3 >::create( *points )->create_point( p3( 3, 0, 0 ) );
        BRepMetricConstraints constraints{ cube.model };
        constraints.set_default_metric( 4. );
        constraints.set_point_set_metric( *points, 0.5 );
        const detail::LoggerCapture capture{ Logger::LEVEL::warn };
        const auto* metric =
          dynamic_cast< const GridMetric< 3 >* >( &constraints.build_metric() );
        ASSERT_NE( metric, nullptr );
        EXPECT_TRUE( metric->grid().contains( p3( 3, 0, 0 ) ) );
        EXPECT_EQ( metric->metric( p3( 3, 0, 0 ) ), 0.5 );
        // A default of 4 is above the length 1 of all 12 lines, so each of them is reported.
        EXPECT_EQ( capture.count( LINE_SHORTER ), 12 );
    }

    TEST( BRepGridMetric, PaintsTheCellsInsideABlock )
    {
        const auto cube = fixtures::triangulated_cube();
        // The grid runs from -0.5 to 1.5 on each axis. Cell centers are at -0.375, -0.125, 0.125
        // and so on, so none falls on a face of the cube and inside or outside is never in doubt.
        const LightRegularGrid< 3 > grid{ p3( -0.5, -0.5, -0.5 ),
                                          { 8, 8, 8 },
                                          { 0.25, 0.25, 0.25 } };
        BRepGridMetric metric{ cube.model, grid, 10. };
        const auto& block = cube.model.block( cube.block );
        // Painting keeps the smallest value: 1 replaces 2, and the later 3 changes nothing.
        metric.paint_block( block, 2. );
        metric.paint_block( block, 1. );
        metric.paint_block( block, 3. );
        index_t inside{ 0 };
        for ( index_t c = 0; c < grid.nb_cells(); c++ )
        {
            const auto center = grid.cell_barycenter( grid.cell_indices( c ) );
            bool in_cube{ true };
            for ( local_index_t a = 0; a < 3; a++ )
            {
                in_cube =
                  in_cube && center.value( a ) > 0 && center.value( a ) < 1;
            }
            inside += in_cube;
            // Cells that were not painted hold the largest double, not the 10 given to the
            // constructor.
            EXPECT_EQ( metric.metric( c ),
                       in_cube ? 1. : std::numeric_limits< double >::max() );
        }
        // Cells 2 to 5 on each axis have their center between 0 and 1, which gives 4 * 4 * 4 = 64.
        // The count guards against a loop that passes with no cell inside.
        EXPECT_EQ( inside, 64 );

        // Through the constraints, with the block value unchanged.
        BRepMetricConstraints constraints{ cube.model };
        // 0.8 is below the line length of 1, so the lines add no value and 0.3 can come from the
        // block alone.
        constraints.set_default_metric( 0.8 );
        constraints.set_block_metric( block, 0.3 );
        EXPECT_EQ( constraints.build_metric().metric( p3( 0.5, 0.5, 0.5 ) ),
                   0.3 );
    }
} // namespace
