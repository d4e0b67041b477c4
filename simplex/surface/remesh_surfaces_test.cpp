#include <simplex/surface/remesh_surfaces.h>

#include <gtest/gtest.h>
#include <kernova/model/testing/model_fixtures.h>
#include <random>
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
          t::srt::grid_square< quarn::Section >( 6, 0.3, seed ), metric );
    }
}
