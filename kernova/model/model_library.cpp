/*
 * Initializing the model library initializes the mesh library as well.
 */
#include <kernova/mesh/mesh_library.h>
#include <kernova/model/model_library.h>

namespace quarn
{
    void KernovaModelLibrary::do_initialize()
    {
        KernovaMeshLibrary::initialize();
    }
} // namespace quarn
