/*
 * Samples the lines of a unit cube and checks how many points land on each, that a placed point is
 * tagged once, and that tasks running at the same time give the same points as tasks run one by
 * one. Tags are read on the block's copy of a line vertex, reached through its unique vertex. Each
 * test runs the shared soundness check on the sampled data, and the line library is initialized
 * before any model is built.
 */
#include <algorithm>
#include <common/metric/constant_metric.h>
#include <gtest/gtest.h>
#include <kernova/async/task.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/model/brep.h>
#include <kernova/model/testing/model_fixtures.h>
#include <mutex>
#include <simplex/core/sampling_data.h>
#include <simplex/line/line_sampling.h>
#include <simplex/line/simplex_line3d_library.h>
#include <simplex/testing/sampling_fixtures.h>
#include <vector>

namespace line_sampling_test
{
    /// The tags on the block vertex of each unique vertex of the line's
    /// vertices, in line vertex order.
    std::vector< std::vector< quarn::index_t > > line_tags(
      const quarn::SamplingData< quarn::BRep >& data,
      const quarn::fixtures::CubeBRep& cube,
      const quarn::uuid& line_id )
    {
        const auto& model = data.model();
        const auto& line = model.line( line_id );
        const auto& block = model.block( cube.block );
        std::vector< std::vector< quarn::index_t > > tags;
        for ( quarn::index_t v = 0; v < line.get_mesh().nb_vertices(); v++ )
        {
            // The line and the block number their vertices separately; the unique vertex links the
            // two. The block must hold exactly one copy of it, as the tags are read from the
            // first.
            const auto unique_vertex =
              model.unique_vertex( { line.component_id(), v } );
            const auto copies =
              model.component_mesh_vertices( unique_vertex, cube.block );
            EXPECT_EQ( copies.size(), 1 );
            tags.push_back(
              quarn::sampling_testing::vertex_tags( data, block, copies.front() ) );
        }
        return tags;
    }

    /// The sorted points of every line, in line order.
    std::vector< std::vector< quarn::Point< 3 > > > line_points(
      const quarn::BRep& model )
    {
        std::vector< std::vector< quarn::Point< 3 > > > result;
        for ( const auto& line : model.lines() )
        {
            std::vector< quarn::Point< 3 > > points;
            for ( quarn::index_t v = 0; v < line.get_mesh().nb_vertices(); v++ )
            {
                points.push_back( line.get_mesh().point( v ) );
            }
            // Vertex indices follow the order of insertion, so sorting makes the comparison depend
            // on the places of the points alone.
            std::sort( points.begin(), points.end() );
            result.push_back( std::move( points ) );
        }
        return result;
    }
} // namespace line_sampling_test

// With metric 2 an edge of length 1 needs no inner point and keeps its 2 vertices. With 0.25 it is
// cut into 1 / 0.25 = 4 edges, which gives 5 vertices.
TEST( LineSampling, SplitsAndTagsEveryPlacedPoint )
{
    namespace t = line_sampling_test;
    quarn::SimplexLine3dLibrary::initialize();
    struct Case
    {
        double metric;
        quarn::index_t nb_vertices;
    };
    // Lines of the unit cube: shorter than the metric, then three points.
    for ( const auto& row : { Case{ 2, 2 }, Case{ 0.25, 5 } } )
    {
        SCOPED_TRACE( row.metric );
        auto cube = quarn::fixtures::cube_brep();
        const quarn::ConstantMetric< 3 > metric{ row.metric };
        quarn::SamplingData< quarn::BRep > data{ cube.model, metric };
        for ( const auto& id : cube.lines )
        {
            quarn::line_sampling_task( data, id );
        }
        // Checked in a second loop, after all lines are sampled, so that a line changed by the
        // sampling of a later one would be noticed.
        for ( const auto& id : cube.lines )
        {
            const auto& mesh = data.model().line( id ).get_mesh();
            EXPECT_EQ( mesh.nb_vertices(), row.nb_vertices );
            const auto tags = t::line_tags( data, cube, id );
            // Splits append their vertices, so 0 and 1 are still the ends of the line and the
            // placed points start at 2.
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                // Ends are corners, tagged by corner sampling only.
                EXPECT_EQ( tags[v].size(), v < 2 ? 0 : 1 ) << "vertex " << v;
            }
        }
        quarn::sampling_testing::expect_sound_sampling( data );
    }
}

// Metric 0.5 asks for one point in the middle of a unit line, where the split made beforehand has
// already put vertex 2. Sampling must take that vertex, so the counts stay at 3 vertices and 2
// edges, and vertex 2 still gets its tag.
TEST( LineSampling, TagsAnExistingVertexWithoutSplitting )
{
    namespace t = line_sampling_test;
    quarn::SimplexLine3dLibrary::initialize();
    auto cube = quarn::fixtures::cube_brep();
    const quarn::ConstantMetric< 3 > metric{ 0.5 };
    quarn::SamplingData< quarn::BRep > data{ cube.model, metric };
    const auto& id = cube.lines.front();
    const auto& line = data.model().line( id );
    (void) data.modifier().split_edge(
      line, 0, quarn::Point< 3 >{ { 0.5, 0, 0 } } );
    static_cast< void >( data.clean_model() );
    quarn::line_sampling_task( data, id );
    EXPECT_EQ( line.get_mesh().nb_vertices(), 3 );
    EXPECT_EQ( line.get_mesh().nb_edges(), 2 );
    const auto tags = t::line_tags( data, cube, id );
    EXPECT_EQ( tags[2].size(), 1 );
    quarn::sampling_testing::expect_sound_sampling( data );
}

TEST( LineSampling, ConcurrentTasksPlaceTheSamePoints )
{
    namespace t = line_sampling_test;
    quarn::SimplexLine3dLibrary::initialize();
    auto cube = quarn::fixtures::cube_brep();
    // Cloned before any sampling, so the concurrent run starts from the same bare cube. The line
    // identifiers of the cube are used on the clone too, which relies on cloning to keep them.
    auto copy = cube.model.clone();
    const quarn::ConstantMetric< 3 > metric{ 0.2 };
    quarn::SamplingData< quarn::BRep > sequential{ cube.model, metric };
    for ( const auto& id : cube.lines )
    {
        quarn::line_sampling_task( sequential, id );
    }
    quarn::SamplingData< quarn::BRep > concurrent{ copy, metric };
    quarn::async::run_group(
      [&]( quarn::async::TaskGroup& group )
      {
          for ( const auto& id : cube.lines )
          {
              // The identifier is captured by value, so a task does not depend on the loop
              // variable, which may be gone when it runs.
              group.spawn(
                [&concurrent, id] { quarn::line_sampling_task( concurrent, id ); } );
          }
      } );
    EXPECT_EQ( t::line_points( sequential.model() ),
      t::line_points( concurrent.model() ) );
    quarn::sampling_testing::expect_sound_sampling( concurrent );
}
