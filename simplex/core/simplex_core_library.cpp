/*
 * Initializes the two modules the remeshing state stands on, the common model modifiers before the
 * background BRep.
 */
#include <background/brep/background_brep_library.h>
#include <common/modifier/model_modifier_library.h>
#include <simplex/core/simplex_core_library.h>

namespace quarn
{
    void SimplexCoreLibrary::do_initialize()
    {
        CommonModifierModelLibrary::initialize();
        BackgroundBRepLibrary::initialize();
    }
} // namespace quarn
