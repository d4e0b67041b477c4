/*
 * Allocates, grows and frees the buffers of FlatArray, and advises huge pages for other large
 * storage. The byte size alone tells a C allocator block from a mapping; nothing else records it.
 * Callers must therefore hand back the exact size that flat_array_bytes() gave for the buffer.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <kernova/basic/storage_growth.h>
#include <new>

#if defined( __linux__ )
#include <sys/mman.h>
#endif

namespace
{
    constexpr std::size_t STORAGE_HUGE_PAGE = std::size_t{ 2 } << 20;

#if defined( __linux__ ) && !defined( __SANITIZE_ADDRESS__ )
    /// Leak checkers scan the C allocator's blocks only: their builds keep
    /// every buffer there.
    constexpr bool STORAGE_MAPPED = true;

    /// A fresh mapping of `bytes` (whole huge pages) aligned on a huge
    /// page and advised for huge pages, or nullptr.
    void* map_flat_array_storage( std::size_t bytes )
    {
        // One huge page more than asked, so that an aligned block of `bytes` fits wherever the
        // mapping starts.
        auto* raw = mmap( nullptr, bytes + STORAGE_HUGE_PAGE,
                          PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0 );
        if ( raw == MAP_FAILED )
        {
            return nullptr;
        }
        const auto start = reinterpret_cast< std::uintptr_t >( raw );
        // Rounds up to a huge page. A start at 3 MiB gives 4 MiB: the 1 MiB before it is unmapped,
        // and so is the tail of 3 + 2 - 4 = 1 MiB.
        const auto aligned =
          ( start + STORAGE_HUGE_PAGE - 1 ) & ~( STORAGE_HUGE_PAGE - 1 );
        if ( aligned != start )
        {
            munmap( raw, aligned - start );
        }
        const auto tail = start + STORAGE_HUGE_PAGE - aligned;
        if ( tail != 0 )
        {
            munmap( reinterpret_cast< void* >( aligned + bytes ), tail );
        }
        auto* data = reinterpret_cast< void* >( aligned );
#if defined( MADV_HUGEPAGE )
        // Only a hint: without huge pages the memory works as before.
        madvise( data, bytes, MADV_HUGEPAGE );
#endif
        return data;
    }

    /// The mapping grown to `bytes`, in place or moved (pages and all) to
    /// a fresh aligned place, or nullptr with the mapping unchanged.
    void* remap_flat_array_storage( void* data,
                                    std::size_t old_bytes,
                                    std::size_t bytes )
    {
        // Flags of 0 let the mapping grow only in place, which keeps its alignment. It fails when
        // the addresses after it are taken.
        auto* grown = mremap( data, old_bytes, bytes, 0 );
        if ( grown != MAP_FAILED )
        {
            return grown;
        }
        auto* target = map_flat_array_storage( bytes );
        if ( target == nullptr )
        {
            return nullptr;
        }
        // MREMAP_FIXED puts the pages at the aligned target, replacing the mapping reserved there;
        // letting the system choose the place could lose the alignment.
        grown = mremap( data, old_bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED,
                        target );
        if ( grown == MAP_FAILED )
        {
            munmap( target, bytes );
            return nullptr;
        }
        return grown;
    }

    void unmap_flat_array_storage( void* data, std::size_t bytes )
    {
        munmap( data, bytes );
    }
#else
    // Makes is_flat_array_mapped() false for every size, so the stubs below are compiled but not
    // reached.
    constexpr bool STORAGE_MAPPED = false;

    void* map_flat_array_storage( std::size_t )
    {
        return nullptr;
    }

    void* remap_flat_array_storage( void*, std::size_t, std::size_t )
    {
        return nullptr;
    }

    void unmap_flat_array_storage( void*, std::size_t ) {}
#endif

    /// Whether a FlatArray buffer of `bytes` is a mapping of its own.
    bool is_flat_array_mapped( std::size_t bytes )
    {
        return STORAGE_MAPPED && bytes >= quarn::detail::LARGE_STORAGE_BYTES;
    }
} // namespace

namespace quarn::detail
{
    std::size_t flat_array_bytes( std::size_t bytes )
    {
        if ( bytes < LARGE_STORAGE_BYTES )
        {
            return bytes;
        }
        // 5 MiB becomes 6 MiB, while 4 MiB stays as it is. The sum cannot wrap for FlatArray,
        // whose reserve() refuses requests above half the range of size_t.
        return ( bytes + STORAGE_HUGE_PAGE - 1 ) & ~( STORAGE_HUGE_PAGE - 1 );
    }

    void* reallocate_flat_array( void* data,
                                 std::size_t used,
                                 std::size_t old_bytes,
                                 std::size_t bytes )
    {
        // Buffers only grow here, so when the new size is not mapped the old one is not either.
        // realloc accepts the null of an empty array, and leaves the old block intact when it
        // fails.
        if ( !is_flat_array_mapped( bytes ) )
        {
            auto* grown = std::realloc( data, bytes );
            if ( grown == nullptr )
            {
                throw std::bad_alloc{};
            }
            return grown;
        }
        // From mapping to mapping the pages themselves move, so `used` is not needed.
        if ( is_flat_array_mapped( old_bytes ) )
        {
            auto* grown = remap_flat_array_storage( data, old_bytes, bytes );
            if ( grown == nullptr )
            {
                throw std::bad_alloc{};
            }
            return grown;
        }
        auto* grown = map_flat_array_storage( bytes );
        if ( grown == nullptr )
        {
            throw std::bad_alloc{};
        }
        // The buffer crosses from the C allocator to a mapping, the one case that copies by hand.
        // An array that starts out large has null data, which memcpy must not be given even for 0
        // bytes.
        if ( used != 0 )
        {
            std::memcpy( grown, data, used );
        }
        std::free( data );
        return grown;
    }

    void release_flat_array( void* data, std::size_t bytes ) noexcept
    {
        // An array that never allocated arrives with null and 0 bytes, and ends in free( nullptr
        // ), which does nothing.
        if ( is_flat_array_mapped( bytes ) )
        {
            unmap_flat_array_storage( data, bytes );
            return;
        }
        std::free( data );
    }

    void advise_large_storage( void* data, std::size_t bytes )
    {
#if defined( __linux__ ) && defined( MADV_HUGEPAGE )
        constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{ 2 } << 20;
        if ( data == nullptr || bytes < LARGE_STORAGE_BYTES )
        {
            return;
        }
        const auto start = reinterpret_cast< std::uintptr_t >( data );
        // Rounds inwards, so the advice stays off memory outside the buffer. With a start at 3 MiB
        // and 6 MiB of bytes, first is 4 MiB and last is 8 MiB.
        const auto first = ( start + HUGE_PAGE - 1 ) & ~( HUGE_PAGE - 1 );
        const auto last = ( start + bytes ) & ~( HUGE_PAGE - 1 );
        if ( first < last )
        {
            // Only a hint: without huge pages the memory works as before.
            madvise(
              reinterpret_cast< void* >( first ), last - first, MADV_HUGEPAGE );
        }
#else
        static_cast< void >( data );
        static_cast< void >( bytes );
#endif
    }
} // namespace quarn::detail
