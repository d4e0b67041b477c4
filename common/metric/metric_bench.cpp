/*
 * Measures the cost of painting values into a grid metric, of grading that metric, and of building
 * a modeller metric from points. The two surface benchmarks share one routine and one cached mesh,
 * and a flag decides which half of the work falls inside the timed part. The grid benchmarks run
 * once with one thread and once with the argument 0, which is resolved to the available
 * concurrency before a limit is set on TBB. Fresh metrics are made in each iteration, so no run
 * starts from values graded by the one before.
 */
#include <benchmark/benchmark.h>
#include <cmath>
#include <common/metric/grid_metric.h>
#include <common/metric/modeler_metric.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/spatial/grid.h>
#include <memory>
#include <numbers>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

namespace
{
    using namespace quarn;

    /// A wavy height field over [0, 1]^2 of 2 * n * n triangles.
    std::unique_ptr< TriangulatedSurface< 3 > > make_surface( index_t n )
    {
        KernovaMeshLibrary::initialize();
        auto mesh = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        const auto pi = std::numbers::pi;
        // The bounds are inclusive because n cells per side need n + 1 points. Heights stay
        // between 0.2 and 0.8, so the surface lies inside the unit cube covered by
        // million_cell_grid().
        for ( index_t j = 0; j <= n; j++ )
        {
            for ( index_t i = 0; i <= n; i++ )
            {
                const double x = static_cast< double >( i ) / n;
                const double y = static_cast< double >( j ) / n;
                builder->create_point(
                  Point< 3 >{ { x,
                                y,
                                0.5 + 0.3 * std::sin( 4 * pi * x ) *
                                        std::cos( 3 * pi * y ) } } );
            }
        }
        // This numbering relies on the points having been created with i as the inner loop. With n
        // = 708, vertex( 0, 1 ) is 709, the first point of the second row.
        const auto vertex = [n]( index_t i, index_t j )
        { return i + ( n + 1 ) * j; };
        for ( index_t j = 0; j < n; j++ )
        {
            for ( index_t i = 0; i < n; i++ )
            {
                // Both triangles of a cell share the diagonal from ( i, j ) to ( i + 1, j + 1 )
                // and turn the same way, which keeps the surface orientation consistent.
                builder->create_triangle( { vertex( i, j ),
                                            vertex( i + 1, j ),
                                            vertex( i + 1, j + 1 ) } );
                builder->create_triangle( { vertex( i, j ),
                                            vertex( i + 1, j + 1 ),
                                            vertex( i, j + 1 ) } );
            }
        }
        return mesh;
    }

    const TriangulatedSurface< 3 >& million_triangle_surface()
    {
        // Built on the first call and kept for the later benchmarks. 708 gives 2 * 708 * 708 =
        // 1,002,528 triangles.
        static const auto mesh = make_surface( 708 );
        return *mesh;
    }

    LightRegularGrid< 3 > million_cell_grid()
    {
        // 100 cells of 0.01 along each axis cover the unit cube, the extent of the surface in x
        // and y.
        return LightRegularGrid< 3 >{ Point< 3 >{ { 0., 0., 0. } },
                                      { 100, 100, 100 },
                                      { 0.01, 0.01, 0.01 } };
    }

    /// The benchmark argument: a number of threads, 0 for all.
    std::size_t thread_count( const benchmark::State& state )
    {
        if ( state.range( 0 ) == 0 )
        {
            return static_cast< std::size_t >(
              tbb::this_task_arena::max_concurrency() );
        }
        return static_cast< std::size_t >( state.range( 0 ) );
    }

    /// Paints the surface into a fresh grid metric, then grades the
    /// metric; only the painting or only the gradation is timed.
    void paint_then_grade( benchmark::State& state, bool time_gradation )
    {
        const auto threads = thread_count( state );
        // The limit holds as long as this object lives, so it must stay in scope for the whole
        // loop.
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, threads
        };
        // Fetched before the loop so that the first, slow construction of the mesh is not counted.
        const auto& mesh = million_triangle_surface();
        for ( auto _ : state )
        {
            state.PauseTiming();
            // The metric refers to the grid, so the grid is declared first and destroyed last.
            auto grid = million_cell_grid();
            GridMetric< 3 > metric{ grid, 1. };
            if ( time_gradation )
            {
                // The painted value 0.05 spans five cells of 0.01 and is well under the background
                // value of 1, which leaves the gradation a real contrast to smooth.
                metric.paint_mesh( mesh, 0.05 );
                state.ResumeTiming();
                metric.optimize( 1.2 );
            }
            else
            {
                state.ResumeTiming();
                metric.paint_mesh( mesh, 0.05 );
            }
            // Reading one value and passing it here keeps the optimizer from dropping the work as
            // unused.
            benchmark::DoNotOptimize( metric.metric( 0 ) );
        }
        // Reports the resolved number, since the benchmark name shows only the argument, which may
        // be 0.
        state.counters["threads"] = static_cast< double >( threads );
    }

    /// Painting of a one-million-triangle surface into a grid of one
    /// million cells.
    void BM_PaintMillionTriangles( benchmark::State& state )
    {
        paint_then_grade( state, false );
    }
    // Wall-clock time is used because the work may be spread over TBB threads, whose CPU time the
    // main thread's clock would miss.
    BENCHMARK( BM_PaintMillionTriangles )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// Gradation of a grid of 100^3 cells.
    void BM_GradeMillionCells( benchmark::State& state )
    {
        paint_then_grade( state, true );
    }
    BENCHMARK( BM_GradeMillionCells )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// Gradation of a grid one cell thick along x and y and four million
    /// cells long (a needle-shaped model): millions of grid lines of one
    /// cell.
    void BM_GradeNeedleGrid( benchmark::State& state )
    {
        const auto threads = thread_count( state );
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, threads
        };
        for ( auto _ : state )
        {
            state.PauseTiming();
            const LightRegularGrid< 3 > grid{ Point< 3 >{ { 0., 0., 0. } },
                                              { 1, 1, 4000000 },
                                              { 1., 1., 1. } };
            // A background of 1e6 against a single painted value of 1 in the first cell gives a
            // strong contrast at one end of the long axis.
            GridMetric< 3 > metric{ grid, 1e6 };
            metric.paint_point( Point< 3 >{ { 0.5, 0.5, 0.5 } }, 1. );
            state.ResumeTiming();
            metric.optimize( 1.2 );
            benchmark::DoNotOptimize( metric.metric( 0 ) );
        }
        state.counters["threads"] = static_cast< double >( threads );
    }
    BENCHMARK( BM_GradeNeedleGrid )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// Build of a modeller metric over the corners of a thousand copies of
    /// one square (sheets laid on one another): each point's nearest
    /// distinct point lies past its thousand copies.
    void BM_ModelerMetricOfCopiedSheets( benchmark::State& state )
    {
        for ( auto _ : state )
        {
            // Nothing is paused here, so adding the 4000 points is timed together with the build.
            // They occupy only four positions, and the nearest distinct one is at distance 1.
            internal::ModelerMetric< 3 > metric;
            for ( index_t copy = 0; copy < 1000; copy++ )
            {
                for ( const auto& corner : { Point< 3 >{ { 0., 0., 0.5 } },
                                             Point< 3 >{ { 1., 0., 0.5 } },
                                             Point< 3 >{ { 1., 1., 0.5 } },
                                             Point< 3 >{ { 0., 1., 0.5 } } } )
                {
                    metric.add_point( corner );
                }
            }
            benchmark::DoNotOptimize( metric.build().metric( 0 ) );
        }
    }
    BENCHMARK( BM_ModelerMetricOfCopiedSheets )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
} // namespace
