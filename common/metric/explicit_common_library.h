/*
 * Gives the module a static entry point that passes its type and name to the library helper, with
 * do_initialize holding the module's own work.
 */
#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "ExplicitCommon": the modeller metric.
    class ExplicitCommonLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< ExplicitCommonLibrary >(
              "ExplicitCommon" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
