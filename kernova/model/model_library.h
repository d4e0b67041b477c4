#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "KernovaModel": initialises "KernovaMesh" and registers
    /// nothing more.
    class KernovaModelLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< KernovaModelLibrary >( "KernovaModel" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
