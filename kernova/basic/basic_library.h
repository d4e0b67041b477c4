/*
 * Gives the basic library a static entry point, which passes its type and name to the shared
 * initialization helper.
 */
#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    class KernovaBasicLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< KernovaBasicLibrary >( "KernovaBasic" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
