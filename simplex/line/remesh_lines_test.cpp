/*
 * Tests line remeshing on small wireframes whose expected vertices, edges and unique vertex
 * numbers can be worked out by hand. Most tests build a wireframe, move it into a RemeshingData
 * with a constant metric, run remesh_corners then remesh_lines, and compare the output line with
 * the attribute bound on the background line. Others call line_extremities directly, remesh a list
 * of lines only, or make one line fail to see what state the others are left in.
 * SimplexLine3dLibrary is initialized at the start of each test.
 */
#include <algorithm>
#include <cmath>
#include <common/metric/constant_metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/section_geometric_modifier.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/model/testing/model_fixtures.h>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <random>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/remesh_lines.h>
#include <simplex/line/simplex_line3d_library.h>
#include <simplex/testing/line_remeshing_fixtures.h>
#include <simplex/testing/simplex_core_fixtures.h>
#include <string>
#include <vector>

namespace remesh_lines_test
{
    namespace lt = quarn::line_remeshing_testing;

    // Background vertices and probed positions are both given as bare x values, which keeps the
    // cases readable as number lists.
    std::vector< quarn::Point< 3 > > points_on_x( std::vector< double > xs )
    {
        std::vector< quarn::Point< 3 > > points;
        for ( const auto x : xs )
        {
            points.push_back( lt::point_on_x( x ) );
        }
        return points;
    }

    /// The attribute value of the background line vertex at each (x, 0, 0),
    /// in order (NO_ID when no vertex stands there).
    std::vector< quarn::index_t > attribute_at(
      const quarn::Line< 3 >& line, const std::vector< double >& xs )
    {
        const auto& mesh = line.get_mesh();
        const auto attribute = mesh.vertex_attribute_manager()
                                 .find_attribute< quarn::index_t >(
                                   quarn::REMESHED_LINE_ATTRIBUTE );
        std::vector< quarn::index_t > values;
        for ( const auto x : xs )
        {
            // Stays NO_ID also when a vertex stands there but no output vertex is bound to it, so
            // this value alone does not tell a missing vertex from an unbound one. The edge counts
            // checked beside it make the difference.
            quarn::index_t value{ quarn::NO_ID };
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                if ( quarn::point_point_distance(
                       mesh.point( v ), lt::point_on_x( x ) )
                     < 1e-9 )
                {
                    value = attribute->value( v );
                }
            }
            values.push_back( value );
        }
        return values;
    }

    // One open line along the x axis: the input, then what must come out. The first and last of xs
    // are also the positions of the two corners. The probed positions and the attributes go in
    // pairs, by index, and are read on the background line after remeshing.
    struct LineCase
    {
        std::string name;
        std::vector< double > xs;
        double metric;
        quarn::index_t nb_output_vertices;
        quarn::index_t nb_background_edges;
        std::vector< double > probed;
        std::vector< quarn::index_t > attributes;
    };

    // Short name for a background vertex that no output vertex sits on.
    constexpr auto NONE = quarn::NO_ID;

    // Unique vertices 0 and 1 belong to the two corners, so points placed inside the line are
    // numbered from 2 in order along it. In the first case 6 / 1.5 gives four edges, hence five
    // output vertices, and the points at 1.5, 3 and 4.5 take 2, 3 and 4.
    std::vector< LineCase > line_cases()
    {
        std::vector< double > sixteen;
        std::vector< quarn::index_t > sixteen_attributes;
        for ( quarn::index_t i = 0; i <= 16; i++ )
        {
            // Gives 17 vertices from 0 to 2. These eighths are exact in binary, so the vertex of
            // index 8 stands at exactly 1.
            sixteen.push_back( 0.125 * i );
        }
        // With metric 1 the line of length 2 gets a single inner point, at 1, which is the vertex
        // of index 8. It takes unique vertex 2, the ends keep 0 and 1, and the other fourteen
        // vertices stay unbound. No split is needed, hence the 16 background edges expected.
        sixteen_attributes = { 0, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 2,
          NONE, NONE, NONE, NONE, NONE, NONE, NONE, 1 };
        return {
            { "one edge of 6, metric 1.5: three splits", { 0, 6 }, 1.5, 5, 4,
              { 0, 1.5, 3, 4.5, 6 }, { 0, 2, 3, 4, 1 } },
            { "points on the input vertices: no split", { 0, 1, 2 }, 1, 3, 2,
              { 0, 1, 2 }, { 0, 2, 1 } },
            { "sixteen short collinear edges: none kept after the last point",
              sixteen, 1, 3, 16, sixteen, sixteen_attributes },
        };
    }

    // Keeps the output model next to the data working on it. The output is declared first so that
    // it is built before the data and destroyed after it. The data is optional because it can only
    // be built once the input and the metric are known.
    struct Remeshed
    {
        quarn::BRep output;
        std::optional< quarn::RemeshingData< quarn::BRep > > data;
    };

    // Consumes the input model. Corners go first because the lines bind their ends to the unique
    // vertices that the corners received. An exception from either step passes through to the
    // test.
    void remesh_whole( Remeshed& remeshed,
                       quarn::BRep&& input,
                       const quarn::Metric< 3 >& metric )
    {
        remeshed.data.emplace( std::move( input ), remeshed.output, metric );
        quarn::remesh_corners( *remeshed.data );
        quarn::remesh_lines( *remeshed.data );
    }

    // Checks both sides of the result: the ties between background and output lines, then the
    // background model itself, which the insertion of points has edited. The data is not const
    // because the second check asks for its modifier.
    void expect_sound_lines( quarn::RemeshingData< quarn::BRep >& data )
    {
        lt::expect_line_ties( data );
        quarn::simplex_core_testing::expect_sound_model(
          data.background(), data.background_modifier() );
    }
} // namespace remesh_lines_test

TEST( RemeshLines, RemeshesOpenLinesBetweenCorners )
{
    namespace t = remesh_lines_test;
    quarn::SimplexLine3dLibrary::initialize();
    for ( const auto& row : t::line_cases() )
    {
        SCOPED_TRACE( row.name );
        // The corner positions are the ends of the row, and the line refers to them by their
        // indices 0 and 1.
        auto built = t::lt::wireframe(
          { t::lt::point_on_x( row.xs.front() ),
            t::lt::point_on_x( row.xs.back() ) },
          { { t::points_on_x( row.xs ), 0, 1 } } );
        const quarn::ConstantMetric< 3 > metric{ row.metric };
        t::Remeshed remeshed;
        t::remesh_whole( remeshed, std::move( built.model ), metric );
        auto& data = *remeshed.data;
        // The model holds a single line, so the first one is the line under test.
        const auto& line = data.background().lines().begin().operator*();
        const auto& output_line =
          data.output().line( data.output_id( line.component_id() ) );
        EXPECT_EQ( output_line.get_mesh().nb_vertices(),
          row.nb_output_vertices );
        // Counted after the cleaning: in the first row three splits turn one edge into four, while
        // in the other rows the count must stay that of the input.
        EXPECT_EQ( line.get_mesh().nb_edges(), row.nb_background_edges );
        EXPECT_EQ( t::attribute_at( line, row.probed ), row.attributes );
        t::expect_sound_lines( data );
    }
}

TEST( RemeshLines, ClosedLineWithoutCornerStartsAndEndsOnOneVertex )
{
    namespace t = remesh_lines_test;
    quarn::SimplexLine3dLibrary::initialize();
    // A unit square given by four points and the closed flag, with no corner index at either end.
    auto built = t::lt::wireframe( {},
      { { { quarn::Point< 3 >{ { 0, 0, 0 } }, quarn::Point< 3 >{ { 1, 0, 0 } },
            quarn::Point< 3 >{ { 1, 1, 0 } }, quarn::Point< 3 >{ { 0, 1, 0 } } },
        std::nullopt, std::nullopt, true } } );
    const quarn::ConstantMetric< 3 > metric{ 0.4 };
    t::Remeshed remeshed;
    t::remesh_whole( remeshed, std::move( built.model ), metric );
    auto& data = *remeshed.data;
    const auto& line = *data.background().lines().begin();
    const auto& output_line =
      data.output().line( data.output_id( line.component_id() ) );
    const auto start =
      data.output().unique_vertex( { output_line.component_id(), 0 } );
    // On a line that closes on itself the start vertex has one edge leaving and one arriving; an
    // open chain would show a single edge here.
    EXPECT_EQ( output_line.get_mesh().edges_around_vertex( 0 ).size(), 2 );
    // A simple loop has as many edges as vertices. A chain ending on a second copy of its start
    // would have one vertex more.
    EXPECT_EQ( output_line.get_mesh().nb_edges(),
      output_line.get_mesh().nb_vertices() );
    // Without a corner to take a unique vertex from, the start is background vertex 0, and it must
    // be bound to the unique vertex of output vertex 0.
    EXPECT_EQ( t::attribute_at( line, { 0 } ).front(), start );
    EXPECT_EQ( line.get_mesh().point( 0 ), t::lt::point_on_x( 0 ) );
    t::expect_sound_lines( data );
}

// A sliver triangle and a tent over it bounded by a loop from a corner back
// to it, shorter than the metric, closed through the corner or ending on a
// second copy of it: the corner is narrow, the loop's first edges longer,
// and the loop keeps three edges or more, never two running both ways
// between the same two points.
TEST( RemeshLines, ShortLoopThroughANarrowCornerKeepsThreeEdgesOrMore )
{
    namespace t = remesh_lines_test;
    quarn::SimplexLine3dLibrary::initialize();
    // The sides measure about 0.032, 0.031 and 0.003, so 0.066 in all. Against the metric of
    // 0.04174 used below that is about 1.6 target lengths, which by length alone would call for
    // one or two edges, fewer than a loop can do with.
    const std::vector< quarn::Point< 3 > > points{
      quarn::Point< 3 >{ { 0.746718, 0.4704732, 0.679409 } },
      quarn::Point< 3 >{ { 0.752236, 0.4860784, 0.707271 } },
      quarn::Point< 3 >{ { 0.748447, 0.4696742, 0.681752 } } };
    for ( const bool corner_twice : { false, true } )
    {
        SCOPED_TRACE( corner_twice );
        // The first point is listed again at the end, and both ends name corner 0. The last flag
        // selects whether the line mesh closes on one vertex or ends on a second vertex bound to
        // the same corner.
        auto built = t::lt::wireframe( { points[0] },
          { { { points[0], points[1], points[2], points[0] }, 0, 0, false,
              corner_twice } } );
        // The sliver, and a tent over it: the loop bounds both.
        for ( const bool tent : { false, true } )
        {
            quarn::BRepBuilder builder{ built.model };
            const auto& loop = built.model.line( built.lines[0] );
            const auto id = builder.add_surface();
            auto mesh = builder.surface_mesh_builder( id );
            for ( const auto& point : points )
            {
                mesh->create_point( point );
            }
            if ( tent )
            {
                // The apex becomes vertex 3 of the surface, after the three points of the loop.
                mesh->create_point( quarn::Point< 3 >{ { 0.759, 0.468, 0.69 } } );
                for ( quarn::index_t v = 0; v < 3; v++ )
                {
                    // Gives the triangles (1, 0, 3), (2, 1, 3) and (0, 2, 3). Each runs along its
                    // side of the loop in the direction opposite to the sliver (0, 1, 2), so the
                    // two surfaces are oriented consistently around the space between them.
                    mesh->create_polygon(
                      std::vector< quarn::index_t >{ ( v + 1 ) % 3, v, 3 } );
                }
            }
            else
            {
                mesh->create_polygon( std::vector< quarn::index_t >{ 0, 1, 2 } );
            }
            // Done once the polygons are all there, since the tent's triangles are neighbours
            // through the edges that go up to the apex.
            mesh->compute_polygon_adjacencies();
            const auto& surface = built.model.surface( id );
            // Surface vertices 0, 1 and 2 were created from the same points as the first three
            // loop vertices, so equal indices share a unique vertex. This is what ties the surface
            // to the loop when its edges are split.
            for ( quarn::index_t v = 0; v < 3; v++ )
            {
                builder.set_unique_vertex( { surface.component_id(), v },
                  built.model.unique_vertex( { loop.component_id(), v } ) );
            }
            if ( tent )
            {
                // The apex is on no line, so it gets a unique vertex of its own.
                builder.set_unique_vertex(
                  { surface.component_id(), 3 }, builder.create_unique_vertex() );
            }
            builder.add_line_surface_boundary_relationship( loop, surface );
        }
        const quarn::ConstantMetric< 3 > metric{ 0.04174 };
        t::Remeshed remeshed;
        t::remesh_whole( remeshed, std::move( built.model ), metric );
        const auto& output = remeshed.data->output();
        const auto& output_line = *output.lines().begin();
        const auto& mesh = output_line.get_mesh();
        EXPECT_GE( mesh.nb_edges(), 3 );
        std::vector< quarn::index_t > uniques;
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            uniques.push_back(
              output.unique_vertex( { output_line.component_id(), v } ) );
        }
        std::sort( uniques.begin(), uniques.end() );
        // Counts distinct unique vertices, which must equal the edges whichever way the loop ends.
        // Three edges have three vertices when closed on the corner, and four when the corner is
        // there twice, of which sorting and removing duplicates leaves three. With the lower bound
        // of three edges, this rules out a loop that goes to a point and straight back.
        EXPECT_EQ( std::unique( uniques.begin(), uniques.end() ) - uniques.begin(),
                   mesh.nb_edges() );
        t::expect_sound_lines( *remeshed.data );
    }
}

TEST( RemeshLines, PointPlacedNearABackgroundVertexTakesItsPosition )
{
    namespace t = remesh_lines_test;
    quarn::SimplexLine3dLibrary::initialize();
    // The middle vertex stands 4e-7 off the chord: the point placed at
    // half the length falls within 1e-6 of it and takes it without a split.
    // Every copy of that unique vertex must stand at one point.
    struct Case
    {
        std::string name;
        quarn::Point< 3 > middle;
    };
    // The point placed at half the length stands at about (1, 0, 0). The first middle vertex is
    // 5e-7 away from it, since 3e-7 and 4e-7 are the legs of a right triangle, and the second is
    // 4e-7 away; both are within 1e-6.
    for ( const auto& row : { Case{ "above the chord",
                                    quarn::Point< 3 >{ { 1 + 3e-7, 0, 4e-7 } } },
                              Case{ "along the chord",
                                    quarn::Point< 3 >{ { 1 + 4e-7, 0, 0 } } } } )
    {
        SCOPED_TRACE( row.name );
        auto built = t::lt::wireframe(
          { t::lt::point_on_x( 0 ), t::lt::point_on_x( 2 ) },
          { { { t::lt::point_on_x( 0 ), row.middle, t::lt::point_on_x( 2 ) },
              0, 1 } } );
        const quarn::ConstantMetric< 3 > metric{ 1 };
        t::Remeshed remeshed;
        t::remesh_whole( remeshed, std::move( built.model ), metric );
        auto& data = *remeshed.data;
        const auto& line = *data.background().lines().begin();
        const auto& mesh = line.get_mesh();
        // A split next to the middle vertex would leave three edges, one of them less than 1e-6
        // long.
        EXPECT_EQ( mesh.nb_edges(), 2u );
        const auto& output_line =
          data.output().line( data.output_id( line.component_id() ) );
        const auto& output_mesh = output_line.get_mesh();
        // Stops the test on another count, as the loop below is about two ends and one inner
        // vertex.
        ASSERT_EQ( output_mesh.nb_vertices(), 3u );
        const auto attribute = mesh.vertex_attribute_manager()
                                 .find_attribute< quarn::index_t >(
                                   quarn::REMESHED_LINE_ATTRIBUTE );
        for ( quarn::index_t o = 0; o < output_mesh.nb_vertices(); o++ )
        {
            const auto unique_vertex =
              data.output().unique_vertex( { output_line.component_id(), o } );
            quarn::index_t nb_found{ 0 };
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                if ( attribute->value( v ) == unique_vertex )
                {
                    nb_found++;
                    // Compares with no tolerance chosen here: the output vertex has to take the
                    // position of the background vertex, not merely stand near it.
                    EXPECT_EQ( output_mesh.point( o ), mesh.point( v ) )
                      << "output vertex " << o;
                }
            }
            // None would mean an output vertex lost from the background, and two would mean that
            // two background vertices claim the same one.
            EXPECT_EQ( nb_found, 1u ) << "output vertex " << o;
        }
        t::expect_sound_lines( data );
    }
}

TEST( RemeshLines, RemeshesSectionLines )
{
    quarn::SimplexLine3dLibrary::initialize();
    auto square = quarn::fixtures::square_section();
    quarn::Section output;
    const quarn::ConstantMetric< 2 > metric{ 0.25 };
    quarn::RemeshingData< quarn::Section > data{ std::move( square.model ),
      output, metric };
    quarn::remesh_corners( data );
    // The public remesh_lines takes a BRep only, so a Section goes through the internal template.
    quarn::internal::remesh_lines_impl( data );
    for ( const auto& line : data.output().lines() )
    {
        // Four edges of 0.25 on each side of the unit square.
        EXPECT_EQ( line.get_mesh().nb_edges(), 4 );
    }
    quarn::simplex_core_testing::expect_sound_model(
      data.background(), data.background_modifier() );
}

TEST( LineExtremities, FindsOrRefusesTheEnds )
{
    namespace t = remesh_lines_test;
    quarn::SimplexLine3dLibrary::initialize();
    const std::vector< quarn::Point< 3 > > corners{ t::lt::point_on_x( 0 ),
      t::lt::point_on_x( 3 ), quarn::Point< 3 >{ { 1, 1, 0 } } };
    const quarn::Point< 3 > up{ { 1, 1, 0 } };
    const auto loop =
      std::vector< quarn::Point< 3 > >{ t::lt::point_on_x( 0 ),
        t::lt::point_on_x( 1 ), up, t::lt::point_on_x( 0 ) };
    // One line for each accepted way of finding ends: between two corners, through one corner, on
    // a corner present twice, open without corner, and closed without corner. The expectations
    // below follow this order.
    auto built = t::lt::wireframe( corners,
      {
        { t::points_on_x( { 0, 1, 2, 3 } ), 0, 1 },
        { loop, 0, 0 },
        { loop, 0, 0, false, true },
        { t::points_on_x( { 5, 6, 7 } ) },
        { { t::lt::point_on_x( 5 ), t::lt::point_on_x( 6 ), up },
          std::nullopt, std::nullopt, true },
      } );
    const auto& model = built.model;
    // Turns the two edge ends returned into mesh vertices, so that the expectations do not depend
    // on which edge was picked around a vertex.
    const auto ends = [&]( quarn::index_t l ) {
        const auto result = quarn::internal::line_extremities(
          model, model.line( built.lines[l] ) );
        const auto& mesh = model.line( built.lines[l] ).get_mesh();
        return std::array< quarn::index_t, 2 >{ mesh.edge_vertex( result[0] ),
          mesh.edge_vertex( result[1] ) };
    };
    using Ends = std::array< quarn::index_t, 2 >;
    // For the loops, going through the corner on one vertex gives 0 twice, while the corner
    // present twice gives 0 and 3, the two copies of the same point.
    EXPECT_EQ( ends( 0 ), ( Ends{ 0, 3 } ) );
    EXPECT_EQ( ends( 1 ), ( Ends{ 0, 0 } ) );
    EXPECT_EQ( ends( 2 ), ( Ends{ 0, 3 } ) );
    EXPECT_EQ( ends( 3 ), ( Ends{ 0, 2 } ) );
    EXPECT_EQ( ends( 4 ), ( Ends{ 0, 0 } ) );

    // Refusals, each on a line of its own.
    quarn::BRepBuilder builder{ built.model };
    // Compares the whole message, so a refusal raised for another reason fails the test too.
    const auto expect_message = [&]( const quarn::uuid& id,
                                  const std::string& message ) {
        try
        {
            (void) quarn::internal::line_extremities(
              model, model.line( id ) );
            ADD_FAILURE() << "no exception, expected " << message;
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_EQ( std::string{ error.what() }, message );
        }
    };
    const auto undefined = [&]( const quarn::uuid& id ) {
        return "[line_extremities] Undefined extremities for Line "
               + id.string();
    };
    {
        // A line just added has no edges, hence no ends to find. The model is held by reference,
        // so it sees the new line.
        const auto id = builder.add_line();
        expect_message( id, undefined( id ) );
    }
    {
        auto extra = t::lt::wireframe( corners,
          { { t::points_on_x( { 0, 3 } ), 0, 1 },
            { t::points_on_x( { 0, 1 } ), 0 },
            { t::points_on_x( { 0, 1, 2, 3 } ), 0, 1 },
            { loop, 0, 0, false, true },
            { t::points_on_x( { 0, 3 } ), 0, 1 },
            { t::points_on_x( { 5, 6, 7, 8 } ) } } );
        quarn::BRepBuilder extra_builder{ extra.model };
        const auto& lines = extra.lines;
        // A third boundary corner.
        extra_builder.add_corner_line_boundary_relationship(
          extra.model.corner( extra.corners[2] ),
          extra.model.line( lines[0] ) );
        {
            // Three edges on the corner vertex.
            auto mesh = extra_builder.line_mesh_builder( lines[2] );
            for ( const double y : { 1., -1. } )
            {
                // Vertex 0 already has the first edge of the chain, so these two bring it to
                // three.
                const auto vertex =
                  mesh->create_point( quarn::Point< 3 >{ { 0, y, 0 } } );
                mesh->create_edge( 0, vertex );
            }
        }
        {
            // This loop has two vertices on its corner, each with one edge. The extra edge gives
            // vertex 0 a second one, which is allowed only where the corner is on a single vertex.
            auto mesh = extra_builder.line_mesh_builder( lines[3] );
            const auto vertex = mesh->create_point( up );
            mesh->create_edge( 0, vertex );
        }
        // Vertex 0 no longer shares the unique vertex of its corner, so the corner, still in the
        // boundary, is found on no vertex of the line.
        extra_builder.set_unique_vertex(
          { extra.model.line( lines[4] ).component_id(), 0 },
          extra_builder.create_unique_vertex() );
        {
            // A lasso: vertex 3 goes back to vertex 1.
            auto mesh = extra_builder.line_mesh_builder( lines[5] );
            // Vertex 3 now has two edges and vertex 1 has three, which leaves vertex 0 as the only
            // one with a single edge.
            mesh->create_edge( 3, 1 );
        }
        const auto check = [&]( quarn::index_t l, const std::string& message ) {
            try
            {
                (void) quarn::internal::line_extremities(
                  extra.model, extra.model.line( lines[l] ) );
                ADD_FAILURE() << "no exception, expected " << message;
            }
            catch ( const quarn::KernovaException& error )
            {
                EXPECT_EQ( std::string{ error.what() }, message );
            }
        };
        check( 0, undefined( lines[0] ) );
        check( 1, undefined( lines[1] ) );
        check( 2, "[line_extremities] Only one or two edges should be on the "
                  "corner" );
        check( 3, "[line_extremities] Only one edge should be on the corner" );
        check( 4, "[line_extremities] Only one vertex should be on the corner" );
        check( 5, "[line_extremities] Only one extremity found" );
    }
}

TEST( RemeshLines, SpanFormRemeshesListedLinesOnce )
{
    namespace t = remesh_lines_test;
    quarn::SimplexLine3dLibrary::initialize();
    // Builds the three sides of a triangle, each joining two of the three corners. It is called
    // anew for each run because the model is moved into the data.
    const auto make = [] {
        return t::lt::wireframe(
          { t::lt::point_on_x( 0 ), t::lt::point_on_x( 6 ),
            quarn::Point< 3 >{ { 0, 6, 0 } } },
          { { t::points_on_x( { 0, 6 } ), 0, 1 },
            { { t::lt::point_on_x( 0 ), quarn::Point< 3 >{ { 0, 6, 0 } } }, 0,
              2 },
            { { t::lt::point_on_x( 6 ), quarn::Point< 3 >{ { 0, 6, 0 } } }, 1,
              2 } } );
    };
    const quarn::ConstantMetric< 3 > metric{ 1.5 };
    using Filter = quarn::RemeshingData< quarn::BRep >::ComponentFilter;
    // Surfaces and blocks are given empty lists, so only the lines passed in are named for
    // remeshing.
    const auto filter_of = []( std::vector< quarn::uuid > lines ) {
        Filter filter;
        filter[quarn::ComponentType{ "Surface" }] = {};
        filter[quarn::ComponentType{ "Block" }] = {};
        filter[quarn::ComponentType{ "Line" }] = std::move( lines );
        return filter;
    };
    {
        // Empty span: attributes bound from the copy, elements cleaned.
        auto built = make();
        quarn::BRep output;
        quarn::RemeshingData< quarn::BRep > data{ std::move( built.model ),
          output, metric, filter_of( {} ) };
        // A split keeps the old edge and adds two, so the line has three edges until the cleaning.
        // Finding two after the call shows that the cleaning runs even when no line is listed.
        const auto& line = data.background().line( built.lines[0] );
        (void) data.background_modifier().split_edge(
          line, 0, t::lt::point_on_x( 2 ) );
        quarn::remesh_lines( data, {} );
        EXPECT_EQ( line.get_mesh().nb_edges(), 2 );
        // The vertex added at 2 has no counterpart in the output copy, so it stays unbound, while
        // the two ends take the unique vertices of their corners.
        EXPECT_EQ( t::attribute_at( line, { 0, 2, 6 } ),
          ( std::vector< quarn::index_t >{ 0, t::NONE, 1 } ) );
        const auto& other = data.background().line( built.lines[1] );
        EXPECT_EQ( t::attribute_at( other, { 0 } ).front(), 0 );
    }
    std::vector< std::vector< quarn::index_t > > counts;
    // The second pass lists the same line twice; a second remeshing of it would show in the vertex
    // counts.
    for ( const bool twice : { false, true } )
    {
        auto built = make();
        const auto listed = built.lines[0];
        quarn::BRep output;
        quarn::RemeshingData< quarn::BRep > data{ std::move( built.model ),
          output, metric, filter_of( { listed } ) };
        std::vector< quarn::uuid > span{ listed };
        if ( twice )
        {
            span.push_back( listed );
        }
        quarn::remesh_lines( data, span );
        std::vector< quarn::index_t > count;
        // Stores two numbers for each line: the background vertices, then the output vertices.
        for ( const auto& line : data.background().lines() )
        {
            count.push_back( line.get_mesh().nb_vertices() );
            count.push_back( data.output()
                               .line( data.output_id( line.component_id() ) )
                               .get_mesh()
                               .nb_vertices() );
        }
        counts.push_back( count );
        t::lt::expect_line_ties( data );
    }
    EXPECT_EQ( counts[0], counts[1] );
    // These are the first pair of the pass with a single listing: a side of length 6 with metric
    // 1.5 has four edges, hence five vertices, in the output and in the background alike.
    EXPECT_EQ( counts[0][0], 5 );
    EXPECT_EQ( counts[0][1], 5 );
}

TEST( RemeshLines, StopsAtAFailingLine )
{
    namespace t = remesh_lines_test;
    quarn::SimplexLine3dLibrary::initialize();
    // Three lines without a vertex in common: the first can be remeshed, the second has a corner
    // at one end only and is refused, and the third comes after the failure.
    auto built = t::lt::wireframe(
      { t::lt::point_on_x( 0 ), t::lt::point_on_x( 6 ) },
      { { t::points_on_x( { 0, 6 } ), 0, 1 },
        { t::points_on_x( { 10, 16 } ), 0 },
        { t::points_on_x( { 20, 26 } ) } } );
    const quarn::ConstantMetric< 3 > metric{ 1.5 };
    quarn::BRep output;
    quarn::RemeshingData< quarn::BRep > data{ std::move( built.model ), output,
      metric };
    quarn::remesh_corners( data );
    try
    {
        quarn::remesh_lines( data );
        ADD_FAILURE() << "no exception";
    }
    catch ( const quarn::KernovaException& error )
    {
        // Only the model was moved out of the wireframe, so its list of line ids can still be
        // read.
        EXPECT_EQ( std::string{ error.what() },
          "[line_extremities] Undefined extremities for Line "
            + built.lines[1].string() );
    }
    const auto& first = data.background().line( built.lines[0] );
    // Inserted, not cleaned: the split edges are still there.
    EXPECT_EQ( first.get_mesh().nb_edges(), 7 );
    // The new vertices are already bound, as the binding of a line goes with its insertion and
    // does not wait for the lines after it.
    EXPECT_EQ( t::attribute_at( first, { 1.5, 3, 4.5 } ),
      ( std::vector< quarn::index_t >{ 2, 3, 4 } ) );
    const auto& last = data.background().line( built.lines[2] );
    EXPECT_EQ( last.get_mesh().nb_edges(), 1 );
    // The attribute is not even created on a line that the insertion did not reach.
    EXPECT_FALSE( last.get_mesh().vertex_attribute_manager().attribute_exists(
      quarn::REMESHED_LINE_ATTRIBUTE ) );
}
