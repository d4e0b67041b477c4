#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "SimplexSurfaceCommon": what the surface remeshers of both
    /// dimensions share. Stands on "CommonCutterSurface", "SimplexMetric" and
    /// "SimplexCore"; registers nothing.
    class SimplexSurfaceCommonLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< SimplexSurfaceCommonLibrary >(
              "SimplexSurfaceCommon" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
