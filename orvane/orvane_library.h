#pragma once

#include <kernova/basic/library.h>

namespace quarn_orvane
{
    /// The product's top module: initialising it brings up every module the
    /// mesher needs.
    class QuarnOrvaneLibrary : public quarn::Library
    {
    public:
        static void initialize()
        {
            quarn::detail::initialize_library< QuarnOrvaneLibrary >(
              "QuarnOrvane" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn_orvane
