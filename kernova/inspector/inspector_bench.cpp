#include <benchmark/benchmark.h>
#include <cmath>
#include <kernova/async/task.h>
#include <kernova/inspector/surface_intersections.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/spatial/testing/surfaces.h>
#include <numbers>
#include <oneapi/tbb/global_control.h>

namespace
{
    using namespace quarn;

    /// 2 * 707^2 = 999,698 triangles.
    constexpr index_t GRID = 707;
    constexpr index_t NB_INJECTED = 1000;

    Point< 3 > torus_point( double u, double v )
    {
        // Seam points equal their twins exactly.
        const auto a = 2 * std::numbers::pi * std::fmod( u, 1. );
        const auto b = 2 * std::numbers::pi * std::fmod( v, 1. );
        return Point< 3 >{ { ( 1 + 0.4 * std::cos( b ) ) * std::cos( a ),
                             ( 1 + 0.4 * std::cos( b ) ) * std::sin( a ),
                             0.4 * std::sin( b ) } };
    }

    /// A closed torus without self-intersection, and a copy with
    /// NB_INJECTED small triangles each piercing it once.
    const TriangulatedSurface< 3 >& torus( bool injected )
    {
        static const auto clean =
          spatial_testing::grid_surface( GRID, torus_point );
        static const auto pierced = [] {
            auto surface = clean->clone();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
            for ( index_t k = 0; k < NB_INJECTED; k++ )
            {
                // The centre of a grid triangle, pierced along the radius of
                // the tube.
                const auto i = ( k * 131 ) % GRID;
                const auto j = ( k * 71 ) % GRID;
                const auto u = ( i + 2. / 3 ) / GRID;
                const auto v = ( j + 1. / 3 ) / GRID;
                const auto inner = torus_point( u, v );
                const auto a = 2 * std::numbers::pi * u;
                const Point< 3 > axis{ { std::cos( a ), std::sin( a ), 0 } };
                std::array< index_t, 3 > vertices;
                for ( local_index_t c = 0; c < 3; c++ )
                {
                    Point< 3 > p;
                    for ( local_index_t d = 0; d < 3; d++ )
                    {
                        const auto radial = inner.value( d ) - axis.value( d );
                        const auto scale = c == 0 ? 0.99 : 1.01;
                        p.set_value( d, axis.value( d ) + scale * radial
                                          + ( c == 2 ? 1e-4 : 0 ) );
                    }
                    vertices[c] = builder->create_point( p );
                }
                builder->create_triangle( vertices );
            }
            return surface;
        }();
        return injected ? *pierced : *clean;
    }

    void self_intersections( benchmark::State& state )
    {
        const auto& mesh = torus( state.range( 1 ) != 0 );
        const auto nb = state.range( 0 ) == 0
                          ? async::hardware_concurrency()
                          : static_cast< index_t >( state.range( 0 ) );
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb
        };
        std::size_t found{ 0 };
        for ( auto _ : state )
        {
            found = TriangulatedSurfaceIntersections< 3 >{ mesh }
                      .intersecting_elements()
                      .size();
            benchmark::DoNotOptimize( found );
        }
        state.counters["triangles"] = mesh.nb_polygons();
        state.counters["pairs"] = static_cast< double >( found );
    }
    BENCHMARK( self_intersections )
      ->ArgsProduct( { { 1, 8 }, { 0, 1 } } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
} // namespace
