#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "NumericsCore": the sparse least-squares solver. Registers
    /// nothing; initialises "KernovaBasic".
    class NumericsCoreLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< NumericsCoreLibrary >( "NumericsCore" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
