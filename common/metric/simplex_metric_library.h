#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "SimplexMetric": the metric constraints, the constant metric and
    /// the a-priori element counts.
    class SimplexMetricLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< SimplexMetricLibrary >(
              "SimplexMetric" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn
