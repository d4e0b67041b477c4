#include <kernova/basic/heap_pages.h>

// Under the address or thread sanitizer the sanitizer's allocator serves
// every allocation: glibc's heaps hold nothing to give back, and malloc_trim
// walks glibc's own arenas, which the sanitizer does not guard.
#if defined( __GLIBC__ ) && !defined( __SANITIZE_ADDRESS__ ) \
  && !defined( __SANITIZE_THREAD__ )
#define QUARN_TRIMS_GLIBC_HEAPS
#include <malloc.h>
#endif

namespace quarn::detail
{
    void release_free_heap_pages()
    {
#if defined( QUARN_TRIMS_GLIBC_HEAPS )
        malloc_trim( 0 );
#endif
    }
} // namespace quarn::detail
