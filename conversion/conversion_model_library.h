#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "ConversionModel": the conversions of meshes into models. It
    /// initialises "KernovaModel" then "CommonModifierModel" and registers
    /// nothing.
    class ConversionModelLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< ConversionModelLibrary >(
              "ConversionModel" );
        }

    protected:
        void do_initialize() override;
    };
} // namespace quarn
