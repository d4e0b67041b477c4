#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "CommonCutterSurface": surface paths and surface cutters.
    /// Registers nothing.
    class CommonCutterSurfaceLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< CommonCutterSurfaceLibrary >(
              "CommonCutterSurface" );
        }

    protected:
        void do_initialize() override;
    };
} // namespace quarn
