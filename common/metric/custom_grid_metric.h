#pragma once

#include <common/metric/metric.h>
#include <memory>
#include <string_view>

namespace quarn
{
    template< index_t dimension >
    class Grid;
} // namespace quarn

namespace quarn
{
    /// A read-only metric over the values that the caller stores in a cell
    /// attribute of a grid (found or created with the largest finite double
    /// as default). A cell holding the attribute's default value is unset.
    /// The grid must outlive the metric.
    template< index_t dimension >
    class CustomGridMetric : public Metric< dimension >
    {
    public:
        CustomGridMetric( const Grid< dimension >& grid,
                          std::string_view attribute_name );
        ~CustomGridMetric() override;

        using Metric< dimension >::minimal_metric;

        [[nodiscard]] const Grid< dimension >& grid() const;

        /// The value of the first cell containing the point; raises
        /// KernovaException outside the grid.
        [[nodiscard]] double metric(
          const Point< dimension >& point ) const override;

        [[nodiscard]] double metric( index_t cell ) const;

        [[nodiscard]] double minimal_metric(
          const Segment< dimension >& segment ) const override;
        [[nodiscard]] double minimal_metric(
          const Triangle< dimension >& triangle ) const override;

        [[nodiscard]] double average_metric() const override;
        [[nodiscard]] double median_metric() const override;

    protected:
        [[nodiscard]] double do_minimal_metric(
          const Tetrahedron& tetrahedron ) const override;

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    extern template class CustomGridMetric< 2 >;
    extern template class CustomGridMetric< 3 >;
} // namespace quarn
