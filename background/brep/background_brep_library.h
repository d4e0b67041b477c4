#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "BackgroundBRep": the background model and its editors. Stands
    /// on "KernovaModel", "CommonModifierModel", "BackgroundCommon" and
    /// "BackgroundSolid"; registers nothing of its own.
    class BackgroundBRepLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< BackgroundBRepLibrary >(
              "BackgroundBRep" );
        }

    protected:
        void do_initialize() override;
    };
} // namespace quarn
