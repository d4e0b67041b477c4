/*
 * Initializes the numeric surface module, then the section module, through which the common
 * surface module comes up too.
 */
#include <numerics/numerics_surface_library.h>
#include <simplex/surface/simplex_surface2d_library.h>
#include <simplex/surface/simplex_surface3d_library.h>

namespace quarn
{
    void SimplexSurface3dLibrary::do_initialize()
    {
        NumericsSurfaceLibrary::initialize();
        SimplexSurface2dLibrary::initialize();
    }
} // namespace quarn
