#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "CommonMetric": the grid metrics.
    class CommonMetricLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< CommonMetricLibrary >( "CommonMetric" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
