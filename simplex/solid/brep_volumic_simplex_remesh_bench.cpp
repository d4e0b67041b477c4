/*
 * Times volumic remeshing on cubes under a constant metric. One benchmark isolates a single
 * surface or block: it samples the lower dimensions untimed, times the computation of the points,
 * then clocks their insertion by hand. The other times the whole remeshing call, with or without a
 * limit on the threads. Both build a new model inside the loop with the timer paused, because
 * sampling edits the model in place and a second pass would start from points already inserted.
 */
#include <background/brep/background_brep_modifier.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <common/metric/constant_metric.h>
#include <kernova/basic/logger.h>
#include <kernova/model/brep.h>
#include <mutex>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <simplex/core/sampling_data.h>
#include <simplex/line/line_sampling.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/simplex_line3d_library.h>
#include <simplex/solid/brep_volumic_simplex_remesh.h>
#include <simplex/solid/meshed_block_sampler.h>
#include <simplex/solid/simplex_solid_library.h>
#include <simplex/solid/surface_sampler.h>
#include <simplex/testing/block_relaxation_models.h>

namespace
{
    void volumic_bench_initialize()
    {
        quarn::SimplexLine3dLibrary::initialize();
        quarn::SimplexSolidLibrary::initialize();
        // Messages below warnings are dropped, so that logging does not weigh on the times.
        quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
    }

    template< typename Points >
    double volumic_bench_count( const Points& points )
    {
        // Sums the sizes of the mapped values; an empty map gives 0, so the caller can add the
        // surface and block counts without asking which one ran.
        double count{ 0 };
        for ( const auto& entry : points )
        {
            count += static_cast< double >( entry.second.size() );
        }
        return count;
    }

    /// Corners and lines (and surfaces when asked) sampled.
    void volumic_bench_prepare( quarn::SamplingData< quarn::BRep >& data,
                                bool surfaces )
    {
        quarn::sample_corners( data );
        for ( const auto& line : data.model().lines() )
        {
            quarn::line_sampling_task( data, line.id() );
        }
        if ( surfaces )
        {
            for ( const auto& surface : data.model().surfaces() )
            {
                quarn::internal::sample_surface_for_remesh( data, surface );
            }
        }
    }

    /// The points of the first surface (sampled, range 2: 0) or of the block
    /// (1) of the cube [0, n]^3 at the metric (range 1, in hundredths),
    /// from its sampled lines (and surfaces, for the block): the
    /// computation is timed, the insertion measured apart
    /// (points_inserted_per_s).
    void BM_VolumicSampleComponent( benchmark::State& state )
    {
        volumic_bench_initialize();
        const auto n = static_cast< quarn::index_t >( state.range( 0 ) );
        // Benchmark arguments are integers, hence the hundredths: 25 gives a metric of 0.25.
        const quarn::ConstantMetric< 3 > metric{ state.range( 1 ) / 100. };
        const bool block = state.range( 2 ) != 0;
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto model = quarn::block_relaxation_testing::cube_brep( n, 0 );
            quarn::SamplingData< quarn::BRep > data{ model, metric };
            volumic_bench_prepare( data, block );
            const auto& surface = *data.model().surfaces().begin();
            const auto& solid = *data.model().blocks().begin();
            // The results are dropped: asking here keeps whatever these modifiers do on a first
            // request out of the timed computation.
            data.modifier().surface_modifier( surface );
            data.modifier().block_modifier( solid );
            state.ResumeTiming();
            // One of the two results is computed and the other stays an empty map, so the timed
            // part holds a single computation.
            const auto surface_points =
              block ? quarn::internal::Sampler<
                        quarn::internal::Edge >::AcceptedPoints{}
                    : quarn::internal::compute_surface_samples( data, surface );
            const auto block_points =
              block ? quarn::internal::compute_block_samples( data, solid )
                    : quarn::internal::Sampler<
                        quarn::internal::Triangle >::AcceptedPoints{};
            state.PauseTiming();
            // The benchmark timer is paused here, so the insertion needs a clock of its own; it
            // covers taking the lock as well.
            const auto start = std::chrono::steady_clock::now();
            {
                std::scoped_lock lock{ data.mutex() };
                if ( block )
                {
                    quarn::internal::insert_block_samples(
                      data, solid, block_points );
                }
                else
                {
                    quarn::internal::insert_surface_samples(
                      data, surface, surface_points );
                }
            }
            const std::chrono::duration< double > insertion =
              std::chrono::steady_clock::now() - start;
            const auto count = volumic_bench_count( surface_points ) +
                               volumic_bench_count( block_points );
            state.counters["points"] = count;
            // A rate counter divides by the time the benchmark measured, which leaves out the
            // paused insertion: this is the speed of the computation alone.
            state.counters["points_per_s"] =
              benchmark::Counter( count, benchmark::Counter::kIsRate );
            state.counters["points_inserted_per_s"] = count / insertion.count();
            state.ResumeTiming();
        }
    }
    // With n = 20 and h_percent = 10 the side is 20 / 0.1 = 200 metric lengths, against 10 / 0.25
    // = 40 for the finest block row.
    BENCHMARK( BM_VolumicSampleComponent )
      ->ArgNames( { "n", "h_percent", "block" } )
      ->Args( { 20, 20, 0 } )
      ->Args( { 20, 10, 0 } )
      ->Args( { 10, 40, 1 } )
      ->Args( { 10, 25, 1 } )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 1 );

    /// The whole call on the cube [0, n]^3 at the metric, on one pool
    /// thread (range 2: 1) or all.
    void BM_VolumicRemeshCube( benchmark::State& state )
    {
        volumic_bench_initialize();
        const auto n = static_cast< quarn::index_t >( state.range( 0 ) );
        const quarn::ConstantMetric< 3 > metric{ state.range( 1 ) / 100. };
        // Declared outside the loop because the limit holds as long as the object lives; left
        // empty, it sets no limit on the pool.
        std::optional< tbb::global_control > limit;
        if ( state.range( 2 ) != 0 )
        {
            limit.emplace( tbb::global_control::max_allowed_parallelism, 1 );
        }
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto model = quarn::block_relaxation_testing::cube_brep( n, 0 );
            state.ResumeTiming();
            quarn::brep_volumic_simplex_remesh( model, metric );
            state.PauseTiming();
            state.counters["vertices"] = model.nb_unique_vertices();
            state.ResumeTiming();
        }
    }
    BENCHMARK( BM_VolumicRemeshCube )
      ->ArgNames( { "n", "h_percent", "one_thread" } )
      ->Args( { 4, 50, 1 } )
      ->Args( { 4, 50, 0 } )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 1 );
} // namespace
