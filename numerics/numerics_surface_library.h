#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "NumericsSurface": the conformal parameterisation of
    /// triangulated surfaces. Registers nothing; initialises "KernovaMesh".
    class NumericsSurfaceLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< NumericsSurfaceLibrary >(
              "NumericsSurface" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
