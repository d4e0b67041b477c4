#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "BackgroundCommon": what every background mesh stands on.
    class BackgroundCommonLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< BackgroundCommonLibrary >(
              "BackgroundCommon" );
        }

    protected:
        void do_initialize() override;
    };
} // namespace quarn
