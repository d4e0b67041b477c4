#include <simplex/surface/remesh_surfaces.h>

#include <gtest/gtest.h>
#include <kernova/model/testing/model_fixtures.h>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <random>
#include <vector>
#include <simplex/surface/simplex_surface2d_library.h>
#include <simplex/surface/testing/surface_remeshing_checks.h>
#include <simplex/surface/testing/surface_remeshing_fixtures.h>

namespace remesh_surfaces_test
{
    namespace srt = quarn::surface_remeshing_testing;

    template< typename Model >
    void remesh_whole_square( Model&& model, double target )
    {
        srt::LinesRemeshed< Model > remeshed{ std::move( model ), target };
        auto& data = *remeshed.data;
        quarn::remesh_surfaces( data );
        for ( const auto& surface : data.background().surfaces() )
        {
            srt::expect_remeshed_surface( data, surface, 1 );
        }
    }

    /// Per output surface in range order: its points, its polygons'
    /// vertices and its vertices' unique vertices.
    template< typename Model >
    struct RemeshedOutput
    {
        std::vector< std::vector< quarn::Point< Model::dim > > > points;
        std::vector< std::vector< quarn::index_t > > polygons;
        std::vector< std::vector< quarn::index_t > > unique_vertices;
    };

    template< typename Model >
    RemeshedOutput< Model > remesh_on_threads( Model&& model,
                                               double target,
                                               bool one_thread )
    {
        std::optional< tbb::global_control > limit;
        if ( one_thread )
        {
            limit.emplace( tbb::global_control::max_allowed_parallelism, 1 );
        }
        srt::LinesRemeshed< Model > remeshed{ std::move( model ), target };
        quarn::remesh_surfaces( *remeshed.data );
        RemeshedOutput< Model > result;
        const auto& output = remeshed.data->output();
        for ( const auto& surface : output.surfaces() )
        {
            const auto& mesh = surface.get_mesh();
            auto& points = result.points.emplace_back();
            auto& unique_vertices = result.unique_vertices.emplace_back();
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                points.push_back( mesh.point( v ) );
                unique_vertices.push_back(
                  output.unique_vertex( { surface.component_id(), v } ) );
            }
            auto& polygons = result.polygons.emplace_back();
            for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                for ( const auto v : mesh.polygon_vertices( p ) )
                {
                    polygons.push_back( v );
                }
            }
        }
        return result;
    }

    /// The same output, bit for bit, on one pool thread and on all.
    template< typename Model, typename Make >
    void expect_same_on_any_threads( const Make& make, double target )
    {
        const auto one = remesh_on_threads< Model >( make(), target, true );
        const auto all = remesh_on_threads< Model >( make(), target, false );
        ASSERT_EQ( one.points.size(), all.points.size() );
        for ( std::size_t s = 0; s < one.points.size(); s++ )
        {
            EXPECT_EQ( one.points[s], all.points[s] ) << "surface " << s;
            EXPECT_EQ( one.polygons[s], all.polygons[s] ) << "surface " << s;
            EXPECT_EQ( one.unique_vertices[s], all.unique_vertices[s] )
              << "surface " << s;
        }
    }
} // namespace remesh_surfaces_test

TEST( RemeshSurfaces, RemeshesASectionSquare )
{
    namespace t = remesh_surfaces_test;
    quarn::SimplexSurface2dLibrary::initialize();
    t::srt::LinesRemeshed< quarn::Section > remeshed{
        quarn::fixtures::square_section().model, 0.25
    };
    auto& data = *remeshed.data;
    quarn::remesh_surfaces( data );
    const auto& background = *data.background().surfaces().begin();
    t::srt::expect_remeshed_surface( data, background, 1 );
    const auto& output =
      data.output().surface( data.output_id( background.component_id() ) );
    // Four edges of 0.25 on each line: 16 border vertices, registered first.
    EXPECT_EQ( t::srt::line_unique_vertex(
                 data.output(), output.get_mesh().point( 15 ) ) != quarn::NO_ID,
               true );
    EXPECT_EQ( t::srt::line_unique_vertex(
                 data.output(), output.get_mesh().point( 16 ) ),
               quarn::NO_ID );
}

TEST( RemeshSurfaces, RemeshesJitteredSquares )
{
    namespace t = remesh_surfaces_test;
    quarn::SimplexSurface2dLibrary::initialize();
    std::mt19937 engine{ 38 };
    std::uniform_real_distribution< double > target{ 0.1, 0.3 };
    for ( unsigned seed = 0; seed < 3; seed++ )
    {
        const auto metric = target( engine );
        SCOPED_TRACE( "seed " + std::to_string( seed ) + ", metric "
                      + std::to_string( metric ) );
        t::remesh_whole_square(
          t::srt::grid_squares< quarn::Section >( 6, 0.3, seed ), metric );
    }
}

TEST( RemeshSurfaces, SameSectionOutputOnOneThreadAndOnAll )
{
    namespace t = remesh_surfaces_test;
    quarn::SimplexSurface2dLibrary::initialize();
    t::expect_same_on_any_threads< quarn::Section >(
      [] { return t::srt::grid_squares< quarn::Section >( 6, 0.3, 7, 4 ); },
      0.15 );
}
