/*
 * Answers every query of the metric interface with the one number given at construction, whatever
 * point or shape is passed.
 */
#pragma once

#include <common/metric/metric.h>

namespace quarn
{
    /// The same target edge length everywhere.
    template< index_t dimension >
    class ConstantMetric : public Metric< dimension >
    {
    public:
        // The value is stored unchecked. Zero, a negative number or NaN is accepted here and
        // refused only by code that checks it, such as nb_minimum_apriori_simplex_elements.
        explicit ConstantMetric( double metric )
          : metric_( metric )
        {
        }

        using Metric< dimension >::minimal_metric;

        [[nodiscard]] double metric( const Point< dimension >& ) const final
        {
            return metric_;
        }

        // Declaring this overload would hide the base class's other minimal_metric overloads,
        // hence the using-declaration above.
        [[nodiscard]] double minimal_metric(
          const Segment< dimension >& ) const final
        {
            return metric_;
        }

        [[nodiscard]] double minimal_metric(
          const Triangle< dimension >& ) const final
        {
            return metric_;
        }

        [[nodiscard]] double average_metric() const final { return metric_; }

        [[nodiscard]] double median_metric() const final { return metric_; }

    private:
        [[nodiscard]] double do_minimal_metric( const Tetrahedron& ) const final
        {
            return metric_;
        }

    private:
        double metric_;
    };
} // namespace quarn
