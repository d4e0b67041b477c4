#pragma once

#include <array>
#include <functional>
#include <kernova/async/sanitizer_sync.h>
#include <kernova/basic/common.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <type_traits>

/// Parallel loops over [begin, end) on the default pool, joined before
/// returning and isolated (a waiting thread only runs pieces of its loop).
///
/// The body is called either once per index, body(i), or, when it takes two
/// indices, once per piece, body(first, last) over [first, last). A failure
/// propagates out of the loop and stops the pieces not yet started; when
/// several iterations fail, which failure propagates is not specified.
namespace quarn::async
{
    namespace detail
    {
        /// Throws KernovaException when end < begin or grain is 0.
        void check_loop( index_t begin, index_t end, index_t grain );

        template< typename Body >
        void run_piece( Body& body, index_t first, index_t last )
        {
            if constexpr ( std::is_invocable_v< Body&, index_t, index_t > )
            {
                std::invoke( body, first, last );
            }
            else
            {
                static_assert(
                  std::is_invocable_v< Body&, index_t >,
                  "The loop body takes an index or a pair of indices" );
                for ( index_t i = first; i < last; i++ )
                {
                    std::invoke( body, i );
                }
            }
        }

        /// Calls `sync` on `address` when the scope ends, by an exception
        /// too.
        struct SyncOnExit
        {
            ~SyncOnExit()
            {
                sync( address );
            }

            void ( *sync )( const void* );
            const void* address;
        };

        /// The pool does not show ThreadSanitizer the ordering of a fork and
        /// join: the code before `fork` comes before every branch, every
        /// branch (even one that throws) before the code after the join.
        /// Two addresses, so that the branches are not ordered among
        /// themselves. Nothing in other builds.
        class ForkOrder
        {
        public:
            ForkOrder() = default;
            ForkOrder( const ForkOrder& ) = delete;
            ForkOrder& operator=( const ForkOrder& ) = delete;

            ~ForkOrder()
            {
                sync_after( &order_[1] );
            }

            /// To call once the branches' bodies are made.
            void fork() const
            {
                sync_before( &order_[0] );
            }

            /// To hold while a branch runs.
            [[nodiscard]] SyncOnExit branch() const
            {
                sync_after( &order_[0] );
                return { sync_before, &order_[1] };
            }

        private:
            std::array< char, 2 > order_{};
        };

        /// A branch of parallel_invoke, which the pool runs in place: the
        /// code before the fork comes before it (stated on its own address,
        /// known without reading what the fork wrote), it comes before the
        /// code after the join.
        template< typename Call >
        struct InvokeBranch
        {
            void operator()() const
            {
                sync_after( this );
                const SyncOnExit end{ sync_before, join };
                call();
            }

            const Call& call;
            const void* join;
        };

        template< typename Body, typename Partitioner >
        void loop( index_t begin,
                   index_t end,
                   index_t grain,
                   Body& body,
                   const Partitioner& partitioner )
        {
            check_loop( begin, end, grain );
            if ( begin == end )
            {
                return;
            }
            const ForkOrder order;
            const auto run = [&body, &order](
                               const tbb::blocked_range< index_t >& piece )
            {
                const auto branch = order.branch();
                run_piece( body, piece.begin(), piece.end() );
            };
            order.fork();
            tbb::this_task_arena::isolate(
              [&]
              {
                  tbb::parallel_for(
                    tbb::blocked_range< index_t >( begin, end, grain ),
                    run,
                    partitioner );
              } );
        }
    } // namespace detail

    /// Default partitioning.
    template< typename Body >
    void parallel_for( index_t begin, index_t end, Body&& body )
    {
        detail::loop( begin, end, 1, body, tbb::auto_partitioner() );
    }

    /// The range is halved until a piece holds at most `grain` indices.
    template< typename Body >
    void parallel_for( index_t begin, index_t end, index_t grain, Body&& body )
    {
        detail::loop( begin, end, grain, body, tbb::simple_partitioner() );
    }

    /// Runs both calls, possibly at once, and returns when both have ended
    /// (not isolated: a waiting thread may run other work of the pool). A
    /// failure propagates; when both fail, which one is not specified.
    template< typename First, typename Second >
    void parallel_invoke( const First& first, const Second& second )
    {
        const char join{};
        const detail::SyncOnExit joined{ detail::sync_after, &join };
        const detail::InvokeBranch< First > run_first{ first, &join };
        const detail::InvokeBranch< Second > run_second{ second, &join };
        detail::sync_before( &run_first );
        detail::sync_before( &run_second );
        tbb::parallel_invoke( run_first, run_second );
    }
} // namespace quarn::async
