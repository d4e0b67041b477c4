/*
 * Makes initializing this library also initialize the mesh library it needs.
 */
#include <background/common/background_common_library.h>
#include <kernova/mesh/mesh_library.h>

namespace quarn
{
    void BackgroundCommonLibrary::do_initialize()
    {
        KernovaMeshLibrary::initialize();
    }
} // namespace quarn
