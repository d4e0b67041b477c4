/*
 * Checks the surface repair on small hand-made models, from single split points up to a whole
 * repair pass. Most cases follow one path: background components go into a model, start() is
 * called, an output mesh is set, and a stage is built on the model's data and set up before it is
 * queried. Edits are then judged on the output meshes themselves, by triangle counts, unique
 * vertices and distances to the background. The helpers measure those distances by plain loops
 * rather than through the stage's search trees, so they do not lean on what is being tested.
 */
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/components/line.h>
#include <limits>
#include <numbers>
#include <simplex/repair_brep_surfaces.h>
#include <simplex/repair_intersection.h>
#include <simplex/testing/surface_repair_checks.h>
#include <string>
#include <vector>

namespace repair_intersection_test
{
    namespace fx = quarn::surface_repair_testing;
    using fx::p3;
    using quarn::index_t;

    /// Distance from the point to the nearest triangle of the mesh.
    double distance_to_mesh( const quarn::TriangulatedSurface< 3 >& mesh,
                             const quarn::Point< 3 >& point )
    {
        // Starting from the largest double means that a mesh without triangles gives a huge
        // distance, so the "less than" checks fail on it instead of passing on nothing.
        double best = std::numeric_limits< double >::max();
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            best = std::min(
              best,
              quarn::point_triangle_distance( point, mesh.triangle( t ) ) );
        }
        return best;
    }

    /// No edge of any output surface answers an inverted triangle.
    void expect_no_inverted_triangle( quarn::detail::RepairBRepSurfaces& stage,
                                      const quarn::BRep& output )
    {
        for ( const auto& surface : output.surfaces() )
        {
            const auto& mesh = surface.get_mesh();
            for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
            {
                // All three edges are asked, because the answer compares normals with the
                // background near the ends of the given edge: a triangle may pass through one edge
                // and be reported through another.
                for ( const quarn::local_index_t e : { 0, 1, 2 } )
                {
                    EXPECT_FALSE( quarn::detail::inverted_triangle(
                      stage, surface, { t, e } ) )
                      << surface.component_id().string() << " " << t;
                }
            }
        }
    }
} // namespace repair_intersection_test

// Runs the whole repair rather than one of its steps, on two sheets that nearly touch.
TEST( RepairIntersectionStage, AlmostTouchingSheetIsRepaired )
{
    namespace t = repair_intersection_test;
    namespace fx = t::fx;
    fx::RepairModel model;
    const auto fixture =
      fx::almost_touching( model, 0.05, 1.1, { -2, -1.5, -0.5, 0.5, 1.5, 2 } );
    model.start( 1 );
    fx::set_almost_touching_output( model, fixture );
    // The crossings have to exist beforehand, or their absence after the repair would prove
    // nothing. The assertion stops the test here in that case.
    ASSERT_TRUE( fx::has_crossings( model.output() ) );
    quarn::detail::repair_surfaces( model.data() );
    EXPECT_FALSE( fx::has_crossings( model.output() ) );
    fx::expect_sound_output( model );
    // A new stage is set up on the repaired output, so the inversion check queries the final
    // meshes and not anything held from before the repair.
    quarn::detail::RepairBRepSurfaces stage{ model.data() };
    stage.set_up();
    t::expect_no_inverted_triangle( stage, model.output() );
}

namespace repair_intersection_test
{
    /// Flat background [0, 4]^2 with a bottom line bowed below y = 0 (or the
    /// given points and edges), and an output grid of 2 x 2 cells whose
    /// bottom border is one output line (or none, or two).
    struct BorderCase
    {
        fx::RepairModel model;
        quarn::uuid surface;
        std::vector< quarn::uuid > lines;
    };

    // Seventeen points spaced by 0.25 from x = 0 to x = 4. The ends stay on y = 0 up to rounding,
    // and the lowest point is y = -0.2 at x = 2, so the line meets the surface's bottom corners
    // but leaves its straight border in between.
    std::vector< quarn::Point< 3 > > bowed_line()
    {
        std::vector< quarn::Point< 3 > > points;
        for ( index_t i = 0; i <= 16; i++ )
        {
            const double x = 0.25 * i;
            points.push_back(
              p3( x, -0.2 * std::sin( std::numbers::pi * x / 4 ), 0 ) );
        }
        return points;
    }

    // Background components are declared before start() and output meshes after it. An empty edge
    // list stands for a plain chain of the points.
    void build_border_case(
      BorderCase& test,
      const std::vector< quarn::Point< 3 > >& points,
      const std::vector< std::array< index_t, 2 > >& edges,
      index_t nb_output_lines )
    {
        const auto flat = []( double, double ) { return 0.; };
        test.surface = test.model.add_surface(
          fx::grid_plan( fx::steps( 0, 4, 4 ), fx::steps( 0, 4, 4 ), flat ) );
        // At least one background line is added even when no output line is wanted. With
        // nb_output_lines = 0 the line is then known to the background while its output stays
        // unset, which gives the "no line" case.
        for ( index_t l = 0; l < std::max< index_t >( nb_output_lines, 1 );
              l++ )
        {
            test.lines.push_back( test.model.add_line( points, edges ) );
            test.model.bound( test.lines.back(), test.surface );
        }
        test.model.start( 10 );
        test.model.set_surface(
          test.surface,
          fx::grid_plan( fx::steps( 0, 4, 2 ), fx::steps( 0, 4, 2 ), flat ),
          { 0, 1, 2, 3, 4, 5, 6, 7, 8 } );
        // The labels 0, 1, 2 are also those of three surface vertices, and this sharing is what
        // attaches the line to the bottom border. With two output lines, both claim the same
        // border edges.
        for ( index_t l = 0; l < nb_output_lines; l++ )
        {
            test.model.set_line(
              test.lines[l],
              { p3( 0, 0, 0 ), p3( 2, 0, 0 ), p3( 4, 0, 0 ) },
              { 0, 1, 2 } );
        }
    }

    double distance_to_polyline( const std::vector< quarn::Point< 3 > >& points,
                                 const quarn::Point< 3 >& point )
    {
        double best = std::numeric_limits< double >::max();
        // Writing i + 1 < size instead of i < size - 1 keeps an empty list from wrapping the
        // unsigned subtraction. Fewer than two points leave the largest double as the result.
        for ( index_t i = 0; i + 1 < points.size(); i++ )
        {
            best = std::min(
              best,
              quarn::point_segment_distance(
                point, quarn::Segment< 3 >{ points[i], points[i + 1] } ) );
        }
        return best;
    }
} // namespace repair_intersection_test

// Checks the split point alone, without editing the mesh. The plane meets the bowed line near
// (0.93, -0.13, 0): slightly left of the edge's midpoint, because the median leans towards the
// apex at (2, 2).
TEST( RepairIntersectionBorder, SplitPointLiesOnTheBackgroundLine )
{
    namespace t = repair_intersection_test;
    t::BorderCase test;
    const auto line = t::bowed_line();
    t::build_border_case( test, line, {}, 1 );
    quarn::detail::RepairBRepSurfaces stage{ test.model.data() };
    stage.set_up();
    const auto side = quarn::detail::make_repair_side(
      stage, test.model.output_surface( test.surface ), {} );
    const auto point =
      quarn::detail::border_split_point( stage, side, { 0, 0 } );
    ASSERT_TRUE( point );
    EXPECT_LT( t::distance_to_polyline( line, *point ), 1e-9 );
    // On the median plane 2 (x - 1) - y = 0 of the edge (0,0)-(2,0) in its
    // triangle with apex (2,2).
    EXPECT_NEAR( 2 * ( point->value( 0 ) - 1 ) - point->value( 1 ), 0, 1e-9 );
    // The edge's own midpoint (1, 0, 0) also satisfies the plane equation above, so this bound
    // confirms that the point has really left the flat border for the bowed line.
    EXPECT_LT( point->value( 1 ), -0.1 );
    EXPECT_TRUE( stage.output_trees().size() == 1 );
}

// Covers the ways a border split can end without a point, and checks that the model is left as it
// was in each of them.
TEST( RepairIntersectionBorder, RefusedLinesAndFailedWalks )
{
    namespace t = repair_intersection_test;
    using t::p3;
    // The whole text is compared below, so it has to match the raised message character for
    // character.
    const std::string line_message =
      "[RepairIntersetion] More than one Line found on border, not "
      "implemented yet";
    struct Row
    {
        std::string name;
        std::vector< quarn::Point< 3 > > points;
        std::vector< std::array< quarn::index_t, 2 > > edges;
        quarn::index_t nb_output_lines;
        // Empty when the walk is expected to find nothing quietly, rather than to throw.
        std::string message;
    };
    const std::vector< Row > rows{
        { "no line", t::bowed_line(), {}, 0, line_message },
        { "two lines", t::bowed_line(), {}, 2, line_message },
        { "branching line",
          { p3( 0, 0, 0 ), p3( 1, -0.1, 0 ), p3( 2, 0, 0 ), p3( 1, -1, 0 ) },
          { { 0, 1 }, { 1, 2 }, { 1, 3 } },
          1,
          "[Repair::line_part] At least 2 edges around vertex (3)" },
        { "path away from the median plane",
          { p3( -3, 0, 0 ), p3( -1, 0, 0 ) },
          {},
          1,
          "" },
    };
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( row.name );
        // Built anew for each row, since the sides keep references to this model's surface and
        // meshes and the stage works on its data.
        t::BorderCase test;
        t::build_border_case(
          test, row.points, row.edges, row.nb_output_lines );
        quarn::detail::RepairBRepSurfaces stage{ test.model.data() };
        stage.set_up();
        const auto& surface = test.model.output_surface( test.surface );
        // Only the first side is exercised. The second one is there because the constructor takes
        // two, and both start with no queued edge, so anything found in the list later was put
        // there by the split.
        quarn::detail::DoRepairIntersection repair{
            stage,
            quarn::detail::make_repair_side( stage, surface, {} ),
            quarn::detail::make_repair_side( stage, surface, {} )
        };
        const auto nb_unique = test.model.output().nb_unique_vertices();
        if ( row.message.empty() )
        {
            EXPECT_FALSE( quarn::detail::border_split_point(
              stage, repair.first(), { 0, 0 } ) );
            // In the last row both line points lie on the same side of the median plane: 2 (x - 1)
            // - y is -8 at x = -3 and -4 at x = -1. A border edge without a point on its line is
            // not split at its projected midpoint instead; the call returns false and queues
            // nothing.
            EXPECT_FALSE(
              quarn::detail::split_first_side_edge( repair, { 0, 0 } ) );
            EXPECT_TRUE( repair.modified().empty() );
            EXPECT_TRUE( repair.first().edges.empty() );
        }
        else
        {
            try
            {
                static_cast< void >(
                  quarn::detail::split_first_side_edge( repair, { 0, 0 } ) );
                ADD_FAILURE() << "no exception";
            }
            catch ( const quarn::KernovaException& error )
            {
                EXPECT_EQ( std::string{ error.what() }, row.message );
            }
        }
        // Holds for the throwing rows too: the refusal has to come before any edit, leaving the
        // eight triangles of the 2 x 2 grid and no new unique vertex.
        EXPECT_EQ( surface.get_mesh().nb_polygons(), 8 );
        EXPECT_EQ( test.model.output().nb_unique_vertices(), nb_unique );
    }
}

TEST( RepairIntersectionCoinciding, SplitAtTheTargetOrSwapAtAnApex )
{
    namespace t = repair_intersection_test;
    namespace fx = t::fx;
    using t::p3;
    // A: unit square with diagonal 0-2; C: a fin on the same diagonal, or
    // a copy of A.
    const fx::MeshPlan square{
        { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 1, 1, 0 ), p3( 0, 1, 0 ) },
        { { 0, 1, 2 }, { 0, 2, 3 } }
    };
    // The fin shares only the diagonal with the square, its apexes being lifted to z = 1. This
    // leaves a coincidence of edges without overlapping triangles.
    const fx::MeshPlan fin{
        { p3( 0, 0, 0 ), p3( 1, 1, 0 ), p3( 1, 0, 1 ), p3( 0, 1, 1 ) },
        { { 0, 1, 2 }, { 1, 0, 3 } }
    };
    struct Row
    {
        std::string name;
        fx::MeshPlan background;
        fx::MeshPlan other;
        // Unique vertex of each vertex of C. The fin's { 0, 2, 4, 5 } ties its first two vertices
        // to A's diagonal ends and gives its apexes labels of their own, while the copy of A
        // shares all four.
        std::vector< quarn::index_t > other_labels;
        bool swapped;
    };
    const std::vector< Row > rows{
        // The nearest background triangle has its barycentre off both
        // apexes: a split there.
        { "split at the target", square, fin, { 0, 2, 4, 5 }, false },
        // A single background triangle of barycentre (1, 0, 0), apex of
        // the edge: a swap, valid since C holds the same apexes, after
        // which A is done.
        { "swap at an apex",
          { { p3( -2, -1, 0 ), p3( 4, -1, 0 ), p3( 1, 2, 0 ) },
            { { 0, 1, 2 } } },
          square,
          { 0, 1, 2, 3 },
          true },
    };
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( row.name );
        fx::RepairModel model;
        const auto a = model.add_surface( row.background );
        const auto c = model.add_surface( row.other );
        model.start( 10 );
        model.set_surface( a, square, { 0, 1, 2, 3 } );
        model.set_surface( c, row.other, row.other_labels );
        quarn::detail::RepairBRepSurfaces stage{ model.data() };
        stage.set_up();
        const auto& surface_a = model.output_surface( a );
        const auto& surface_c = model.output_surface( c );
        const auto found = quarn::detail::find_surface_intersections(
          model.output(),
          model.modifier(),
          surface_a,
          stage.output_surface_tree( surface_a ),
          surface_c,
          stage.output_surface_tree( surface_c ) );
        // Guards the front() call below and proves that the starting meshes do coincide.
        ASSERT_FALSE( found.coincidences.empty() );
        const auto& record = found.coincidences.front();
        // The repair expects exactly one edge in each list, and both must come from the same
        // record so that they are the two copies of one edge.
        quarn::detail::DoRepairIntersection repair{
            stage,
            quarn::detail::make_repair_side(
              stage, surface_a, { record.edge } ),
            quarn::detail::make_repair_side(
              stage, surface_c, { record.other_edge } )
        };
        const auto modified = quarn::detail::repair_coinciding_edges( repair );
        EXPECT_TRUE( modified.contains( surface_a.id() ) );
        EXPECT_TRUE( modified.contains( surface_c.id() ) );
        // Replaced triangles are only deactivated by the edits. Cleaning comes before the counts
        // and the edge lookups, which would otherwise still meet them.
        model.modifier().clean_triangles_surfaces();
        const auto& mesh_a = surface_a.get_mesh();
        EXPECT_TRUE( mesh_a.polygons_from_edge_vertices( { 0, 2 } ).empty() );
        if ( row.swapped )
        {
            // A swap trades diagonal 0-2 for 1-3 and adds no vertex, so two triangles remain and
            // both border the new diagonal.
            EXPECT_EQ( mesh_a.nb_polygons(), 2 );
            EXPECT_EQ( mesh_a.polygons_from_edge_vertices( { 1, 3 } ).size(),
                       2 );
        }
        else
        {
            // Splitting the diagonal cuts each of the two triangles in two. The count is asserted
            // because point 4, the first index after the four original vertices, is read next. The
            // midpoint (0.5, 0.5, 0) lies on the edge shared by both background triangles, at
            // equal distance from them, so either barycentre is accepted.
            ASSERT_EQ( mesh_a.nb_polygons(), 4 );
            // The barycentre of either background triangle beside the
            // edge's midpoint.
            EXPECT_LT(
              std::min( quarn::point_point_distance( mesh_a.point( 4 ),
                                                     p3( 2. / 3, 1. / 3, 0 ) ),
                        quarn::point_point_distance(
                          mesh_a.point( 4 ), p3( 1. / 3, 2. / 3, 0 ) ) ),
              1e-9 );
        }
        // C's edge is split at the barycentre of its own nearest triangle.
        EXPECT_EQ( surface_c.get_mesh().nb_polygons(), 4 );
        EXPECT_LT( t::distance_to_mesh(
                     dynamic_cast< const quarn::TriangulatedSurface< 3 >& >(
                       model.data().background().surface( c ).get_mesh() ),
                     surface_c.get_mesh().point( 4 ) ),
                   1e-6 );
        // The trees are built again from the edited meshes, as those used for the first search
        // described the triangles before the repair.
        EXPECT_FALSE( quarn::detail::find_surface_intersections(
                        model.output(),
                        model.modifier(),
                        surface_a,
                        quarn::create_aabb_tree( surface_a.get_mesh() ),
                        surface_c,
                        quarn::create_aabb_tree( surface_c.get_mesh() ) )
                        .coincidences.size() > 0 );
        fx::expect_sound_output( model );
    }
}

// Drives the inversion step directly, without any crossing between surfaces, so the second side
// stays empty.
TEST( RepairIntersectionInverted, FoldedTriangleIsSplitUntilNoneIsInverted )
{
    namespace t = repair_intersection_test;
    namespace fx = t::fx;
    using t::p3;
    struct Row
    {
        std::string name;
        quarn::Point< 3 > apex;
        quarn::index_t background_cells;
    };
    // On a background edge, the median plane of the folded edge 13-18
    // crosses that background edge at the apex itself: the walk goes on.
    const std::vector< Row > rows{
        { "apex inside a background triangle", p3( 3.2, 2.4, 0 ), 8 },
        { "apex on a background edge", p3( 3.5, 2.25, 0 ), 8 },
    };
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( row.name );
        fx::RepairModel model;
        const auto id =
          fx::folded_grid( model, row.apex, row.background_cells );
        quarn::detail::RepairBRepSurfaces stage{ model.data() };
        stage.set_up();
        const auto& surface = model.output_surface( id );
        std::vector< quarn::PolygonEdge > edges;
        // Queues the three edges of all 32 triangles of the folded grid, 96 in total. An inner
        // edge appears twice, once from each of its triangles.
        for ( quarn::index_t tr = 0; tr < 32; tr++ )
        {
            for ( const quarn::local_index_t e : { 0, 1, 2 } )
            {
                edges.push_back( { tr, e } );
            }
        }
        // One folded triangle can be counted several times, through its own edges and through its
        // neighbours' edges, so only a positive count is required.
        quarn::index_t nb_inverted{ 0 };
        for ( const auto& edge : edges )
        {
            nb_inverted +=
              quarn::detail::inverted_triangle( stage, surface, edge ) ? 1 : 0;
        }
        EXPECT_GT( nb_inverted, 0 );
        quarn::detail::DoRepairIntersection repair{
            stage,
            quarn::detail::make_repair_side( stage, surface, edges ),
            quarn::detail::make_repair_side( stage, surface, {} )
        };
        EXPECT_TRUE( repair.process_inverted_edges( repair.first() ) );
        model.modifier().clean_triangles_surfaces();
        t::expect_no_inverted_triangle( stage, model.output() );
        const auto& background =
          dynamic_cast< const quarn::TriangulatedSurface< 3 >& >(
            model.data().background().surface( id ).get_mesh() );
        const auto& mesh = surface.get_mesh();
        // The 25 grid vertices keep indices 0 to 24, so the loop visits just the vertices created
        // by splits. Those must lie on the background within the tolerance.
        for ( quarn::index_t v = 25; v < mesh.nb_vertices(); v++ )
        {
            EXPECT_LT( t::distance_to_mesh( background, mesh.point( v ) ),
                       1e-6 );
        }
        fx::expect_sound_output( model );
    }
}
