/*
 * Brings up the libraries under the explicit modeller, each through its own static initialize(),
 * so the tests and stress tool call only ExplicitBRepLibrary::initialize() before building scenes.
 */
#include <background/solid/background_solid_library.h>
#include <common/metric/explicit_common_library.h>
#include <common/modifier/model_modifier_library.h>
#include <conversion/conversion_model_library.h>
#include <explicit/explicit_brep_library.h>

namespace quarn
{
    void ExplicitBRepLibrary::do_initialize()
    {
        CommonModifierModelLibrary::initialize();
        BackgroundSolidLibrary::initialize();
        ConversionModelLibrary::initialize();
        ExplicitCommonLibrary::initialize();
    }
} // namespace quarn
