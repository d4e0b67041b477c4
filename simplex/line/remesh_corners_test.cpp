/*
 * Checks corner remeshing on both model kinds and corner sampling on a cube. The typed tests build
 * small inputs with two_vertex_corners, run remesh_corners, and compare background and output
 * corner by corner in expect_corners, or check the message and the unchanged unique vertex count
 * in expect_refusal. The sampling tests read the tags back through the vertices of the cube's
 * block.
 */
#include <common/metric/constant_metric.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/section.h>
#include <kernova/model/testing/model_fixtures.h>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <simplex/core/remeshing_data.h>
#include <simplex/core/sampling_data.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/simplex_corner_library.h>
#include <simplex/testing/sampling_fixtures.h>
#include <simplex/testing/simplex_core_fixtures.h>
#include <string>
#include <vector>

namespace remesh_corners_test
{
    /// Corners with two vertices each, vertex 0 of corner i at (i, 2i),
    /// tied to unique vertex i.
    template< typename Model >
    Model two_vertex_corners( quarn::index_t nb )
    {
        quarn::SimplexCornerLibrary::initialize();
        Model model;
        quarn::simplex_core_testing::BuilderOf< Model > builder{ model };
        builder.create_unique_vertices( nb );
        for ( quarn::index_t c = 0; c < nb; c++ )
        {
            const auto id = builder.add_corner();
            auto mesh = builder.corner_mesh_builder( id );
            mesh->create_point( quarn::simplex_core_testing::planar_point< Model >(
              c, 2. * c ) );
            // The second vertex differs from vertex 0 for every c, since c and 2c are not
            // negative, so copying the wrong vertex would show. It is given no unique vertex.
            mesh->create_point(
              quarn::simplex_core_testing::planar_point< Model >( -1, -1 ) );
            builder.set_unique_vertex(
              { model.corner( id ).component_id(), 0 }, c );
        }
        return model;
    }

    // Walks the background corners in the same order as the remeshing does, so the counter c gives
    // the expected offset of each unique vertex from the first one.
    template< typename Model >
    void expect_corners( quarn::RemeshingData< Model >& data,
                         quarn::index_t first_unique_vertex )
    {
        const auto& output = data.output();
        quarn::index_t c{ 0 };
        for ( const auto& corner : data.background().corners() )
        {
            const auto& output_corner =
              output.corner( data.output_id( corner.component_id() ) );
            // A failed ASSERT_EQ returns from this helper before point 0 of a possibly empty mesh
            // is read; the calling test itself goes on.
            ASSERT_EQ( output_corner.get_mesh().nb_vertices(), 1 );
            EXPECT_EQ( output_corner.get_mesh().point( 0 ),
              corner.get_mesh().point( 0 ) );
            EXPECT_EQ(
              output.unique_vertex( { output_corner.component_id(), 0 } ),
              first_unique_vertex + c );
            c++;
        }
        // Shows that no spare unique vertex was created: 3 corners after 2 earlier ones must give
        // 5 in total.
        EXPECT_EQ( output.nb_unique_vertices(), first_unique_vertex + c );
    }

    // The count is taken before the call and compared after the try block, so a refusal that came
    // too late, after the creation, fails even with the right message.
    template< typename Model >
    void expect_refusal( quarn::RemeshingData< Model >& data,
                         const std::string& message )
    {
        const auto nb_unique_vertices = data.output().nb_unique_vertices();
        try
        {
            quarn::remesh_corners( data );
            // ADD_FAILURE records the failure without leaving the function, so the count is still
            // compared.
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_EQ( std::string{ error.what() }, message );
        }
        EXPECT_EQ( data.output().nb_unique_vertices(), nb_unique_vertices );
    }

    template< typename T >
    class RemeshCornersTest : public ::testing::Test
    {
    };
    using RemeshCornersModels = ::testing::Types< quarn::BRep, quarn::Section >;
    TYPED_TEST_SUITE( RemeshCornersTest, RemeshCornersModels );

    TYPED_TEST( RemeshCornersTest, BindsCornerIToItsUniqueVertex )
    {
        using Model = TypeParam;
        const quarn::ConstantMetric< Model::dim > metric{ 1 };
        // The value 1 forces a single thread and 0 sets no limit, so the numbering is checked both
        // in sequence and with tasks free to run in parallel.
        for ( const int nb_threads : { 1, 0 } )
        {
            // A global_control holds its limit as long as the object lives. The optional belongs
            // to one pass of the loop, so the limit set in the first pass is gone in the second.
            std::optional< tbb::global_control > limit;
            if ( nb_threads == 1 )
            {
                limit.emplace( tbb::global_control::max_allowed_parallelism, 1 );
            }
            Model output;
            quarn::RemeshingData< Model > data{ two_vertex_corners< Model >( 3 ),
              output, metric };
            quarn::remesh_corners( data );
            expect_corners( data, 0 );
        }
        {
            // Without corners there is no task to run, and the count must stay at 0.
            Model output;
            quarn::RemeshingData< Model > data{ two_vertex_corners< Model >( 0 ),
              output, metric };
            quarn::remesh_corners( data );
            EXPECT_EQ( data.output().nb_unique_vertices(), 0 );
        }
        {
            // Unique vertices already in the output are left alone.
            Model output;
            quarn::RemeshingData< Model > data{ two_vertex_corners< Model >( 3 ),
              output, metric };
            // Takes numbers 0 and 1 first, so the three corners are expected at 2, 3 and 4.
            data.output_builder().create_unique_vertices( 2 );
            quarn::remesh_corners( data );
            expect_corners( data, 2 );
            for ( quarn::index_t u = 0; u < 2; u++ )
            {
                EXPECT_TRUE(
                  data.output().component_mesh_vertices( u ).empty() );
            }
        }
    }

    TYPED_TEST( RemeshCornersTest, RefusesBeforeCreatingUniqueVertices )
    {
        using Model = TypeParam;
        const quarn::ConstantMetric< Model::dim > metric{ 1 };
        {
            auto input = two_vertex_corners< Model >( 2 );
            quarn::simplex_core_testing::BuilderOf< Model > builder{ input };
            // The two other corners are valid, so creating any unique vertex before every corner
            // has been checked would show in the count.
            const auto empty = builder.add_corner();
            Model output;
            quarn::RemeshingData< Model > data{ std::move( input ), output,
              metric };
            expect_refusal( data, "[remesh_corners] Corner " + empty.string()
                                    + " has no vertex" );
        }
        {
            Model output;
            quarn::RemeshingData< Model > data{ two_vertex_corners< Model >( 2 ),
              output, metric };
            // The message names the output corner, so its id is looked up through the mapping from
            // the background corner.
            const auto& id = data.output_id(
              data.background().corners().begin()->component_id() );
            data.output_builder().corner_mesh_builder( id )->create_point(
              quarn::simplex_core_testing::planar_point< Model >( 0, 0 ) );
            expect_refusal( data, "[remesh_corners] Output Corner "
                                    + id.string() + " is not empty" );
        }
    }

} // namespace remesh_corners_test

TEST( SampleCorners, TagsEveryCornerInCornerOrder )
{
    quarn::SimplexCornerLibrary::initialize();
    auto cube = quarn::fixtures::cube_brep();
    const quarn::ConstantMetric< 3 > metric{ 1 };
    quarn::SamplingData< quarn::BRep > data{ cube.model, metric };
    quarn::sample_corners( data );
    const auto& block = data.model().block( cube.block );
    // The first tag is read instead of assumed, so the test fixes the order and not the starting
    // number: if vertex 0 had tag 8, vertex 3 would need 11. The size check that follows keeps
    // front() valid.
    const auto first = quarn::sampling_testing::vertex_tags( data, block, 0 );
    ASSERT_EQ( first.size(), 1 );
    for ( quarn::index_t c = 0; c < 8; c++ )
    {
        // Block vertex c is corner c.
        EXPECT_EQ( quarn::sampling_testing::vertex_tags( data, block, c ),
          std::vector< quarn::index_t >{ first.front() + c } );
    }
}

TEST( SampleCorners, RefusesACornerWithoutUniqueVertex )
{
    quarn::SimplexCornerLibrary::initialize();
    auto cube = quarn::fixtures::cube_brep();
    quarn::uuid lonely;
    {
        quarn::BRepBuilder builder{ cube.model };
        lonely = builder.add_corner();
        // The corner gets a point but no unique vertex, which is the case to be refused; the block
        // scope ends the builder before the sampling data is made.
        builder.corner_mesh_builder( lonely )->create_point(
          quarn::Point< 3 >{ { 2, 2, 2 } } );
    }
    const quarn::ConstantMetric< 3 > metric{ 1 };
    quarn::SamplingData< quarn::BRep > data{ cube.model, metric };
    try
    {
        quarn::sample_corners( data );
        ADD_FAILURE() << "no exception";
    }
    catch ( const quarn::KernovaException& error )
    {
        EXPECT_EQ( std::string{ error.what() },
          "[sample_corners] Corner " + lonely.string()
            + " has no unique vertex" );
    }
    // Block vertex 0 stands on a cube corner that does have a unique vertex, so its empty tag list
    // shows that valid corners were not tagged ahead of the throw.
    const auto& block = data.model().block( cube.block );
    EXPECT_TRUE( quarn::sampling_testing::vertex_tags( data, block, 0 ).empty() );
}
