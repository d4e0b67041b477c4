/*
 * Measures how long the two remeshability checks take on a torus of about a million triangles,
 * with one thread and with all of them. One routine fills the torus mesh, which is then used as a
 * lone surface or as the single surface of a model. The meshes are static locals built at the
 * first request and shared by the later runs, so building them stays outside the timed loops. The
 * model also comes in a variant with one flat triangle, to time the early answer.
 */
#include <benchmark/benchmark.h>
#include <cmath>
#include <kernova/async/task.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/model_library.h>
#include <numbers>
#include <oneapi/tbb/global_control.h>
#include <simplex/remeshable.h>

namespace
{
    using namespace quarn;

    /// 2 * 707^2 = 999,698 triangles.
    constexpr index_t REMESHABLE_GRID = 707;

    // Point of a torus with main radius 1 and tube radius 0.4; i turns around the main axis and j
    // around the tube. Index 707 would give the same place as index 0, so callers create points
    // for 0 to 706 only.
    Point< 3 > remeshable_torus_point( index_t i, index_t j )
    {
        const auto a = 2 * std::numbers::pi * i / REMESHABLE_GRID;
        const auto b = 2 * std::numbers::pi * j / REMESHABLE_GRID;
        return Point< 3 >{ { ( 1 + 0.4 * std::cos( b ) ) * std::cos( a ),
                             ( 1 + 0.4 * std::cos( b ) ) * std::sin( a ),
                             0.4 * std::sin( b ) } };
    }

    /// Fills a closed torus (seams merged), adjacencies computed. With
    /// `flat`, the last vertex is moved onto the middle of one of its edges
    /// so that one triangle degenerates.
    void remeshable_fill_torus( SurfaceMeshBuilder< 3 >& builder, bool flat )
    {
        constexpr auto n = REMESHABLE_GRID;
        for ( index_t j = 0; j < n; j++ )
        {
            for ( index_t i = 0; i < n; i++ )
            {
                // Points are created row by row with i running fastest, so point (i, j) gets index
                // j * 707 + i, which the lambda below relies on.
                builder.create_point( remeshable_torus_point( i, j ) );
            }
        }
        // The modulo closes both seams: vertex( 707, 0 ) is 0 again, so the last quads reuse the
        // first vertices instead of duplicating them.
        const auto vertex = [&]( index_t i, index_t j )
        { return ( j % n ) * n + ( i % n ); };
        for ( index_t j = 0; j < n; j++ )
        {
            for ( index_t i = 0; i < n; i++ )
            {
                const std::array< index_t, 4 > quad{ vertex( i, j ),
                                                     vertex( i + 1, j ),
                                                     vertex( i + 1, j + 1 ),
                                                     vertex( i, j + 1 ) };
                // Both triangles of a quad run along the diagonal quad[0] to quad[2] in opposite
                // directions, which keeps their orientation consistent.
                builder.create_polygon(
                  std::vector< index_t >{ quad[0], quad[1], quad[2] } );
                builder.create_polygon(
                  std::vector< index_t >{ quad[0], quad[2], quad[3] } );
            }
        }
        builder.compute_polygon_adjacencies();
        if ( flat )
        {
            // Triangle (v0, v1, v2) of the first quad: v1 onto the middle of
            // v0 v2.
            const auto p0 = remeshable_torus_point( 0, 0 );
            const auto p2 = remeshable_torus_point( 1, 1 );
            // Only a position changes. The triangles keep their vertex indices, so the adjacencies
            // computed above still describe the mesh.
            builder.set_point( vertex( 1, 0 ), ( p0 + p2 ) / 2. );
        }
    }

    const TriangulatedSurface< 3 >& remeshable_torus()
    {
        static const auto mesh = []
        {
            // The library is initialized before the first mesh is created.
            KernovaMeshLibrary::initialize();
            auto surface = TriangulatedSurface< 3 >::create();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
            remeshable_fill_torus( *builder, false );
            return surface;
        }();
        return *mesh;
    }

    /// A model of one surface holding the torus, clean or with one flat
    /// triangle.
    const BRep& remeshable_torus_model( bool flat )
    {
        const auto make = []( bool with_flat )
        {
            KernovaModelLibrary::initialize();
            auto model = std::make_unique< BRep >();
            BRepBuilder builder{ *model };
            const auto id = builder.add_surface();
            remeshable_fill_torus( *builder.surface_mesh_builder( id ),
                                   with_flat );
            return model;
        };
        // Both models are built at the first call, whichever one is asked for, and live until the
        // program ends, so the returned reference stays valid.
        static const auto clean = make( false );
        static const auto degenerate = make( true );
        return flat ? *degenerate : *clean;
    }

    // Argument 0 stands for all hardware threads; another value is taken as the thread count
    // itself.
    index_t remeshable_threads( const benchmark::State& state )
    {
        return state.range( 0 ) == 0
                 ? async::hardware_concurrency()
                 : static_cast< index_t >( state.range( 0 ) );
    }

    void BM_IsTriangulatedSurfaceRemeshable( benchmark::State& state )
    {
        const auto& mesh = remeshable_torus();
        // The limit holds as long as this object lives, thus for the whole timed loop. The mesh is
        // fetched before it, so building is not held to the limit.
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism,
            remeshable_threads( state )
        };
        for ( auto _ : state )
        {
            benchmark::DoNotOptimize(
              is_triangulated_surface_remeshable( mesh ) );
        }
        state.counters["triangles"] = mesh.nb_polygons();
    }
    // Wall time is used because work done on other threads would not show in the CPU time of the
    // calling thread.
    BENCHMARK( BM_IsTriangulatedSurfaceRemeshable )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    // Second argument: 1 for the model with one flat triangle, which is
    // answered by the first inspector alone.
    void BM_IsBRepRemeshable( benchmark::State& state )
    {
        const auto& model = remeshable_torus_model( state.range( 1 ) != 0 );
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism,
            remeshable_threads( state )
        };
        for ( auto _ : state )
        {
            benchmark::DoNotOptimize( is_brep_remeshable( model ) );
        }
    }
    // The product gives four runs: one thread and all threads, each with the clean and the flat
    // model.
    BENCHMARK( BM_IsBRepRemeshable )
      ->ArgsProduct( { { 1, 0 }, { 0, 1 } } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
} // namespace
