/*
 * Checks the block sampler on a meshed cube, from the triangles its front starts with to the
 * points written into the model. Each test builds a cube fixture and reads results through
 * references to the model or the block mesh taken before the edits, so it sees the mesh change in
 * place. Tags on unique vertices are the shared state: they decide where fans start, which
 * vertices count as existing points and what insertion has to mark. The full run depends on order,
 * corners and lines, then surfaces, then the block, because the block's front starts from vertices
 * tagged earlier.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/position.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <simplex/core/sampling_data.h>
#include <simplex/solid/meshed_block_sampler.h>
#include <simplex/solid/surface_sampler.h>
#include <simplex/testing/sampling_fixtures.h>
#include <vector>

namespace meshed_block_sampler_test
{
    // The cast is to a reference, so a block with another mesh type raises std::bad_cast and fails
    // the test at once, with no null to check.
    const quarn::TetrahedralSolid< 3 >& solid( const quarn::Block< 3 >& block )
    {
        return dynamic_cast< const quarn::TetrahedralSolid< 3 >& >(
          block.get_mesh() );
    }

    // Gives each of the four vertices the weight 1/4. In a tetrahedron with volume that point is
    // strictly inside, so a split there falls on no facet, edge or vertex.
    quarn::Point< 3 > centroid( const quarn::TetrahedralSolid< 3 >& mesh,
                                quarn::index_t tetrahedron )
    {
        quarn::Point< 3 > sum{ { 0, 0, 0 } };
        for ( quarn::local_index_t v = 0; v < 4; v++ )
        {
            sum += mesh.point( mesh.polyhedron_vertex( { tetrahedron, v } ) );
        }
        return sum / 4.;
    }

    // Walks the unique vertices of the whole model, so a vertex shared by several components
    // counts once and a stray tag outside the block also changes the total.
    quarn::index_t nb_tagged( const quarn::SamplingData< quarn::BRep >& data )
    {
        quarn::index_t count{ 0 };
        for ( quarn::index_t u = 0; u < data.model().nb_unique_vertices(); u++ )
        {
            count += quarn::sampling_testing::is_tagged( data, u ) ? 1 : 0;
        }
        return count;
    }
} // namespace meshed_block_sampler_test

TEST( MeshedBlockSampler, FillsTheCubeFromItsSampledSurfaces )
{
    namespace t = meshed_block_sampler_test;
    const double h = 0.5;
    quarn::sampling_testing::CubeSampling sampling{ h };
    auto& data = sampling.data;
    const auto& cube = sampling.cube;
    quarn::sampling_testing::sample_corners_and_lines( data );
    for ( const auto& surface : data.model().surfaces() )
    {
        quarn::internal::sample_surface_for_remesh( data, surface );
    }
    const auto before = quarn::sampling_testing::measures( data );
    const auto& model = data.model();
    const auto& block = model.block( cube.block );
    const auto& mesh = t::solid( block );
    // Read before sampling, as `mesh` refers to the live block: vertices from this index on are
    // the ones sampling added.
    const auto nb_before = mesh.nb_vertices();
    quarn::internal::sample_block_for_remesh( data, block );

    ASSERT_GT( mesh.nb_vertices(), nb_before );
    for ( quarn::index_t v = nb_before; v < mesh.nb_vertices(); v++ )
    {
        const auto& p = mesh.point( v );
        for ( quarn::local_index_t c = 0; c < 3; c++ )
        {
            // Strict bounds, because the cube's faces already have their samples: a block point
            // with a coordinate of exactly 0 or 1 would lie on a face, not in the volume.
            EXPECT_GT( p.value( c ), 0 );
            EXPECT_LT( p.value( c ), 1 );
        }
        EXPECT_TRUE( quarn::sampling_testing::is_tagged(
          data, model.unique_vertex( { block.component_id(), v } ) ) );
        // Comparing with the lower indices alone covers each pair of new vertices once, and each
        // new vertex against the ones that were there before.
        for ( quarn::index_t w = 0; w < v; w++ )
        {
            // Untagged vertices belong to the background mesh and are not samples, so a new point
            // may lie closer to them than the sampling distance.
            if ( !quarn::sampling_testing::is_tagged(
                   data, model.unique_vertex( { block.component_id(), w } ) ) )
            {
                continue;
            }
            // The 1e-9 absorbs rounding for points placed right at the minimum distance.
            EXPECT_GE( quarn::point_point_distance( p, mesh.point( w ) ),
                       quarn::internal::Triangle::DISTANCE * h - 1e-9 )
              << v << " and " << w;
        }
    }
    quarn::sampling_testing::expect_sound_and_measures( data, before );
}

// Tests the radius limit at its exact edge. With corners 0, 1 and 2 tagged and r = sqrt(2), each
// corner sees the other two and they are at most r apart, which gives 3 triangles. One
// floating-point step below, corner 0 still sees 1 and 2 but they are too far apart, and 1 and 2
// no longer see each other, which gives 0.
TEST( MeshedBlockSampler, StartsFansBetweenCloseTaggedVertices )
{
    namespace t = meshed_block_sampler_test;
    const auto r = std::sqrt( 2. );
    const auto h = r / quarn::internal::Triangle::NEIGHBORHOOD;
    const auto below = std::nextafter( h, 0. );
    // The two asserts guard the rounding the cases rely on: if the product missed r by one bit,
    // "exactly r apart" would test a different situation.
    ASSERT_EQ( quarn::internal::Triangle::NEIGHBORHOOD * h, r );
    ASSERT_LT( quarn::internal::Triangle::NEIGHBORHOOD * below, r );
    struct Case
    {
        std::string name;
        double h;
        std::vector< quarn::index_t > tagged;
        std::size_t nb_triangles;
    };
    // Corners 1 and 2 are sqrt(2) apart, both 1 from corner 0.
    const std::vector< Case > cases{
        { "one neighbour each", 1, { 0, 1 }, 0 },
        { "pair exactly r apart", h, { 0, 1, 2 }, 3 },
        { "pair farther than r", below, { 0, 1, 2 }, 0 },
        { "no tag", h, {}, 0 },
    };
    for ( const auto& row : cases )
    {
        SCOPED_TRACE( row.name );
        quarn::sampling_testing::CubeSampling sampling{ row.h };
        auto& data = sampling.data;
        const auto& cube = sampling.cube;
        data.tag_unique_vertices( row.tagged );
        quarn::internal::detail::BlockSampler sampler{ data,
          data.model().block( cube.block ) };
        const auto triangles = sampler.initial_queue_elements();
        ASSERT_EQ( triangles.size(), row.nb_triangles );
        for ( const auto& triangle : triangles )
        {
            const auto& corners = triangle.vertices();
            // A fan triangle with a repeated corner would have no area, so the three points must
            // differ pairwise.
            EXPECT_NE( corners[0], corners[1] );
            EXPECT_NE( corners[0], corners[2] );
            EXPECT_NE( corners[1], corners[2] );
        }
    }
}

// With no tagged vertex the front is empty, so the mesh keeps the cube's 8 vertices, while the
// closing log line is still expected.
TEST( MeshedBlockSampler, LogsAndEditsNothingWithoutTaggedVertex )
{
    namespace t = meshed_block_sampler_test;
    quarn::sampling_testing::CubeSampling sampling{ 0.3 };
    auto& data = sampling.data;
    const auto& cube = sampling.cube;
    const auto& block = data.model().block( cube.block );
    // Must exist before the sampling call, and at debug level, because the line it looks for is
    // logged at that level.
    quarn::detail::LoggerCapture capture{ quarn::Logger::LEVEL::debug };
    quarn::internal::sample_block_for_remesh( data, block );
    EXPECT_EQ( block.get_mesh().nb_vertices(), 8 );
    EXPECT_TRUE( quarn::sampling_testing::has_debug_line(
      capture, "Remeshed Block " + block.id().string() ) );
}

// Queries one sampler twice with the same triangle, with a split in between. The sampler is not
// rebuilt, so the second answer shows that it follows edits made to the block after its
// construction.
TEST( MeshedBlockSampler, KeepsCandidatesInsideActiveTetrahedraOnly )
{
    namespace t = meshed_block_sampler_test;
    quarn::sampling_testing::CubeSampling sampling{ 0.5 };
    auto& data = sampling.data;
    const auto& cube = sampling.cube;
    const auto& block = data.model().block( cube.block );
    const auto& mesh = t::solid( block );
    quarn::internal::detail::BlockSampler sampler{ data, block };
    // On the bottom face: one candidate above it, one below, outside.
    const quarn::internal::Triangle triangle{ quarn::sampling_testing::point( 0.2, 0.2, 0 ),
      quarn::sampling_testing::point( 0.6, 0.2, 0 ), quarn::sampling_testing::point( 0.2, 0.6, 0 ) };
    const auto first = sampler.compute_potential_points( triangle );
    ASSERT_EQ( first.points.size(), 1 );
    const auto& kept = first.points.front();
    EXPECT_GT( kept.point.value( 2 ), 0 );
    // Not being outside is enough: a candidate on a facet or an edge still belongs to the
    // tetrahedron.
    EXPECT_NE( quarn::point_tetrahedron_position(
                 kept.point, mesh.tetrahedron( kept.element ) ),
               quarn::POSITION::outside );

    (void) data.modifier().split_tetrahedron(
      block, kept.element, t::centroid( mesh, kept.element ) );
    const auto second = sampler.compute_potential_points( triangle );
    ASSERT_EQ( second.points.size(), 1 );
    // The split retired the tetrahedron found first, so the same candidate must now come with one
    // of the active pieces.
    EXPECT_NE( second.points.front().element, kept.element );
    EXPECT_TRUE( data.modifier().is_tetrahedron_active(
      block, second.points.front().element ) );
}

// Calls the insertion directly with hand-made points, so each row fixes which path a point takes:
// tagging a vertex, splitting, splitting a piece of an earlier split, or being refused.
TEST( MeshedBlockSampler, InsertsPointsOnVerticesAndInsideTetrahedra )
{
    namespace t = meshed_block_sampler_test;
    quarn::sampling_testing::initialize_sampling();
    struct Case
    {
        std::string name;
        /// Points as weights of tetrahedron 0's vertices.
        std::vector< std::array< double, 4 > > weights;
        // Expected growth in unique vertices. It is 0 for "on a vertex", where an existing vertex
        // is tagged, so this count and `tagged` can differ.
        quarn::index_t new_vertices;
        quarn::index_t tagged;
    };
    const std::vector< Case > cases{
        { "on a vertex", { { 0, 1, 0, 0 } }, 0, 1 },
        { "inside", { { 0.25, 0.25, 0.25, 0.25 } }, 1, 1 },
        { "inside twice",
          { { 0.25, 0.25, 0.25, 0.25 }, { 0.1, 0.2, 0.3, 0.4 } },
          2,
          2 },
        // Outside tetrahedron 0: it leaves the list, the next point has
        // no candidate.
        { "refused", { { -0.2, 0.4, 0.4, 0.4 }, { 0.25, 0.25, 0.25, 0.25 } }, 0, 0 },
    };
    for ( const auto& row : cases )
    {
        SCOPED_TRACE( row.name );
        quarn::sampling_testing::CubeSampling sampling{ 0.5 };
        auto& data = sampling.data;
        const auto& cube = sampling.cube;
        const auto before = quarn::sampling_testing::measures( data );
        const auto& model = data.model();
        const auto& block = model.block( cube.block );
        const auto& mesh = t::solid( block );
        const auto nb_unique = model.nb_unique_vertices();
        quarn::internal::Sampler< quarn::internal::Triangle >::AcceptedPoints
          points;
        for ( const auto& weights : row.weights )
        {
            quarn::Point< 3 > p{ { 0, 0, 0 } };
            for ( quarn::local_index_t v = 0; v < 4; v++ )
            {
                // The weights of each row add up to 1, so the sum is a position relative to
                // tetrahedron 0. For example { -0.2, 0.4, 0.4, 0.4 } has a negative first weight
                // and lies beyond the facet opposite vertex 0.
                p += mesh.point( mesh.polyhedron_vertex( { 0, v } ) ) * weights[v];
            }
            points[0].push_back( p );
        }
        quarn::internal::insert_block_samples( data, block, points );
        EXPECT_EQ( model.nb_unique_vertices(), nb_unique + row.new_vertices );
        EXPECT_EQ( t::nb_tagged( data ), row.tagged );
        // Checks the new vertices one by one, as the total above would not tell whether the tag
        // went to the right vertex.
        for ( quarn::index_t u = nb_unique; u < model.nb_unique_vertices(); u++ )
        {
            EXPECT_TRUE( quarn::sampling_testing::is_tagged( data, u ) );
        }
        quarn::sampling_testing::expect_sound_and_measures( data, before );
    }
}
