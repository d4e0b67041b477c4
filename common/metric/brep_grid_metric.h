#pragma once

#include <common/metric/grid_metric.h>
#include <kernova/model/model_forward.h>

namespace quarn
{
    /// The grid metric of a model: paints whole blocks. The model and the
    /// grid must outlive the metric.
    class BRepGridMetric : public GridMetric< 3 >
    {
    public:
        BRepGridMetric( const BRep& model,
                        const Grid< 3 >& grid,
                        double default_metric );
        ~BRepGridMetric() override;

        /// Every cell whose centre lies inside the closed surface made of
        /// the block's boundary surfaces (triangulated, merged by unique
        /// vertex) takes the smaller of its value and `value`.
        void paint_block( const Block< 3 >& block, double value );

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn
