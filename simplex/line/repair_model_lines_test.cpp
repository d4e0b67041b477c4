/*
 * Checks line repair on small planar models: where vertices are added, where none may be, and
 * which errors are raised. A state pairs background lines with output lines; the fixtures either
 * remesh them or lay one output edge per line by hand, and the repair then edits the state in
 * place. Table rows supply a builder, the expected inner points and an optional check that runs
 * ahead of the repair. Each test initialises the simplex library before it builds a state. The
 * search for the smallest limits builds a new state for every attempt, because a repair changes
 * the one it is given.
 */
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/section_geometric_modifier.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <optional>
#include <simplex/line/repair_model_lines.h>
#include <simplex/line/simplex_line3d_library.h>
#include <simplex/testing/line_repair_fixtures.h>
#include <string>
#include <vector>

namespace repair_model_lines_test
{
    namespace lt = quarn::line_remeshing_testing;
    namespace rt = quarn::line_repair_testing;
    using quarn::index_t;
    using State = lt::RemeshingState< quarn::BRep >;
    using Repair = quarn::internal::RepairModelLines<
      quarn::RemeshingData< quarn::BRep > >;

    quarn::Point< 3 > at( double x, double y )
    {
        return rt::planar< 3 >( x, y );
    }

    /// Straight lines remeshed to 0.25 by the line remeshing.
    std::unique_ptr< State > straight_lines(
      const std::vector< quarn::Point< 3 > >& corners,
      const std::vector< std::array< index_t, 2 > >& lines )
    {
        // Each pair holds indices into `corners`, used both for the two points and for the corners
        // the line is tied to: { 0, 2 } gives a segment from the first corner to the third.
        std::vector< lt::WireLine > wires;
        for ( const auto& [first, last] : lines )
        {
            wires.push_back(
              { { corners[first], corners[last] }, first, last } );
        }
        return rt::remeshed_state( lt::wireframe( corners, wires ), 0.25 );
    }

    /// Lines over the given points between the given corners, each output
    /// line one edge from its first to its last point, built by hand.
    std::unique_ptr< State > single_edge_lines(
      const std::vector< quarn::Point< 3 > >& corners,
      const std::vector< lt::WireLine >& wires,
      double size )
    {
        auto state =
          std::make_unique< State >( lt::wireframe( corners, wires ), size );
        for ( index_t l = 0; l < wires.size(); l++ )
        {
            // Only the first and last background points are kept: three points give the vertex
            // list { 0, 2 }, and the output edge runs straight past the middle one. A wire without
            // points would make size() - 1 wrap around.
            lt::remesh_by_hand( *state, l,
              { 0, static_cast< index_t >( wires[l].points.size() - 1 ) } );
        }
        return state;
    }

    struct RepairCase
    {
        std::string name;
        std::function< std::unique_ptr< State >() > build;
        /// Output line vertices at the end, per line: the points expected
        /// beyond the first and last.
        std::vector< std::vector< quarn::Point< 3 > > > inner_points;
        // Empty in rows without an early check; calling an empty function would throw, so the test
        // asks first.
        std::function< void( State& ) > before{};
    };

    std::vector< RepairCase > repair_cases()
    {
        // Captured by value below, because the builders run after this function has returned.
        const std::vector< quarn::Point< 3 > > two_corners{ at( 0, 0 ),
            at( 2, 0 ) };
        return {
            { "no lines",
              [] { return straight_lines( { at( 0, 0 ) }, {} ); }, {} },
            { "lines with disjoint boxes",
              [] {
                  // A length of 1 at size 0.25 gives three inner vertices per line. The lines lie
                  // 5 apart, so the repair must add none.
                  return straight_lines(
                    { at( 0, 0 ), at( 1, 0 ), at( 0, 5 ), at( 1, 5 ) },
                    { { 0, 1 }, { 2, 3 } } );
              },
              { { at( 0.25, 0 ), at( 0.5, 0 ), at( 0.75, 0 ) },
                { at( 0.25, 5 ), at( 0.5, 5 ), at( 0.75, 5 ) } } },
            { "lines meeting at a right angle on a corner",
              [] {
                  // Both lines start at the corner (0, 0). Touching at a shared corner must not
                  // count as being too close, so the three vertices per line stay as remeshed.
                  return straight_lines( { at( 0, 0 ), at( 1, 0 ), at( 0, 1 ) },
                    { { 0, 1 }, { 0, 2 } } );
              },
              { { at( 0.25, 0 ), at( 0.5, 0 ), at( 0.75, 0 ) },
                { at( 0, 0.25 ), at( 0, 0.5 ), at( 0, 0.75 ) } } },
            { "duplicated single edges over curved lines",
              [two_corners] {
                  // Both output edges are the same segment from (0, 0) to (2, 0), while their
                  // backgrounds differ. Each has to be split at its own middle background point,
                  // which leaves the middles 0.5 apart.
                  return single_edge_lines( two_corners,
                    { { { at( 0, 0 ), at( 1, 0.3 ), at( 2, 0 ) }, 0, 1 },
                      { { at( 0, 0 ), at( 1, -0.2 ), at( 2, 0 ) }, 0, 1 } },
                    1 );
              },
              { { at( 1, 0.3 ) }, { at( 1, -0.2 ) } } },
            { "duplicated single edges over single segments",
              [two_corners] {
                  // Here the backgrounds coincide as well and have no point between their ends, so
                  // no split is expected and the repair still has to finish.
                  return single_edge_lines( two_corners,
                    { { { at( 0, 0 ), at( 2, 0 ) }, 0, 1 },
                      { { at( 0, 0 ), at( 2, 0 ) }, 0, 1 } },
                    1 );
              },
              { {}, {} } },
            { "single edges sharing one end only",
              [] {
                  // The edges leave (0, 0) along the two axes. Their backgrounds offer middle
                  // points for a split, but sharing one end alone must not trigger one.
                  return single_edge_lines(
                    { at( 0, 0 ), at( 2, 0 ), at( 0, 2 ) },
                    { { { at( 0, 0 ), at( 1, 0.3 ), at( 2, 0 ) }, 0, 1 },
                      { { at( 0, 0 ), at( 0.3, 1 ), at( 0, 2 ) }, 0, 2 } },
                    1 );
              },
              { {}, {} } },
            // The end of the first line comes within 0.05 of the inside of
            // the second one's edge: only the second line's turn splits.
            { "closest point at an end of one edge, inside the other",
              [] {
                  // The second output edge lies on y = 0, so its point (1, 0) is 0.05 away from
                  // the end (1, 0.05). The split is expected on the background point (1, 0.02),
                  // not on (1, 0).
                  return single_edge_lines(
                    { at( 1, 0.05 ), at( 1, 1 ), at( 0, 0 ), at( 2, 0 ) },
                    { { { at( 1, 0.05 ), at( 1, 1 ) }, 0, 1 },
                      { { at( 0, 0 ), at( 1, 0.02 ), at( 2, 0 ) }, 2, 3 } },
                    0.1 );
              },
              { {}, { at( 1, 0.02 ) } },
              []( State& state ) {
                  Repair repair{ *state.data };
                  const auto& first = state.background_line( 0 );
                  // The query depends on the order of its arguments: asked for the first line,
                  // whose closest point is its own end, it lists no edge of that line.
                  EXPECT_TRUE( repair
                                 .edges_to_repair( first, state.output_line( 0 ),
                                   state.output_line( 1 ) )
                                 .line.empty() );
                  const auto second = repair.edges_to_repair(
                    state.background_line( 1 ), state.output_line( 1 ),
                    state.output_line( 0 ) );
                  // Guards the front() below. A failed ASSERT leaves only this lambda, so the
                  // repair of the row still runs.
                  ASSERT_EQ( second.line.size(), 1 );
                  EXPECT_NEAR( second.line.front().distance, 0.05, 1e-12 );
                  EXPECT_TRUE( second.other.empty() );
              } },
        };
    }

    /// Every output line vertex but the ends, in chain order.
    std::vector< quarn::Point< 3 > > inner_points( const State& state,
                                                   index_t l )
    {
        const auto& mesh = state.output_line( l ).get_mesh();
        std::vector< quarn::Point< 3 > > points;
        index_t vertex{ 0 };
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            // The walk starts at the end that coincides with the first background point, which
            // fixes the direction in which the points are listed. The line must be open: on a
            // closed loop no vertex has a single edge, and the walk would not stop.
            if ( mesh.edges_around_vertex( v ).size() == 1
                 && mesh.point( v ).inexact_equal(
                   state.background_line( l ).get_mesh().point( 0 ) ) )
            {
                vertex = v;
            }
        }
        quarn::index_t came{ quarn::NO_ID };
        while ( true )
        {
            const auto& around = mesh.edges_around_vertex( vertex );
            // Leaves the vertex by the edge it did not arrive on. At the start `came` is NO_ID, so
            // the first edge is taken.
            const auto next = around.front().edge_id != came ? around.front()
                                                               : around.back();
            if ( next.edge_id == came )
            {
                break;
            }
            came = next.edge_id;
            // The two ends of an edge are numbered 0 and 1, so 1 - vertex_id is the opposite end.
            vertex = mesh.edge_vertex( { next.edge_id,
              static_cast< quarn::local_index_t >( 1 - next.vertex_id ) } );
            // Tested before the point is stored, which keeps the far end out of the result; a
            // single-edge line thus yields an empty list.
            if ( mesh.edges_around_vertex( vertex ).size() == 1 )
            {
                break;
            }
            points.push_back( mesh.point( vertex ) );
        }
        return points;
    }

    template< typename Model >
    void expect_cleaned( const Model& model,
                         const typename quarn::RemeshingData< Model >::Modifier&
                           modifier )
    {
        for ( const auto& line : model.lines() )
        {
            for ( index_t e = 0; e < line.get_mesh().nb_edges(); e++ )
            {
                // The loop covers the edges stored in the mesh, so an edge that was deactivated
                // but not removed fails here.
                EXPECT_TRUE( modifier.is_edge_active( line, e ) );
            }
        }
    }

    // Turns the outcome of a repair with the given limits into text: the message of a
    // KernovaException, or an empty string on success. The constructor is inside the try as well,
    // so its errors are reported the same way; other exception types pass through.
    std::string repair_error( State& state,
                              index_t max_passes,
                              index_t max_iterations )
    {
        try
        {
            Repair repair{ *state.data, max_passes, max_iterations };
            repair.repair();
        }
        catch ( const quarn::KernovaException& error )
        {
            return error.what();
        }
        return "";
    }
} // namespace repair_model_lines_test

TEST( RepairLines, RefinesOnlyWhereLinesComeTooClose )
{
    namespace t = repair_model_lines_test;
    quarn::SimplexLine3dLibrary::initialize();
    for ( const auto& row : t::repair_cases() )
    {
        SCOPED_TRACE( row.name );
        auto state = row.build();
        if ( row.before )
        {
            row.before( *state );
        }
        quarn::repair_lines( *state->data );
        for ( quarn::index_t l = 0; l < row.inner_points.size(); l++ )
        {
            const auto found = t::inner_points( *state, l );
            // Must stop the test on a mismatch, as the loop below indexes both lists with the same
            // p.
            ASSERT_EQ( found.size(), row.inner_points[l].size() ) << "line " << l;
            for ( quarn::index_t p = 0; p < found.size(); p++ )
            {
                EXPECT_LT( quarn::point_point_distance(
                             found[p], row.inner_points[l][p] ),
                  1e-9 )
                  << "line " << l << " point " << p;
            }
        }
        t::rt::expect_sound_state( *state );
        t::expect_cleaned( state->data->background(),
          state->data->background_modifier() );
        t::expect_cleaned(
          state->data->output(), state->data->output_modifier() );
    }
}

template< typename Model >
void repair_model_lines_test_arcs()
{
    namespace rt = quarn::line_repair_testing;
    auto state = rt::remeshed_state(
      rt::quarter_circles< Model >( { 1, 1.02 }, 200 ), 0.1 );
    // Copied before the repair, which adds vertices to this same mesh.
    const auto nb_outer = state->output_line( 1 ).get_mesh().nb_vertices();
    quarn::internal::repair_lines( *state->data );
    // The outer chords bulge towards the inner arc: the outer line is
    // refined.
    EXPECT_GT( state->output_line( 1 ).get_mesh().nb_vertices(), nb_outer );
    // A finished repair must be stable: looking again at the refined lines finds no edge left to
    // split.
    rt::expect_nothing_to_repair( *state );
    rt::expect_sound_state( *state );
}

TEST( RepairLines, LeavesNearlyParallelArcsWithNothingToRepair )
{
    quarn::SimplexLine3dLibrary::initialize();
    {
        SCOPED_TRACE( "BRep" );
        repair_model_lines_test_arcs< quarn::BRep >();
    }
    {
        SCOPED_TRACE( "Section" );
        repair_model_lines_test_arcs< quarn::Section >();
    }
}

TEST( RepairLines, FailsOnlyWhenOneMorePassOrIterationChangesSomething )
{
    namespace t = repair_model_lines_test;
    quarn::SimplexLine3dLibrary::initialize();
    // Builds a new state on each call, since a failed attempt may leave its state partly refined.
    // The temporary pointer in *arcs() lives until the end of the full expression, so it outlasts
    // the call that uses it.
    const auto arcs = [] {
        return t::rt::remeshed_state(
          t::rt::quarter_circles< quarn::BRep >( { 1, 1.02 }, 200 ), 0.1 );
    };
    const std::string pass_error =
      "[RepairModelLines::repair] Too many line repair occurs";
    const std::string pair_error =
      "[RepairModelLines::repair_line] Too many line repair occurs";
    // The smallest limits that succeed; one less fails.
    quarn::index_t passes{ 0 };
    // Counts up from 0 with ample iterations, so that only the pass limit can fail. If 0 and 1
    // fail and 2 succeeds, the loop ends with 2 and the check below expects 1 to fail. The
    // assertion ends the search at 10.
    while ( !t::repair_error( *arcs(), passes, 1000 ).empty() )
    {
        ASSERT_LT( ++passes, 10 );
    }
    // Keeps passes - 1 from going below zero, and shows that the arcs really need repair.
    ASSERT_GT( passes, 0 );
    EXPECT_EQ( t::repair_error( *arcs(), passes - 1, 1000 ), pass_error );
    quarn::index_t iterations{ 0 };
    // The same search with the roles exchanged: passes are ample, so a failure comes from the
    // iteration limit and carries the message of repair_line.
    while ( !t::repair_error( *arcs(), 1000, iterations ).empty() )
    {
        ASSERT_LT( ++iterations, 10 );
    }
    ASSERT_GT( iterations, 0 );
    EXPECT_EQ( t::repair_error( *arcs(), 1000, iterations - 1 ), pair_error );
}

TEST( RepairLines, RefusesMetricValuesNotAboveOneMillionth )
{
    namespace t = repair_model_lines_test;
    quarn::SimplexLine3dLibrary::initialize();
    // NaN makes every ordered comparison false, so it is refused only if the check asks for a
    // value above the limit instead of looking for one below it.
    for ( const double size : { 0., 1e-7, std::nan( "" ) } )
    {
        SCOPED_TRACE( size );
        // Lines built by hand: the metric is first read by the repair.
        auto state = t::single_edge_lines( { t::at( 0, 0 ), t::at( 2, 0 ) },
          { { { t::at( 0, 0 ), t::at( 1, 0.3 ), t::at( 2, 0 ) }, 0, 1 },
            { { t::at( 0, 0 ), t::at( 1, -0.2 ), t::at( 2, 0 ) }, 0, 1 } },
          size );
        // Every line fails: the first in model order is named.
        const auto& first = *state->data->background().lines().begin();
        const auto error = t::repair_error( *state, 10, 99 );
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the printed value open.
        EXPECT_EQ( error.rfind( "[RepairModelLines] Invalid metric value: ", 0 ),
          0 )
          << error;
        EXPECT_NE( error.find( " on Line " + first.id().string() ),
          std::string::npos )
          << error;
    }
}
