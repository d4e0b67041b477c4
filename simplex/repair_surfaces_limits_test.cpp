/*
 * Drives the surface repair under chosen iteration limits and checks the exact text of the
 * exceptions it raises. Two helpers each build a fresh model, run one repair loop and return
 * nothing on success or the failure message. The first test scans a limit upwards through these
 * helpers until the repair succeeds, once for each of the four limits. The other two tests set up
 * two small crossing surfaces by hand, build a repair from the edge lists of both sides and look
 * at what one call of apply leaves behind.
 */
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <random>
#include <simplex/repair_brep_surfaces.h>
#include <simplex/repair_intersection.h>
#include <simplex/testing/surface_repair_checks.h>
#include <string>
#include <vector>

namespace repair_surfaces_limits_test
{
    namespace fx = quarn::surface_repair_testing;
    using fx::p3;
    using quarn::index_t;
    using Limits = quarn::detail::SurfaceRepairLimits;

    // Two end points at -2 and 2 and four inner ones 1 apart; the end intervals are half as long.
    const std::vector< double > sheet_abscissae{ -2, -1.5, -0.5, 0.5, 1.5, 2 };

    /// The almost-touching repair under the limits; the message of the
    /// failure, if any.
    std::optional< std::string > repair_almost_touching( const Limits& limits )
    {
        // The repair changes the model, so each call builds its own; otherwise one limit would
        // start from the output of the one before.
        fx::RepairModel model;
        const auto fixture =
          fx::almost_touching( model, 0.05, 1.1, sheet_abscissae );
        // The fixture's components come first, then start, then the output meshes, an order kept
        // wherever start is called here.
        model.start( 1 );
        fx::set_almost_touching_output( model, fixture );
        // Only the repair is inside the try: an exception from the fixture would leave the helper
        // instead of passing for a limit message.
        try
        {
            quarn::detail::repair_surfaces( model.data(), limits );
        }
        catch ( const quarn::KernovaException& error )
        {
            return std::string{ error.what() };
        }
        // Reached on success only. A loop that stopped quietly with crossings left would otherwise
        // look like a limit that works.
        EXPECT_FALSE( fx::has_crossings( model.output() ) );
        return std::nullopt;
    }

    /// The fold of the inverted-triangle test, fixed under the limits.
    std::optional< std::string > fix_fold( const Limits& limits )
    {
        fx::RepairModel model;
        const auto id = fx::folded_grid( model );
        // The stage is driven by hand, so set_up has to be called before the repair sides are made
        // from it.
        quarn::detail::RepairBRepSurfaces stage{ model.data(), limits };
        stage.set_up();
        const auto& surface = model.output_surface( id );
        std::vector< quarn::PolygonEdge > edges;
        // Edge 0 of triangles 0 to 31 goes to the first side. The second side stays empty because
        // only the first is processed.
        for ( index_t t = 0; t < 32; t++ )
        {
            edges.push_back( { t, 0 } );
        }
        quarn::detail::DoRepairIntersection repair{
            stage,
            quarn::detail::make_repair_side( stage, surface, edges ),
            quarn::detail::make_repair_side( stage, surface, {} )
        };
        try
        {
            // A false result is recorded as a test failure, yet the helper still returns nothing,
            // which the scan takes for success.
            EXPECT_TRUE( repair.process_inverted_edges( repair.first() ) );
        }
        catch ( const quarn::KernovaException& error )
        {
            return std::string{ error.what() };
        }
        return std::nullopt;
    }

    /// The smallest limit, from `from` on, under which `run` succeeds;
    /// checks that one less fails with `message`.
    void expect_limit_is_exact(
      const std::function< std::optional< std::string >( index_t ) >& run,
      index_t from,
      const std::string& message )
    {
        // Tries at most 20 values: with `from` = 1 these are 1 to 20. The scan stops at the first
        // success.
        for ( index_t limit = from; limit < from + 20; limit++ )
        {
            const auto failure = run( limit );
            if ( !failure )
            {
                // Success at `from` itself would mean that the loop never hit the limit, so the
                // row would prove nothing.
                EXPECT_GT( limit, from ) << "the loop never repeats";
                // Without this guard a success at `from` = 0 would ask for a limit below zero.
                if ( limit > from )
                {
                    // The previous turn already ran this limit, so this is a second run on a new
                    // model and also shows that the failure repeats. If limit 3 succeeds, 2 is run
                    // again here.
                    EXPECT_EQ( run( limit - 1 ), message );
                }
                return;
            }
            // The check is not fatal, so the scan goes on after a wrong message and shows each
            // limit that gave one.
            EXPECT_EQ( *failure, message ) << "limit " << limit;
        }
        ADD_FAILURE() << "no limit works";
    }
} // namespace repair_surfaces_limits_test

TEST( RepairSurfacesLimits, LastAllowedIterationEndsNormally )
{
    namespace t = repair_surfaces_limits_test;
    struct Row
    {
        std::string message;
        quarn::index_t from;
        // Pointer to the member that the row tightens, which lets one lambda serve all four
        // limits.
        quarn::index_t t::Limits::*limit;
        // Picks the scenario: the fold for the inverted edge loop, the almost-touching sheets for
        // the others.
        bool fold;
    };
    // Each scan starts at a value that must still fail, which is 0 for the passes and 1 for the
    // other three.
    const std::vector< Row > rows{
        { "[RepairBRepSurfaces::repair] Too many surface repair occurs",
          0,
          &t::Limits::passes,
          false },
        { "[RepairBRepSurfaces::repair_surface] Too many surface repair "
          "occurs",
          1,
          &t::Limits::detections,
          false },
        { "[DoRepairIntersection::apply] Too many repair operations occurs",
          1,
          &t::Limits::repair_iterations,
          false },
        { "[DoRepairIntersection::process_inverted_edges] Too many repair "
          "operations occurs",
          1,
          &t::Limits::inverted_pops,
          true },
    };
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( row.message );
        t::expect_limit_is_exact(
          [&row]( quarn::index_t limit )
          {
              // The other loops get room enough.
              t::Limits limits{ 1000, 1000, 1000, 1000 };
              // Lowers the row's limit alone. For the detections row at limit 2, the other three
              // stay at 1000, so a message from another loop would show up as a mismatch.
              limits.*row.limit = limit;
              return row.fold ? t::fix_fold( limits )
                              : t::repair_almost_touching( limits );
          },
          row.from,
          row.message );
    }
}

TEST( RepairSurfacesLimits, NoSplitPointIsReported )
{
    namespace t = repair_surfaces_limits_test;
    namespace fx = t::fx;
    using t::p3;
    // A's border edge (0.5, 0.5, -1)-(0.5, 0.5, 1) pierces C; every edge of
    // both lists lies on a line whose background lies far away, beside the
    // edge's median plane: no border split point anywhere.
    const fx::MeshPlan fin{
        { p3( 0.5, 0.5, -1 ), p3( 0.5, 0.5, 1 ), p3( 5, 5, 1 ) },
        { { 0, 1, 2 } }
    };
    // C lies in the plane z = 0. The fin's edge meets it at (0.5, 0.5, 0), inside the triangle
    // since 0.5 + 0.5 is less than 3.
    const fx::MeshPlan floor{ { p3( 0, 0, 0 ), p3( 3, 0, 0 ), p3( 0, 3, 0 ) },
                              { { 0, 1, 2 } } };
    fx::RepairModel model;
    const auto a = model.add_surface( fin );
    const auto c = model.add_surface( floor );
    std::vector< quarn::uuid > lines;
    for ( quarn::index_t l = 0; l < 4; l++ )
    {
        // The background lines start at x = -30, -32, -34 and -36, each of length 1. The first
        // bounds A and the other three bound C.
        const double x = -30. - 2 * l;
        lines.push_back(
          model.add_line( { p3( x, 0, 0 ), p3( x + 1, 0, 0 ) } ) );
        model.bound( lines.back(), l == 0 ? a : c );
    }
    model.start( 100 );
    // The ids 10 to 12 and 0 to 2 do not overlap, so the surfaces share no vertex. The lines below
    // reuse the ids of the edges they lie on.
    model.set_surface( a, fin, { 10, 11, 12 } );
    model.set_surface( c, floor, { 0, 1, 2 } );
    model.set_line( lines[0], { fin.points[0], fin.points[1] }, { 10, 11 } );
    for ( quarn::index_t l = 0; l < 3; l++ )
    {
        // The modulo closes the triangle: for l = 2 the line runs from vertex 2 back to vertex 0.
        model.set_line( lines[l + 1],
                        { floor.points[l], floor.points[( l + 1 ) % 3] },
                        { l, ( l + 1 ) % 3 } );
    }
    // Built with the default limits, since the failure expected here is the lack of an operation
    // and not a loop running out.
    quarn::detail::RepairBRepSurfaces stage{ model.data() };
    stage.set_up();
    const auto& surface_a = model.output_surface( a );
    const auto& surface_c = model.output_surface( c );
    quarn::detail::DoRepairIntersection repair{
        stage,
        quarn::detail::make_repair_side( stage, surface_a, { { 0, 0 } } ),
        quarn::detail::make_repair_side(
          stage, surface_c, { { 0, 0 }, { 0, 1 }, { 0, 2 } } )
    };
    try
    {
        repair.apply();
        // Reached only if apply returns, which would otherwise let the test pass without checking
        // any message.
        ADD_FAILURE() << "no exception";
    }
    catch ( const quarn::KernovaException& error )
    {
        EXPECT_EQ(
          std::string{ error.what() },
          "[DoRepairIntersection::apply] Unable to find an operation" );
    }
    // The failure must come before any change: no surface is marked as modified and each keeps its
    // single triangle.
    EXPECT_TRUE( repair.modified().empty() );
    EXPECT_EQ( surface_a.get_mesh().nb_polygons(), 1 );
    EXPECT_EQ( surface_c.get_mesh().nb_polygons(), 1 );
}

TEST( RepairSurfacesLimits, LongerSideIsSplitFirst )
{
    namespace t = repair_surfaces_limits_test;
    namespace fx = t::fx;
    using t::p3;
    const auto flat = []( double, double ) { return 0.; };
    const auto square =
      fx::grid_plan( fx::steps( 0, 2, 2 ), fx::steps( 0, 2, 2 ), flat );
    struct Row
    {
        std::string name;
        double half_height;
        bool first_split;
    };
    // The fin's interior edge x = 0.4 pierces C's triangle (0, 4, 3), of
    // longest edge sqrt(2).
    const std::vector< Row > rows{
        { "first side strictly longer, one iteration", 1, true },
        { "equal lengths, second side first", std::sqrt( 2. ) / 2, false },
    };
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( row.name );
        const auto h = row.half_height;
        const fx::MeshPlan fin{
            { p3( -0.5, 0.7, -h ),
              p3( 0.4, 0.7, -h ),
              p3( 1.3, 0.7, -h ),
              p3( -0.5, 0.7, h ),
              p3( 0.4, 0.7, h ),
              p3( 1.3, 0.7, h ) },
            { { 0, 1, 4 }, { 0, 4, 3 }, { 1, 2, 5 }, { 1, 5, 4 } }
        };
        fx::RepairModel model;
        const auto a = model.add_surface( fin );
        const auto c = model.add_surface( square );
        model.start( 100 );
        model.set_surface( a, fin, { 20, 21, 22, 23, 24, 25 } );
        model.set_surface( c, square, { 0, 1, 2, 3, 4, 5, 6, 7, 8 } );
        // One iteration is enough to show which side is split first; the other limits keep their
        // defaults.
        t::Limits limits;
        limits.repair_iterations = 1;
        quarn::detail::RepairBRepSurfaces stage{ model.data(), limits };
        stage.set_up();
        const auto& surface_a = model.output_surface( a );
        const auto& surface_c = model.output_surface( c );
        // Looks the edge up by its vertices, 1 at the bottom and 4 at the top, both at x = 0.4.
        // Triangles 0 and 3 share it.
        const auto edge =
          surface_a.get_mesh().polygons_from_edge_vertices( { 1, 4 } ).front();
        quarn::detail::DoRepairIntersection repair{
            stage,
            quarn::detail::make_repair_side( stage, surface_a, { edge } ),
            quarn::detail::make_repair_side(
              stage, surface_c, { { 1, 0 }, { 1, 1 }, { 1, 2 } } )
        };
        std::string failure;
        try
        {
            repair.apply();
        }
        catch ( const quarn::KernovaException& error )
        {
            failure = error.what();
        }
        // Checked whether or not apply raised, because the split made before the limit was hit
        // stays recorded.
        EXPECT_EQ( repair.modified().contains( surface_a.id() ),
                   row.first_split );
        EXPECT_EQ( repair.modified().contains( surface_c.id() ),
                   !row.first_split );
        if ( row.first_split )
        {
            EXPECT_TRUE( failure.empty() ) << failure;
            // Splitting the longer edge once settles the crossing, so no edge is left and the
            // single iteration is enough.
            EXPECT_TRUE( repair.first().edges.empty() );
        }
        else
        {
            // After C is split there is still work to do, so the second iteration runs into the
            // limit of 1.
            EXPECT_EQ( failure,
                       "[DoRepairIntersection::apply] Too many "
                       "repair operations occurs" );
        }
    }
}
