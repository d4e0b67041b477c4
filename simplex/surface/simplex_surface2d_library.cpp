/*
 * Initializing section remeshing only brings up the common surface module, which has to be ready
 * first.
 */
#include <simplex/surface/simplex_surface2d_library.h>
#include <simplex/surface/simplex_surface_common_library.h>

namespace quarn
{
    void SimplexSurface2dLibrary::do_initialize()
    {
        SimplexSurfaceCommonLibrary::initialize();
    }
} // namespace quarn
