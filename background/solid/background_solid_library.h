#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "BackgroundSolid": registers the background solid as a
    /// tetrahedral solid implementation ("BackgroundSolid"), with its mesh,
    /// builder and editor creators.
    class BackgroundSolidLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< BackgroundSolidLibrary >(
              "BackgroundSolid" );
        }

    protected:
        void do_initialize() override;
    };
} // namespace quarn
