/*
 * Brings up the model library, then the edged curve, surface and solid modifier libraries, each
 * time this module's own initialization runs.
 */
#include <common/modifier/model_modifier_library.h>
#include <common/modifier/modifier_library.h>
#include <kernova/model/model_library.h>

namespace quarn
{
    void CommonModifierModelLibrary::do_initialize()
    {
        KernovaModelLibrary::initialize();
        CommonModifierEdgedCurveLibrary::initialize();
        CommonModifierSurfaceLibrary::initialize();
        CommonModifierSolidLibrary::initialize();
    }
} // namespace quarn
