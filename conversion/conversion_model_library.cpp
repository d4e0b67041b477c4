/*
 * Initialising the conversion module chains to the two libraries it builds on, the model library
 * first.
 */
#include <common/modifier/model_modifier_library.h>
#include <conversion/conversion_model_library.h>
#include <kernova/model/model_library.h>

namespace quarn
{
    void ConversionModelLibrary::do_initialize()
    {
        KernovaModelLibrary::initialize();
        CommonModifierModelLibrary::initialize();
    }
} // namespace quarn
