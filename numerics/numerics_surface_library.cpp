/*
 * Brings up the mesh library when the NumericsSurface module is initialised.
 */
#include <kernova/mesh/mesh_library.h>
#include <numerics/numerics_surface_library.h>

namespace quarn
{
    void NumericsSurfaceLibrary::do_initialize()
    {
        KernovaMeshLibrary::initialize();
    }
} // namespace quarn
