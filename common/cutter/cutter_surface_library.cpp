/*
 * Initializing the surface cutter module initializes the surface modifier module too.
 */
#include <common/cutter/cutter_surface_library.h>
#include <common/modifier/modifier_library.h>

namespace quarn
{
    void CommonCutterSurfaceLibrary::do_initialize()
    {
        CommonModifierSurfaceLibrary::initialize();
    }
} // namespace quarn
