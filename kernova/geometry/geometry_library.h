#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "KernovaGeometry": initialises "KernovaBasic" and checks the
    /// floating-point environment of the exact predicates.
    class KernovaGeometryLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< KernovaGeometryLibrary >(
              "KernovaGeometry" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
