#include <kernova/basic/heap_pages.h>

#if defined( __GLIBC__ )
#include <malloc.h>
#endif

namespace quarn::detail
{
    void release_free_heap_pages()
    {
#if defined( __GLIBC__ )
        malloc_trim( 0 );
#endif
    }
} // namespace quarn::detail
