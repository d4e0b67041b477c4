#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "SimplexCorner": corner remeshing and sampling. Stands on
    /// "SimplexCore"; registers nothing.
    class SimplexCornerLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< SimplexCornerLibrary >(
              "SimplexCorner" );
        }

    protected:
        void do_initialize() override;
    };
} // namespace quarn
