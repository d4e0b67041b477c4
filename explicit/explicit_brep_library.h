#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "ExplicitBRep": the explicit modeller. It initialises
    /// "CommonModifierModel", "BackgroundSolid", "ConversionModel" and
    /// "ExplicitCommon", in this order, and registers nothing.
    class ExplicitBRepLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< ExplicitBRepLibrary >(
              "ExplicitBRep" );
        }

    protected:
        void do_initialize() override;
    };
} // namespace quarn
