#pragma once

#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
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

    /// Whether a value may move to another address as its bytes (it holds
    /// no pointer into itself): trivially copyable types, standard vectors,
    /// inlined vectors and standard arrays of such values.
    template< typename T >
    inline constexpr bool is_relocatable_v = std::is_trivially_copyable_v< T >;
    template< typename T >
    inline constexpr bool is_relocatable_v< std::vector< T > > = true;
    template< typename T, std::size_t N >
    inline constexpr bool is_relocatable_v< absl::InlinedVector< T, N > > =
      is_relocatable_v< T >;
    template< typename T, std::size_t N >
    inline constexpr bool is_relocatable_v< std::array< T, N > > =
      is_relocatable_v< T >;

    /// Bytes of a FlatArray buffer holding at least `bytes`: from
    /// LARGE_STORAGE_BYTES, whole huge pages.
    std::size_t flat_array_bytes( std::size_t bytes );

    /// Moves a FlatArray buffer of `old_bytes` (from flat_array_bytes, 0
    /// for none), whose first `used` bytes are values, to one of `bytes`
    /// (from flat_array_bytes, larger) and returns it; raises
    /// std::bad_alloc when the system refuses, the buffer then unchanged.
    /// Large buffers are mappings of their own, aligned on huge pages,
    /// advised for them and remapped as they grow.
    void* reallocate_flat_array( void* data,
                                 std::size_t used,
                                 std::size_t old_bytes,
                                 std::size_t bytes );

    /// Frees a FlatArray buffer of `bytes` (from flat_array_bytes).
    void release_flat_array( void* data, std::size_t bytes ) noexcept;

    /// Contiguous growable array of relocatable values, in memory from the C
    /// allocator: growing reallocates it, which moves a large buffer's pages
    /// (no copy, and no fresh pages for the part already held).
    template< typename T >
    class FlatArray
    {
        static_assert( is_relocatable_v< T > );
        static_assert( alignof( T ) <= alignof( std::max_align_t ) );

    public:
        using value_type = T;
        using iterator = T*;
        using const_iterator = const T*;

        FlatArray() = default;

        /// `size` value-initialised values.
        explicit FlatArray( std::size_t size ) : FlatArray() { resize( size ); }

        // Delegating: the destructor frees the buffer when a copy raises.
        FlatArray( const FlatArray& other ) : FlatArray()
        {
            append( other.begin(), other.end() );
        }

        FlatArray( FlatArray&& other ) noexcept { swap( other ); }

        FlatArray& operator=( const FlatArray& other )
        {
            if ( this != &other )
            {
                FlatArray copied{ other };
                swap( copied );
            }
            return *this;
        }

        FlatArray& operator=( FlatArray&& other ) noexcept
        {
            FlatArray moved{ std::move( other ) };
            swap( moved );
            return *this;
        }

        ~FlatArray()
        {
            clear();
            release_flat_array( data_, bytes_ );
        }

        void swap( FlatArray& other ) noexcept
        {
            std::swap( data_, other.data_ );
            std::swap( size_, other.size_ );
            std::swap( bytes_, other.bytes_ );
        }

        std::size_t size() const { return size_; }
        std::size_t capacity() const { return bytes_ / sizeof( T ); }
        bool empty() const { return size_ == 0; }
        T* data() { return data_; }
        const T* data() const { return data_; }
        T& operator[]( std::size_t i ) { return data_[i]; }
        const T& operator[]( std::size_t i ) const { return data_[i]; }
        T* begin() { return data_; }
        T* end() { return data_ + size_; }
        const T* begin() const { return data_; }
        const T* end() const { return data_ + size_; }
        T& back() { return data_[size_ - 1]; }

        /// Room for at least `capacity` values (never shrinks).
        void reserve( std::size_t capacity )
        {
            if ( capacity <= this->capacity() )
            {
                return;
            }
            if ( capacity > std::size_t( -1 ) / sizeof( T ) / 2 )
            {
                throw std::bad_alloc{};
            }
            const auto bytes = flat_array_bytes( capacity * sizeof( T ) );
            data_ = static_cast< T* >( reallocate_flat_array(
              data_, size_ * sizeof( T ), bytes_, bytes ) );
            bytes_ = bytes;
        }

        void resize( std::size_t size ) { resize( size, T{} ); }

        void resize( std::size_t size, const T& value )
        {
            if ( size < size_ )
            {
                std::destroy( data_ + size, data_ + size_ );
                size_ = size;
                return;
            }
            if ( size > capacity() )
            {
                // `value` may be one of the values: copied before moving.
                const T kept{ value };
                grow( size );
                std::uninitialized_fill( data_ + size_, data_ + size, kept );
            }
            else
            {
                std::uninitialized_fill( data_ + size_, data_ + size, value );
            }
            size_ = size;
        }

        void push_back( T value )
        {
            grow( size_ + 1 );
            ::new ( static_cast< void* >( data_ + size_ ) ) T( std::move( value ) );
            size_++;
        }

        /// Appends copies of [first, last) (not values of this array).
        template< typename Iterator >
        void append( Iterator first, Iterator last )
        {
            const auto nb = static_cast< std::size_t >( std::distance( first, last ) );
            grow( size_ + nb );
            std::uninitialized_copy( first, last, data_ + size_ );
            size_ += nb;
        }

        /// Removes [first, last), moving the following values down.
        T* erase( T* first, T* last )
        {
            const auto end = std::move( last, this->end(), first );
            std::destroy( end, this->end() );
            size_ = static_cast< std::size_t >( end - data_ );
            return first;
        }

        void clear()
        {
            std::destroy( data_, data_ + size_ );
            size_ = 0;
        }

    private:
        /// Room for `size` values, at least doubling the capacity.
        void grow( std::size_t size )
        {
            if ( size > capacity() )
            {
                reserve( std::max( size, 2 * capacity() ) );
            }
        }

    private:
        T* data_{ nullptr };
        std::size_t size_{ 0 };
        /// Of the buffer.
        std::size_t bytes_{ 0 };
    };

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

    template< typename T >
    void reserve_storage( FlatArray< T >& values, std::size_t capacity )
    {
        values.reserve( capacity );
    }

    template< typename T >
    void grow_storage( FlatArray< T >& values, std::size_t size )
    {
        if ( size > values.capacity() )
        {
            values.reserve( std::max( size, 2 * values.capacity() ) );
        }
    }
} // namespace quarn::detail
