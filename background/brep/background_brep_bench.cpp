/*
 * Measures the main operations on background models, from construction to decimation, on cube
 * models with Google Benchmark. The benchmarks use manual time: the model and its inputs are
 * prepared first, a steady clock is read around the operation, and the difference is handed to
 * SetIterationTime, so set-up and result digests stay out of the figures. Where a digest label is
 * set, it identifies the resulting model, which lets two runs be compared for equal results as
 * well as for speed.
 */
#include <background/brep/background_brep_decimator.h>
#include <background/brep/background_brep_epsilon_optimizer.h>
#include <background/brep/background_brep_generic_optimizer.h>
#include <background/brep/background_brep_inserter.h>
#include <background/brep/testing/background_brep_models.h>
#include <background/solid/testing/solid_digest.h>
#include <background/solid/background_solid.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>
#include <kernova/basic/attribute_manager.h>
#include <vector>

namespace
{
    using namespace quarn;
    using BenchClock = std::chrono::steady_clock;

    // Number of cells along a side of the cube. With the numbering used in BM_DecimateCube this
    // makes 56 vertices a side and 56 * 56 * 56 = 175616 unique vertices.
    constexpr index_t BENCH_CUBE = 55;

    // The clock is monotonic, so a change of the system time during a run cannot distort the
    // result.
    double bench_seconds_since( BenchClock::time_point start )
    {
        return std::chrono::duration< double >( BenchClock::now() - start )
          .count();
    }

    // The figures are totals since the process started, over its threads, so they mean something
    // only as the difference of two snapshots.
    rusage bench_process_usage()
    {
        rusage usage;
        getrusage( RUSAGE_SELF, &usage );
        return usage;
    }

    // Joins the two parts of the time: 2 s and 500000 us give 2.5.
    double bench_seconds( const timeval& time )
    {
        return static_cast< double >( time.tv_sec ) +
               1e-6 * static_cast< double >( time.tv_usec );
    }

    /// User and system (page clearing) seconds and minor page faults since
    /// `before`: the system share varies with the machine's memory state.
    void bench_usage_counters( benchmark::State& state, const rusage& before )
    {
        // Taken before the counters are written, to keep their cost out. The counters are
        // overwritten at each iteration, so the last one is reported.
        const auto after = bench_process_usage();
        state.counters["user_s"] =
          bench_seconds( after.ru_utime ) - bench_seconds( before.ru_utime );
        state.counters["system_s"] =
          bench_seconds( after.ru_stime ) - bench_seconds( before.ru_stime );
        state.counters["page_faults"] =
          static_cast< double >( after.ru_minflt - before.ru_minflt );
    }

    // Adds a constraint modifier to the fixture. The base is built first, which the initialiser
    // needs since it dereferences the fixture's modifier, and destroyed last, so the references in
    // the constraint modifier stay valid during its whole life.
    struct BenchModel : test::BackgroundBRepFixture
    {
        explicit BenchModel( BRep model )
          : BackgroundBRepFixture{ std::move( model ) }
          , constrained{ { brep, *modifier }, builder, {} }
        {
        }

        std::vector< quarn::internal::BlockTetrahedron > every_tetrahedron()
          const
        {
            return quarn::test::every_block_tetrahedron( brep );
        }

        internal::BackgroundBRepConstraintModifier constrained;
    };

    /// About one million tetrahedra in one block: the background model is
    /// built, then released.
    void BM_BackgroundBRepConstructionAndRelease( benchmark::State& state )
    {
        for ( auto _ : state )
        {
            // Building the cube is not timed; construction of the background model and its release
            // are timed together.
            auto model = test::cube_blocks_brep( BENCH_CUBE, 1 );
            const auto start = BenchClock::now();
            internal::BackgroundBRep brep{ std::move( model ) };
            auto released = brep.release_brep();
            state.SetIterationTime( bench_seconds_since( start ) );
            // Keeps the released model from being optimised away. Both models are destroyed at the
            // end of the loop body, after the time was recorded.
            benchmark::DoNotOptimize( released );
        }
    }
    BENCHMARK( BM_BackgroundBRepConstructionAndRelease )
      ->UseManualTime()
      ->Iterations( 2 )
      ->Unit( benchmark::kMillisecond );

    /// Ten isovalues of a linear field, on the cube as one block or cut in
    /// two along a middle plane.
    void BM_InsertIsovalues( benchmark::State& state )
    {
        const auto nb_blocks = static_cast< index_t >( state.range( 0 ) );
        for ( auto _ : state )
        {
            auto model = test::cube_blocks_brep( BENCH_CUBE, nb_blocks );
            for ( const auto& block : model.blocks() )
            {
                const auto& mesh = block.get_mesh();
                // The field is written on the plain block meshes, before the background model
                // takes them over; the inserter then finds it by the same name.
                auto field =
                  mesh.vertex_attribute_manager()
                    .find_or_create_attribute< VariableAttribute, double >(
                      "field", 0., { false, true } );
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    const auto& p = mesh.point( v );
                    field->set_value(
                      v, p.value( 0 ) + 2 * p.value( 1 ) + 3 * p.value( 2 ) );
                }
            }
            internal::BackgroundBRep brep{ std::move( model ) };
            std::vector< double > isovalues;
            for ( index_t i = 1; i <= 10; i++ )
            {
                // Gives 30 * i + 0.37, from 30.37 to 300.37. The fraction keeps the isovalues off
                // whole numbers, and so off the field value x + 2y + 3z of a vertex with whole
                // coordinates.
                isovalues.push_back( 6. * BENCH_CUBE * i / 11. + 0.37 );
            }
            const auto before = bench_process_usage();
            const auto start = BenchClock::now();
            internal::BackgroundBRepInserter{ brep }
              .insert_scalar_function_isovalues( "field", isovalues );
            // The elapsed time is read before the usage counters and the digest, whose cost would
            // otherwise be included.
            state.SetIterationTime( bench_seconds_since( start ) );
            bench_usage_counters( state, before );
            state.SetLabel(
              test::digest::label( test::digest::model_digest( brep ) ) );
        }
    }
    BENCHMARK( BM_InsertIsovalues )
      ->Arg( 1 )
      ->Arg( 2 )
      ->UseManualTime()
      ->Iterations( 2 )
      ->Unit( benchmark::kMillisecond );

    /// Every tetrahedron of the sound cube: nothing to repair.
    void BM_EpsilonOptimizeSoundCube( benchmark::State& state )
    {
        for ( auto _ : state )
        {
            BenchModel model{ test::cube_blocks_brep( BENCH_CUBE, 1 ) };
            // Listed before the clock starts, so that collecting the tetrahedra is not measured.
            const auto all = model.every_tetrahedron();
            const auto start = BenchClock::now();
            benchmark::DoNotOptimize(
              internal::epsilon_optimize_background_brep_elements(
                model.constrained, all ) );
            state.SetIterationTime( bench_seconds_since( start ) );
        }
    }
    BENCHMARK( BM_EpsilonOptimizeSoundCube )
      ->UseManualTime()
      ->Iterations( 2 )
      ->Unit( benchmark::kMillisecond );

    /// Every tetrahedron of the jittered cube; the counter gives the share
    /// of tetrahedra the optimiser lists (an internal distance of at most a
    /// tenth of the longest edge).
    void BM_OptimizeJitteredCube( benchmark::State& state )
    {
        // Benchmark arguments are integers, so the jitter is passed in hundredths: 30 gives 0.3.
        const auto jitter = static_cast< double >( state.range( 0 ) ) / 100.;
        for ( auto _ : state )
        {
            BenchModel model{ test::cube_blocks_brep( BENCH_CUBE, 1, jitter ) };
            const auto all = model.every_tetrahedron();
            const auto start = BenchClock::now();
            const auto created = internal::optimize_background_brep_elements(
              model.constrained, all );
            state.SetIterationTime( bench_seconds_since( start ) );
            state.counters["created"] = static_cast< double >( created.size() );
            state.SetLabel(
              test::digest::label( test::digest::model_digest( model.brep ) ) );
        }
    }
    BENCHMARK( BM_OptimizeJitteredCube )
      ->Arg( 30 )
      ->UseManualTime()
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    /// The cube whose border vertices carry component vertices (the
    /// smallest argument is the one whose result is digested).
    void BM_DecimateCube( benchmark::State& state )
    {
        const auto n = static_cast< index_t >( state.range( 0 ) );
        for ( auto _ : state )
        {
            BenchModel model{ test::cube_blocks_brep( n, 1 ) };
            // One component id serves the whole border; the border vertices are told apart by
            // their component vertex index.
            const uuid component;
            for ( index_t u = 0; u < model.brep.nb_unique_vertices(); u++ )
            {
                // Unique vertices are numbered along x first, then y, then z. For n = 10 there are
                // 11 vertices a side, and u = 131 gives x = 10, y = 0, z = 1, a border vertex,
                // while u = 137 gives x = 5, y = 1, z = 1, an inner one.
                const auto x = u % ( n + 1 );
                const auto y = ( u / ( n + 1 ) ) % ( n + 1 );
                const auto z = u / ( ( n + 1 ) * ( n + 1 ) );
                if ( x == 0 || y == 0 || z == 0 || x == n || y == n || z == n )
                {
                    model.builder.add_macro_vertex_info( component, u, u );
                }
            }
            const auto start = BenchClock::now();
            internal::decimate_background_brep( { model.brep, *model.modifier },
                                                model.builder );
            const auto seconds = bench_seconds_since( start );
            state.SetIterationTime( seconds );
            // The cube was built as one block, so the first block holds the whole mesh.
            const auto& solid =
              model.brep.background_solid( *model.brep.blocks().begin() );
            index_t removed{ 0 };
            for ( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                // Adds one for each vertex reported as isolated; the vertices are counted as
                // removed although they still have an index in the mesh.
                removed += solid.is_vertex_isolated( v );
            }
            // A rate over the timed part: 500 vertices in 0.25 s give 2000.
            state.counters["removed_per_s"] = removed / seconds;
            state.SetLabel(
              test::digest::label( test::digest::model_digest( model.brep ) ) );
        }
    }
    BENCHMARK( BM_DecimateCube )
      ->Arg( 10 )
      ->Arg( 20 )
      ->Arg( BENCH_CUBE )
      ->UseManualTime()
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );
} // namespace
