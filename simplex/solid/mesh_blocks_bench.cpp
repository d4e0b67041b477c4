/*
 * Times the meshing of a cube block by one of two functions and reports the size of the mesh
 * obtained. An iteration builds a new model with the clock stopped, meshes it with the clock
 * running, then stops the clock again to read the counters. The arguments set the grid size, the
 * function called and the thread limit.
 */
#include <benchmark/benchmark.h>
#include <common/metric/constant_metric.h>
#include <kernova/basic/logger.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/components/block.h>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <simplex/solid/mesh_blocks.h>
#include <simplex/solid/simplex_solid_library.h>
#include <simplex/testing/block_relaxation_models.h>

namespace
{
    void mesh_blocks_bench_counters( benchmark::State& state,
                                     const quarn::BRep& model )
    {
        double tetrahedra{ 0 };
        double vertices{ 0 };
        for ( const auto& block : model.blocks() )
        {
            tetrahedra += block.get_mesh().nb_polyhedra();
            vertices += block.get_mesh().nb_vertices();
        }
        state.counters["tetrahedra"] = tetrahedra;
        state.counters["vertices"] = vertices;
        // kIsRate divides the value by the measured time: 1000 tetrahedra in 2 s give 500 per
        // second. The count is that of one model, which fits the time because a single iteration
        // is run.
        state.counters["tetrahedra_per_s"] =
          benchmark::Counter( tetrahedra, benchmark::Counter::kIsRate );
    }

    /// mesh_blocks (range 1: 1) or constrained_mesh_blocks (0) of the cube
    /// [0, n]^3 whose faces are n x n grids of squares split in two, at
    /// metric 1 (the unit cube at 1 / n), on one pool thread (range 2: 1)
    /// or all.
    void BM_MeshBlocksCube( benchmark::State& state )
    {
        const auto n = static_cast< quarn::index_t >( state.range( 0 ) );
        const bool sampled = state.range( 1 ) != 0;
        // Kept in an optional at function scope, since the limit holds only while the object lives
        // and must cover the whole loop.
        std::optional< tbb::global_control > limit;
        if ( state.range( 2 ) != 0 )
        {
            limit.emplace( tbb::global_control::max_allowed_parallelism, 1 );
        }
        quarn::SimplexSolidLibrary::initialize();
        quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
        const quarn::ConstantMetric< 3 > metric{ 1 };
        for ( auto _ : state )
        {
            state.PauseTiming();
            // Meshing changes the model, so it can't be used again for another iteration.
            auto model = quarn::block_relaxation_testing::cube_brep( n, 0 );
            quarn::BRepBuilder builder{ model };
            state.ResumeTiming();
            if ( sampled )
            {
                quarn::mesh_blocks( model, builder, metric );
            }
            else
            {
                quarn::constrained_mesh_blocks( model, builder );
            }
            state.PauseTiming();
            mesh_blocks_bench_counters( state, model );
            state.ResumeTiming();
        }
    }
    BENCHMARK( BM_MeshBlocksCube )
      ->ArgNames( { "n", "sampled", "one_thread" } )
      ->Args( { 10, 1, 1 } )
      ->Args( { 25, 1, 1 } )
      ->Args( { 50, 1, 1 } )
      ->Args( { 50, 1, 0 } )
      ->Args( { 50, 0, 1 } )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 1 );
} // namespace
