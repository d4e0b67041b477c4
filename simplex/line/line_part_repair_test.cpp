/*
 * Checks how an output edge that strays from its background line is split, and how bad input is
 * refused. A table of small flat lines gives, per row, the expected split point or the start of
 * the expected exception text. part_state turns a row into a model, applies the row's edits and
 * builds the output line by hand; the first test then runs the query and the split on it, in that
 * order. The second test reuses the first row to try an edge already split and indices past the
 * end.
 */
#include <common/modifier/brep_geometric_modifier.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/model/brep_builder.h>
#include <kernova/spatial/aabb.h>
#include <optional>
#include <simplex/line/line_part_repair.h>
#include <simplex/line/repair_model_lines.h>
#include <simplex/line/simplex_line3d_library.h>
#include <simplex/testing/line_repair_fixtures.h>
#include <string>
#include <vector>

namespace line_part_repair_test
{
    namespace lt = quarn::line_remeshing_testing;
    using quarn::index_t;
    using State = lt::RemeshingState< quarn::BRep >;
    using Repair = quarn::internal::RepairModelLines<
      quarn::RemeshingData< quarn::BRep > >;

    quarn::Point< 3 > at( double x, double y )
    {
        return quarn::Point< 3 >{ { x, y, 0 } };
    }

    /// One background line: with corners at both ends, or closed without
    /// corner; its output line built by hand on the listed vertices.
    struct PartCase
    {
        std::string name;
        std::vector< quarn::Point< 3 > > points;
        bool closed;
        // Background vertices that the output line keeps: { 0, 2 } on an open line of three points
        // gives a single output edge that skips vertex 1.
        std::vector< index_t > remeshed;
        // Edge index, then the distance that sets the threshold: { 0, 2 } asks about output edge 0
        // and wants a split only beyond 5% of 2, that is 0.1.
        quarn::internal::EdgeToRepair record;
        std::optional< quarn::Point< 3 > > split_at;
        // True when the split point falls inside a background edge, so that the background line
        // gains a vertex as well.
        bool background_split;
        // Only the start of the message, as some messages end in the uuid of a line built during
        // the test. Empty means that the row must not throw.
        std::string error;
        std::function< void( quarn::BRep&, const quarn::uuid& ) > edit_input{};
        std::function< void( State& ) > edit_state{};
    };

    std::unique_ptr< State > part_state( const PartCase& row )
    {
        auto frame = row.closed
                       ? lt::wireframe( {}, { { row.points, std::nullopt,
                                              std::nullopt, true } } )
                       : lt::wireframe( { row.points.front(), row.points.back() },
                         { { row.points, 0, 1 } } );
        // Has to run before the frame is moved into the state, so that the edit is already part of
        // the model the state is built from.
        if ( row.edit_input )
        {
            row.edit_input( frame.model, frame.lines.front() );
        }
        auto state = std::make_unique< State >( std::move( frame ), 1. );
        lt::remesh_by_hand( *state, 0, row.remeshed );
        // Comes last because an edit may need the output line, which exists only after the
        // remeshing by hand.
        if ( row.edit_state )
        {
            row.edit_state( *state );
        }
        return state;
    }

    std::vector< PartCase > part_cases()
    {
        // Hangs a third edge on background vertex 1, hence the count (3) in the expected message.
        const auto branch = []( quarn::BRep& model, const quarn::uuid& line ) {
            quarn::BRepBuilder builder{ model };
            auto mesh = builder.line_mesh_builder( line );
            const auto tip = mesh->create_point( at( 4, 5 ) );
            mesh->create_edge( 1, tip );
        };
        // Marks background vertex 1 as remeshed. It is the only way from vertex 0 to vertex 2, so
        // no walk between the two ends is left.
        const auto cut = []( State& state ) {
            state.background_line( 0 )
              .get_mesh()
              .vertex_attribute_manager()
              .find_or_create_attribute< quarn::VariableAttribute, index_t >(
                quarn::REMESHED_LINE_ATTRIBUTE, quarn::NO_ID )
              ->set_value( 1, 0 );
        };
        // With distance 2 the threshold is 0.1: a height of 1 at (3, 1) splits, a height of 0.05
        // does not. In the parallel case, (0, 3) lies inside the background edge from (-2, 3) to
        // (8, 3), so both lines gain a vertex. On the closed line, the way over (2, 1) has two
        // edges of about 2.24 each, against 3 + 4 + 3 = 10 for the way back.
        return {
            { "farthest point on a background vertex",
              { at( 0, 0 ), at( 3, 1 ), at( 8, 0 ) }, false, { 0, 2 }, { 0, 2 },
              at( 3, 1 ), false, "" },
            { "line part within 5% of the distance",
              { at( 0, 0 ), at( 3, 0.05 ), at( 8, 0 ) }, false, { 0, 2 },
              { 0, 2 }, std::nullopt, false, "" },
            { "output edge equal to its background edge",
              { at( 0, 0 ), at( 8, 0 ) }, false, { 0, 1 }, { 0, 2 },
              std::nullopt, false, "" },
            { "parallel background edge: point inside it",
              { at( 0, 0 ), at( -2, 1 ), at( -2, 3 ), at( 8, 3 ), at( 10, 0 ) },
              false, { 0, 4 }, { 0, 1 }, at( 0, 3 ), true, "" },
            { "closed line with two remeshed points: shorter way",
              { at( 0, 0 ), at( 2, 1 ), at( 4, 0 ), at( 4, 3 ), at( 0, 3 ) },
              true, { 0, 2 }, { 0, 2 }, at( 2, 1 ), false, "" },
            { "branching vertex inside the line part",
              { at( 0, 0 ), at( 4, 1 ), at( 8, 0 ) }, false, { 0, 2 }, { 0, 2 },
              std::nullopt, false,
              "[Repair::line_part] At least 2 edges around vertex (3)",
              branch },
            { "line part cut by another remeshed point",
              { at( 0, 0 ), at( 4, 1 ), at( 8, 0 ) }, false, { 0, 2 }, { 0, 2 },
              std::nullopt, false, "[Repair::line_part] quarn::No line part found",
              {}, cut },
            { "output vertex without background vertex under it",
              { at( 0, 0 ), at( 4, 1 ), at( 8, 0 ) }, false, { 0, 2 }, { 0, 2 },
              std::nullopt, false,
              "[Repair::line_part] No background vertex under vertex 1 of Line",
              {},
              []( State& state ) {
                  // Lifts output vertex 1 from (8, 0) to (8, 0.5), while the background vertex
                  // stays at (8, 0) and no longer matches its position.
                  state.data->output_modifier().move_point(
                    state.data->output().unique_vertex(
                      { state.output_line( 0 ).component_id(), 1 } ),
                    at( 8, 0.5 ) );
              } },
            { "edge out of range", { at( 0, 0 ), at( 8, 0 ) }, false, { 0, 1 },
              { 3, 2 }, std::nullopt, false,
              "[Repair::line_part] Edge 3 does not exist in Line" },
        };
    }

    void expect_sound_state( State& state )
    {
        // Splits leave inactive edges behind in the output line; they are cleaned out before the
        // shared checks look at the state.
        state.data->output_modifier().clean_edges_lines();
        quarn::line_repair_testing::expect_sound_state( state );
    }
} // namespace line_part_repair_test

TEST( LinePartRepair, SplitsAtTheFarthestPointOfTheLinePart )
{
    namespace t = line_part_repair_test;
    quarn::SimplexLine3dLibrary::initialize();
    for ( const auto& row : t::part_cases() )
    {
        SCOPED_TRACE( row.name );
        auto state = t::part_state( row );
        t::Repair repair{ *state->data };
        const auto& line = state->background_line( 0 );
        const auto& output_line = state->output_line( 0 );
        // Both counts are taken before the query and the split, so the comparisons below would
        // also catch a vertex added by the query.
        const auto nb_background = line.get_mesh().nb_vertices();
        const auto nb_output = output_line.get_mesh().nb_vertices();
        if ( !row.error.empty() )
        {
            try
            {
                (void) quarn::internal::Repair::line_part(
                  repair, output_line, row.record );
                ADD_FAILURE() << "no exception";
            }
            catch ( const quarn::KernovaException& error )
            {
                // rfind from position 0 can match only at the very start, which makes this a
                // prefix test.
                EXPECT_EQ( std::string{ error.what() }.rfind( row.error, 0 ), 0 )
                  << error.what();
            }
            continue;
        }
        EXPECT_EQ(
          quarn::internal::Repair::line_part( repair, output_line, row.record )
            .has_value(),
          row.split_at.has_value() );
        // Fills the background tree by hand, so that the check after the split tells whether the
        // split emptied it, whatever the query left there.
        repair.background_line_trees.at( output_line.id() )
          .emplace( quarn::create_aabb_tree( line.get_mesh() ) );
        EXPECT_EQ( repair.split_line_part( output_line, row.record ),
          row.split_at.has_value() );
        EXPECT_EQ( output_line.get_mesh().nb_vertices(),
          nb_output + ( row.split_at ? 1 : 0 ) );
        // A split point on an existing background vertex reuses that vertex; only a point inside a
        // background edge adds one.
        EXPECT_EQ( line.get_mesh().nb_vertices(),
          nb_background + ( row.background_split ? 1 : 0 ) );
        if ( row.split_at )
        {
            // New vertices go to the end of the mesh, so the old count is the index of the split
            // vertex.
            EXPECT_LT( quarn::point_point_distance(
                         output_line.get_mesh().point( nb_output ),
                         *row.split_at ),
              1e-9 );
            // Only a background split empties the background tree.
            EXPECT_EQ( repair.background_line_trees.at( output_line.id() )
                         .has_value(),
              !row.background_split );
        }
        t::expect_sound_state( *state );
    }
}

TEST( LinePartRepair, RefusesStaleEdgesAndUnknownVertices )
{
    namespace t = line_part_repair_test;
    quarn::SimplexLine3dLibrary::initialize();
    auto state = t::part_state( t::part_cases().front() );
    t::Repair repair{ *state->data };
    const auto& line = state->background_line( 0 );
    const auto& output_line = state->output_line( 0 );
    // Fatal on failure, since the checks that follow depend on this edge having been split.
    ASSERT_TRUE( repair.split_line_part( output_line, { 0, 2 } ) );
    // The split edge is inactive until the output lines are cleaned.
    EXPECT_FALSE( repair.split_line_part( output_line, { 0, 2 } ) );
    const auto nb_unique = state->data->output().nb_unique_vertices();
    const auto expect_error = [&]( quarn::index_t vertex, quarn::index_t unique_vertex,
                                  const std::string& message ) {
        try
        {
            repair.set_remeshed_point( line, vertex, unique_vertex );
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_EQ( std::string{ error.what() }.rfind( message, 0 ), 0 )
              << error.what();
        }
    };
    // Vertex 0 exists and nb_unique is the first index past the end, so only the unique vertex is
    // wrong here.
    expect_error( 0, nb_unique,
      "[RepairModelLines::set_remeshed_point] Uniquer vertex does not exist" );
    // The split at (3, 1) reused a background vertex, so the line still has three vertices and 3
    // is the first index past the end.
    expect_error( line.get_mesh().nb_vertices(), 0,
      "[RepairModelLines::set_remeshed_point] Vertex 3 does not exist in "
      "Line " + line.id().string() );
    t::expect_sound_state( *state );
}
