#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// The common part of line remeshing. It has no module name and nothing
    /// initialises it: what it would initialise ("SimplexCore") the other
    /// line modules initialise.
    class SimplexLineCommonLibrary : public Library
    {
    protected:
        void do_initialize() override;
    };
} // namespace quarn
