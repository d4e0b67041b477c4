#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

/// Capacity growth of the large flat arrays in which meshes and attributes
/// keep their elements.
namespace quarn::detail
{
    /// Arrays of at least this many bytes are backed by huge pages where the
    /// system allows it: growing them then costs far fewer page faults.
    inline constexpr std::size_t LARGE_STORAGE_BYTES = std::size_t{ 4 } << 20;

    /// Asks the system to back the whole huge pages inside
    /// [data, data + bytes) with huge pages. Does nothing below
    /// LARGE_STORAGE_BYTES or where the system has no such advice.
    void advise_large_storage( void* data, std::size_t bytes );

    /// Reserves room for exactly `capacity` elements (never shrinks). A large
    /// new buffer is advised before the elements move into it.
    template< typename T >
    void reserve_storage( std::vector< T >& values, std::size_t capacity )
    {
        if ( capacity <= values.capacity() )
        {
            return;
        }
        if ( capacity * sizeof( T ) < LARGE_STORAGE_BYTES )
        {
            values.reserve( capacity );
            return;
        }
        std::vector< T > grown;
        grown.reserve( capacity );
        advise_large_storage( grown.data(), capacity * sizeof( T ) );
        grown.insert( grown.end(),
                      std::make_move_iterator( values.begin() ),
                      std::make_move_iterator( values.end() ) );
        values.swap( grown );
    }

    /// Makes room for `size` elements, at least doubling the capacity when it
    /// grows, so that appending one element at a time stays amortised.
    template< typename T >
    void grow_storage( std::vector< T >& values, std::size_t size )
    {
        if ( size > values.capacity() )
        {
            reserve_storage( values, std::max( size, 2 * values.capacity() ) );
        }
    }
} // namespace quarn::detail
