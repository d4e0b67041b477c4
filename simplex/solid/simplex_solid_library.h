#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "SimplexSolid": block meshing. Stands on "SimplexCore";
    /// registers nothing of its own.
    class SimplexSolidLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< SimplexSolidLibrary >( "SimplexSolid" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
