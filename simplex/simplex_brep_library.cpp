/*
 * Starting this module means initialising the corner, 3D line, 3D surface and solid libraries, in
 * that order, before anything from the module is used.
 */
#include <simplex/line/simplex_corner_library.h>
#include <simplex/line/simplex_line3d_library.h>
#include <simplex/simplex_brep_library.h>
#include <simplex/solid/simplex_solid_library.h>
#include <simplex/surface/simplex_surface3d_library.h>

namespace quarn
{
    void SimplexBRepLibrary::do_initialize()
    {
        SimplexCornerLibrary::initialize();
        SimplexLine3dLibrary::initialize();
        SimplexSurface3dLibrary::initialize();
        SimplexSolidLibrary::initialize();
    }
} // namespace quarn
