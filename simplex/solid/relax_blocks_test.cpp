/*
 * Tests block relaxation from the quality measure up to whole models. The quality tests fix the
 * sign, the scale and the not-a-number behaviour of the measure and the strict acceptance rule
 * built on it. The bipyramid tests then check one edge swap whose outcome is known in advance, and
 * the refusal tests check that a rejected call leaves the mesh and the caller's attributes as they
 * were. The cube tests run a larger jittered grid for soundness and for identical results across
 * threads. Small helpers reach the block's solid and reduce it to a summary or a text snapshot
 * that can be compared.
 */
#include <simplex/solid/relax_blocks.h>

#include <array>
#include <cmath>
#include <common/metric/constant_metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/testing/mesh_snapshot.h>
#include <common/modifier/testing/model_conformity.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep_builder.h>
#include <limits>
#include <optional>
#include <simplex/solid/detail/block_relaxation.h>
#include <simplex/testing/block_relaxation_models.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
    namespace relax_blocks_test
    {
        // Takes the first block without counting them, so the model must hold at least one and any
        // further block would go unnoticed by the checks built on this helper.
        const quarn::Block< 3 >& only_block( const quarn::BRep& model )
        {
            return *model.blocks().begin();
        }

        // The cast is to a reference, so a block meshed with another solid type throws
        // std::bad_cast and fails the test instead of yielding a null pointer.
        const quarn::TetrahedralSolid< 3 >& block_solid(
          const quarn::BRep& model )
        {
            return dynamic_cast< const quarn::TetrahedralSolid< 3 >& >(
              only_block( model ).get_mesh() );
        }

        // Snapshots follow the iteration order of the model's surfaces and are compared as a whole
        // vector, so a change in any surface, or in their order, shows up as a difference.
        std::vector< std::string > surface_snapshots( const quarn::BRep& model )
        {
            std::vector< std::string > snapshots;
            for ( const auto& surface : model.surfaces() )
            {
                snapshots.push_back( quarn::modifier_testing::snapshot(
                  dynamic_cast< const quarn::TriangulatedSurface< 3 >& >(
                    surface.get_mesh() ) ) );
            }
            return snapshots;
        }

        // Measures only the tetrahedra the modifier still reports as active. The mesh also stores
        // replaced ones while the modifier is in use, and counting those would spoil the count and
        // the volume.
        quarn::block_relaxation_testing::ActiveTetrahedra summarize(
          const quarn::BRep& model,
          const quarn::BRepGeometricModifier& modifier,
          const std::array< quarn::index_t, 2 >& edge )
        {
            const auto& block = only_block( model );
            return quarn::block_relaxation_testing::summarize_active(
              block_solid( model ),
              [&]( quarn::index_t t )
              { return modifier.is_tetrahedron_active( block, t ); },
              edge );
        }

        /// Sound mesh over the active tetrahedra, all positive, conformal
        /// model, no relaxation attribute left.
        void expect_relaxed_sound( const quarn::BRep& model,
                                   quarn::BRepGeometricModifier& modifier )
        {
            const auto& block = only_block( model );
            const auto problems =
              quarn::test::solid_problems( modifier.block_modifier( block ) );
            // GoogleTest evaluates the streamed message only when the check fails, so front() is
            // not called on an empty list.
            EXPECT_TRUE( problems.empty() ) << problems.front();
            quarn::model_checks::expect_conformal( model, modifier );
            const auto& solid = block_solid( model );
            EXPECT_TRUE( quarn::block_relaxation_testing::relaxation_attributes(
                           solid )
                           .empty() );
        }

        // Keeps the order of the points, which matters because swapping two of them flips the sign
        // of the quality.
        quarn::Tetrahedron tetrahedron_of(
          const std::array< quarn::Point< 3 >, 4 >& points )
        {
            return { points[0], points[1], points[2], points[3] };
        }
    } // namespace relax_blocks_test
} // namespace

// Fixes the range of the measure: 1 for a regular tetrahedron, -1 for the same one with reversed
// orientation, 0 when flat and not a number when all the points coincide.
TEST( RelaxBlocksQuality, QualityTable )
{
    using quarn::Point;
    const auto nan = std::numeric_limits< double >::quiet_NaN();
    struct Row
    {
        const char* name;
        std::array< Point< 3 >, 4 > points;
        double expected;
    };
    // Alternate corners of a cube, so all six edges have the same length, 2 * sqrt( 2 ), and the
    // tetrahedron is regular.
    const Point< 3 > a{ { 1, 1, 1 } };
    const Point< 3 > b{ { 1, -1, -1 } };
    const Point< 3 > c{ { -1, 1, -1 } };
    const Point< 3 > d{ { -1, -1, 1 } };
    // Scales by 1000 and translates, which must leave the quality unchanged. For example, a goes
    // from (1, 1, 1) to (1012.5, 993, 1003).
    const auto moved = []( const Point< 3 >& p )
    {
        return Point< 3 >{ { 1000 * p.value( 0 ) + 12.5,
                             1000 * p.value( 1 ) - 7,
                             1000 * p.value( 2 ) + 3 } };
    };
    const std::vector< Row > rows{
        { "regular", { a, b, d, c }, 1 },
        { "scaled and moved", { moved( a ), moved( b ), moved( d ), moved( c ) },
          1 },
        { "two vertices swapped", { a, b, c, d }, -1 },
        { "coplanar",
          { Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 1, 0, 0 } },
            Point< 3 >{ { 0, 1, 0 } }, Point< 3 >{ { 1, 1, 0 } } },
          0 },
        { "four equal points", { a, a, a, a }, nan },
    };
    for ( const auto& row : rows )
    {
        const auto quality = quarn::tetrahedron_quality(
          relax_blocks_test::tetrahedron_of( row.points ) );
        // Not a number compares unequal to everything, itself included, so EXPECT_NEAR could not
        // pass for that row and it needs its own check.
        if ( std::isnan( row.expected ) )
        {
            EXPECT_TRUE( std::isnan( quality ) ) << row.name;
        }
        else
        {
            EXPECT_NEAR( quality, row.expected, 1e-12 ) << row.name;
        }
    }
}

// Candidates are accepted only if every quality lies strictly above the threshold, and the
// threshold itself must lie above the current minimum whatever its sign.
TEST( RelaxBlocksQuality, AcceptanceRule )
{
    using quarn::Point;
    const std::array< Point< 3 >, 4 > regular{ Point< 3 >{ { 1, 1, 1 } },
                                                Point< 3 >{ { 1, -1, -1 } },
                                                Point< 3 >{ { -1, -1, 1 } },
                                                Point< 3 >{ { -1, 1, -1 } } };
    const auto tetrahedron = relax_blocks_test::tetrahedron_of( regular );
    const auto quality = quarn::tetrahedron_quality( tetrahedron );
    const Point< 3 > p{ { 1, 1, 1 } };
    const quarn::Tetrahedron degenerate{ p, p, p, p };
    struct Row
    {
        const char* name;
        std::vector< quarn::Tetrahedron > tetrahedra;
        double threshold;
        bool accepted;
    };
    // The second row lowers the threshold to the next double below the quality, the smallest step
    // that turns the refusal of the first row into an acceptance. The third row uses the lowest
    // finite threshold, so only the not-a-number quality can cause its refusal. An empty list has
    // nothing to refuse, so it passes even the largest threshold.
    const std::vector< Row > rows{
        { "equal to the threshold", { tetrahedron }, quality, false },
        { "just above",
          { tetrahedron },
          std::nextafter( quality, -1. ),
          true },
        { "not a number",
          { tetrahedron, degenerate },
          -std::numeric_limits< double >::max(),
          false },
        { "no tetrahedron", {}, std::numeric_limits< double >::max(), true },
    };
    for ( const auto& row : rows )
    {
        EXPECT_EQ(
          quarn::detail::are_qualities_above( row.tetrahedra, row.threshold ),
          row.accepted )
          << row.name;
    }
    // 1% above the smallest quality, also below zero: a quality between
    // 1.01 and 1 times a negative minimum does not improve on it.
    EXPECT_DOUBLE_EQ( quarn::detail::improvement_threshold( 0.5 ), 0.505 );
    EXPECT_DOUBLE_EQ( quarn::detail::improvement_threshold( 0 ), 0 );
    // The margin is one percent of the magnitude: -0.5 + 0.005 = -0.495. Multiplying by 1.01 would
    // give -0.505 and let a worse quality through, as the next check shows.
    EXPECT_DOUBLE_EQ( quarn::detail::improvement_threshold( -0.5 ), -0.495 );
    EXPECT_LT( 1.01 * -0.5, -0.5 );
    // Not a number never lowers the smallest quality.
    const auto fixture =
      quarn::block_relaxation_testing::make_axis_bipyramid( 4, 2 );
    EXPECT_NEAR( quarn::detail::smallest_tetrahedron_quality(
                   *fixture.solid, std::vector< quarn::index_t >{ 0, 1, 2, 3 } ),
                 0.3549, 1e-4 );
    // An empty selection yields the largest double, the neutral value of a minimum, so that any
    // real quality replaces it.
    EXPECT_EQ( quarn::detail::smallest_tetrahedron_quality( *fixture.solid, {} ),
               std::numeric_limits< double >::max() );
}

// Four tetrahedra share the axis edge { 0, 1 }. Removing that edge splits the ring of four
// vertices into two triangles, each joined to both apexes, which is again four tetrahedra. The
// count alone therefore cannot reveal a swap, and the tests look at the edge and at tetrahedron 0
// as well.
TEST( RelaxBlocksBipyramid, SwapsOnlyImprovingInnerEdges )
{
    struct Row
    {
        const char* name;
        double height;
        std::vector< std::array< quarn::index_t, 2 > > inner_lines;
        bool swapped;
        double smallest_quality;
    };
    // The first and third rows have the same shape. Only the line on the axis differs, and it must
    // block the swap even though the quality would rise from 0.3549 to 0.7537.
    const std::vector< Row > rows{
        { "tall: the fan around a ring vertex is better", 2, {}, true, 0.7537 },
        { "flat: the shell is better", 0.5, {}, false, 0.9186 },
        { "axis on a line", 2, { { 0, 1 } }, false, 0.3549 },
    };
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( row.name );
        std::vector< std::string > solids;
        // Both overloads run on a fresh model each, and with a constant metric of 1 they are
        // expected to end with the same solid.
        for ( const auto with_metric : { false, true } )
        {
            auto model = quarn::block_relaxation_testing::bipyramid_brep(
              4, row.height, row.inner_lines );
            const auto surfaces = relax_blocks_test::surface_snapshots( model );
            // The inner scope destroys the modifier and the builder before the snapshots below are
            // taken, so these show the model as it is left to the caller.
            const auto& block = relax_blocks_test::only_block( model );
            {
                quarn::BRepBuilder builder{ model };
                quarn::BRepGeometricModifier modifier{ model, builder };
                quarn::detail::LoggerCapture capture;
                if ( with_metric )
                {
                    const quarn::ConstantMetric< 3 > metric{ 1 };
                    quarn::relax_blocks( model, modifier, metric );
                }
                else
                {
                    quarn::relax_blocks( model, modifier );
                }
                // Only the overload without a metric is expected to announce the block in the log.
                // The capture has to exist before the call to see that message.
                EXPECT_EQ( capture.count( "[relax_blocks] Relaxing Block " +
                                          block.id().string() ),
                           with_metric ? 0 : 1 );
                const auto summary =
                  relax_blocks_test::summarize( model, modifier, { 0, 1 } );
                EXPECT_EQ( summary.nb_tetrahedra, 4 );
                EXPECT_EQ( summary.holds_edge, !row.swapped );
                // Relaxation may only divide the same space differently, so the volume is the same
                // with or without a swap: 8/3 for height 2 and 2/3 for height 0.5.
                EXPECT_NEAR( summary.volume, 4 * row.height / 3, 1e-12 );
                EXPECT_NEAR( summary.smallest_quality, row.smallest_quality,
                             1e-4 );
                // A swap deactivates the original tetrahedra instead of rewriting them in place,
                // so tetrahedron 0 stays active only if nothing was swapped.
                EXPECT_EQ( modifier.is_tetrahedron_active( block, 0 ),
                           !row.swapped );
                relax_blocks_test::expect_relaxed_sound( model, modifier );
            }
            EXPECT_EQ( relax_blocks_test::surface_snapshots( model ),
                       surfaces );
            solids.push_back( quarn::modifier_testing::snapshot(
              relax_blocks_test::block_solid( model ) ) );
        }
        EXPECT_EQ( solids[0], solids[1] );
    }
}

// Each row breaks one precondition: either the caller already owns an attribute under a name the
// relaxation refuses to share, or a mesh vertex is not tied to a unique vertex. The call must
// throw with a message naming the block and the cause, and must do so before it edits anything.
TEST( RelaxBlocksRefusal, CallerAttributesAndBadVerticesEditNothing )
{
    struct Row
    {
        const char* name;
        bool on_vertices;
        const char* attribute;
        bool untied_vertex;
        const char* message;
    };
    const std::vector< Row > rows{
        { "vertex stamp", true, "stamp", false, "vertex attribute \"stamp\"" },
        { "vertex fixed", true, "fixed", false, "vertex attribute \"fixed\"" },
        { "polyhedron stamp", false, "stamp", false,
          "polyhedron attribute \"stamp\"" },
        { "polyhedron quality", false, "quality", false,
          "polyhedron attribute \"quality\"" },
        { "vertex without unique vertex", false, nullptr, true,
          "mesh vertex 1 has no unique vertex" },
    };
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( row.name );
        auto model = quarn::block_relaxation_testing::bipyramid_brep( 4, 2 );
        const auto& block = relax_blocks_test::only_block( model );
        const auto& solid = relax_blocks_test::block_solid( model );
        std::shared_ptr< quarn::VariableAttribute< double > > attribute;
        if ( row.attribute != nullptr )
        {
            auto& manager = row.on_vertices
                              ? solid.vertex_attribute_manager()
                              : solid.polyhedron_attribute_manager();
            attribute =
              manager.find_or_create_attribute< quarn::VariableAttribute,
                                                double >( row.attribute, 0. );
            // A value different from the default of 0 makes it visible if the attribute is reset
            // or created again.
            attribute->set_value( 0, 42 );
        }
        quarn::BRepBuilder builder{ model };
        if ( row.untied_vertex )
        {
            builder.unset_unique_vertex( { block.component_id(), 1 }, 1 );
        }
        // Taken after the attribute and the untied vertex are in place, so the later comparison
        // covers only what relax_blocks does.
        const auto before = quarn::modifier_testing::snapshot( solid );
        {
            quarn::BRepGeometricModifier modifier{ model, builder };
            try
            {
                quarn::relax_blocks( model, modifier );
                // Records a failure without leaving the test, so the checks below still run for
                // this row.
                ADD_FAILURE() << "not refused";
            }
            catch ( const quarn::KernovaException& error )
            {
                const std::string message = error.what();
                EXPECT_NE( message.find( "[relax_blocks] Block " +
                                         block.id().string() ),
                           std::string::npos )
                  << message;
                EXPECT_NE( message.find( row.message ), std::string::npos )
                  << message;
            }
        }
        EXPECT_EQ( quarn::modifier_testing::snapshot( solid ), before );
        // The shared pointer keeps the attribute alive even if the manager has dropped it. The
        // value alone would not prove that the mesh still has it, hence the second check through
        // the manager.
        if ( attribute )
        {
            EXPECT_EQ( attribute->value( 0 ), 42 );
            EXPECT_TRUE( ( row.on_vertices
                             ? solid.vertex_attribute_manager()
                             : solid.polyhedron_attribute_manager() )
                           .attribute_exists( row.attribute ) );
        }
    }
}

// No exact result is known for the jittered grid, so the test checks what must hold in any case: a
// sound mesh, the volume of 6 * 6 * 6 = 216, and a worst tetrahedron that is no worse than before.
TEST( RelaxBlocksCube, JitteredGridImprovesAndStaysSound )
{
    auto model = quarn::block_relaxation_testing::cube_brep( 6, 0.3 );
    quarn::BRepBuilder builder{ model };
    quarn::BRepGeometricModifier modifier{ model, builder };
    // The edge is value-initialised to { 0, 0 } because holds_edge is not read in this test.
    const auto before = relax_blocks_test::summarize( model, modifier, {} );
    quarn::relax_blocks( model, modifier );
    const auto after = relax_blocks_test::summarize( model, modifier, {} );
    relax_blocks_test::expect_relaxed_sound( model, modifier );
    EXPECT_NEAR( after.volume, 216, 1e-9 );
    EXPECT_GE( after.smallest_quality, before.smallest_quality );
    // The modifier's solid also stores replaced tetrahedra, so it outgrows the initial active
    // count once an edit adds some. Without this check a relaxation that did nothing would pass.
    EXPECT_GT( modifier.block_modifier( relax_blocks_test::only_block( model ) )
                 .solid()
                 .nb_polyhedra(),
               before.nb_tetrahedra );
}

// Two runs in sequence must agree first, since the threaded comparison means nothing unless the
// result is reproducible. Shared mutable state inside the relaxation could then show up as a
// different snapshot.
TEST( RelaxBlocksCube, ModelsOnTwoThreadsMatchOneAfterTheOther )
{
    const auto relaxed = []()
    {
        auto model = quarn::block_relaxation_testing::cube_brep( 4, 0.3 );
        {
            quarn::BRepBuilder builder{ model };
            quarn::BRepGeometricModifier modifier{ model, builder };
            quarn::relax_blocks( model, modifier );
        }
        return quarn::modifier_testing::snapshot(
          relax_blocks_test::block_solid( model ) );
    };
    const auto first = relaxed();
    const auto second = relaxed();
    EXPECT_EQ( first, second );
    // Each thread builds its own model and writes its own slot, so no lock is needed. The slots
    // are read only after both joins.
    std::array< std::string, 2 > threaded;
    std::thread one{ [&] { threaded[0] = relaxed(); } };
    std::thread two{ [&] { threaded[1] = relaxed(); } };
    one.join();
    two.join();
    EXPECT_EQ( threaded[0], first );
    EXPECT_EQ( threaded[1], first );
}
