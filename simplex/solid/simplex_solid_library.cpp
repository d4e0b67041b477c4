/*
 * Initialises this module by initialising the core library it depends on.
 */
#include <simplex/solid/simplex_solid_library.h>

#include <simplex/core/simplex_core_library.h>

namespace quarn
{
    void SimplexSolidLibrary::do_initialize()
    {
        SimplexCoreLibrary::initialize();
    }
} // namespace quarn
