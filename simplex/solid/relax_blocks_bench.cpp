#include <background/brep/testing/background_brep_models.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <common/modifier/brep_geometric_modifier.h>
#include <kernova/basic/logger.h>
#include <kernova/model/brep_builder.h>
#include <limits>
#include <simplex/solid/relax_background_blocks.h>
#include <simplex/solid/relax_blocks.h>
#include <simplex/testing/block_relaxation_models.h>

namespace
{
    using RelaxBenchClock = std::chrono::steady_clock;

    double relax_bench_seconds_since( RelaxBenchClock::time_point start )
    {
        return std::chrono::duration< double >( RelaxBenchClock::now() - start )
          .count();
    }

    quarn::block_relaxation_testing::ActiveTetrahedra relax_bench_summary(
      const quarn::BRep& model, const quarn::BRepGeometricModifier& modifier )
    {
        const auto& block = *model.blocks().begin();
        return quarn::block_relaxation_testing::summarize_active(
          dynamic_cast< const quarn::TetrahedralSolid< 3 >& >(
            block.get_mesh() ),
          [&]( quarn::index_t t )
          { return modifier.is_tetrahedron_active( block, t ); },
          { quarn::NO_ID, quarn::NO_ID } );
    }

    /// relax_blocks on the cube grid of 6 n^3 tetrahedra in one block
    /// (blocks only), regular or jittered by 30% of its spacing. Entries:
    /// the six edges queued per tetrahedron at the start (every visit when
    /// nothing improves); created: tetrahedra the swaps created.
    void BM_RelaxBlocksCube( benchmark::State& state )
    {
        const auto n = static_cast< quarn::index_t >( state.range( 0 ) );
        const auto jitter = static_cast< double >( state.range( 1 ) ) / 100;
        quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
        double created{ 0 };
        double entries{ 0 };
        double quality_before{ 0 };
        double quality_after{ 0 };
        for ( auto _ : state )
        {
            auto model = quarn::test::cube_blocks_brep( n, 1, jitter );
            quarn::BRepBuilder builder{ model };
            quarn::BRepGeometricModifier modifier{ model, builder };
            const auto before = relax_bench_summary( model, modifier );
            const auto& block = *model.blocks().begin();
            const auto start = RelaxBenchClock::now();
            quarn::relax_blocks( model, modifier );
            state.SetIterationTime( relax_bench_seconds_since( start ) );
            const auto after = relax_bench_summary( model, modifier );
            created += block.get_mesh().nb_polyhedra() - before.nb_tetrahedra;
            entries += 6. * before.nb_tetrahedra;
            quality_before = before.smallest_quality;
            quality_after = after.smallest_quality;
        }
        state.counters["entries_per_s"] =
          benchmark::Counter( entries, benchmark::Counter::kIsRate );
        state.counters["created_per_s"] =
          benchmark::Counter( created, benchmark::Counter::kIsRate );
        state.counters["tetrahedra"] = 6. * n * n * n;
        state.counters["quality_before"] = quality_before;
        state.counters["quality_after"] = quality_after;
        state.counters["s_per_tetrahedron"] = benchmark::Counter(
          6. * n * n * n,
          benchmark::Counter::kIsIterationInvariantRate |
            benchmark::Counter::kInvert );
    }
    BENCHMARK( BM_RelaxBlocksCube )
      ->Args( { 26, 0 } )
      ->Args( { 26, 30 } )
      ->Args( { 55, 0 } )
      ->UseManualTime()
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    /// relax_background_blocks, without metric, on the background model of
    /// the regular cube grid of 6 n^3 tetrahedra. Elements: the distinct
    /// edges and inner facets queued at the start, 7 n^3 + 9 n^2 + 3 n and
    /// 12 n^3 - 6 n^2 (most swaps there would make flat tetrahedra: refused,
    /// then handed to the local optimiser once each).
    void BM_RelaxBackgroundBlocksCube( benchmark::State& state )
    {
        const auto n = static_cast< quarn::index_t >( state.range( 0 ) );
        quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
        for ( auto _ : state )
        {
            quarn::test::BackgroundBRepFixture fixture{
                quarn::test::cube_blocks_brep( n, 1 )
            };
            const auto start = RelaxBenchClock::now();
            quarn::relax_background_blocks(
              fixture.brep, *fixture.modifier, fixture.builder );
            state.SetIterationTime( relax_bench_seconds_since( start ) );
        }
        const auto size = static_cast< double >( n );
        state.counters["tetrahedra"] = 6. * size * size * size;
        state.counters["elements_per_s"] = benchmark::Counter(
          19. * size * size * size + 3. * size * size + 3. * size,
          benchmark::Counter::kIsIterationInvariantRate );
    }
    BENCHMARK( BM_RelaxBackgroundBlocksCube )
      ->Arg( 6 )
      ->Arg( 9 )
      ->Arg( 12 )
      ->Arg( 26 )
      ->UseManualTime()
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );
} // namespace
