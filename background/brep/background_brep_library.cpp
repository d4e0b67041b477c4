/*
 * Brings up the four libraries this one depends on, one after the other and starting with the
 * model library, each through its own static initialize call.
 */
#include <background/brep/background_brep_library.h>
#include <background/common/background_common_library.h>
#include <background/solid/background_solid_library.h>
#include <common/modifier/model_modifier_library.h>
#include <kernova/model/model_library.h>

namespace quarn
{
    void BackgroundBRepLibrary::do_initialize()
    {
        KernovaModelLibrary::initialize();
        CommonModifierModelLibrary::initialize();
        BackgroundCommonLibrary::initialize();
        BackgroundSolidLibrary::initialize();
    }
} // namespace quarn
