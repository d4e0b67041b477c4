#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "CommonCutterSolid": the solid cutters. Registers nothing.
    class CommonCutterSolidLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< CommonCutterSolidLibrary >(
              "CommonCutterSolid" );
        }

    protected:
        void do_initialize() override;
    };
} // namespace quarn
