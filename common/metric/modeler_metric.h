#pragma once

#include <kernova/basic/common.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class Point;
    template< index_t dimension >
    class BoundingBox;
    template< index_t dimension >
    class Grid;
    template< index_t dimension >
    class GridMetric;
    template< index_t dimension >
    class NNSearch;
} // namespace quarn

namespace quarn::internal
{
    /// The spacing of the points of the search: the smallest nearest
    /// distinct distance of rank n/2 or above that exceeds the threshold
    /// (the edge of the square or cube of which the box holds 2^32 - 1),
    /// else the threshold.
    template< index_t dimension >
    [[nodiscard]] double smallest_acceptable_or_median_distance(
      const BoundingBox< dimension >& box,
      const NNSearch< dimension >& search );

    /// Builds a grid metric fitted to the spacing of the points added: over
    /// their box widened by 1, painted at each point with the larger of the
    /// spacing and the point's nearest distinct distance, graded by 2.
    template< index_t dimension >
    class ModelerMetric
    {
    public:
        class Impl;

        ModelerMetric();
        ModelerMetric( ModelerMetric&& ) noexcept;
        ModelerMetric& operator=( ModelerMetric&& ) noexcept;
        ~ModelerMetric();

        void add_point( const Point< dimension >& point );

        [[nodiscard]] const BoundingBox< dimension >& bbox() const;

        /// The grid of the last build; raises KernovaException before.
        [[nodiscard]] const Grid< dimension >& grid() const;

        /// Consumes the points added since the last build; raises
        /// KernovaException when there is none. The metric is owned here
        /// and replaced by the next build.
        const GridMetric< dimension >& build();

        [[nodiscard]] Impl& impl() { return *impl_; }

    private:
        std::unique_ptr< Impl > impl_;
    };

    extern template class ModelerMetric< 2 >;
    extern template class ModelerMetric< 3 >;
} // namespace quarn::internal
