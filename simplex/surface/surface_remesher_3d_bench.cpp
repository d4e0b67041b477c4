/*
 * Times the flat-copy remeshing of a curved region on its own. Each iteration builds a new
 * paraboloid grid while the timer is paused, then remeshes it with the border locked and no added
 * triangles or chains. The output triangle count is reported beside the input's, so that a time
 * can be read against the mesh size.
 */
#include <benchmark/benchmark.h>
#include <common/metric/constant_metric.h>
#include <common/modifier/testing/surface_fixtures.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <simplex/surface/surface_remesher_3d.h>
#include <vector>

namespace surface_remesher_3d_bench
{
    using quarn::index_t;

    /// n x n cells over [0, 1]^2 lifted onto z = (x^2 + y^2) / 2, with its
    /// border vertices.
    struct BenchParaboloid
    {
        quarn::modifier_testing::SurfaceFixture< 3 > patch;
        std::vector< index_t > border;
    };

    BenchParaboloid bench_paraboloid( index_t n )
    {
        BenchParaboloid result{ quarn::modifier_testing::make_grid< 3 >( n, n ),
                                {} };
        auto& patch = result.patch;
        for ( index_t j = 0; j <= n; ++j )
        {
            for ( index_t i = 0; i <= n; ++i )
            {
                const auto v = i + j * ( n + 1 );
                // The cast keeps the division in floating point; n must be at least 1, as 0 / 0
                // would give NaN coordinates.
                const auto x = static_cast< double >( i ) / n;
                const auto y = static_cast< double >( j ) / n;
                patch.builder->set_point(
                  v, quarn::Point< 3 >{ { x, y, 0.5 * ( x * x + y * y ) } } );
                // Holds once for each of the 4 n border vertices, corners included: 200 of the
                // 2601 for n = 50.
                if ( i == 0 || j == 0 || i == n || j == n )
                {
                    result.border.push_back( v );
                }
            }
        }
        return result;
    }

    /// The flat stage alone on a curved region of 2 n^2 triangles, border
    /// locked, flattening included; the target gives about as many output
    /// triangles.
    void flat_stage_on_a_curved_region( benchmark::State& state )
    {
        const auto n = static_cast< index_t >( state.range( 0 ) );
        // For n = 50 the target is 0.0234, against grid cells of side 0.02 in x and y.
        const quarn::ConstantMetric< 3 > metric{ 1.17 / n };
        double triangles = 0;
        for ( auto _ : state )
        {
            state.PauseTiming();
            // Rebuilt for each iteration because the remeshing leaves its "lscm" attribute on the
            // region.
            auto region = bench_paraboloid( n );
            state.ResumeTiming();
            const auto result =
              quarn::internal::remesh_surface_using_parameterization(
                *region.patch.surface, metric, region.border, {}, {} );
            // Overwritten, not summed: the counter shows the last iteration's count.
            triangles = result.remeshed->nb_polygons();
            benchmark::DoNotOptimize( triangles );
        }
        state.counters["input"] = 2. * n * n;
        state.counters["triangles"] = triangles;
    }
    BENCHMARK( flat_stage_on_a_curved_region )
      ->Arg( 50 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
} // namespace surface_remesher_3d_bench
