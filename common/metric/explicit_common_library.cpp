/*
 * Initializes the mesh library as this module's only initialization step.
 */
#include <common/metric/explicit_common_library.h>
#include <kernova/mesh/mesh_library.h>

namespace quarn
{
    void ExplicitCommonLibrary::do_initialize()
    {
        KernovaMeshLibrary::initialize();
    }
} // namespace quarn
