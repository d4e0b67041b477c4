#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "SimplexCore": the remeshing state. Stands on
    /// "CommonModifierModel" and "BackgroundBRep"; registers nothing of its
    /// own.
    class SimplexCoreLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< SimplexCoreLibrary >( "SimplexCore" );
        }

    protected:
        void do_initialize() override;
    };
} // namespace quarn
