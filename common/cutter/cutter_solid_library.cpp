/*
 * Initializing the solid cutter module initializes the solid modifier module too.
 */
#include <common/cutter/cutter_solid_library.h>
#include <common/modifier/modifier_library.h>

namespace quarn
{
    void CommonCutterSolidLibrary::do_initialize()
    {
        CommonModifierSolidLibrary::initialize();
    }
} // namespace quarn
