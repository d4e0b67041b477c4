#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "CommonModifierModel": the model editors and every mesh editor
    /// they create.
    class CommonModifierModelLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< CommonModifierModelLibrary >(
              "CommonModifierModel" );
        }

    protected:
        void do_initialize() override;
    };
} // namespace quarn
