#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "SimplexLine3d": line remeshing, relaxation and sampling.
    /// Stands on "SimplexCore"; registers nothing.
    class SimplexLine3dLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< SimplexLine3dLibrary >(
              "SimplexLine3d" );
        }

    protected:
        void do_initialize() override;
    };
} // namespace quarn
