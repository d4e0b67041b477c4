/*
 * Replaces the program's global new and delete with versions over malloc and free that, while
 * counting is switched on, track the calling thread's live bytes and their peak.
 */
#include <algorithm>
#include <common/cutter/testing/allocation_count.h>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{
    // One record per thread needs no locking; a block released by another thread is subtracted
    // from that thread's count.
    thread_local quarn::cutter_testing::AllocationCount allocations;

    void* counted_allocation( std::size_t size )
    {
        // malloc may return null for size 0, which operator new would take for a failure.
        void* memory = std::malloc( size == 0 ? 1 : size );
        if ( memory != nullptr && allocations.counting )
        {
            // Uses the block's real size, not the requested one, because release can ask for the
            // same number again.
            allocations.live +=
              static_cast< std::int64_t >( malloc_usable_size( memory ) );
            allocations.peak = std::max( allocations.peak, allocations.live );
        }
        return memory;
    }

    void counted_release( void* memory ) noexcept
    {
        if ( memory != nullptr && allocations.counting )
        {
            // Must come before free, after which the block may not be queried.
            allocations.live -=
              static_cast< std::int64_t >( malloc_usable_size( memory ) );
        }
        std::free( memory );
    }
} // namespace

namespace quarn::cutter_testing
{
    AllocationCount& allocation_count()
    {
        return allocations;
    }
} // namespace quarn::cutter_testing

void* operator new( std::size_t size )
{
    if ( void* memory = counted_allocation( size ) )
    {
        return memory;
    }
    throw std::bad_alloc{};
}

void* operator new[]( std::size_t size )
{
    return operator new( size );
}

void* operator new( std::size_t size, const std::nothrow_t& ) noexcept
{
    return counted_allocation( size );
}

void* operator new[]( std::size_t size, const std::nothrow_t& ) noexcept
{
    return counted_allocation( size );
}

void operator delete( void* memory ) noexcept
{
    counted_release( memory );
}

void operator delete[]( void* memory ) noexcept
{
    counted_release( memory );
}

void operator delete( void* memory, std::size_t ) noexcept
{
    counted_release( memory );
}

void operator delete[]( void* memory, std::size_t ) noexcept
{
    counted_release( memory );
}
