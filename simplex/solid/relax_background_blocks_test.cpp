/*
 * Relaxes small models built for one purpose each and compares the first block before and after,
 * so that a wrong swap, collapse or refusal shows up as a changed tetrahedron count, quality,
 * volume or vertex. Each test initialises the background library, wraps a model in a fixture that
 * holds the background model with its modifier and builder, and passes these three to the
 * relaxation. The summaries look at active tetrahedra only, because replaced ones stay in the
 * mesh. Most tests finish with the shared soundness check, which covers every block and also looks
 * for attributes left behind by the relaxation.
 */
#include <simplex/solid/relax_background_blocks.h>

#include <algorithm>
#include <array>
#include <background/brep/background_brep_library.h>
#include <background/brep/testing/background_brep_fixtures.h>
#include <background/solid/testing/macro_info_check.h>
#include <chrono>
#include <cmath>
#include <common/metric/metric.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/model/brep_builder.h>
#include <limits>
#include <simplex/solid/relax_blocks.h>
#include <simplex/testing/block_relaxation_models.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
    namespace relax_background_test
    {
        // Reads block 0 alone, so it describes the whole model only when that has a single block.
        // The activity test goes through the modifier because the solid still stores replaced
        // tetrahedra. The edge only decides holds_edge; callers that compare counts or volumes
        // pass {}, which is the pair (0, 0), and do not read that field.
        quarn::block_relaxation_testing::ActiveTetrahedra summarize(
          quarn::test::BackgroundBRepFixture& fixture,
          const std::array< quarn::index_t, 2 >& edge )
        {
            const auto& block = fixture.block( 0 );
            return quarn::block_relaxation_testing::summarize_active(
              fixture.brep.background_solid( block ),
              [&]( quarn::index_t t )
              { return fixture.modifier->is_tetrahedron_active( block, t ); },
              edge );
        }

        /// Sound and conformal over the active tetrahedra, all positive,
        /// macro information consistent, no relaxation attribute left.
        void expect_background_sound( quarn::test::BackgroundBRepFixture& fixture )
        {
            // The whole model is checked first, then each block's solid with the block modifier
            // that edited it.
            quarn::test::expect_sound( fixture.brep, *fixture.modifier );
            for ( const auto& block : fixture.brep.blocks() )
            {
                const auto& solid = fixture.brep.background_solid( block );
                const auto problems = quarn::test::macro_info_problems(
                  solid, &fixture.modifier->block_modifier( block ) );
                // The streamed message is evaluated only when the expectation fails, so front() is
                // not reached on an empty list.
                EXPECT_TRUE( problems.empty() ) << problems.front();
                EXPECT_TRUE(
                  quarn::block_relaxation_testing::relaxation_attributes( solid )
                    .empty() );
            }
        }

        /// A target length `at_point` at one point, `elsewhere` everywhere
        /// else.
        class PointMetric : public quarn::Metric< 3 >
        {
        public:
            PointMetric( const quarn::Point< 3 >& point,
                         double at_point,
                         double elsewhere )
              : point_( point ), at_point_( at_point ), elsewhere_( elsewhere )
            {
            }

            // The point is matched within 1e-9 and not exactly, since the caller computes an edge
            // midpoint whose last digits may differ from the stored one. With at_point 0.625 and
            // elsewhere 0.001, a query at the point gives 0.625 and one a millimetre's worth of
            // units (0.001) away already gives 0.001.
            double metric( const quarn::Point< 3 >& point ) const override
            {
                return quarn::point_point_distance( point, point_ ) < 1e-9
                         ? at_point_
                         : elsewhere_;
            }

            // The minimum over a segment, a triangle or a tetrahedron ignores the special point,
            // even when the element contains it. The tests therefore depend on the target length
            // being asked for through metric() at the midpoint.
            double minimal_metric(
              const quarn::Segment< 3 >& ) const override
            {
                return elsewhere_;
            }

            double minimal_metric(
              const quarn::Triangle< 3 >& ) const override
            {
                return elsewhere_;
            }

            // A single point has no weight in a mean or a median, so both equal the value found
            // elsewhere.
            double average_metric() const override
            {
                return elsewhere_;
            }

            double median_metric() const override
            {
                return elsewhere_;
            }

        private:
            double do_minimal_metric(
              const quarn::Tetrahedron& ) const override
            {
                return elsewhere_;
            }

            quarn::Point< 3 > point_;
            double at_point_;
            double elsewhere_;
        };

        /// The block vertices of make_cube( 4 ) at (1, 2, 2) and (2, 2, 2),
        /// the second moved to (1.5, 2, 2): an inner edge of length 0.5.
        constexpr quarn::index_t SHORT_EDGE_FIRST = 1 + 5 * ( 2 + 5 * 2 );
        // The grid has 4 cells and so 5 vertices along each axis, numbered x first, then y, then
        // z. The first end is 1 + 5 * (2 + 5 * 2) = 61 and this one is 62. Changing the cell count
        // of the cube without changing the factor 5 would select other vertices.
        constexpr quarn::index_t SHORT_EDGE_SECOND = 2 + 5 * ( 2 + 5 * 2 );

        // Moves one vertex of the finished cube by half a cell towards its neighbour. The vertex
        // is inside the block, so no surface or line mesh needs the same move. The block mesh is
        // edited before the background model is built from it, which is why callers pass the
        // result directly to a fixture.
        quarn::BRep short_edge_cube()
        {
            auto model = quarn::block_relaxation_testing::cube_brep( 4, 0 );
            quarn::BRepBuilder builder{ model };
            builder.block_mesh_builder( model.blocks().begin()->id() )
              ->set_point( SHORT_EDGE_SECOND,
                           quarn::Point< 3 >{ { 1.5, 2, 2 } } );
            return model;
        }

        /// Longest edge from `kept` to a neighbour of `removed` that is not
        /// already one of `kept`.
        double longest_new_edge( const quarn::TetrahedralSolid< 3 >& solid,
                                 quarn::index_t kept,
                                 quarn::index_t removed )
        {
            // Neighbours shared by both ends are left out because their edge to the kept vertex
            // exists already and a collapse does not lengthen it. The result is 0 when the removed
            // vertex brings no new neighbour. Lengths are measured from where the kept vertex lies
            // now, which is right for a collapse onto an end, as that end does not move.
            const auto around = solid.vertices_around_vertex( kept );
            double longest{ 0 };
            for ( const auto w : solid.vertices_around_vertex( removed ) )
            {
                if ( w != kept &&
                     std::find( around.begin(), around.end(), w ) ==
                       around.end() )
                {
                    longest = std::max( longest, solid.edge_length( { kept, w } ) );
                }
            }
            return longest;
        }

        /// Whether an active tetrahedron has a vertex at the point.
        bool is_point_used( quarn::test::BackgroundBRepFixture& fixture,
                            const quarn::Point< 3 >& point )
        {
            // A collapse leaves the removed vertex and its tetrahedra in the solid, so looking
            // through the vertex list would find the point in every case. Only a vertex reached
            // from an active tetrahedron counts.
            const auto& block = fixture.block( 0 );
            const auto& solid = fixture.brep.background_solid( block );
            for ( quarn::index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                if ( !fixture.modifier->is_tetrahedron_active( block, t ) )
                {
                    continue;
                }
                for ( const auto vertex : solid.polyhedron_vertices( t ) )
                {
                    // Exact comparison works here because coordinates such as 1, 1.5 and 2 have
                    // exact binary values and the kept end is not moved.
                    if ( solid.point( vertex ) == point )
                    {
                        return true;
                    }
                }
            }
            return false;
        }
    } // namespace relax_background_test
} // namespace

// Covers the two kinds of swap and the case where neither helps. Volume is compared as well as
// quality, since a swap refills the same region and must neither leave a gap nor overlap.
TEST( RelaxBackgroundBlocks, SwapsEdgesAndFacetsThatImprove )
{
    quarn::BackgroundBRepLibrary::initialize();
    struct Row
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each row builds its own model, so no row sees the edits of another.
        quarn::BRep ( *model )();
        quarn::index_t nb_tetrahedra;
        double smallest_quality;
        bool holds_axis;
    };
    // Removing an edge surrounded by 4 tetrahedra gives 2 * (4 - 2) = 4 new ones, so in the first
    // row the count stays the same and only the missing axis proves the swap. In the second row
    // two tetrahedra become three around a new edge between the apexes, so the axis must appear.
    // In the third row the same swap would not improve the worst tetrahedron, so the count stays 2
    // and the axis stays absent.
    const std::vector< Row > rows{
        { "square ring, tall: the axis edge goes",
          [] { return quarn::block_relaxation_testing::bipyramid_brep( 4, 2 ); },
          4, 0.7537, false },
        { "flat pair: the facet swap makes three",
          [] {
              return quarn::block_relaxation_testing::facet_pair_brep( 0.2,
                                                                       false );
          },
          3, 0.3636, true },
        { "tall pair: kept",
          [] {
              return quarn::block_relaxation_testing::facet_pair_brep( 2,
                                                                       false );
          },
          2, 0.9186, false },
    };
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( row.name );
        quarn::test::BackgroundBRepFixture fixture{ row.model() };
        const auto& block = fixture.block( 0 );
        const auto before = relax_background_test::summarize(
          fixture, { 0, 1 } );
        // The axis of the pair joins its apexes 3 and 4.
        const std::array< quarn::index_t, 2 > axis =
          row.nb_tetrahedra == 4 ? std::array< quarn::index_t, 2 >{ 0, 1 }
                                 : std::array< quarn::index_t, 2 >{ 3, 4 };
        // The capture has to exist before the call, or the line logged at the start of the block
        // would be missed.
        quarn::detail::LoggerCapture capture;
        quarn::relax_background_blocks(
          fixture.brep, *fixture.modifier, fixture.builder );
        EXPECT_EQ( capture.count( "[relax_blocks] Relaxing Block " +
                                  block.id().string() ),
                   1 );
        // The axis is looked up only now, because for the pairs it does not exist before the swap.
        const auto after = relax_background_test::summarize( fixture, axis );
        EXPECT_EQ( after.nb_tetrahedra, row.nb_tetrahedra );
        EXPECT_NEAR( after.smallest_quality, row.smallest_quality, 1e-4 );
        EXPECT_EQ( after.holds_edge, row.holds_axis );
        EXPECT_NEAR( after.volume, before.volume, 1e-12 );
        relax_background_test::expect_background_sound( fixture );
    }
}

// Places one short edge in a regular grid and varies the target length at its midpoint, so that
// the outcome depends on that edge alone. The surviving end shows which direction of collapse was
// chosen.
TEST( RelaxBackgroundBlocks, CollapsesShortEdgesUnderTheMetric )
{
    quarn::BackgroundBRepLibrary::initialize();
    using relax_background_test::SHORT_EDGE_FIRST;
    using relax_background_test::SHORT_EDGE_SECOND;
    // The midpoint of (1, 2, 2) and (1.5, 2, 2), where the metric of each row takes its own value.
    const quarn::Point< 3 > middle{ { 1.25, 2, 2 } };
    double keep_first_longest{ 0 };
    double keep_second_longest{ 0 };
    {
        // The lengths are measured on a separate model, since the rows need them before their own
        // models are built and relaxed.
        quarn::test::BackgroundBRepFixture probe{
            relax_background_test::short_edge_cube()
        };
        const auto& solid = probe.brep.background_solid( probe.block( 0 ) );
        keep_first_longest = relax_background_test::longest_new_edge(
          solid, SHORT_EDGE_FIRST, SHORT_EDGE_SECOND );
        keep_second_longest = relax_background_test::longest_new_edge(
          solid, SHORT_EDGE_SECOND, SHORT_EDGE_FIRST );
    }
    // Keeping the first end makes longer edges than keeping the second.
    ASSERT_GT( keep_first_longest, keep_second_longest );
    struct Row
    {
        const char* name;
        double metric;
        bool first_used;
        bool second_used;
    };
    // A new edge may be at most the metric divided by 0.8. The first row sets that limit to the
    // longest edge made by keeping the first end, which is then accepted. The second row puts the
    // limit halfway between both lengths: with 2 and 1.6, for example, the metric is 1.44 and the
    // limit 1.8, which refuses the first end and accepts the second. In the third row the edge is
    // exactly at the threshold and both ends remain.
    const std::vector< Row > rows{
        { "onto the first end", 0.8 * keep_first_longest, true, false },
        { "onto the second end: the first makes too long edges",
          0.8 * ( keep_first_longest + keep_second_longest ) / 2, false, true },
        { "exactly 0.8 times the metric", 0.625, true, true },
    };
    // Confirms that the product is exactly 0.5 in floating point, the length of the edge. A
    // rounding error upwards would make the edge count as short and turn the last row into a
    // collapse.
    ASSERT_EQ( 0.8 * 0.625, 0.5 );
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( row.name );
        quarn::test::BackgroundBRepFixture fixture{
            relax_background_test::short_edge_cube()
        };
        const auto before = relax_background_test::summarize( fixture, {} );
        // With 0.001 elsewhere the collapse threshold is 0.0008, far below the edges of a grid
        // with unit spacing, so the other edges are not candidates for a collapse.
        const relax_background_test::PointMetric metric{ middle, row.metric,
                                                         1e-3 };
        quarn::relax_background_blocks(
          fixture.brep, *fixture.modifier, fixture.builder, metric );
        EXPECT_EQ( relax_background_test::is_point_used(
                     fixture, quarn::Point< 3 >{ { 1, 2, 2 } } ),
                   row.first_used );
        EXPECT_EQ( relax_background_test::is_point_used(
                     fixture, quarn::Point< 3 >{ { 1.5, 2, 2 } } ),
                   row.second_used );
        const auto after = relax_background_test::summarize( fixture, {} );
        EXPECT_NEAR( after.volume, before.volume, 1e-9 );
        relax_background_test::expect_background_sound( fixture );
    }
}

// At a height of 0.05 the pair is very flat, so a swap is tempting by quality and only the
// validity tests stand in its way. The test asks for an end to the run, an unchanged volume and a
// sound model, and leaves open what the optimiser does.
TEST( RelaxBackgroundBlocks, BlockedCandidatesGoToTheLocalOptimiser )
{
    quarn::BackgroundBRepLibrary::initialize();
    // The shared facet is a surface, every outer edge a line on the border
    // of one-triangle surfaces: every element is refused by the validity
    // tests, then handed to the optimiser, and the run ends quietly.
    quarn::test::BackgroundBRepFixture fixture{
        quarn::block_relaxation_testing::facet_pair_brep( 0.05, true )
    };
    const auto before = relax_background_test::summarize( fixture, {} );
    quarn::relax_background_blocks(
      fixture.brep, *fixture.modifier, fixture.builder );
    const auto after = relax_background_test::summarize( fixture, {} );
    EXPECT_NEAR( after.volume, before.volume, 1e-12 );
    relax_background_test::expect_background_sound( fixture );
}

// The height 0.2 is the one at which the facet swap makes three tetrahedra in the first test.
// Finding two afterwards therefore shows that the refusal came before the edit.
TEST( RelaxBackgroundBlocks, CallerQualityIsRefusedAndKept )
{
    quarn::BackgroundBRepLibrary::initialize();
    quarn::test::BackgroundBRepFixture fixture{
        quarn::block_relaxation_testing::facet_pair_brep( 0.2, false )
    };
    const auto& block = fixture.block( 0 );
    const auto& solid = fixture.brep.background_solid( block );
    auto quality =
      solid.polyhedron_attribute_manager()
        .find_or_create_attribute< quarn::VariableAttribute, double >(
          "quality", 0. );
    // The value 7 differs from the default 0, so an attribute that was deleted and created again,
    // or overwritten, would be noticed.
    quality->set_value( 1, 7 );
    try
    {
        quarn::relax_background_blocks(
          fixture.brep, *fixture.modifier, fixture.builder );
        // Reached only if the call returns normally; without it a missing exception would let the
        // test pass.
        ADD_FAILURE() << "not refused";
    }
    catch ( const quarn::KernovaException& error )
    {
        EXPECT_NE( std::string{ error.what() }.find(
                     "[relax_background_blocks] Block " + block.id().string() +
                     " mesh already holds a polyhedron attribute \"quality\"" ),
                   std::string::npos )
          << error.what();
    }
    // Checks that leaving through the exception did not clean up an attribute that belongs to the
    // caller.
    EXPECT_EQ( quality->value( 1 ), 7 );
    EXPECT_TRUE(
      solid.polyhedron_attribute_manager().attribute_exists( "quality" ) );
    EXPECT_EQ( relax_background_test::summarize( fixture, {} ).nb_tetrahedra,
               2 );
    EXPECT_TRUE( fixture.modifier->is_tetrahedron_active( block, 0 ) );
}

// Uses a cube with irregular vertices, where many elements can be visited, and runs it from an
// empty working directory so that a file written under a relative path is found afterwards.
TEST( RelaxBackgroundBlocks, JitteredCubeStaysSoundAndWritesNoFile )
{
    quarn::BackgroundBRepLibrary::initialize();
    // The clock count makes the name differ between runs, so files left by an earlier run cannot
    // fail the emptiness check.
    const auto directory =
      std::filesystem::temp_directory_path() /
      ( "relax_background_blocks_" +
        std::to_string(
          std::chrono::steady_clock::now().time_since_epoch().count() ) );
    std::filesystem::create_directories( directory );
    const auto previous = std::filesystem::current_path();
    // The working directory belongs to the whole process, which is why the previous one is stored
    // first and restored at the end.
    std::filesystem::current_path( directory );
    {
        // The inner scope destroys the fixture before the directory is inspected, so files written
        // during destruction would count too.
        quarn::test::BackgroundBRepFixture fixture{
            quarn::block_relaxation_testing::cube_brep( 6, 0.3 )
        };
        const auto before = relax_background_test::summarize( fixture, {} );
        quarn::relax_background_blocks(
          fixture.brep, *fixture.modifier, fixture.builder );
        const auto after = relax_background_test::summarize( fixture, {} );
        EXPECT_NEAR( after.volume, before.volume, 1e-9 );
        relax_background_test::expect_background_sound( fixture );
    }
    // Has to come before the removal, since some platforms refuse to delete the current directory
    // of a process.
    std::filesystem::current_path( previous );
    EXPECT_TRUE( std::filesystem::is_empty( directory ) );
    std::filesystem::remove_all( directory );
}
