#include <cstdint>
#include <kernova/basic/storage_growth.h>

#if defined( __linux__ )
#include <sys/mman.h>
#endif

namespace quarn::detail
{
    void advise_large_storage( void* data, std::size_t bytes )
    {
#if defined( __linux__ ) && defined( MADV_HUGEPAGE )
        constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{ 2 } << 20;
        if ( data == nullptr || bytes < LARGE_STORAGE_BYTES )
        {
            return;
        }
        const auto start = reinterpret_cast< std::uintptr_t >( data );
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
