/*
 * Measures how long the search for self-intersections takes on a torus of about a million
 * triangles, with and without injected crossings. The surfaces are built once, on first use, and
 * shared read-only by both benchmarks, so their construction stays outside the timed loops. One
 * benchmark collects the whole set of intersecting pairs and also tracks peak memory; the other
 * only asks whether there is such a pair.
 */
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <kernova/async/task.h>
#include <kernova/basic/testing/peak_memory.h>
#include <kernova/inspector/surface_intersections.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <numbers>
#include <oneapi/tbb/global_control.h>
#include <random>

namespace
{
    /// 2 * 707^2 = 999,698 triangles.
    constexpr quarn::index_t INSPECTOR_GRID = 707;
    // With the stride of 499 used below, the last cell is 999 * 499 = 498,501, under the 499,849
    // cells of the grid, so the cell numbers do not wrap.
    constexpr quarn::index_t INSPECTOR_NB_INJECTED = 1000;

    // u and v are fractions of a turn, around the axis and around the tube, and offset moves the
    // point along the tube's radius, outwards when positive. For example, u = v = 0 with offset
    // 0.004 gives (1.404, 0, 0).
    quarn::Point< 3 > inspector_torus_point( double u, double v, double offset )
    {
        const auto a = 2 * std::numbers::pi * u;
        const auto b = 2 * std::numbers::pi * v;
        const auto tube = 0.4 + offset;
        return quarn::Point< 3 >{ { ( 1 + tube * std::cos( b ) ) * std::cos( a ),
                                    ( 1 + tube * std::cos( b ) ) * std::sin( a ),
                                    tube * std::sin( b ) } };
    }

    /// A closed torus of INSPECTOR_GRID^2 vertices (the seams share theirs),
    /// each moved at random along the normal by up to 0.05 of the smallest
    /// grid step; no self-intersection.
    std::unique_ptr< quarn::TriangulatedSurface< 3 > > inspector_torus()
    {
        using namespace quarn;
        KernovaMeshLibrary::initialize();
        constexpr auto n = INSPECTOR_GRID;
        auto mesh = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        // The fixed seed repeats the same jitter on each run, which keeps timings comparable.
        std::mt19937 random{ 48 };
        // The grid step around the tube, about 0.0036. It is the smallest one, since circles
        // around the axis have a radius of at least 0.6 against 0.4 here.
        const auto step = 2 * std::numbers::pi * 0.4 / n;
        std::uniform_real_distribution< double > jitter{ -0.05 * step,
                                                         0.05 * step };
        // i runs fastest, so that point (i, j) gets index j * n + i, which the vertex lambda below
        // counts on.
        for ( index_t j = 0; j < n; j++ )
        {
            for ( index_t i = 0; i < n; i++ )
            {
                builder->create_point( inspector_torus_point(
                  static_cast< double >( i ) / n, static_cast< double >( j ) / n,
                  jitter( random ) ) );
            }
        }
        // The remainders close both seams: vertex( 707, 3 ) is 3 * 707 + 0 = 2121, the same as
        // vertex( 0, 3 ).
        const auto vertex = []( index_t i, index_t j )
        { return ( j % n ) * n + i % n; };
        for ( index_t j = 0; j < n; j++ )
        {
            for ( index_t i = 0; i < n; i++ )
            {
                // Both triangles of a cell share the diagonal from (i, j) to (i + 1, j + 1) and
                // run along it in opposite directions, which gives them a consistent orientation.
                builder->create_triangle( { vertex( i, j ), vertex( i + 1, j ),
                                            vertex( i + 1, j + 1 ) } );
                builder->create_triangle( { vertex( i, j ),
                                            vertex( i + 1, j + 1 ),
                                            vertex( i, j + 1 ) } );
            }
        }
        return mesh;
    }

    /// The torus, and a copy pierced by INSPECTOR_NB_INJECTED thin triangles
    /// at distinct places (11 grid cells apart at least), each crossing one
    /// triangle of the torus along the radius of the tube.
    const quarn::TriangulatedSurface< 3 >& inspector_surface( bool injected )
    {
        using namespace quarn;
        static const auto clean = inspector_torus();
        // Must come after the other static, which it clones. Both are built on the first call,
        // whichever surface is asked for.
        static const auto pierced = []
        {
            constexpr auto n = INSPECTOR_GRID;
            auto surface = clean->clone();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
            for ( index_t k = 0; k < INSPECTOR_NB_INJECTED; k++ )
            {
                // Through the centre of the first triangle of a grid cell.
                const auto cell = ( k * 499 ) % ( n * n );
                // The corners (i, j), (i + 1, j) and (i + 1, j + 1) average to (i + 2/3, j + 1/3).
                // Cell 499 thus gives u = 499.667 / 707 and v = 0.333 / 707.
                const auto u = ( cell % n + 2. / 3 ) / n;
                const auto v = ( cell / n + 1. / 3 ) / n;
                std::array< index_t, 3 > vertices;
                for ( local_index_t c = 0; c < 3; c++ )
                {
                    // One point inside the tube and two outside. The 0.004 is far more than the
                    // jitter, at most about 0.00018, so the triangle passes right through the
                    // surface.
                    auto point = inspector_torus_point(
                      u, v, c == 0 ? -0.004 : 0.004 );
                    if ( c == 2 )
                    {
                        // Without this shift the third point would coincide with the second and
                        // the triangle would be flat.
                        for ( local_index_t d = 0; d < 3; d++ )
                        {
                            point.set_value( d, point.value( d ) + 1e-4 );
                        }
                    }
                    vertices[c] = builder->create_point( point );
                }
                builder->create_triangle( vertices );
            }
            return surface;
        }();
        return injected ? *pierced : *clean;
    }

    quarn::index_t inspector_threads( const benchmark::State& state )
    {
        // 0 stands for the hardware's concurrency.
        return state.range( 0 ) == 0
                 ? quarn::async::hardware_concurrency()
                 : static_cast< quarn::index_t >( state.range( 0 ) );
    }

    /// Every intersecting pair; arguments: threads, pierced or not.
    void self_intersections( benchmark::State& state )
    {
        const auto& mesh = inspector_surface( state.range( 1 ) != 0 );
        // The limit holds only while this object lives, so it has to stay in scope for the whole
        // loop.
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism,
            inspector_threads( state )
        };
        std::size_t found{ 0 };
        std::int64_t peak{ 0 };
        for ( auto _ : state )
        {
            quarn::bench::PeakMemory memory;
            // The intersection object is built anew in each iteration, so its construction is part
            // of the measured time.
            found = quarn::TriangulatedSurfaceIntersections< 3 >{ mesh }
                      .intersecting_elements()
                      .size();
            benchmark::DoNotOptimize( found );
            // Keeps the largest peak over the iterations, in bytes until the counter below divides
            // it by 2^20.
            peak = std::max( peak, memory.peak() );
        }
        state.counters["triangles"] = mesh.nb_polygons();
        state.counters["pairs"] = static_cast< double >( found );
        state.counters["peak_MiB"] = static_cast< double >( peak ) / ( 1 << 20 );
    }
    // Four runs: 1 and 8 threads, each on the intact and the pierced torus. Wall time is reported
    // because CPU time of the main thread would miss the work done by the others.
    BENCHMARK( self_intersections )
      ->ArgsProduct( { { 1, 8 }, { 0, 1 } } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// Whether the surface self-intersects; arguments as above.
    void has_self_intersections( benchmark::State& state )
    {
        const auto& mesh = inspector_surface( state.range( 1 ) != 0 );
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism,
            inspector_threads( state )
        };
        bool found{ false };
        for ( auto _ : state )
        {
            // Unlike the benchmark above, this needs only a yes or no, so the two can be compared
            // on the same surfaces and thread counts.
            found = quarn::TriangulatedSurfaceIntersections< 3 >{ mesh }
                      .mesh_has_self_intersections();
            benchmark::DoNotOptimize( found );
        }
        state.counters["intersecting"] = found ? 1 : 0;
    }
    BENCHMARK( has_self_intersections )
      ->ArgsProduct( { { 1, 8 }, { 0, 1 } } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
} // namespace
