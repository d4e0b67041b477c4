/*
 * Checks the constant, grid and custom grid metrics on small grids whose expected values can be
 * worked out by hand. Painting, refusals and statistics come first, then the gradation tests
 * compare optimize with formulas for the distance to the painted cells. Doubles are compared
 * exactly, so expected numbers are either exact in binary or built by the same additions as the
 * sweeps. Values belong to the grid and not to the metric, so a test that needs fresh cells must
 * build a new grid.
 */
#include <common/metric/constant_metric.h>
#include <common/metric/custom_grid_metric.h>
#include <common/metric/grid_metric.h>
#include <common/metric/testing/expect_refused.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/spatial/grid.h>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <common/metric/testing/metric_fixtures.h>

namespace
{
    using namespace quarn;
    using fixtures::expect_refused;

    using fixtures::MAX;

    using fixtures::p3;

    Point< 2 > p2( double x, double y )
    {
        return Point< 2 >{ { x, y } };
    }

    /// n x n x n unit cells from the origin.
    LightRegularGrid< 3 > unit_grid( index_t n )
    {
        return LightRegularGrid< 3 >{ p3( 0, 0, 0 ),
                                      { n, n, n },
                                      { 1., 1., 1. } };
    }

    TEST( ConstantMetric, AnswersItsValueToEveryQuery )
    {
        const auto a = p3( 0, 0, 0 ), b = p3( 1, 0, 0 ), c = p3( 0, 1, 0 ),
                   d = p3( 0, 0, 1 );
        // Held through the base class, so the calls go through the virtual interface that users of
        // a Metric see.
        std::unique_ptr< Metric< 3 > > metric =
          std::make_unique< ConstantMetric< 3 > >( 0.5 );
        EXPECT_EQ( metric->metric( p3( 7, -3, 2 ) ), 0.5 );
        EXPECT_EQ( metric->minimal_metric( Segment< 3 >{ a, b } ), 0.5 );
        EXPECT_EQ( metric->minimal_metric( Triangle< 3 >{ a, b, c } ), 0.5 );
        EXPECT_EQ( metric->minimal_metric( Tetrahedron{ a, b, c, d } ), 0.5 );
        EXPECT_EQ( metric->average_metric(), 0.5 );
        EXPECT_EQ( metric->median_metric(), 0.5 );

        // A constant needs no cells, so the 2D metric answers the tetrahedron query that
        // GridMetric< 2 > refuses.
        const ConstantMetric< 2 > flat{ 2. };
        EXPECT_EQ( flat.minimal_metric( Tetrahedron{ a, b, c, d } ), 2. );
    }

    TEST( GridMetric, FreshMetricIsUnsetInsideAndDefaultOutside )
    {
        const auto grid = unit_grid( 3 );
        // The default of 4 must show up outside the grid only; inside, cells nobody painted report
        // MAX because optimize has not run.
        const GridMetric< 3 > metric{ grid, 4. };
        const auto a = p3( 0.5, 0.5, 0.5 ), b = p3( 2.5, 0.5, 0.5 );
        EXPECT_EQ( metric.average_metric(), MAX );
        EXPECT_EQ( metric.median_metric(), MAX );
        EXPECT_EQ( metric.metric( a ), MAX );
        EXPECT_EQ( metric.minimal_metric( Segment< 3 >{ a, b } ), MAX );
        EXPECT_EQ( metric.metric( p3( 5, 0.5, 0.5 ) ), 4. );
        const auto far0 = p3( 10, 10, 10 ), far1 = p3( 11, 10, 10 );
        // No cell is met, so the minimum stays at MAX; unlike the point query above, it does not
        // fall back on the default.
        EXPECT_EQ( metric.minimal_metric( Segment< 3 >{ far0, far1 } ), MAX );
        // The 27 cells have flat indices 0 to 26: the last one is readable, and 27 raises.
        EXPECT_EQ( metric.metric( grid.nb_cells() - 1 ), MAX );
        EXPECT_THROW( static_cast< void >( metric.metric( grid.nb_cells() ) ),
                      KernovaException );
    }

    TEST( GridMetric, PaintsKeepTheMinimumAndShareTheGrid )
    {
        const auto grid = unit_grid( 3 );
        GridMetric< 3 > metric{ grid, 10. };
        const auto inside = p3( 0.5, 0.5, 0.5 );
        metric.paint_point( inside, 3. );
        metric.paint_point( inside, 2. );
        // Painting 3 again after 2 shows that a larger value does not replace a smaller one.
        metric.paint_point( inside, 3. );
        EXPECT_EQ( metric.metric( inside ), 2. );

        // A point on the face shared by cells 0 and 1 paints both; the
        // query reads the first.
        const auto on_face = p3( 1., 1.5, 1.5 );
        metric.paint_point( on_face, 5. );
        EXPECT_EQ( metric.metric( grid.cell_index( { 0, 1, 1 } ) ), 5. );
        EXPECT_EQ( metric.metric( grid.cell_index( { 1, 1, 1 } ) ), 5. );
        // Cell (1, 1, 1) drops to 4 while (0, 1, 1) stays at 5. The face query still answering 5
        // proves that it reads the first cell and not the smaller of the two.
        metric.paint_point( p3( 1.5, 1.5, 1.5 ), 4. );
        EXPECT_EQ( metric.metric( on_face ), 5. );

        // A second metric on the same grid sees the values.
        const GridMetric< 3 > other{ grid, 1. };
        // The second metric has a default of 1, so reading 2 shows that its construction neither
        // reset the cell nor put its own default there.
        EXPECT_EQ( other.metric( inside ), 2. );

        // Segment and triangle paints, read back by the minimal queries.
        const auto s0 = p3( 0.5, 2.5, 2.5 ), s1 = p3( 2.5, 2.5, 2.5 );
        metric.paint_segment( Segment< 3 >{ s0, s1 }, 1.5 );
        // The middle cell holds neither end of the segment, so it is painted only if the cells in
        // between are visited.
        EXPECT_EQ( metric.metric( grid.cell_index( { 1, 2, 2 } ) ), 1.5 );
        EXPECT_EQ( metric.minimal_metric( Segment< 3 >{ s0, s1 } ), 1.5 );
        const auto t0 = p3( 0.2, 0.2, 2.5 ), t1 = p3( 0.8, 0.2, 2.5 ),
                   t2 = p3( 0.2, 0.8, 2.5 );
        metric.paint_triangle( Triangle< 3 >{ t0, t1, t2 }, 0.5 );
        EXPECT_EQ( metric.metric( grid.cell_index( { 0, 0, 2 } ) ), 0.5 );
        // The triangle stays between 0.2 and 0.8 on the first two axes, so it meets cell (0, 0, 2)
        // alone and this neighbour remains unset.
        EXPECT_EQ( metric.metric( grid.cell_index( { 1, 0, 2 } ) ), MAX );
        // All four corners lie at height 2.5, so the tetrahedron is flat, yet it meets the cells
        // of its corners: 0.5 at t0 wins over 1.5 at s1.
        EXPECT_EQ( metric.minimal_metric( Tetrahedron{ t0, t1, t2, s1 } ),
                   0.5 );
    }

    // A size that is not positive, or NaN, and a gradation of 1 or less are
    // refused with the constraint setters' messages, and paint nothing.
    TEST( GridMetric, RefusesSizesAndGradationsOfTheSetters )
    {
        const auto grid = unit_grid( 2 );
        GridMetric< 3 > metric{ grid, 1. };
        const auto a = p3( 0.5, 0.5, 0.5 ), b = p3( 1.5, 0.5, 0.5 ),
                   c = p3( 0.5, 1.5, 0.5 );
        // Gives the cell of a known content: a refused -1 or 0 that was painted all the same would
        // lower it and fail the check at the end.
        metric.paint_point( a, 0.25 );
        const std::string epsilon = "[MetricConstraints] Metric should be "
                                    "larger than epsilon, provided ";
        for ( const auto& [value, text] :
              std::vector< std::pair< double, std::string > >{
                { -1., "-1" },
                { 0., "0" },
                { std::numeric_limits< double >::quiet_NaN(), "nan" } } )
        {
            expect_refused( [&] { metric.paint_point( a, value ); },
                            epsilon + text );
            expect_refused(
              [&] { metric.paint_segment( Segment< 3 >{ a, b }, value ); },
              epsilon + text );
            expect_refused(
              [&] { metric.paint_triangle( Triangle< 3 >{ a, b, c }, value ); },
              epsilon + text );
        }
        for ( const auto& [gradation, text] :
              std::vector< std::pair< double, std::string > >{
                { 1., "1" },
                { 0.5, "0.5" },
                { std::numeric_limits< double >::quiet_NaN(), "nan" } } )
        {
            expect_refused( [&] { metric.optimize( gradation ); },
                            "[MetricConstraints] Gradation should be larger "
                            "than 1, provided " +
                              text );
        }
        EXPECT_EQ( metric.metric( a ), 0.25 );
        // The cell of b lies on the refused segment and triangle and was never painted, so MAX
        // shows that they wrote nothing and that no refused optimize filled it with the default of
        // 1.
        EXPECT_EQ( metric.metric( b ), MAX );
    }

    TEST( GridMetric, AverageAndMedianSkipUnsetCells )
    {
        const auto grid = unit_grid( 3 );
        GridMetric< 3 > metric{ grid, 10. };
        const std::array< double, 4 > values{ 4., 1., 3., 2. };
        for ( index_t i = 0; i < 4; i++ )
        {
            // Indices 0 to 2 fill one row and index 3 goes to { 0, 1, 1 }, so the four values land
            // in four distinct cells and none hides another.
            metric.paint_point( grid.cell_barycenter( { i % 3, i / 3, 1 } ),
                                values[i] );
        }
        // The mean is (4 + 1 + 3 + 2) / 4 = 2.5. Sorted, the set values are 1, 2, 3, 4, and the
        // upper of the two middle ones is 3. Counting the 23 unset cells would turn the median
        // into MAX.
        EXPECT_EQ( metric.average_metric(), 2.5 );
        EXPECT_EQ( metric.median_metric(), 3. );
    }

    TEST( GridMetric, TwoDimensionalTetrahedronQueriesAreRefused )
    {
        const LightRegularGrid< 2 > grid{ p2( 0, 0 ), { 2, 2 }, { 1., 1. } };
        const auto a = p3( 0, 0, 0 ), b = p3( 1, 0, 0 ), c = p3( 0, 1, 0 ),
                   d = p3( 0, 0, 1 );
        const Tetrahedron tetrahedron{ a, b, c, d };
        const GridMetric< 2 > metric{ grid, 1. };
        // The query compiles in 2D, so the refusal can only be seen at run time.
        expect_refused(
          [&] { (void)metric.minimal_metric( tetrahedron ); },
          "[GridMetric::do_minimal_metric] Cannot call minimal_metric of a "
          "Tetrahdron on a 2D GridMetric" );
        const CustomGridMetric< 2 > custom{ grid, "custom" };
        // The expected text differs from the one above by its final full stop alone.
        expect_refused(
          [&] { (void)custom.minimal_metric( tetrahedron ); },
          "[GridMetric::do_minimal_metric] Cannot call minimal_metric of a "
          "Tetrahdron on a 2D GridMetric." );
    }

    /// A random surface of triangles inside [0, 10]^3, with long and
    /// short triangles, so that many cells are shared between triangles.
    std::unique_ptr< TriangulatedSurface< 3 > > random_surface(
      index_t nb_triangles,
      std::uint32_t seed )
    {
        KernovaMeshLibrary::initialize();
        auto mesh = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        // A seed chosen by the caller makes the sequence repeatable, so a failing cell can be
        // found again.
        std::mt19937 engine{ seed };
        std::uniform_real_distribution< double > coordinate{ 0., 10. };
        std::uniform_real_distribution< double > offset{ -1., 1. };
        for ( index_t t = 0; t < nb_triangles; t++ )
        {
            const auto base = p3( coordinate( engine ),
                                  coordinate( engine ),
                                  coordinate( engine ) );
            std::array< index_t, 3 > vertices{};
            for ( auto& vertex : vertices )
            {
                // Corners lie up to 1 away from the base on each axis, so coordinates range from
                // -1 to 11 and a triangle near the border may reach outside a grid that spans 0 to
                // 10.
                vertex = builder->create_point(
                  p3( base.value( 0 ) + offset( engine ),
                      base.value( 1 ) + offset( engine ),
                      base.value( 2 ) + offset( engine ) ) );
            }
            builder->create_triangle( vertices );
        }
        return mesh;
    }

    TEST( GridMetric, ParallelMeshPaintingEqualsSequentialPainting )
    {
        const auto mesh = random_surface( 4000, 7 );
        // Two equal but separate grids are needed: on a single one both metrics would share their
        // cells, and the comparison would hold whatever the paints did.
        const LightRegularGrid< 3 > grid_parallel{ p3( 0, 0, 0 ),
                                                   { 20, 20, 20 },
                                                   { 0.5, 0.5, 0.5 } };
        const LightRegularGrid< 3 > grid_sequential{ p3( 0, 0, 0 ),
                                                     { 20, 20, 20 },
                                                     { 0.5, 0.5, 0.5 } };
        GridMetric< 3 > parallel{ grid_parallel, 100. };
        GridMetric< 3 > sequential{ grid_sequential, 100. };
        // Several meshes of distinct values painted through the parallel
        // loop, against every triangle painted one by one in reverse order.
        for ( const double value : { 3., 1., 2. } )
        {
            parallel.paint_mesh( *mesh, value );
        }
        for ( index_t t = mesh->nb_polygons(); t-- > 0; )
        {
            // The values come in another order than in the parallel paints. A minimum ignores
            // order, so both ways must leave 1 in each cell met.
            for ( const double value : { 2., 1., 3. } )
            {
                sequential.paint_triangle( mesh->triangle( t ), value );
            }
        }
        index_t painted{ 0 };
        for ( index_t c = 0; c < grid_parallel.nb_cells(); c++ )
        {
            ASSERT_EQ( parallel.metric( c ), sequential.metric( c ) ) << c;
            painted += parallel.metric( c ) != MAX;
        }
        // Keeps the comparison from passing on empty grids: more than 4000 of the 8000 cells must
        // have been painted.
        EXPECT_GT( painted, grid_parallel.nb_cells() / 2 );
    }

    TEST( GridMetric, PointSetAndCurvePaintingLowerTheirCells )
    {
        KernovaMeshLibrary::initialize();
        const LightRegularGrid< 2 > grid{ p2( 0, 0 ), { 4, 4 }, { 1., 1. } };
        GridMetric< 2 > metric{ grid, 9. };
        auto points = PointSet< 2 >::create();
        PointSetBuilder< 2 >::create( *points )->create_point( p2( 0.5, 3.5 ) );
        auto curve = EdgedCurve< 2 >::create();
        {
            auto builder = EdgedCurveBuilder< 2 >::create( *curve );
            builder->create_point( p2( 0.5, 0.5 ) );
            builder->create_point( p2( 3.5, 0.5 ) );
            builder->create_edge( 0, 1 );
        }
        metric.paint_mesh( *points, 2. );
        metric.paint_mesh( *curve, 1. );
        for ( index_t i = 0; i < 4; i++ )
        {
            // The edge runs from 0.5 to 3.5 at height 0.5, so it crosses the four cells of the
            // first row and leaves the row above unset.
            EXPECT_EQ( metric.metric( grid.cell_index( { i, 0 } ) ), 1. );
            EXPECT_EQ( metric.metric( grid.cell_index( { i, 1 } ) ), MAX );
        }
        EXPECT_EQ( metric.metric( grid.cell_index( { 0, 3 } ) ), 2. );
    }

    /// v after k steps of (gradation - 1) * length added one at a time, as
    /// the sweeps add them.
    double graded( double value, double gradation, double length, index_t k )
    {
        // A single product k * step could differ in the last bit from the repeated sum, since 1.2
        // - 1 is not exact in binary, and the exact comparisons would then fail.
        for ( index_t i = 0; i < k; i++ )
        {
            value = ( gradation - 1. ) * length + value;
        }
        return value;
    }

    TEST( GridMetricGradation, FillsUnsetCellsWithTheDefault )
    {
        const auto grid = unit_grid( 3 );
        GridMetric< 3 > metric{ grid, 5. };
        // Nothing was painted, so every cell becomes 5; the sweeps then offer 5 + 0.2 to each
        // neighbour, which is larger and changes nothing.
        metric.optimize( 1.2 );
        for ( index_t c = 0; c < grid.nb_cells(); c++ )
        {
            ASSERT_EQ( metric.metric( c ), 5. );
        }
    }

    TEST( GridMetricGradation, CapsTheGrowthByTheManhattanDistance )
    {
        for ( const double gradation : { 1.2, 2. } )
        {
            // Built anew for each gradation, because the values smoothed in the first round would
            // otherwise still be in the cells.
            const auto grid = unit_grid( 7 );
            GridMetric< 3 > metric{ grid, 100. };
            // Away from the border on all three axes, so the forward and the backward sweep both
            // have cells to lower.
            const CellIndices< 3 > source{ 2, 3, 1 };
            metric.paint_point( grid.cell_barycenter( source ), 1. );
            metric.optimize( gradation );
            for ( index_t c = 0; c < grid.nb_cells(); c++ )
            {
                const auto cell = grid.cell_indices( c );
                index_t k{ 0 };
                for ( local_index_t a = 0; a < 3; a++ )
                {
                    // The smaller index is subtracted from the larger, so the step count cannot go
                    // below zero and wrap.
                    k += cell[a] > source[a] ? cell[a] - source[a]
                                             : source[a] - cell[a];
                }
                // The farthest cell is 4 + 3 + 5 = 12 steps away and gets 13 at gradation 2, so
                // the default of 100 never decides the result here.
                ASSERT_EQ( metric.metric( c ),
                           std::min( 100., graded( 1., gradation, 1., k ) ) )
                  << c;
            }
            // Two steps along the first axis and one along the second make 3: growth follows the
            // axes and not the straight line.
            EXPECT_EQ( metric.metric( grid.cell_index( { 4, 4, 1 } ) ),
                       graded( 1., gradation, 1., 3 ) );
        }
        const auto grid = unit_grid( 7 );
        GridMetric< 3 > metric{ grid, 100. };
        metric.paint_point( grid.cell_barycenter( { 0, 0, 0 } ), 1. );
        metric.optimize( 2. );
        // Six steps of 1 starting from 1 give 7.
        EXPECT_EQ( metric.metric( grid.cell_index( { 6, 0, 0 } ) ), 7. );
    }

    TEST( GridMetricGradation, UsesEachAxisLengthAndNeverRaisesValues )
    {
        // One cell along the second axis: that pass changes nothing.
        const LightRegularGrid< 3 > grid{ p3( 0, 0, 0 ),
                                          { 5, 1, 4 },
                                          { 1., 3., 2. } };
        GridMetric< 3 > metric{ grid, 50. };
        metric.paint_point( grid.cell_barycenter( { 0, 0, 0 } ), 1. );
        metric.paint_point( grid.cell_barycenter( { 4, 0, 3 } ), 0.5 );
        // Painted higher than its neighbours allow: the first source permits 1 + 2 + 4 = 7 here
        // and the second 0.5 + 2 + 2 = 4.5, so optimize must bring 30 down to 4.5.
        metric.paint_point( grid.cell_barycenter( { 2, 0, 2 } ), 30. );
        metric.optimize( 2. );
        for ( index_t i = 0; i < 5; i++ )
        {
            for ( index_t k = 0; k < 4; k++ )
            {
                // Gradation 2 makes a step equal to the cell length, 1 along the first axis and 2
                // along the third; the length 3 of the second axis never enters.
                const double from_first = 1. + i + 2. * k;
                const double from_second = 0.5 + ( 4. - i ) + 2. * ( 3. - k );
                ASSERT_EQ( metric.metric( grid.cell_index( { i, 0, k } ) ),
                           std::min( { 50., from_first, from_second } ) )
                  << i << " " << k;
            }
        }
    }

    TEST( GridMetricGradation, TwoDimensionalSweeps )
    {
        const LightRegularGrid< 2 > grid{ p2( 0, 0 ), { 6, 3 }, { 0.5, 2. } };
        GridMetric< 2 > metric{ grid, 40. };
        metric.paint_point( grid.cell_barycenter( { 1, 2 } ), 4. );
        metric.optimize( 3. );
        for ( index_t i = 0; i < 6; i++ )
        {
            for ( index_t j = 0; j < 3; j++ )
            {
                const double di = i > 1 ? i - 1. : 1. - i;
                // Steps are 2 * 0.5 = 1 along the first axis and 2 * 2 = 4 along the second. The
                // farthest cell (5, 0) gets 4 + 4 + 8 = 16, below the default of 40, so no cap is
                // needed.
                ASSERT_EQ( metric.metric( grid.cell_index( { i, j } ) ),
                           4. + 2. * 0.5 * di + 2. * 2. * ( 2. - j ) );
            }
        }
    }

    TEST( CustomGridMetric, ReadsTheCallerAttribute )
    {
        const auto grid = unit_grid( 2 );
        // Created before the metric and filled directly, which shows that the metric picks up an
        // attribute already on the grid under the given name.
        auto attribute =
          grid.cell_attribute_manager()
            .find_or_create_attribute< VariableAttribute, double >( "sizes",
                                                                    MAX );
        attribute->set_value( grid.cell_index( { 1, 0, 1 } ), 1. );
        const CustomGridMetric< 3 > metric{ grid, "sizes" };
        // One cell out of 8 is set, so mean and median are both its value.
        EXPECT_EQ( metric.average_metric(), 1. );
        EXPECT_EQ( metric.median_metric(), 1. );
        EXPECT_EQ( metric.metric( p3( 1.5, 0.5, 1.5 ) ), 1. );
        EXPECT_EQ( metric.metric( p3( 0.5, 0.5, 0.5 ) ), MAX );
        const auto a = p3( 0.5, 0.5, 1.5 ), b = p3( 1.5, 0.5, 1.5 );
        EXPECT_EQ( metric.minimal_metric( Segment< 3 >{ a, b } ), 1. );
        // This metric is built without a default, so a point outside the grid raises where
        // GridMetric would answer its default.
        expect_refused(
          [&] { (void)metric.metric( p3( 3, 0.5, 0.5 ) ); },
          "[CustomGridMetric::metric] Query point is outisde the grid" );

        // No attribute has this name yet, so building the metric must create it with every cell
        // unset.
        const CustomGridMetric< 3 > created{ grid, "new sizes" };
        ASSERT_TRUE(
          grid.cell_attribute_manager().attribute_exists( "new sizes" ) );
        for ( index_t c = 0; c < grid.nb_cells(); c++ )
        {
            EXPECT_EQ( created.metric( c ), MAX );
        }
    }
} // namespace
