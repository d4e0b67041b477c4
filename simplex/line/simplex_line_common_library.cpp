/*
 * The initialisation hook does nothing beyond passing on to SimplexCoreLibrary.
 */
#include <simplex/core/simplex_core_library.h>
#include <simplex/line/simplex_line_common_library.h>

namespace quarn
{
    void SimplexLineCommonLibrary::do_initialize()
    {
        SimplexCoreLibrary::initialize();
    }
} // namespace quarn
