/*
 * Checks the repair stage from its parts up to its passes: detection of crossings and
 * coincidences, the refusal of bad metric values, the target point of a one-triangle surface, and
 * the handling of blocks with very few triangles. Models are filled in one order throughout:
 * background surfaces and blocks, start(), then output meshes with their unique vertex labels.
 * Labels, not positions, decide whether edges of two surfaces coincide, so the tests choose them
 * as carefully as the points. Stage tests call set_up() before anything that needs trees or
 * neighbours.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/components/block.h>
#include <kernova/spatial/aabb.h>
#include <limits>
#include <set>
#include <simplex/repair_brep_surfaces.h>
#include <simplex/testing/surface_repair_checks.h>
#include <string>
#include <tuple>
#include <vector>

namespace repair_brep_surfaces_test
{
    namespace fx = quarn::surface_repair_testing;
    using fx::p3;
    using quarn::index_t;

    using EdgeKey = std::tuple< index_t, index_t >;
    using CrossingKey = std::tuple< EdgeKey, index_t >;
    using CoincidenceKey = std::tuple< EdgeKey, EdgeKey >;

    // Flattens the edge to a tuple, whose ordering lets records be kept in sorted sets and
    // compared whatever order detection found them in.
    EdgeKey edge_key( const quarn::PolygonEdge& edge )
    {
        return { edge.polygon_id, edge.edge_id };
    }

    // The diagonal from corner 0 to corner 2 is the one interior edge. Edge e runs from corner e
    // of its triangle to the next, so the diagonal is edge 2 of triangle 0 and edge 0 of triangle
    // 1, the pairs { 0, 2 } and { 1, 0 } in the expected records.
    fx::MeshPlan unit_square( double z )
    {
        return { { p3( 0, 0, z ), p3( 1, 0, z ), p3( 1, 1, z ), p3( 0, 1, z ) },
                 { { 0, 1, 2 }, { 0, 2, 3 } } };
    }

    /// Surfaces with their own output meshes, the background one equal to it.
    struct DetectionRow
    {
        std::string name;
        fx::MeshPlan first;
        // One unique vertex index per point of the plan. An index present in both label lists
        // makes the two surfaces share that vertex.
        std::vector< index_t > first_labels;
        fx::MeshPlan second;
        std::vector< index_t > second_labels;
        // Expected records as (triangle, edge) of the first surface with the triangle pierced in
        // the second.
        std::set< CrossingKey > crossings;
        // Expected records as (triangle, edge) of the first surface with (triangle, edge) of the
        // second.
        std::set< CoincidenceKey > coincidences;
    };

    // Holds the points of z = 0 with x, y >= 0 and x + y <= 3, so (0.5, 0.5, 0) is well inside.
    const fx::MeshPlan big_triangle{
        { p3( 0, 0, 0 ), p3( 3, 0, 0 ), p3( 0, 3, 0 ) },
        { { 0, 1, 2 } }
    };

    /// Flat surface [0, side]^2 at height z, cut in cells of the step.
    fx::MeshPlan grid( double side, index_t cells, double z )
    {
        fx::MeshPlan plan;
        const auto step = side / cells;
        // Both bounds are included: 2 cells a side need 3 points a side, 9 in all.
        for ( index_t j = 0; j <= cells; j++ )
        {
            for ( index_t i = 0; i <= cells; i++ )
            {
                plan.points.push_back( p3( i * step, j * step, z ) );
            }
        }
        for ( index_t j = 0; j < cells; j++ )
        {
            for ( index_t i = 0; i < cells; i++ )
            {
                // Lower corner of the cell in row-major numbering. With 2 cells a side, the cell i
                // = j = 1 has v = 4 and gives the triangles (4, 5, 8) and (4, 8, 7), which share
                // the diagonal 4-8.
                const auto v = j * ( cells + 1 ) + i;
                plan.triangles.push_back( { v, v + 1, v + cells + 2 } );
                plan.triangles.push_back( { v, v + cells + 2, v + cells + 1 } );
            }
        }
        return plan;
    }

    // Consecutive labels: labels( 100, 9 ) gives 100 to 108. Ranges that do not overlap keep
    // surfaces free of common unique vertices.
    std::vector< index_t > labels( index_t first, index_t nb )
    {
        std::vector< index_t > result( nb );
        for ( index_t v = 0; v < nb; v++ )
        {
            result[v] = first + v;
        }
        return result;
    }
} // namespace repair_brep_surfaces_test

TEST( RepairBRepSurfacesDetection, RecordsOfTwoSurfaces )
{
    namespace t = repair_brep_surfaces_test;
    namespace fx = t::fx;
    using t::p3;
    // In the first row, edge 0 passes z = 0 at (0.5, 0.5), inside the big triangle, while edge 2
    // passes it at (2.75, 2.75), outside since 5.5 > 3: one crossing. In the last row the piercing
    // edge belongs to both triangles of the first surface but is recorded once, from triangle 1.
    // The square's diagonal, labelled 30-32, is matched from both of its triangles in the second
    // surface, hence two coincidences. Borders with the same labels on both surfaces give no
    // record, as that is how neighbouring surfaces normally meet.
    const std::vector< t::DetectionRow > rows{
        { "edge piercing a triangle",
          { { p3( 0.5, 0.5, -1 ), p3( 0.5, 0.5, 1 ), p3( 5, 5, 1 ) },
            { { 0, 1, 2 } } },
          { 10, 11, 12 },
          t::big_triangle,
          { 0, 1, 2 },
          { { { 0, 0 }, 0 } },
          {} },
        { "edge touching at an end",
          { { p3( 0, 0, 0 ), p3( 0, 0, 1 ), p3( -1, 0, 1 ) }, { { 0, 1, 2 } } },
          { 20, 21, 22 },
          t::big_triangle,
          { 0, 1, 2 },
          {},
          {} },
        { "line shared along the borders",
          { { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ) }, { { 0, 1, 2 } } },
          { 0, 1, 3 },
          { { p3( 0, 0, 0 ), p3( 0.5, -1, 0 ), p3( 1, 0, 0 ) },
            { { 0, 1, 2 } } },
          { 0, 4, 1 },
          {},
          {} },
        { "interior edges of both",
          t::unit_square( 0 ),
          { 30, 31, 32, 33 },
          t::unit_square( 0 ),
          { 30, 31, 32, 33 },
          {},
          { { { 1, 0 }, { 0, 2 } }, { { 1, 0 }, { 1, 0 } } } },
        { "border edge against an interior edge",
          { { p3( 0, 0, 0 ), p3( 1, 1, 0 ), p3( 1, 1, 1 ) }, { { 0, 1, 2 } } },
          { 30, 32, 40 },
          t::unit_square( 0 ),
          { 30, 31, 32, 33 },
          {},
          { { { 0, 0 }, { 0, 2 } }, { { 0, 0 }, { 1, 0 } } } },
        { "border edge against a border edge",
          { { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0.5, 0, 1 ) },
            { { 0, 1, 2 } } },
          { 30, 31, 41 },
          t::unit_square( 0 ),
          { 30, 31, 32, 33 },
          {},
          {} },
        { "edge shared by two triangles",
          { { p3( 0.5, 0.5, -1 ),
              p3( 0.5, 0.5, 1 ),
              p3( -2, -1, 0.5 ),
              p3( -1, -2, 0.5 ) },
            { { 0, 1, 2 }, { 1, 0, 3 } } },
          { 50, 51, 52, 53 },
          t::big_triangle,
          { 0, 1, 2 },
          { { { 1, 0 }, 0 } },
          {} },
    };
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( row.name );
        fx::RepairModel model;
        const auto first = model.add_surface( row.first );
        const auto second = model.add_surface( row.second );
        model.start( 10 );
        model.set_surface( first, row.first, row.first_labels );
        model.set_surface( second, row.second, row.second_labels );
        const auto& a = model.output_surface( first );
        const auto& c = model.output_surface( second );
        const auto tree_a = quarn::create_aabb_tree( a.get_mesh() );
        const auto tree_c = quarn::create_aabb_tree( c.get_mesh() );
        const auto found = quarn::detail::find_surface_intersections(
          model.output(), model.modifier(), a, tree_a, c, tree_c );
        // Multisets keep repeated records, so an edge reported twice fails the comparison, where a
        // set would hide it.
        std::multiset< t::CrossingKey > crossings;
        for ( const auto& record : found.crossings )
        {
            crossings.insert( { t::edge_key( record.edge ), record.triangle } );
        }
        std::multiset< t::CoincidenceKey > coincidences;
        for ( const auto& record : found.coincidences )
        {
            coincidences.insert( { t::edge_key( record.edge ),
                                   t::edge_key( record.other_edge ) } );
        }
        EXPECT_EQ( crossings,
                   std::multiset< t::CrossingKey >( row.crossings.begin(),
                                                    row.crossings.end() ) );
        EXPECT_EQ( coincidences,
                   std::multiset< t::CoincidenceKey >(
                     row.coincidences.begin(), row.coincidences.end() ) );
    }
}

TEST( RepairBRepSurfacesDetection, AbsentUniqueVertexMatchesNothing )
{
    namespace t = repair_brep_surfaces_test;
    namespace fx = t::fx;
    fx::RepairModel model;
    const auto first = model.add_surface( t::unit_square( 0 ) );
    const auto second = model.add_surface( t::unit_square( 0 ) );
    model.start( 10 );
    // Neither surface binds its vertices: every key holds the absent index.
    model.set_surface( first, t::unit_square( 0 ), {} );
    model.set_surface( second, t::unit_square( 0 ), {} );
    const auto& a = model.output_surface( first );
    const auto& c = model.output_surface( second );
    // The key is sorted and both ends of this edge are unbound, so its second entry has to be
    // absent too.
    EXPECT_EQ(
      quarn::detail::edge_unique_vertices_key( model.output(), a, { 1, 0 } )[1],
      quarn::NO_ID );
    // The squares lie on each other and all their edge keys are equal, so comparing keys alone
    // would match edges everywhere; an absent vertex must count as different from another absent
    // one. The records hold indices only, so the two temporary trees may end with this statement.
    const auto found = quarn::detail::find_surface_intersections(
      model.output(),
      model.modifier(),
      a,
      quarn::create_aabb_tree( a.get_mesh() ),
      c,
      quarn::create_aabb_tree( c.get_mesh() ) );
    EXPECT_TRUE( found.coincidences.empty() );
    EXPECT_TRUE( found.crossings.empty() );
}

TEST( RepairBRepSurfacesStage, CleanModelsTakeOnePassWithoutEdit )
{
    namespace t = repair_brep_surfaces_test;
    namespace fx = t::fx;
    struct Row
    {
        std::string name;
        std::vector< fx::MeshPlan > surfaces;
        quarn::index_t nb_neighbours;
    };
    // Moved by 10 along x: widened by 1, the boxes span [-1, 2] and [9, 12] in x and stay apart.
    // The parallel grids at z = 0 and 0.5 span [-1, 1] and [-0.5, 1.5] in z and meet, hence one
    // neighbour.
    auto far = t::grid( 1, 2, 0 );
    for ( auto& point : far.points )
    {
        point.set_value( 0, point.value( 0 ) + 10 );
    }
    const std::vector< Row > rows{
        { "single surface", { t::grid( 1, 2, 0 ) }, 0 },
        { "disjoint widened boxes", { t::grid( 1, 2, 0 ), far }, 0 },
        { "parallel close surfaces",
          { t::grid( 1, 2, 0 ), t::grid( 1, 2, 0.5 ) },
          1 },
    };
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( row.name );
        fx::RepairModel model;
        std::vector< quarn::uuid > ids;
        for ( const auto& plan : row.surfaces )
        {
            ids.push_back( model.add_surface( plan ) );
        }
        model.start( 1 );
        for ( quarn::index_t s = 0; s < ids.size(); s++ )
        {
            // Each grid has 9 points, so steps of 100 keep the labels of the surfaces apart.
            model.set_surface(
              ids[s],
              row.surfaces[s],
              t::labels( 100 * s, row.surfaces[s].points.size() ) );
        }
        quarn::detail::RepairBRepSurfaces stage{ model.data() };
        stage.set_up();
        // A surface is not its own neighbour: the single surface expects 0.
        EXPECT_EQ( stage.neighbours( ids.front() ).size(), row.nb_neighbours );
        EXPECT_TRUE( stage.repair_flag( ids.front() ) );
        EXPECT_EQ( stage.output_trees().size(), ids.size() );
        for ( const auto& [id, tree] : stage.output_trees() )
        {
            EXPECT_TRUE( tree.has_value() );
        }
        // Background trees are built on first use, so after set-up there are entries but no tree
        // in them.
        for ( const auto& [id, tree] : stage.background_trees() )
        {
            EXPECT_FALSE( tree.has_value() );
        }
        stage.repair_degenerate_blocks();
        stage.repair();
        // The pass that repairs nothing is counted as well, so a model without crossings ends at 1
        // and not at 0.
        EXPECT_EQ( stage.nb_passes(), 1 );
        // These models have no block, so the steps are the surfaces alone.
        EXPECT_EQ( stage.nb_progress_steps(), ids.size() );
        for ( quarn::index_t s = 0; s < ids.size(); s++ )
        {
            const auto& mesh = model.output_surface( ids[s] ).get_mesh();
            EXPECT_EQ( mesh.nb_polygons(), row.surfaces[s].triangles.size() );
            EXPECT_EQ( mesh.nb_vertices(), row.surfaces[s].points.size() );
        }
        fx::expect_sound_output( model );
    }
}

TEST( RepairBRepSurfacesStage, RefusesMeaninglessMetricValues )
{
    namespace t = repair_brep_surfaces_test;
    namespace fx = t::fx;
    const auto nan = std::numeric_limits< double >::quiet_NaN();
    // NaN is neither above nor below zero: a test for value <= 0 would let it through, so the
    // check has to require a positive finite value.
    for ( const double value : { 0., -1., nan } )
    {
        SCOPED_TRACE( value );
        fx::RepairModel model;
        const auto id = model.add_surface( t::grid( 1, 2, 0 ) );
        model.start( 1 );
        model.set_surface( id, t::grid( 1, 2, 0 ), t::labels( 0, 9 ) );
        const auto& surface = model.data().background().surface( id );
        try
        {
            // The cast drops the [[nodiscard]] result; only the exception matters. The metric has
            // the same value at each vertex, so the message names the first one, vertex 0.
            static_cast< void >( quarn::detail::metric_widened_surface_box(
              surface, quarn::ConstantMetric< 3 >{ value } ) );
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& error )
        {
            const std::string message = error.what();
            EXPECT_NE( message.find( "vertex 0 is not positive and finite" ),
                       std::string::npos )
              << message;
        }
    }
}

TEST( RepairBRepSurfacesStage, OneTriangleSurfaceTargets )
{
    namespace t = repair_brep_surfaces_test;
    namespace fx = t::fx;
    using t::p3;
    // Wide enough to lie above or below the barycentres used here, (1/3, 1/3) and (1, 0), so a ray
    // along z from them hits it.
    const auto flat = []( double z )
    {
        return fx::MeshPlan{ { p3( -5, -5, z ), p3( 5, -5, z ), p3( 0, 5, z ) },
                             { { 0, 1, 2 } } };
    };
    // The second sheet's points follow the three of the first, which makes its triangle { 3, 4, 5
    // }. The two sheets share no vertex.
    const auto two = [&flat]( double z0, double z1 )
    {
        auto plan = flat( z0 );
        for ( const auto& point : flat( z1 ).points )
        {
            plan.points.push_back( point );
        }
        plan.triangles.push_back( { 3, 4, 5 } );
        return plan;
    };
    // Its normal points to +z, so forward means up in the rows below.
    const fx::MeshPlan triangle{
        { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ) }, { { 0, 1, 2 } }
    };
    // The three points are on one line, so there is no normal and the target comes from the
    // projection of the barycentre (1, 0, 0).
    const fx::MeshPlan flat_triangle{
        { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 2, 0, 0 ) }, { { 0, 1, 2 } }
    };
    const double third = 1. / 3;
    struct Row
    {
        std::string name;
        fx::MeshPlan background;
        fx::MeshPlan output;
        quarn::Point< 3 > target;
    };
    // With sheets at 0.1 and -0.2 the forward hit is nearer and wins; at 0.1 and -0.1 the tie goes
    // to the backward one, z = -0.1. Without a hit, the barycentre (1/3, 1/3, 0) is projected on
    // the background triangle, whose nearest side is x = 5 for y from 0 to 1: the target is (5,
    // 1/3, 0).
    const std::vector< Row > rows{
        { "hit above only", flat( 0.1 ), triangle, p3( third, third, 0.1 ) },
        { "hit below only", flat( -0.2 ), triangle, p3( third, third, -0.2 ) },
        { "forward strictly nearer",
          two( 0.1, -0.2 ),
          triangle,
          p3( third, third, 0.1 ) },
        { "same distance",
          two( 0.1, -0.1 ),
          triangle,
          p3( third, third, -0.1 ) },
        { "background equal to output",
          triangle,
          triangle,
          p3( third, third, 0 ) },
        { "no hit",
          { { p3( 5, 0, 0 ), p3( 6, 0, 0 ), p3( 5, 1, 0 ) }, { { 0, 1, 2 } } },
          triangle,
          p3( 5, third, 0 ) },
        { "no normal", flat( 0.1 ), flat_triangle, p3( 1, 0, 0.1 ) },
    };
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( row.name );
        fx::RepairModel model;
        const auto id = model.add_surface( row.background );
        model.start( 100 );
        model.set_surface( id, row.output, { 0, 1, 2 } );
        quarn::detail::RepairBRepSurfaces stage{ model.data() };
        // Needed before the target is asked for, as it creates the entries in which the stage
        // keeps its background trees.
        stage.set_up();
        const auto target = quarn::detail::one_triangle_surface_target(
          stage, model.output_surface( id ) );
        // Thirds have no exact binary value, so the points are compared within a tolerance.
        EXPECT_LT( quarn::point_point_distance( target, row.target ), 1e-9 )
          << target.string();
    }
}

TEST( RepairBRepSurfacesStage, BlocksOfThreeTrianglesGetAVertexPerSurface )
{
    namespace t = repair_brep_surfaces_test;
    namespace fx = t::fx;
    using t::p3;
    fx::RepairModel model;
    std::vector< quarn::uuid > ids;
    std::vector< fx::MeshPlan > plans;
    for ( quarn::index_t s = 0; s < 7; s++ )
    {
        const double x = 10. * s;
        // One triangle per surface, 10 apart along x, so no two surfaces cross and the edits seen
        // below come from the block step alone.
        plans.push_back(
          { { p3( x, 0, 0 ), p3( x + 1, 0, 0 ), p3( x, 1, 0.5 ) },
            { { 0, 1, 2 } } } );
        ids.push_back( model.add_surface( plans.back() ) );
    }
    // Three surfaces of one triangle reach the limit of three exactly, and the block is repaired;
    // the next block has four and is left alone.
    model.add_block( { ids[0], ids[1], ids[2] } );
    model.add_block( { ids[3], ids[4], ids[5], ids[6] } );
    model.start( 1 );
    for ( quarn::index_t s = 0; s < 7; s++ )
    {
        model.set_surface( ids[s], plans[s], t::labels( 3 * s, 3 ) );
    }
    quarn::detail::RepairBRepSurfaces stage{ model.data() };
    // Seven surfaces and two blocks, known from construction, before set_up().
    EXPECT_EQ( stage.nb_progress_steps(), 9 );
    stage.set_up();
    stage.repair_degenerate_blocks();
    stage.repair();
    EXPECT_EQ( stage.nb_passes(), 1 );
    for ( quarn::index_t s = 0; s < 7; s++ )
    {
        SCOPED_TRACE( s );
        const auto& surface = model.output_surface( ids[s] );
        const auto& mesh = surface.get_mesh();
        if ( s >= 3 )
        {
            EXPECT_EQ( mesh.nb_polygons(), 1 );
            EXPECT_EQ( mesh.nb_vertices(), 3 );
            // The trees made by set_up() are still there: surfaces of the larger block were not
            // marked as modified.
            EXPECT_FALSE( stage.output_trees().at( surface.id() ) ==
                          std::nullopt );
            continue;
        }
        // Asserted, not just expected: point 3, read below, exists only with four vertices. The
        // new vertex splits the single triangle in three.
        ASSERT_EQ( mesh.nb_polygons(), 3 );
        ASSERT_EQ( mesh.nb_vertices(), 4 );
        const double x = 10. * s;
        // Background and output are the same triangle, so the target is its barycentre. For s = 1
        // that is (10 + 1/3, 1/3, 0.5/3).
        EXPECT_LT( quarn::point_point_distance(
                     mesh.point( 3 ), p3( x + 1. / 3, 1. / 3, 0.5 / 3 ) ),
                   1e-9 );
        // The inserted vertex must be bound to a unique vertex like the three corners, which got
        // theirs from the labels.
        EXPECT_NE(
          model.output().unique_vertex( { surface.component_id(), 3 } ),
          quarn::NO_ID );
    }
    // The blocks have no mesh: surface conformity only.
    fx::expect_sound_output( model, false );
}
