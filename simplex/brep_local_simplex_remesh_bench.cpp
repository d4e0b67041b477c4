/*
 * Times the local remesh beside a whole-model remesh and a plain model copy, on the same cut box.
 * The box is built once per mesh size and cached, outside the timed loops. The two remeshing
 * benchmarks consume their model, so they clone the cached one in each iteration with the timer
 * paused, while the copy benchmark just reads it.
 */
#include <benchmark/benchmark.h>
#include <common/metric/constant_metric.h>
#include <functional>
#include <kernova/basic/logger.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <map>
#include <orvane/mesher.h>
#include <orvane/orvane_library.h>
#include <orvane/testing/mesher_scenes.h>
#include <simplex/brep_local_simplex_remesh.h>
#include <utility>
#include <vector>

// The unit box cut by its three middle planes, built by the mesher and its
// blocks meshed at the first target (range 0, in thousandths), then one
// corner block remeshed at the second (range 1), against the whole model
// remeshed with the volume stage, and the whole-model copy the filtered
// remeshing state makes.

namespace
{
    const quarn::BRep& local_remesh_bench_box( long target_e3 )
    {
        // Callers keep a reference to an entry, which holds because inserting into a std::map does
        // not move the entries already there.
        static std::map< long, quarn::BRep > models;
        const auto found = models.find( target_e3 );
        if ( found != models.end() )
        {
            return found->second;
        }
        quarn_orvane::QuarnOrvaneLibrary::initialize();
        quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
        // Benchmark arguments are integers, hence thousandths: 100 gives a target of 0.1.
        const auto target = static_cast< double >( target_e3 ) * 1e-3;
        const auto scene = quarn::mesher_testing::box_scene();
        quarn_orvane::Mesher mesher{ scene.box };
        for ( const auto& surface : scene.surfaces )
        {
            mesher.add_surface( *surface );
        }
        auto model = std::get< 0 >(
          mesher.build_and_mesh( quarn_orvane::MesherOptions{ target } ) );
        quarn::brep_simplex_mesh( model, quarn::ConstantMetric< 3 >{ target } );
        return models.emplace( target_e3, std::move( model ) ).first->second;
    }

    // Reads the second argument, so it suits just the benchmarks registered with pairs; 50 gives
    // 0.05.
    double local_remesh_bench_target( const benchmark::State& state )
    {
        return static_cast< double >( state.range( 1 ) ) * 1e-3;
    }

    void BM_LocalRemeshCornerBlock( benchmark::State& state )
    {
        const auto& box = local_remesh_bench_box( state.range( 0 ) );
        const quarn::ConstantMetric< 3 > metric{ local_remesh_bench_target(
          state ) };
        double tetrahedra{ 0 };
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto model = box.clone();
            // The reference must be into the clone: the remesh compares addresses and would refuse
            // the cached box's own block.
            const std::vector<
              std::reference_wrapper< const quarn::Block< 3 > > >
              blocks{ *model.blocks().begin() };
            state.ResumeTiming();
            auto result = quarn::brep_local_simplex_remesh(
              std::move( model ), metric, blocks );
            state.PauseTiming();
            // Overwritten in each iteration, so the counter reports the last one.
            tetrahedra =
              result.model.blocks().begin()->get_mesh().nb_polyhedra();
            state.ResumeTiming();
        }
        state.counters["block_tetrahedra"] = tetrahedra;
    }

    void BM_WholeModelRemeshWithVolume( benchmark::State& state )
    {
        const auto& box = local_remesh_bench_box( state.range( 0 ) );
        const quarn::ConstantMetric< 3 > metric{ local_remesh_bench_target(
          state ) };
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto model = box.clone();
            state.ResumeTiming();
            auto result = quarn::detail::simplex_remesh(
              std::move( model ),
              metric,
              { false, true, false, true, false, true } );
            // Using a value of the output keeps the compiler from discarding the result as unused.
            benchmark::DoNotOptimize( result.model.nb_unique_vertices() );
        }
    }

    /// The whole-model copy of the filtered remeshing state.
    void BM_LocalRemeshModelCopy( benchmark::State& state )
    {
        const auto& box = local_remesh_bench_box( state.range( 0 ) );
        for ( auto _ : state )
        {
            // The output is new in each iteration, so its construction is timed along with the
            // copy.
            quarn::BRep output;
            quarn::BRepBuilder builder{ output };
            benchmark::DoNotOptimize( builder.copy( box ) );
        }
    }

    // In both pairs the new target is half the mesh size: 0.1 to 0.05, then 0.02 to 0.01. Real
    // time is measured because the stages run tasks on worker threads, whose work the main
    // thread's CPU time would miss.
    BENCHMARK( BM_LocalRemeshCornerBlock )
      ->ArgNames( { "mesh_e3", "target_e3" } )
      ->Args( { 100, 50 } )
      ->Args( { 20, 10 } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
    // Same pairs as the local remesh, so that the rows compare one to one.
    BENCHMARK( BM_WholeModelRemeshWithVolume )
      ->ArgNames( { "mesh_e3", "target_e3" } )
      ->Args( { 100, 50 } )
      ->Args( { 20, 10 } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
    BENCHMARK( BM_LocalRemeshModelCopy )
      ->ArgNames( { "mesh_e3" } )
      ->Arg( 100 )
      ->Arg( 20 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
} // namespace
