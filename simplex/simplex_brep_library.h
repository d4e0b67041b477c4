#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "SimplexBRep": remeshing of whole models. Stands on
    /// "SimplexCorner", "SimplexLine3d", "SimplexSurface3d" and
    /// "SimplexSolid"; registers nothing.
    class SimplexBRepLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< SimplexBRepLibrary >( "SimplexBRep" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
