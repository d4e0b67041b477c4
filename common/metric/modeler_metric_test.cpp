/*
 * Checks the choice of the spacing on its own, then the grid and metric built from it. The spacing
 * tests control the threshold through the size of a box unrelated to the points. The build tests
 * follow one modeler through a build, a refused build without points and a second build, then
 * cover the case of a single point.
 */
#include <cmath>
#include <common/metric/detail/modeler_metric_impl.h>
#include <common/metric/explicit_common_library.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/spatial/nn_search.h>
#include <limits>
#include <common/metric/testing/metric_fixtures.h>

namespace
{
    using namespace quarn;

    using fixtures::MAX;

    using fixtures::p3;

    /// A cube box whose acceptable threshold is about `threshold`.
    BoundingBox< 3 > box_with_threshold( double threshold )
    {
        BoundingBox< 3 > box;
        box.add_point( p3( 0, 0, 0 ) );
        // Inverts the threshold formula: a cube with this side, divided into 4294967295 cells, has
        // cells of edge threshold. For 2.5 the side is about 4064.
        const auto side = threshold * std::cbrt( 4294967295. );
        box.add_point( p3( side, side, side ) );
        return box;
    }

    TEST( ModelerMetric, SpacingIsTheFirstAcceptableDistanceFromTheMedian )
    {
        // Nearest distinct distances 1, 1, 1, 2, 3, 4, 5.
        const NNSearch< 3 > search{ { p3( 0, 0, 0 ),
                                      p3( 1, 0, 0 ),
                                      p3( 2, 0, 0 ),
                                      p3( 4, 0, 0 ),
                                      p3( 7, 0, 0 ),
                                      p3( 11, 0, 0 ),
                                      p3( 16, 0, 0 ) } };
        // Rank 7 / 2 = 3 holds the distance 2, which is not above 2.5, so the next larger one, 3,
        // is taken. With a threshold of 0.5 the 2 is accepted at once.
        EXPECT_EQ( internal::smallest_acceptable_or_median_distance(
                     box_with_threshold( 2.5 ), search ),
                   3. );
        EXPECT_EQ( internal::smallest_acceptable_or_median_distance(
                     box_with_threshold( 0.5 ), search ),
                   2. );
        // No distance exceeds 10, so the threshold itself comes back. It has gone through a cube
        // and a cube root, hence the tolerance.
        EXPECT_NEAR( internal::smallest_acceptable_or_median_distance(
                       box_with_threshold( 10. ), search ),
                     10.,
                     1e-9 );

        // Coincident points look past each other.
        const NNSearch< 3 > coincident{
            { p3( 0, 0, 0 ), p3( 0, 0, 1e-8 ), p3( 2, 0, 0 ) }
        };
        // The gap of 1e-8 is under 1e-6, so the first two points skip each other and all three
        // distances are 2.
        EXPECT_EQ( internal::smallest_acceptable_or_median_distance(
                     box_with_threshold( 0.1 ), coincident ),
                   2. );
        // More coincident points than one query holds.
        std::vector< Point< 3 > > cluster( 12, p3( 0, 0, 0 ) );
        // With 13 points the queries hold 5, 10 and 13 neighbours. The first two see only copies,
        // and the third reaches the point at distance 3.
        cluster.push_back( p3( 3, 0, 0 ) );
        EXPECT_EQ(
          internal::smallest_acceptable_or_median_distance(
            box_with_threshold( 0.1 ), NNSearch< 3 >{ std::move( cluster ) } ),
          3. );
    }

    TEST( ModelerMetric, BuildsAGradedGridFromThePointSpacing )
    {
        ExplicitCommonLibrary::initialize();
        internal::ModelerMetric< 3 > modeler;
        modeler.add_point( p3( 0, 0, 0 ) );
        modeler.add_point( p3( 1, 0, 0 ) );
        modeler.add_point( p3( 10, 0, 0 ) );
        const auto& metric = modeler.build();
        EXPECT_EQ( modeler.bbox().min(), p3( -1, -1, -1 ) );
        EXPECT_EQ( modeler.bbox().max(), p3( 11, 1, 1 ) );
        const auto& grid = modeler.grid();
        // The nearest distances are 1, 1 and 9, so the spacing is 1 and the box side from -1 to 11
        // gives 12 cells.
        ASSERT_EQ( grid.nb_cells_in_direction( 0 ), 12 );
        ASSERT_EQ( grid.nb_cells_in_direction( 1 ), 2 );
        ASSERT_EQ( grid.cell_length_in_direction( 0 ), 1. );
        // Cells 0 to 2 along x are painted with the spacing 1, cells 10 and
        // 11 with the distance 9 of the last point, the others graded by 2.
        for ( index_t i = 0; i < 12; i++ )
        {
            // The points lie on cell borders, so x = 0 and x = 1 touch cells 0 to 2. From there
            // the value grows by (2 - 1) * 1 per cell: 2 in cell 3, 8 in cell 9, then 9.
            const double expected = i <= 2 ? 1. : std::min( i - 1., 9. );
            for ( index_t j = 0; j < 2; j++ )
            {
                for ( index_t k = 0; k < 2; k++ )
                {
                    ASSERT_EQ( metric.metric( grid.cell_index( { i, j, k } ) ),
                               expected )
                      << i;
                }
            }
        }
        // The points were consumed.
        try
        {
            modeler.build();
            ADD_FAILURE();
        }
        catch ( const KernovaException& e )
        {
            EXPECT_STREQ( e.what(), "[ModelerMetric::build] No point added" );
        }
        // New points widen the box again.
        modeler.add_point( p3( 0, 0, 0 ) );
        modeler.add_point( p3( 0, 2, 0 ) );
        // This build replaces the grid and the metric, so the references taken from the first one
        // must not be used from here on.
        const auto& rebuilt = modeler.build();
        // The box kept from the first build started at -1 on each axis, and the new margin of 1
        // takes it to -2.
        EXPECT_EQ( modeler.bbox().min(), p3( -2, -2, -2 ) );
        EXPECT_EQ( rebuilt.metric( p3( 0, 0.5, 0 ) ), 2. );
    }

    TEST( ModelerMetric, LonePointPaintsNothing )
    {
        internal::ModelerMetric< 2 > modeler;
        modeler.add_point( Point< 2 >{ { 3., 4. } } );
        const auto& metric = modeler.build();
        for ( index_t c = 0; c < modeler.grid().nb_cells(); c++ )
        {
            // A lone point has a nearest distance of 0 and is skipped, so grading has nothing to
            // spread and all cells keep their initial value.
            ASSERT_EQ( metric.metric( c ), MAX );
        }
        internal::ModelerMetric< 2 > empty;
        EXPECT_THROW( empty.build(), KernovaException );
    }
} // namespace
