#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "SimplexSurface3d": remeshing and relaxation of model surfaces.
    /// Stands on "NumericsSurface" and "SimplexSurface2d"; registers nothing.
    class SimplexSurface3dLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< SimplexSurface3dLibrary >(
              "SimplexSurface3d" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
