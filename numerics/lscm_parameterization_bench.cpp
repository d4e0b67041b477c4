/*
 * Times the whole flattening, the solver's assembly alone and eight patches in sequence or on
 * tasks, and measures the peak memory of one run. The benchmarks share one curved grid patch,
 * built before the timed loop, and three of them hold a guard that fixes the OpenMP team until
 * they return. Those that run the flattening write the same "lscm" attribute in each iteration, so
 * it is created once and then reused. Results other than time go out through the state's counters
 * after the loop.
 */
#include <benchmark/benchmark.h>
#include <common/cutter/testing/allocation_count.h>
#include <conversion/testing/bench_tools.h>
#include <cstdlib>
#include <kernova/async/task.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/spatial/testing/surfaces.h>
#include <limits>
#include <memory>
#include <numerics/linear_solver.h>
#include <numerics/lscm_parameterization.h>
#include <omp.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;

    /// The N x N grid patch of z = 0.3 (x^2 + y^2) over the unit square:
    /// 2 N^2 triangles.
    std::unique_ptr< quarn::TriangulatedSurface< 3 > > lscm_bench_patch(
      index_t n )
    {
        // A paraboloid cannot be flattened without distortion, so the projection is not already
        // the answer and the solver has real work to do.
        return quarn::spatial_testing::grid_surface(
          n,
          []( double x, double y ) {
              return quarn::Point< 3 >{ { x, y, 0.3 * ( x * x + y * y ) } };
          } );
    }

    /// Iterations of the last solve, read from its trace line.
    double lscm_bench_iterations( const quarn::detail::LoggerCapture& capture )
    {
        const std::string prefix = "[LinearSolver] Solved in ";
        double iterations{ 0 };
        // Later matches overwrite earlier ones, which leaves the count of the last solve. Without
        // a matching line the result is 0.
        for ( const auto& message :
              capture.messages( quarn::Logger::LEVEL::trace ) )
        {
            if ( message.rfind( prefix, 0 ) == 0 )
            {
                // atof stops at the first character that is not part of the number, so the rest of
                // the message does no harm.
                iterations = std::atof( message.c_str() + prefix.size() );
            }
        }
        return iterations;
    }

    /// Runs the calling thread's OpenMP regions on `nb_threads` threads
    /// (0: the default team) while alive.
    class LscmBenchTeam
    {
    public:
        // The previous team size is saved in the initialiser, before the body changes it. A count
        // of 0 changes nothing, yet the destructor still restores the same value.
        explicit LscmBenchTeam( int nb_threads )
          : previous_{ omp_get_max_threads() }
        {
            if ( nb_threads > 0 )
            {
                omp_set_num_threads( nb_threads );
            }
        }
        ~LscmBenchTeam() { omp_set_num_threads( previous_ ); }

    private:
        int previous_;
    };

    /// Parameterisation of the N x N patch (argument 0) with an OpenMP team
    /// of argument 1 threads (0: the default team).
    void BM_LSCMParameterization( benchmark::State& state )
    {
        const auto n = static_cast< index_t >( state.range( 0 ) );
        const auto surface = lscm_bench_patch( n );
        const LscmBenchTeam team{ static_cast< int >( state.range( 1 ) ) };
        // Has to be alive before the first solve, since the iteration counter is read from the
        // messages it collects.
        quarn::detail::LoggerCapture capture;
        for ( auto _ : state )
        {
            quarn::compute_LSCM_parameterization( *surface, "lscm" );
        }
        state.counters["triangles"] = surface->nb_polygons();
        state.counters["iterations"] = lscm_bench_iterations( capture );
        // Read while the guard is still alive, so it reports the team used in the loop; for
        // argument 0 it shows the default team's real size.
        state.counters["threads"] = omp_get_max_threads();
    }
    // The 200 grid runs with one thread and with the default team to show the gain from threads.
    // Real time is used because the main thread's CPU time leaves out the work of the other
    // threads.
    BENCHMARK( BM_LSCMParameterization )
      ->Args( { 50, 1 } )
      ->Args( { 100, 1 } )
      ->Args( { 200, 1 } )
      ->Args( { 200, 0 } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// create_system, 12 coefficients per triangle of the N x N patch and the
    /// matrix build at solve, which then fails on a non-finite right-hand
    /// side before iterating.
    void BM_LinearSolverAssembly( benchmark::State& state )
    {
        const auto n = static_cast< index_t >( state.range( 0 ) );
        const auto surface = lscm_bench_patch( n );
        const auto nb_triangles = surface->nb_polygons();
        // The vertex indices are copied out beforehand so that the loop times the solver and not
        // the surface's lookups.
        std::vector< index_t > corners;
        for ( index_t t = 0; t < nb_triangles; t++ )
        {
            for ( quarn::local_index_t k = 0; k < 3; k++ )
            {
                corners.push_back( surface->polygon_vertex( { t, k } ) );
            }
        }
        const LscmBenchTeam team{ 1 };
        for ( auto _ : state )
        {
            quarn::LinearSolver solver{ 2 * surface->nb_vertices() };
            solver.lock_variable( 0 );
            solver.lock_variable( 1 );
            solver.create_system( 2 * nb_triangles );
            for ( index_t t = 0; t < nb_triangles; t++ )
            {
                for ( index_t k = 0; k < 3; k++ )
                {
                    // Entry 3t + k is corner k of triangle t. The constants repeat the sign
                    // pattern of the real equations (alpha, -beta, beta, alpha) with alpha = 0.5
                    // and beta = 0.25, so no geometry is timed.
                    const auto u = 2 * corners[3 * t + k];
                    solver.add_coefficient( { 2 * t, u, 0.5 } );
                    solver.add_coefficient( { 2 * t, u + 1, -0.25 } );
                    solver.add_coefficient( { 2 * t + 1, u, 0.25 } );
                    solver.add_coefficient( { 2 * t + 1, u + 1, 0.5 } );
                }
            }
            solver.add_rhs( 0, std::numeric_limits< double >::quiet_NaN() );
            try
            {
                // The exception is the expected end of each iteration, and its cost is part of the
                // measured time.
                solver.solve();
            }
            catch ( const quarn::KernovaException& )
            {
            }
        }
        // A rate counter is divided by the elapsed time, so it takes the total over all
        // iterations. For N = 100 that is 20,000 triangles and 240,000 coefficients per iteration.
        state.counters["coefficients"] = benchmark::Counter(
          12. * nb_triangles * static_cast< double >( state.iterations() ),
          benchmark::Counter::kIsRate );
    }
    BENCHMARK( BM_LinearSolverAssembly )
      ->Arg( 100 )
      ->Arg( 200 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// Eight 5,000-triangle patches, one after the other (argument 0) or on
    /// eight pool tasks (argument 1).
    void BM_LSCMEightPatches( benchmark::State& state )
    {
        constexpr index_t NB_PATCHES = 8;
        std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > >
          surfaces;
        // Each task needs a surface of its own, because the parameterisation allows no other task
        // on the surface while it runs.
        for ( index_t p = 0; p < NB_PATCHES; p++ )
        {
            surfaces.push_back( lscm_bench_patch( 50 ) );
        }
        for ( auto _ : state )
        {
            if ( state.range( 0 ) != 0 )
            {
                quarn::async::TaskGroup group;
                std::vector< quarn::async::Task< void > > tasks;
                for ( index_t p = 0; p < NB_PATCHES; p++ )
                {
                    // The index is captured by value, as p moves on while the task may still be
                    // waiting to start.
                    tasks.push_back( group.spawn(
                      [&surfaces, p] {
                          quarn::compute_LSCM_parameterization( *surfaces[p],
                                                                "lscm" );
                      } ) );
                }
                // The tasks are joined inside the timed loop, so an iteration covers their whole
                // work.
                group.wait();
                quarn::async::get_in_order( tasks );
            }
            else
            {
                for ( const auto& surface : surfaces )
                {
                    quarn::compute_LSCM_parameterization( *surface, "lscm" );
                }
            }
        }
    }
    BENCHMARK( BM_LSCMEightPatches )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// Peak memory of one parameterisation per triangle: what the counting
    /// operator new saw on this thread (triplets, sparse matrices, the
    /// solver's own arrays) and the heap's sampled peak (adding Eigen's
    /// dense vectors, allocated by malloc).
    void BM_LSCMMemory( benchmark::State& state )
    {
        const auto n = static_cast< index_t >( state.range( 0 ) );
        const auto surface = lscm_bench_patch( n );
        // A first run outside the measurement creates the attribute, so its storage is not charged
        // to the solver.
        quarn::compute_LSCM_parameterization( *surface, "lscm" );
        // With a single thread the work stays on the one whose allocations are counted.
        const LscmBenchTeam team{ 1 };
        double counted{ 0 };
        double sampled{ 0 };
        for ( auto _ : state )
        {
            auto& count = quarn::cutter_testing::allocation_count();
            // Switches counting on and clears the figures, so each iteration measures its own peak
            // and the last one is reported.
            count = { true, 0, 0 };
            quarn::bench::PeakMemory heap;
            quarn::compute_LSCM_parameterization( *surface, "lscm" );
            sampled = static_cast< double >( heap.peak() );
            counted = static_cast< double >( count.peak );
            // Counting stops here so that allocations made after the run do not enter the figures.
            count.counting = false;
        }
        const auto nb_triangles =
          static_cast< double >( surface->nb_polygons() );
        state.counters["new_peak_per_triangle"] = counted / nb_triangles;
        state.counters["heap_peak_per_triangle"] = sampled / nb_triangles;
    }
    BENCHMARK( BM_LSCMMemory )
      ->Arg( 100 )
      ->Arg( 200 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 3 );
} // namespace
