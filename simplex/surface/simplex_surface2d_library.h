#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "SimplexSurface2d": remeshing and relaxation of section
    /// surfaces. Stands on "SimplexSurfaceCommon"; registers nothing.
    class SimplexSurface2dLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< SimplexSurface2dLibrary >(
              "SimplexSurface2d" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
