#pragma once

#include <functional>
#include <kernova/basic/common.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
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
            tbb::this_task_arena::isolate(
              [&]
              {
                  tbb::parallel_for(
                    tbb::blocked_range< index_t >( begin, end, grain ),
                    [&body]( const tbb::blocked_range< index_t >& piece )
                    { run_piece( body, piece.begin(), piece.end() ); },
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
} // namespace quarn::async
