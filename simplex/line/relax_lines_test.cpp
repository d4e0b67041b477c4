/*
 * Tests line relaxation on small planar models whose results can be worked out by hand. One helper
 * builds a single open or closed line, another reads back what is still active after the edits,
 * and a table of cases runs through both. The remaining tests cover what the table cannot: a
 * surface attached to the line, failures before and during the edits, the move limit, and a slide
 * that a surface triangle forbids. Edited edges and triangles can stay in the meshes deactivated,
 * so results are filtered through the modifier that made the edits.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <common/metric/constant_metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/model_library.h>
#include <limits>
#include <simplex/line/line_relaxer.h>
#include <simplex/line/relax_lines.h>
#include <simplex/line/simplex_line3d_library.h>
#include <simplex/testing/simplex_core_fixtures.h>
#include <string>
#include <vector>

namespace relax_lines_test
{
    using XY = std::array< double, 2 >;

    quarn::Point< 3 > point3( const XY& xy )
    {
        return quarn::Point< 3 >{ { xy[0], xy[1], 0 } };
    }

    /// One line through the points, vertex i on unique vertex i; an open
    /// line is bounded by a corner at each end.
    struct RelaxLineModel
    {
        quarn::BRep model;
        quarn::uuid line;
    };

    // Consecutive points are joined, and a closed line gets one more edge from the last point to
    // the first: three points give edges 0-1 and 1-2 when open, and also 2-0 when closed. A closed
    // line gets no corner, so its vertices are all free.
    RelaxLineModel relax_line_model( const std::vector< XY >& points,
                                     bool closed )
    {
        // Done here so that tests using this helper need no call of their own; the tests on the
        // square make it themselves.
        quarn::SimplexLine3dLibrary::initialize();
        RelaxLineModel result;
        quarn::BRepBuilder builder{ result.model };
        const auto nb = static_cast< quarn::index_t >( points.size() );
        builder.create_unique_vertices( nb );
        result.line = builder.add_line();
        {
            // The inner scope ends the mesh builder before the line is read back through the
            // model.
            auto mesh = builder.line_mesh_builder( result.line );
            for ( const auto& xy : points )
            {
                mesh->create_point( point3( xy ) );
            }
            for ( quarn::index_t v = 0; v + 1 < nb; v++ )
            {
                mesh->create_edge( v, v + 1 );
            }
            if ( closed )
            {
                mesh->create_edge( nb - 1, 0 );
            }
        }
        const auto& line = result.model.line( result.line );
        for ( quarn::index_t v = 0; v < nb; v++ )
        {
            // The relaxation refuses a vertex that has edges but no unique vertex, so this step is
            // needed for the line to be accepted.
            builder.set_unique_vertex( { line.component_id(), v }, v );
        }
        if ( !closed )
        {
            for ( const auto end : { quarn::index_t{ 0 }, nb - 1 } )
            {
                const auto corner = builder.add_corner();
                builder.corner_mesh_builder( corner )->create_point(
                  point3( points[end] ) );
                // The corner's single vertex shares the unique vertex of the line end, which is
                // what ties the two together; the relationship added next records the corner as a
                // boundary of the line.
                builder.set_unique_vertex(
                  { result.model.corner( corner ).component_id(), 0 }, end );
                builder.add_corner_line_boundary_relationship(
                  result.model.corner( corner ), line );
            }
        }
        return result;
    }

    /// The points of the vertices on active edges, sorted.
    std::vector< quarn::Point< 3 > > active_points(
      const quarn::BRep& model,
      const quarn::BRepGeometricModifier& modifier,
      const quarn::uuid& id,
      quarn::index_t& nb_active_edges )
    {
        const auto& line = model.line( id );
        const auto& mesh = line.get_mesh();
        std::vector< quarn::index_t > vertices;
        // Reset here, so the caller's earlier value does not matter.
        nb_active_edges = 0;
        for ( quarn::index_t e = 0; e < mesh.nb_edges(); e++ )
        {
            // Counting mesh edges instead would include those replaced by a collapse, which stay
            // in the mesh.
            if ( modifier.is_edge_active( line, e ) )
            {
                nb_active_edges++;
                for ( const auto v : mesh.edge_vertices( e ) )
                {
                    vertices.push_back( v );
                }
            }
        }
        // A vertex between two active edges is pushed twice: edges 0-1 and 1-2 give 0, 1, 1, 2.
        // Duplicates are removed by index and not by position, so two distinct vertices left at
        // one place still show up as two points.
        std::sort( vertices.begin(), vertices.end() );
        vertices.erase(
          std::unique( vertices.begin(), vertices.end() ), vertices.end() );
        std::vector< quarn::Point< 3 > > points;
        for ( const auto v : vertices )
        {
            points.push_back( mesh.point( v ) );
        }
        // Ordered by position because the index of the vertex that survives a collapse is not part
        // of what the cases promise.
        std::sort( points.begin(), points.end() );
        return points;
    }

    // The names must match those the relaxer uses letter for letter; with a misspelt name the
    // check would pass without testing anything.
    void expect_no_temporary_attribute( const quarn::BRep& model )
    {
        for ( const auto& line : model.lines() )
        {
            const auto& manager = line.get_mesh().vertex_attribute_manager();
            for ( const auto* name : { "metric stamp", "smooth stamp", "fixed" } )
            {
                EXPECT_FALSE( manager.attribute_exists( name ) ) << name;
            }
        }
    }

    struct RelaxCase
    {
        std::string name;
        std::vector< XY > points;
        bool closed;
        double metric;
        // Active edges, not the edges stored in the mesh.
        quarn::index_t nb_edges_after;
        std::vector< XY > expected;
        // A row overrides this when its vertices only come close to the expected places.
        double tolerance{ 1e-9 };
    };

    // Half the metric is the collapse threshold. With metric 10 it is 5, so an edge of 0.5 is a
    // candidate and edges of 6 and 8 are not; with metric 1 it is 0.5, below each edge of those
    // rows, which leaves sliding alone to be tested.
    std::vector< RelaxCase > relax_cases()
    {
        // Height of an equilateral triangle of side 0.1, about 0.0866, so the closed line has
        // three equal edges, far below the threshold of 5.
        const double h = 0.1 * std::sqrt( 3. ) / 2;
        // Slides are judged against the mean of the two edges. Edges 6 and 8: mean 7, move 1,
        // about 14%, made. Edges 1 and 1.08: move 0.04 of 1.04, about 4%, too small. Edges 1 and
        // 2: move 0.5 of 1.5, about 33%, too large. In the last row, moves below about 0.05 are
        // not made, so the vertices stop near the even spacing, hence the tolerance of 0.06.
        return {
            { "only corners", { { 0, 0 }, { 5, 0 } }, false, 100, 1,
              { { 0, 0 }, { 5, 0 } } },
            { "edges 1 and 3: the editor refuses a collapse onto a corner",
              { { 0, 0 }, { 1, 0 }, { 4, 0 } }, false, 10, 2,
              { { 0, 0 }, { 1, 0 }, { 4, 0 } } },
            { "edge of 0.5 between free vertices collapsed, then slid",
              { { 0, 0 }, { 5, 0 }, { 5.5, 0 }, { 10, 0 } }, false, 10, 2,
              { { 0, 0 }, { 5, 0 }, { 10, 0 } } },
            { "edges 6 and 8: slide to the middle",
              { { 0, 0 }, { 6, 0 }, { 14, 0 } }, false, 10, 2,
              { { 0, 0 }, { 7, 0 }, { 14, 0 } } },
            { "closed line of three short edges is never collapsed",
              { { 0, 0 }, { 0.1, 0 }, { 0.05, h } }, true, 10, 3,
              { { 0, 0 }, { 0.05, h }, { 0.1, 0 } } },
            { "move of at most 5% of the mean edge is not made",
              { { 0, 0 }, { 1, 0 }, { 2.08, 0 } }, false, 1, 2,
              { { 0, 0 }, { 1, 0 }, { 2.08, 0 } } },
            { "move of 30% of the mean edge or more is not made",
              { { 0, 0 }, { 1, 0 }, { 3, 0 } }, false, 1, 2,
              { { 0, 0 }, { 1, 0 }, { 3, 0 } } },
            { "edges 6 and 8 at a bend: the bend stays",
              { { 0, 0 }, { 6, 0 }, { 6, 8 } }, false, 10, 2,
              { { 0, 0 }, { 6, 0 }, { 6, 8 } } },
            { "edge of 0.5 between two bends: neither bend goes",
              { { 0, 0 }, { 5, 0 }, { 5, 0.5 }, { 10, 0.5 } }, false, 10, 3,
              { { 0, 0 }, { 5, 0 }, { 5, 0.5 }, { 10, 0.5 } } },
            { "several free vertices end evenly spaced",
              { { 0, 0 }, { 1.1, 0 }, { 2, 0 }, { 2.9, 0 }, { 4, 0 } }, false,
              1, 4, { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 } },
              0.06 },
        };
    }

    void expect_points( const std::vector< quarn::Point< 3 > >& points,
                        const std::vector< XY >& expected,
                        double tolerance )
    {
        std::vector< quarn::Point< 3 > > wanted;
        for ( const auto& xy : expected )
        {
            wanted.push_back( point3( xy ) );
        }
        // Sorted like the points read back, so that equal indices can be compared.
        std::sort( wanted.begin(), wanted.end() );
        // A fatal check, because the loop indexes both lists with one counter. It leaves this
        // helper only; the calling test goes on.
        ASSERT_EQ( points.size(), wanted.size() );
        for ( std::size_t p = 0; p < points.size(); p++ )
        {
            EXPECT_LE( quarn::point_point_distance( points[p], wanted[p] ),
              tolerance )
              << "point " << p;
        }
    }
} // namespace relax_lines_test

TEST( RelaxLines, RelaxesEveryCase )
{
    for ( const auto& row : relax_lines_test::relax_cases() )
    {
        // Adds the row's name to failures, including those raised inside the helpers.
        SCOPED_TRACE( row.name );
        auto built =
          relax_lines_test::relax_line_model( row.points, row.closed );
        // Model, builder and modifier are new for each row, so no edit carries over to the next.
        quarn::BRepBuilder builder{ built.model };
        quarn::BRepGeometricModifier modifier{ built.model, builder };
        quarn::relax_lines(
          built.model, modifier, quarn::ConstantMetric< 3 >{ row.metric } );
        quarn::index_t nb_edges{ 0 };
        const auto points = relax_lines_test::active_points(
          built.model, modifier, built.line, nb_edges );
        EXPECT_EQ( nb_edges, row.nb_edges_after );
        relax_lines_test::expect_points( points, row.expected, row.tolerance );
        relax_lines_test::expect_no_temporary_attribute( built.model );
        quarn::simplex_core_testing::expect_sound_model( built.model, modifier );
    }
}

// Splitting the side of the square at x = 4 leaves edges of 4 and 6. With metric 3 the collapse
// threshold is 1.5, so nothing collapses, and the new vertex slides by 1, which is 20% of the mean
// edge of 5.
TEST( RelaxLines, SurfacesFollowTheLine )
{
    quarn::SimplexLine3dLibrary::initialize();
    auto square = quarn::simplex_core_testing::square_model< quarn::BRep >( 10 );
    quarn::BRepBuilder builder{ square.model };
    quarn::BRepGeometricModifier modifier{ square.model, builder };
    const auto& line = square.model.line( square.lines.front() );
    (void) modifier.split_edge(
      line, 0, quarn::Point< 3 >{ { 4, 0, 0 } } );
    quarn::relax_lines( square.model, modifier, quarn::ConstantMetric< 3 >{ 3 },
      { square.lines.front() } );
    // Index 2 is the vertex added by the split, after the two ends of the line.
    const auto unique_vertex =
      square.model.unique_vertex( { line.component_id(), 2 } );
    EXPECT_LT( quarn::point_point_distance( line.get_mesh().point( 2 ),
                 quarn::Point< 3 >{ { 5, 0, 0 } } ),
      1e-9 );
    // The surface numbers its vertices independently of the line, so the matching one is found
    // through the shared unique vertex.
    const auto surface_vertex = square.model.component_mesh_vertices(
      unique_vertex, square.surface );
    ASSERT_EQ( surface_vertex.size(), 1 );
    // Compared exactly, without a tolerance: a gap of even one rounding step would separate the
    // surface from its line.
    EXPECT_EQ( square.model.surface( square.surface )
                 .get_mesh()
                 .point( surface_vertex.front() ),
      line.get_mesh().point( 2 ) );
    relax_lines_test::expect_no_temporary_attribute( square.model );
    quarn::simplex_core_testing::expect_sound_model( square.model, modifier );
}

// Covers a failure in the middle of the relaxation, after the temporary attributes exist, and a
// refusal before the first edit. The closed line of three edges is exempt from collapse, so its
// coincident vertices survive until the smoothing.
TEST( RelaxLines, RefusesAndCleansUpOnFailure )
{
    // Three coincident vertices: the smoothing direction has no length.
    auto coincident = relax_lines_test::relax_line_model(
      { { 1, 1 }, { 1, 1 }, { 1, 1 } }, true );
    {
        quarn::BRepBuilder builder{ coincident.model };
        quarn::BRepGeometricModifier modifier{ coincident.model, builder };
        // Caught by hand, not with a throw macro, so that the message can be examined; it shows
        // that the failure comes from the division and not from an earlier check.
        try
        {
            quarn::relax_lines( coincident.model, modifier,
              quarn::ConstantMetric< 3 >{ 1 } );
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_NE( std::string{ error.what() }.find(
                         "[Point::operator/] Cannot divide Point by" ),
              std::string::npos )
              << error.what();
        }
        relax_lines_test::expect_no_temporary_attribute( coincident.model );
    }

    // An unknown line listed after a good one: nothing is edited.
    auto built = relax_lines_test::relax_line_model(
      { { 0, 0 }, { 6, 0 }, { 14, 0 } }, false );
    quarn::BRepBuilder builder{ built.model };
    quarn::BRepGeometricModifier modifier{ built.model, builder };
    const std::vector< quarn::uuid > listed{ built.line, quarn::uuid{} };
    // The type of exception is left open, since it comes from looking up the line and not from the
    // relaxation's own checks.
    EXPECT_ANY_THROW( quarn::relax_lines(
      built.model, modifier, quarn::ConstantMetric< 3 >{ 10 }, listed ) );
    // The good line is listed first, so if checking and relaxing were interleaved, its vertex
    // would already have slid from 6 to 7.
    EXPECT_EQ(
      built.model.line( built.line ).get_mesh().point( 1 ).value( 0 ), 6. );
    relax_lines_test::expect_no_temporary_attribute( built.model );
}

// Drives the relaxer directly, because relax_lines offers no way to choose the limit. With 0 no
// move is allowed and the vertex stays at 6; with 100 it reaches the middle, 7.
TEST( RelaxLines, StopsQuietlyAtTheMoveLimit )
{
    for ( const quarn::index_t limit : { 0u, 100u } )
    {
        auto built = relax_lines_test::relax_line_model(
          { { 0, 0 }, { 6, 0 }, { 14, 0 } }, false );
        quarn::BRepBuilder builder{ built.model };
        quarn::BRepGeometricModifier modifier{ built.model, builder };
        // Must exist before the relaxer runs, or the message would not be recorded.
        const quarn::detail::LoggerCapture capture;
        const quarn::ConstantMetric< 3 > metric{ 10 };
        {
            // The scope destroys the relaxer before the attributes are checked below.
            quarn::internal::LineRelaxer relaxer{ built.model, modifier,
              metric, built.model.line( built.line ), limit };
            relaxer.relax();
        }
        const auto& mesh = built.model.line( built.line ).get_mesh();
        EXPECT_EQ( mesh.point( 1 ).value( 0 ), limit == 0 ? 6. : 7. );
        // Comparing with the condition tests both directions: the message must appear at limit 0
        // and must be absent at 100.
        EXPECT_EQ( capture.contains( "[LineRelaxer::relax] Move limit "
                                     "reached on Line "
                                     + built.line.string() ),
          limit == 0 );
        relax_lines_test::expect_no_temporary_attribute( built.model );
    }
}

TEST( RelaxLines, RefusesAMoveTurningASurfaceTriangleOver )
{
    quarn::SimplexLine3dLibrary::initialize();
    // The slide of the line vertex from x = 4 to 5 would take it past the
    // surface vertex (4.6, 0.3): the triangle joining them to the square's
    // corner (10, 10) would turn over.
    auto square = quarn::simplex_core_testing::square_model< quarn::BRep >( 10 );
    quarn::BRepBuilder builder{ square.model };
    quarn::BRepGeometricModifier modifier{ square.model, builder };
    const auto& line = square.model.line( square.lines.front() );
    const auto& surface = square.model.surface( square.surface );
    const auto& mesh = surface.get_mesh();
    (void) modifier.split_edge( line, 0, quarn::Point< 3 >{ { 4, 0, 0 } } );
    // Stays NO_ID when no triangle matches, which the assertion after the loop turns into a
    // failure before the index is used.
    quarn::index_t right{ quarn::NO_ID };
    for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
    {
        // The split at x = 4 leaves a triangle (4, 0), (10, 0), (10, 10), whose barycenter has x =
        // 24 / 3 = 8. It contains (4.6, 0.3), the point to be inserted. The triangle on the other
        // side of the split, (0, 0), (4, 0), (10, 10), has 14 / 3, about 4.7, and is passed over.
        if ( modifier.is_triangle_active( surface, t )
             && mesh.polygon_barycenter( t ).value( 0 ) > 7 )
        {
            right = t;
        }
    }
    ASSERT_NE( right, quarn::NO_ID );
    (void) modifier.split_triangle(
      surface, right, quarn::Point< 3 >{ { 4.6, 0.3, 0 } } );
    // By edge lengths alone this slide would be made, as in the test where the surface follows the
    // line. For the triangle (x, 0), (10, 10), (4.6, 0.3), twice the signed area is 6 * 0.3 - 10 *
    // 0.6 = -4.2 at x = 4 and 5 * 0.3 + 10 * 0.4 = 5.5 at x = 5; the change of sign is what must
    // stop it.
    quarn::relax_lines( square.model, modifier, quarn::ConstantMetric< 3 >{ 3 },
      { square.lines.front() } );
    // Exact equality, since a refused move must leave the coordinates untouched.
    EXPECT_EQ( line.get_mesh().point( 2 ), ( quarn::Point< 3 >{ { 4, 0, 0 } } ) );
    for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
    {
        // Triangles replaced by the splits are still stored but no longer belong to the surface,
        // so their orientation is not judged.
        if ( !modifier.is_triangle_active( surface, t ) )
        {
            continue;
        }
        const auto vertices = mesh.polygon_vertices( t );
        // The points all have z = 0, so the orientation is taken along axis 2. A result of 0 would
        // be a flat triangle and fails as well as a reversed one.
        EXPECT_EQ( quarn::detail::orient2d( mesh.point( vertices[0] ),
                     mesh.point( vertices[1] ), mesh.point( vertices[2] ), 2 ),
          1 )
          << "triangle " << t;
    }
    quarn::simplex_core_testing::expect_sound_model( square.model, modifier );
}
