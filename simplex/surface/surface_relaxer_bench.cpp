/*
 * Times the surface relaxation on generated grids and reports what it changed. Each benchmark
 * hands a model factory, the two switches and a metric value to one shared runner, which builds a
 * fresh model per iteration, summarises its triangles, times the relaxation call alone and
 * summarises again. The counters are filled after the loop, so they describe the last iteration.
 * Elapsed time is reported by hand, which is why the registrations ask for manual time.
 */
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <common/metric/constant_metric.h>
#include <kernova/basic/logger.h>
#include <limits>
#include <random>
#include <simplex/surface/surface_relaxer.h>
#include <simplex/testing/surface_relaxation_models.h>

namespace
{
    namespace srb = quarn::surface_relaxation_testing;
    using SurfaceRelaxBenchClock = std::chrono::steady_clock;

    /// Smallest and mean quality of the active triangles, their count and
    /// the number of vertices they use.
    struct SurfaceRelaxBenchSummary
    {
        double smallest{ std::numeric_limits< double >::max() };
        double mean{ 0 };
        double triangles{ 0 };
        double vertices{ 0 };
    };

    template< typename Model >
    SurfaceRelaxBenchSummary surface_relax_bench_summary(
      const srb::SurfaceModel< Model >& item )
    {
        constexpr auto dimension = srb::SurfaceModel< Model >::dimension;
        SurfaceRelaxBenchSummary summary;
        const auto& surface = item.model->surface( item.surface );
        const auto& mesh = item.mesh();
        // Vertices are counted through the active triangles, not by the mesh's own count, so a
        // vertex that only replaced triangles still name drops out and shows up as a collapse.
        std::vector< bool > used( mesh.nb_vertices(), false );
        for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            if ( !item.modifier->is_triangle_active( surface, t ) )
            {
                continue;
            }
            std::array< quarn::Point< dimension >, 3 > points;
            for ( const quarn::local_index_t k : { 0, 1, 2 } )
            {
                const auto v = mesh.polygon_vertex( { t, k } );
                points[k] = mesh.point( v );
                used[v] = true;
            }
            const auto quality = quarn::detail::triangle_quality( points );
            // When a quality is not a number, std::min keeps its first argument: the smallest
            // value skips that triangle, while the mean becomes not a number.
            summary.smallest = std::min( summary.smallest, quality );
            summary.mean += quality;
            summary.triangles++;
        }
        // Without an active triangle this is 0 / 0, and the smallest quality stays at its huge
        // starting value.
        summary.mean /= summary.triangles;
        summary.vertices =
          static_cast< double >( std::count( used.begin(), used.end(), true ) );
        return summary;
    }

    /// n x n cells of the unit square made equilateral: rows of height
    /// sqrt(3)/2 / n shifted by half a cell, each cell split along its
    /// short diagonal; inner vertices moved by up to `jitter` edges.
    template< typename Model >
    srb::SurfaceModel< Model > surface_relax_bench_equilateral(
      quarn::index_t n, double jitter )
    {
        // The engine is seeded anew at each call, so every iteration relaxes the same jittered
        // grid.
        std::mt19937 engine{ 1201 };
        std::uniform_real_distribution< double > shift{ -jitter, jitter };
        const auto edge = 1. / n;
        return srb::grid_surface_model< Model >( n, n, 1, std::sqrt( 3. ) / 2,
          [&]( quarn::index_t i, quarn::index_t j ) {
              // Row j slides left by j half cells: for n = 2 the edge is 0.5 and row 1 moves by
              // -0.25. The diagonal from (i, j) to (i + 1, j + 1) then spans (0.5, 0.866) edges,
              // which is one edge long.
              std::array< double, 2 > offset{ -0.5 * edge * j, 0 };
              if ( i > 0 && j > 0 && i < n && j < n )
              {
                  offset[0] += shift( engine ) * edge;
                  offset[1] += shift( engine ) * edge;
              }
              return offset;
          } );
    }

    // `nb_polygons_after` counts inactive triangles too, since replaced ones stay in the mesh: 100
    // triangles growing to 106 read as three swaps.
    template< typename Model >
    void surface_relax_bench_counters( benchmark::State& state,
      const SurfaceRelaxBenchSummary& before,
      const SurfaceRelaxBenchSummary& after,
      double nb_polygons_after )
    {
        state.counters["triangles"] = before.triangles;
        // The rate is triangles times iterations over time, and kInvert turns it over: 80,000
        // triangles in 0.4 s read as 5e-6 s per triangle.
        state.counters["s_per_triangle"] =
          benchmark::Counter( before.triangles,
            benchmark::Counter::kIsIterationInvariantRate
              | benchmark::Counter::kInvert );
        // A swap adds two triangles, a collapse removes one vertex.
        state.counters["swaps"] =
          ( nb_polygons_after - before.triangles ) / 2;
        state.counters["collapses"] = before.vertices - after.vertices;
        state.counters["quality_min_before"] = before.smallest;
        state.counters["quality_min_after"] = after.smallest;
        state.counters["quality_mean_before"] = before.mean;
        state.counters["quality_mean_after"] = after.mean;
        state.counters["vertices_per_s"] = benchmark::Counter(
          before.vertices, benchmark::Counter::kIsIterationInvariantRate );
    }

    /// One relaxation of a fresh model per iteration; only the call is
    /// timed.
    template< typename Model, typename Make >
    void surface_relax_bench_run( benchmark::State& state,
      Make&& make,
      bool relax_vertices,
      bool swap_edges,
      double metric_value )
    {
        constexpr auto dimension = srb::SurfaceModel< Model >::dimension;
        quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
        const quarn::ConstantMetric< dimension > metric{ metric_value };
        // The options hold only a reference to the metric, so the metric has to outlive the loop.
        // A value of 0 leaves the option empty, which switches the short-edge collapses off.
        quarn::SurfaceRelaxerOptions< dimension > options{ relax_vertices,
          swap_edges, {} };
        if ( metric_value > 0 )
        {
            options.metric = std::cref( metric );
        }
        SurfaceRelaxBenchSummary before;
        SurfaceRelaxBenchSummary after;
        double nb_polygons{ 0 };
        for ( auto _ : state )
        {
            // The relaxation edits in place, so a reused model would already be relaxed in the
            // second iteration.
            auto item = make();
            before = surface_relax_bench_summary( item );
            const auto start = SurfaceRelaxBenchClock::now();
            quarn::relax_surfaces( *item.model, *item.modifier, options );
            state.SetIterationTime( std::chrono::duration< double >(
              SurfaceRelaxBenchClock::now() - start )
                                      .count() );
            after = surface_relax_bench_summary( item );
            nb_polygons = item.mesh().nb_polygons();
        }
        surface_relax_bench_counters< Model >(
          state, before, after, nb_polygons );
    }

    /// Swaps only, on n x n cells of the unit square sheared by 60% along
    /// x, every cell split along its long diagonal.
    void BM_SurfaceRelaxSwapsSheared( benchmark::State& state )
    {
        const auto n = static_cast< quarn::index_t >( state.range( 0 ) );
        surface_relax_bench_run< quarn::BRep >(
          state,
          [n] {
              // Cell sides are (1, 0) / n and (0.6, 1) / n, so the diagonals measure 1.89 / n and
              // 1.08 / n; a swap replaces the first by the second.
              return srb::grid_surface_model< quarn::BRep >( n, n, 1, 1,
                [n]( quarn::index_t, quarn::index_t j ) {
                    return std::array< double, 2 >{ 0.6 * j / n, 0 };
                } );
          },
          false, true, 0 );
        // This reads the "swaps" counter that the runner has just stored, so it must follow that
        // call.
        state.counters["swaps_per_s"] =
          benchmark::Counter( state.counters["swaps"],
            benchmark::Counter::kIsIterationInvariantRate );
    }
    BENCHMARK( BM_SurfaceRelaxSwapsSheared )
      ->Arg( 200 )
      ->UseManualTime()
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    /// The whole relaxation where nothing improves: an equilateral grid at
    /// its own edge length (2 n^2 triangles).
    void BM_SurfaceRelaxIdleEquilateral( benchmark::State& state )
    {
        const auto n = static_cast< quarn::index_t >( state.range( 0 ) );
        // The metric equals the edge length, so no edge comes near the collapse limit of half the
        // metric.
        surface_relax_bench_run< quarn::BRep >(
          state,
          [n] { return surface_relax_bench_equilateral< quarn::BRep >( n, 0 ); },
          true, true, 1. / n );
    }
    // With 2 n^2 triangles these sizes give 10,082, 100,352 and 999,698, about a factor of ten
    // apart, which shows how the time scales.
    BENCHMARK( BM_SurfaceRelaxIdleEquilateral )
      ->Arg( 71 )
      ->Arg( 224 )
      ->Arg( 707 )
      ->UseManualTime()
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    /// The whole relaxation of the equilateral grid of about 100,000
    /// triangles, inner vertices jittered by 25% of the edge, on a model
    /// and on a section.
    template< typename Model >
    void BM_SurfaceRelaxJittered( benchmark::State& state )
    {
        const auto n = static_cast< quarn::index_t >( state.range( 0 ) );
        // Opposite shifts of 0.25 on both axes can shrink a slanted edge from (0.5, 0.866) to (0,
        // 0.366) edges, below half the metric, so short-edge collapses can occur besides swaps and
        // moves.
        surface_relax_bench_run< Model >(
          state,
          [n] { return surface_relax_bench_equilateral< Model >( n, 0.25 ); },
          true, true, 1. / n );
    }
    BENCHMARK_TEMPLATE( BM_SurfaceRelaxJittered, quarn::BRep )
      ->Arg( 224 )
      ->UseManualTime()
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );
    BENCHMARK_TEMPLATE( BM_SurfaceRelaxJittered, quarn::Section )
      ->Arg( 224 )
      ->UseManualTime()
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );
} // namespace
