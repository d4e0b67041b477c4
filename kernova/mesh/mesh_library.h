#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "KernovaMesh": registers every default mesh implementation, its
    /// type and its builder in the mesh factories.
    class KernovaMeshLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< KernovaMeshLibrary >( "KernovaMesh" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
