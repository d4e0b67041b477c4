/*
 * Initialising the line module brings up SimplexCoreLibrary, on which it depends.
 */
#include <simplex/core/simplex_core_library.h>
#include <simplex/line/simplex_line3d_library.h>

namespace quarn
{
    void SimplexLine3dLibrary::do_initialize()
    {
        SimplexCoreLibrary::initialize();
    }
} // namespace quarn
