/*
 * Initialising the corner module first initialises SimplexCoreLibrary, on which it depends.
 */
#include <simplex/core/simplex_core_library.h>
#include <simplex/line/simplex_corner_library.h>

namespace quarn
{
    void SimplexCornerLibrary::do_initialize()
    {
        SimplexCoreLibrary::initialize();
    }
} // namespace quarn
