/*
 * Exercises task groups, continuations and parallel loops on the TBB pool, checking results,
 * failure propagation and that waits come to an end. The usual pattern declares Task handles
 * outside run_group, fills them through spawn, then or when_all in its body, and reads them once
 * run_group has returned, when the tasks have ended. Exceptions are compared by their text through
 * message_of. The LimitedPool tests run nested workloads with one and two threads under a
 * Watchdog, since waits inside tasks are where a small pool could stall.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/async/parallel_for.h>
#include <kernova/async/task.h>
#include <kernova/basic/exception.h>
#include <limits>
#include <memory>
#include <mutex>
#include <oneapi/tbb/global_control.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace quarn;
    using namespace quarn::async;
    using std::chrono::milliseconds;

    /// Aborts the process when a scenario has not finished in time: a
    /// deadlock must fail the run, not stall it.
    class Watchdog
    {
    public:
        // The thread starts waiting as soon as the object exists. It keeps scenario as a bare
        // pointer, so the text must outlive the object, as a string literal does.
        explicit Watchdog( const char* scenario )
          : thread_(
              [this, scenario]
              {
                  std::unique_lock< std::mutex > lock( mutex_ );
                  // The predicate is tested before sleeping and after each wake-up, so a
                  // notification sent early is not lost and a spurious one does not end the wait.
                  // False means done_ was still unset after 120 seconds.
                  if ( !finished_.wait_for( lock,
                                            std::chrono::seconds( 120 ),
                                            [this] { return done_; } ) )
                  {
                      std::fprintf( stderr, "Hang in %s\n", scenario );
                      std::abort();
                  }
              } )
        {
        }

        // Sets the flag under the mutex so that the waiting thread cannot miss it between its test
        // and its sleep, then joins: destroying a joinable std::thread would terminate the
        // process.
        ~Watchdog()
        {
            {
                std::lock_guard< std::mutex > lock( mutex_ );
                done_ = true;
            }
            finished_.notify_one();
            thread_.join();
        }

    private:
        std::mutex mutex_;
        std::condition_variable finished_;
        bool done_{ false };
        // Declared last because members are initialized in order and the thread uses the mutex,
        // condition and flag at once.
        std::thread thread_;
    };

    // Gives the text of the exception raised by the action, or "no exception" when it returns, so
    // a missing throw shows as a text mismatch. Something not derived from std::exception passes
    // through.
    std::string message_of( const std::function< void() >& action )
    {
        try
        {
            action();
        }
        catch ( const std::exception& error )
        {
            return error.what();
        }
        return "no exception";
    }

    // Tasks 2 and 9 fail while the others return 10 * i; the failure reported must follow the
    // index, not the time it happened.
    TEST( Task, ResultsInCreationOrderAndFirstFailureByIndex )
    {
        constexpr index_t nb_tasks = 12;
        std::vector< std::atomic< bool > > finished( nb_tasks );
        std::vector< Task< index_t > > tasks;
        run_group(
          [&]( TaskGroup& group )
          {
              for ( index_t i = 0; i < nb_tasks; i++ )
              {
                  tasks.push_back( group.spawn(
                    [i, &finished]
                    {
                        // Early tasks are slow, task 9 fails fast.
                        if ( i < 4 )
                        {
                            // Tasks 0 to 3 sleep 40, 30, 20 and 10 ms, so task 9 will usually have
                            // failed well before task 2 does.
                            std::this_thread::sleep_for(
                              milliseconds( 10 * ( 4 - i ) ) );
                        }
                        finished[i] = true;
                        if ( i == 2 || i == 9 )
                        {
                            throw KernovaException( "task ", i );
                        }
                        return 10 * i;
                    } ) );
              }
          } );
        for ( index_t i = 0; i < nb_tasks; i++ )
        {
            EXPECT_TRUE( finished[i] ) << i;
            ASSERT_TRUE( tasks[i].is_ready() ) << i;
            EXPECT_EQ( tasks[i].has_failed(), i == 2 || i == 9 ) << i;
            if ( !tasks[i].has_failed() )
            {
                EXPECT_EQ( tasks[i].get(), 10 * i );
            }
        }
        EXPECT_EQ( message_of( [&] { get_in_order( tasks ); } ), "task 2" );
        // Every get rethrows the stored failure.
        EXPECT_EQ( message_of( [&] { tasks[2].get(); } ), "task 2" );
        EXPECT_EQ( message_of( [&] { tasks[2].get(); } ), "task 2" );
        EXPECT_EQ( message_of( [&] { tasks[9].get(); } ), "task 9" );
        // Dropping the first three tasks leaves 3 to 11, where task 9 is the first failure.
        EXPECT_EQ(
          message_of(
            [&]
            { get_in_order( absl::MakeConstSpan( tasks ).subspan( 3 ) ); } ),
          "task 9" );
        EXPECT_NO_THROW( get_in_order( std::vector< Task< int > >{} ) );
    }

    // The eight increments must all happen although a sibling throws, and the wait must return
    // normally instead of raising that failure.
    TEST( Task, FailureCancelsNothingInTheGroup )
    {
        std::atomic< int > ran{ 0 };
        Task< void > failed;
        Task< int > later;
        run_group(
          [&]( TaskGroup& group )
          {
              failed = group.spawn(
                [] { throw KernovaException( "first wave failed" ); } );
              for ( int i = 0; i < 8; i++ )
              {
                  group.spawn( [&ran] { ran++; } );
              }
              // Ends the first wave: ran is 8 from here on, so the next task's ++ran returns
              // exactly 9.
              group.wait();
              // The group stays usable after a failed task.
              later = group.spawn( [&ran] { return ++ran; } );
          } );
        EXPECT_TRUE( failed.has_failed() );
        EXPECT_EQ( later.get(), 9 );
        EXPECT_EQ( ran, 9 );
    }

    // when_all reports that its tasks have ended, not that they succeeded: joined stays free of
    // failure although the second task throws.
    TEST( Task, WhenAllNeverFailsAndEmptyIsFinished )
    {
        Task< void > none;
        Task< void > joined;
        Task< int > after;
        std::vector< Task< int > > tasks;
        run_group(
          [&]( TaskGroup& group )
          {
              // With nothing to wait for, the join is ready inside the body, before the group has
              // waited.
              none = group.when_all( std::vector< Task< double > >{} );
              EXPECT_TRUE( none.is_ready() );
              tasks.push_back( group.spawn(
                []
                {
                    std::this_thread::sleep_for( milliseconds( 10 ) );
                    return 1;
                } ) );
              tasks.push_back( group.spawn(
                []() -> int { throw KernovaException( "line failed" ); } ) );
              tasks.push_back( group.spawn( [] { return 3; } ) );
              joined = group.when_all( tasks );
              // The continuation reads tasks by reference: the vector is complete by now, is not
              // resized later and outlives run_group. A failed task counts as ready too, hence 3.
              after = group.then( joined,
                                  [&tasks]( const Task< void >& join )
                                  {
                                      join.get();
                                      int ready = 0;
                                      for ( const auto& task : tasks )
                                      {
                                          ready += task.is_ready() ? 1 : 0;
                                      }
                                      return ready;
                                  } );
          } );
        EXPECT_FALSE( none.has_failed() );
        EXPECT_NO_THROW( none.get() );
        EXPECT_TRUE( joined.is_ready() );
        EXPECT_FALSE( joined.has_failed() );
        EXPECT_NO_THROW( joined.get() );
        EXPECT_EQ( after.get(), 3 );
    }

    // A continuation runs however its predecessor ended and receives the ended task, so it decides
    // itself whether to handle the failure or let get rethrow it.
    TEST( Task, ThenRunsAfterSuccessAndFailure )
    {
        Task< int > ok;
        Task< int > bad;
        Task< int > on_ok;
        Task< int > on_bad;
        Task< int > passed_on;
        Task< std::string > chained;
        Task< int > late;
        run_group(
          [&]( TaskGroup& group )
          {
              ok = group.spawn(
                []
                {
                    std::this_thread::sleep_for( milliseconds( 5 ) );
                    return 4;
                } );
              bad =
                group.spawn( []() -> int { throw KernovaException( "bad" ); } );
              on_ok = group.then(
                ok, []( const Task< int >& task ) { return 2 * task.get(); } );
              on_bad =
                group.then( bad,
                            []( const Task< int >& task )
                            { return task.has_failed() ? -1 : task.get(); } );
              passed_on = group.then(
                bad, []( const Task< int >& task ) { return task.get(); } );
              chained = group.then( on_ok,
                                    []( const Task< int >& task )
                                    { return std::to_string( task.get() ); } );
              group.wait();
              EXPECT_TRUE( chained.is_ready() );
              // Registered on an ended task: runs on the pool at once, and the
              // group's wait covers it.
              late = group.then(
                ok, []( const Task< int >& task ) { return task.get() + 1; } );
          } );
        EXPECT_EQ( on_ok.get(), 8 );
        EXPECT_EQ( on_bad.get(), -1 );
        EXPECT_EQ( message_of( [&] { passed_on.get(); } ), "bad" );
        EXPECT_EQ( chained.get(), "8" );
        EXPECT_EQ( late.get(), 5 );
    }

    // get must give access to the stored result without copying or taking it: the pointer cannot
    // be copied, and made is still read after the continuation has used it.
    TEST( Task, MoveOnlyResult )
    {
        Task< std::unique_ptr< int > > made;
        Task< int > read;
        run_group(
          [&]( TaskGroup& group )
          {
              made = group.spawn( [] { return std::make_unique< int >( 7 ); } );
              read =
                group.then( made,
                            []( const Task< std::unique_ptr< int > >& task )
                            { return *task.get() + 1; } );
          } );
        EXPECT_EQ( *made.get(), 7 );
        EXPECT_EQ( read.get(), 8 );
    }

    // A default-constructed handle stands for no task, so is_ready and get throw on it. On a task
    // that has not ended, is_ready answers false while get throws rather than blocks.
    TEST( Task, ContractViolationsAreReported )
    {
        EXPECT_THROW( Task< int >{}.is_ready(), KernovaException );
        EXPECT_THROW( Task< void >{}.get(), KernovaException );

        // Declared before the group so that it outlives the spinning task. The checks made while
        // it is false use EXPECT, since an early return would leave the group joining a task that
        // cannot end.
        std::atomic< bool > release{ false };
        TaskGroup group;
        auto blocked = group.spawn(
          [&release]
          {
              while ( !release )
              {
                  std::this_thread::yield();
              }
          } );
        // Cannot end before release is set.
        auto next = group.then( blocked, []( const Task< void >& ) {} );
        EXPECT_FALSE( next.is_ready() );
        EXPECT_EQ( message_of( [&] { next.get(); } ),
                   "[Task::get] The task has not ended" );
        EXPECT_THROW( get_in_order( std::vector< Task< void > >{ next } ),
                      KernovaException );
        // Must come before the wait, which would otherwise never return.
        release = true;
        group.wait();
        EXPECT_NO_THROW( next.get() );
    }

    // The exception leaves the scope without an explicit wait, so only the group's destructor can
    // have joined the task by the time the handler runs; the 20 ms sleep makes a missing join
    // visible.
    TEST( Task, GroupJoinsOnEveryExitPath )
    {
        std::atomic< bool > done{ false };
        try
        {
            TaskGroup group;
            group.spawn(
              [&done]
              {
                  std::this_thread::sleep_for( milliseconds( 20 ) );
                  done = true;
              } );
            throw std::runtime_error( "leave" );
        }
        catch ( const std::runtime_error& )
        {
            EXPECT_TRUE( done );
        }
    }

    // Both the body and its task fail: run_group must first let the task finish, then raise the
    // body's failure and leave the task's own in its handle.
    TEST( Task, RunGroupRaisesTheBodyFailureAfterTheWait )
    {
        std::atomic< bool > task_done{ false };
        Task< void > task;
        EXPECT_EQ( message_of(
                     [&]
                     {
                         run_group(
                           [&]( TaskGroup& group )
                           {
                               task = group.spawn(
                                 [&task_done]
                                 {
                                     std::this_thread::sleep_for(
                                       milliseconds( 20 ) );
                                     task_done = true;
                                     throw KernovaException( "task" );
                                 } );
                               throw KernovaException( "body" );
                           } );
                     } ),
                   "body" );
        EXPECT_TRUE( task_done );
        EXPECT_TRUE( task.has_failed() );

        // Without a body failure, the task's failure is raised by its get.
        int caller_work = 0;
        run_group(
          [&]( TaskGroup& group )
          {
              task = group.spawn( [] { throw KernovaException( "task" ); } );
              caller_work = 42;
          } );
        EXPECT_EQ( caller_work, 42 );
        EXPECT_EQ( message_of( [&] { task.get(); } ), "task" );
    }

    // Runs each range through the three forms of parallel_for: per index with default
    // partitioning, per index with a grain, and per piece.
    TEST( ParallelFor, CoversEveryIndexOnce )
    {
        struct Case
        {
            index_t begin;
            index_t end;
            index_t grain;
        };
        const Case cases[] = { { 0, 0, 1 },    { 5, 5, 3 },
                               { 0, 1, 1 },    { 3, 1000, 1 },
                               { 0, 1000, 7 }, { 10, 5000, 2048 },
                               { 0, 37, 100 }, { 1, 4097, 64 } };
        for ( const auto& c : cases )
        {
            SCOPED_TRACE( testing::Message()
                          << c.begin << ' ' << c.end << ' ' << c.grain );
            // Counters start at index 0 and include one slot past the range, so calls below begin
            // or at end show up as well as missed or repeated ones.
            std::vector< std::atomic< int > > by_index( c.end + 1 );
            std::vector< std::atomic< int > > by_grain( c.end + 1 );
            std::vector< std::atomic< int > > by_piece( c.end + 1 );
            std::atomic< bool > piece_sizes_ok{ true };
            parallel_for( c.begin, c.end, [&]( index_t i ) { by_index[i]++; } );
            parallel_for(
              c.begin, c.end, c.grain, [&]( index_t i ) { by_grain[i]++; } );
            parallel_for( c.begin,
                          c.end,
                          c.grain,
                          [&]( index_t first, index_t last )
                          {
                              const auto size = last - first;
                              // Halving a piece larger than the grain leaves
                              // pieces between half the grain and the grain.
                              const bool split = c.end - c.begin > c.grain;
                              // With 1000 indices and grain 7, halving reaches sizes such as 8,
                              // which splits into 4 and 4, and 7, which stays whole; (7 + 1) / 2 =
                              // 4 is the lower bound. With 37 indices and grain 100 nothing
                              // splits, so the lower bound is skipped.
                              if ( size == 0 || size > c.grain ||
                                   ( split && size < ( c.grain + 1 ) / 2 ) )
                              {
                                  piece_sizes_ok = false;
                              }
                              for ( auto i = first; i < last; i++ )
                              {
                                  by_piece[i]++;
                              }
                          } );
            EXPECT_TRUE( piece_sizes_ok );
            for ( index_t i = 0; i <= c.end; i++ )
            {
                const int expected = i >= c.begin && i < c.end ? 1 : 0;
                ASSERT_EQ( by_index[i].load(), expected ) << i;
                ASSERT_EQ( by_grain[i].load(), expected ) << i;
                ASSERT_EQ( by_piece[i].load(), expected ) << i;
            }
        }
    }

    // Only iteration 500 throws, which makes the message predictable; with several failing
    // iterations any of them could be the one raised.
    TEST( ParallelFor, FailuresPropagate )
    {
        const auto failing = []( index_t i )
        {
            if ( i == 500 )
            {
                throw KernovaException( "iteration ", i );
            }
        };
        EXPECT_EQ( message_of( [&] { parallel_for( 0, 1000, failing ); } ),
                   "iteration 500" );
        EXPECT_EQ( message_of( [&] { parallel_for( 0, 1000, 16, failing ); } ),
                   "iteration 500" );
        // Rejected by check_loop in the calling thread, before the body runs; the message gives
        // the end first, then the begin.
        EXPECT_EQ( message_of( [] { parallel_for( 5, 3, []( index_t ) {} ); } ),
                   "[parallel_for] Range end (3) is before its begin (5)" );
        EXPECT_EQ(
          message_of( [] { parallel_for( 0, 3, 0, []( index_t ) {} ); } ),
          "[parallel_for] Grain must be positive" );

        // A loop failure inside a task stays in that task.
        Task< void > task;
        run_group(
          [&]( TaskGroup& group ) {
              task =
                group.spawn( [&] { parallel_for( 0, 1000, 8, failing ); } );
          } );
        EXPECT_EQ( message_of( [&] { task.get(); } ), "iteration 500" );
    }

    // The expected values follow n / (8 * h), rounded down and held between 1 and 2048, where h is
    // the result of hardware_concurrency.
    TEST( ParallelFor, GrainRule )
    {
        const index_t h = hardware_concurrency();
        ASSERT_GE( h, 1u );
        EXPECT_EQ( default_grain( 0 ), 1u );
        EXPECT_EQ( default_grain( 8 * h - 1 ), 1u );
        EXPECT_EQ( default_grain( 8 * h ), 1u );
        EXPECT_EQ( default_grain( 16 * h + 3 ), 2u );
        EXPECT_EQ( default_grain( 8 * h * 2048 ), 2048u );
        EXPECT_EQ( default_grain( std::numeric_limits< index_t >::max() ),
                   2048u );

        // Holds until the end of the test and brings h down to 1, so the table does not depend on
        // the machine: 100 / 8 gives 12, 16383 / 8 gives 2047, and 1000000 / 8 is cut to 2048.
        tbb::global_control one_thread(
          tbb::global_control::max_allowed_parallelism, 1 );
        EXPECT_EQ( hardware_concurrency(), 1u );
        const std::pair< index_t, index_t > table[] = {
            { 7, 1 },    { 8, 1 },        { 15, 1 },       { 16, 2 },
            { 100, 12 }, { 16383, 2047 }, { 16384, 2048 }, { 1000000, 2048 }
        };
        for ( const auto& [n, grain] : table )
        {
            EXPECT_EQ( default_grain( n ), grain ) << n;
        }
    }

    /// Nested groups and loops inside tasks: each level spawns two children
    /// and waits for them from inside its own task.
    index_t nested_count( index_t depth )
    {
        // A leaf counts 1 if its loop made all 64 visits, and each level above adds two subtrees,
        // so the expected result is 2^depth: 32 for depth 5.
        if ( depth == 0 )
        {
            std::atomic< index_t > visited{ 0 };
            parallel_for( 0, 64, 4, [&visited]( index_t ) { visited++; } );
            return visited == 64 ? 1 : 0;
        }
        std::vector< Task< index_t > > children;
        std::atomic< index_t > beside{ 0 };
        run_group(
          [&]( TaskGroup& group )
          {
              children.push_back(
                group.spawn( [depth] { return nested_count( depth - 1 ); } ) );
              children.push_back(
                group.spawn( [depth] { return nested_count( depth - 1 ); } ) );
              // Caller work beside the tasks.
              parallel_for( 0, 16, [&beside]( index_t ) { beside++; } );
          } );
        // run_group has waited but does not raise a child's failure; this does, before the results
        // are added.
        get_in_order( children );
        EXPECT_EQ( beside.load(), 16u );
        return children[0].get() + children[1].get();
    }

    /// Lines -> surfaces -> blocks: each surface continues its lines (shared
    /// with neighbouring surfaces), each block its surfaces; a progress
    /// continuation on every task counts successes. Line 7 fails.
    struct DagResult
    {
        std::vector< Task< int > > blocks;
        int successes{ 0 };
    };

    DagResult run_dag()
    {
        constexpr int nb_lines = 10;
        constexpr int nb_surfaces = 6;
        constexpr int nb_blocks = 2;
        DagResult result;
        // Continuations on several threads increase it through a reference, so it has to outlive
        // run_group, whose wait covers them.
        std::atomic< int > successes{ 0 };
        run_group(
          [&]( TaskGroup& group )
          {
              const auto progress = [&]( const Task< int >& task )
              {
                  // Runs for failed tasks too, hence the test. Counting is itself a task of the
                  // group, so the total is final only after the wait.
                  group.then( task,
                              [&successes]( const Task< int >& ended )
                              {
                                  if ( !ended.has_failed() )
                                  {
                                      successes++;
                                  }
                              } );
              };
              std::vector< Task< int > > lines;
              for ( int l = 0; l < nb_lines; l++ )
              {
                  lines.push_back( group.spawn(
                    [l]
                    {
                        std::atomic< int > sampled{ 0 };
                        parallel_for(
                          0, 100, [&sampled]( index_t ) { sampled++; } );
                        if ( l == 7 )
                        {
                            throw KernovaException( "line ", l );
                        }
                        return sampled == 100 ? 1 : 0;
                    } ) );
                  progress( lines.back() );
              }
              std::vector< Task< int > > surfaces;
              for ( int s = 0; s < nb_surfaces; s++ )
              {
                  // Four handles onto the same tasks, copied. The continuation below captures them
                  // by value, because this vector ends with the iteration while the continuation
                  // may run later.
                  std::vector< Task< int > > bounding( lines.begin() + s,
                                                       lines.begin() + s + 4 );
                  auto joined = group.when_all( bounding );
                  surfaces.push_back( group.then(
                    joined,
                    [bounding]( const Task< void >& )
                    {
                        int sum = 0;
                        for ( const auto& line : bounding )
                        {
                            sum += line.get();
                        }
                        // Nested group inside a continuation.
                        Task< int > inner;
                        run_group(
                          [&]( TaskGroup& nested )
                          { inner = nested.spawn( [sum] { return sum; } ); } );
                        return inner.get();
                    } ) );
                  progress( surfaces.back() );
              }
              for ( int b = 0; b < nb_blocks; b++ )
              {
                  std::vector< Task< int > > bounding(
                    surfaces.begin() + 3 * b, surfaces.begin() + 3 * b + 3 );
                  auto joined = group.when_all( bounding );
                  result.blocks.push_back(
                    group.then( joined,
                                [bounding]( const Task< void >& )
                                {
                                    int sum = 0;
                                    for ( const auto& surface : bounding )
                                    {
                                        sum += surface.get();
                                    }
                                    return sum;
                                } ) );
                  progress( result.blocks.back() );
              }
          } );
        result.successes = successes;
        return result;
    }

    // Each good line gives 1 and each good surface 4, so block 0 holds 3 * 4 = 12.
    void check_dag( const DagResult& dag )
    {
        ASSERT_EQ( dag.blocks.size(), 2u );
        EXPECT_EQ( dag.blocks[0].get(), 12 );
        EXPECT_EQ( message_of( [&] { dag.blocks[1].get(); } ), "line 7" );
        // 9 lines, surfaces 0 to 3 and block 0.
        EXPECT_EQ( dag.successes, 14 );
    }

    // Runs its tests under a limit of GetParam() threads. The control is a fixture member, so the
    // limit is in force before the test body starts and until after it ends.
    class LimitedPool : public testing::TestWithParam< int >
    {
    protected:
        tbb::global_control control_{
            tbb::global_control::max_allowed_parallelism,
            static_cast< std::size_t >( GetParam() )
        };
    };

    // Three trees of depth 5 whose inner nodes wait from inside tasks. With one thread, the
    // waiting thread itself must run the children, otherwise the wait never ends.
    TEST_P( LimitedPool, NestedSpawnAndWaitInsideTasks )
    {
        Watchdog watchdog( "nested spawn and wait" );
        std::vector< Task< index_t > > roots;
        run_group(
          [&]( TaskGroup& group )
          {
              for ( int r = 0; r < 3; r++ )
              {
                  roots.push_back(
                    group.spawn( [] { return nested_count( 5 ); } ) );
              }
          } );
        for ( const auto& root : roots )
        {
            EXPECT_EQ( root.get(), 32u );
        }
    }

    TEST_P( LimitedPool, ContinuationDag )
    {
        Watchdog watchdog( "continuation DAG" );
        check_dag( run_dag() );
    }

    // Four DAGs share the pool, the last continuing the first. A failed block stays inside its
    // DagResult, so the outer tasks succeed and dag.get() does not throw.
    TEST_P( LimitedPool, ContinuationDagsInsideTasks )
    {
        Watchdog watchdog( "continuation DAGs inside tasks" );
        std::vector< Task< DagResult > > dags;
        run_group(
          [&]( TaskGroup& group )
          {
              for ( int d = 0; d < 3; d++ )
              {
                  dags.push_back( group.spawn( [] { return run_dag(); } ) );
              }
              // A continuation of the outer group on the inner results.
              dags.push_back( group.then( dags[0],
                                          []( const Task< DagResult >& )
                                          { return run_dag(); } ) );
          } );
        for ( const auto& dag : dags )
        {
            check_dag( dag.get() );
        }
    }

    TEST_P( LimitedPool, ContinuationOnATaskOfANestedGroup )
    {
        Watchdog watchdog( "continuation on a nested group's task" );
        Task< int > outer_continuation;
        run_group(
          [&]( TaskGroup& outer )
          {
              run_group(
                [&]( TaskGroup& inner )
                {
                    auto task = inner.spawn( [] { return 20; } );
                    // The inner group need not wait for this continuation: it belongs to outer,
                    // whose wait must cover it even though the task it follows is another group's.
                    outer_continuation = outer.then( task,
                                                     []( const Task< int >& t )
                                                     { return t.get() + 1; } );
                } );
          } );
        EXPECT_EQ( outer_continuation.get(), 21 );
    }

    // One thread leaves no worker to help a waiting thread; two allow real overlap.
    INSTANTIATE_TEST_SUITE_P( Threads, LimitedPool, testing::Values( 1, 2 ) );
} // namespace
