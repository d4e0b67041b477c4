#pragma once

#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <kernova/async/task.h>
#include <string>
#include <vector>

/// Timing of work run on one thread against the same work run by several
/// tasks at once, for the benchmarks.
namespace quarn::cutter_testing
{
    inline double seconds_since( std::chrono::steady_clock::time_point start )
    {
        return std::chrono::duration< double >(
                 std::chrono::steady_clock::now() - start )
          .count();
    }

    inline constexpr int NB_TASKS = 8;

    inline double thread_seconds()
    {
        timespec time{};
        clock_gettime( CLOCK_THREAD_CPUTIME_ID, &time );
        return static_cast< double >( time.tv_sec ) +
               static_cast< double >( time.tv_nsec ) * 1e-9;
    }

    struct Timings
    {
        double single;
        double parallel;
        double single_cpu;
        /// Mean processor time of one task.
        double task_cpu;
    };

    /// Seconds of work( 0 ) on this thread, then of work( 1 ) to
    /// work( NB_TASKS ) run at once, one task each, with the processor time
    /// of each.
    template< typename Work >
    Timings time_single_and_parallel( const Work& work )
    {
        Timings timings{};
        const auto single_start = std::chrono::steady_clock::now();
        const auto single_cpu_start = thread_seconds();
        work( 0 );
        timings.single_cpu = thread_seconds() - single_cpu_start;
        timings.single = seconds_since( single_start );
        std::array< double, NB_TASKS > task_cpu{};
        const auto parallel_start = std::chrono::steady_clock::now();
        std::vector< quarn::async::Task< void > > tasks;
        quarn::async::run_group(
          [&]( quarn::async::TaskGroup& group )
          {
              for ( int t = 1; t <= NB_TASKS; ++t )
              {
                  tasks.push_back( group.spawn(
                    [&work, &task_cpu, t]
                    {
                        const auto start = thread_seconds();
                        work( t );
                        task_cpu[t - 1] = thread_seconds() - start;
                    } ) );
              }
          } );
        quarn::async::get_in_order( tasks );
        timings.parallel = seconds_since( parallel_start );
        for ( const auto seconds : task_cpu )
        {
            timings.task_cpu += seconds / NB_TASKS;
        }
        return timings;
    }

    /// The speedup, and the one NB_TASKS free cores would give: tasks
    /// slowed down only by what they share (memory, allocator).
    inline void report( benchmark::State& state,
                        const Timings& timings,
                        int nb_per_task,
                        const std::string& name )
    {
        state.counters["single_" + name + "_per_second"] =
          nb_per_task / timings.single;
        state.counters["parallel_" + name + "_per_second"] =
          NB_TASKS * nb_per_task / timings.parallel;
        state.counters["speedup"] =
          NB_TASKS * timings.single / timings.parallel;
        state.counters["speedup_on_free_cores"] =
          NB_TASKS * timings.single_cpu / timings.task_cpu;
    }

} // namespace quarn::cutter_testing
