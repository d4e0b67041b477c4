#pragma once

#include <kernova/basic/common.h>

namespace quarn
{
    template< index_t dimension >
    class Point;
    template< index_t dimension >
    class Segment;
    template< index_t dimension >
    class Triangle;
    class Tetrahedron;
} // namespace quarn

namespace quarn
{
    /// Target edge length field. Queries are const and may run concurrently
    /// once the metric is built.
    template< index_t dimension >
    class Metric
    {
    public:
        virtual ~Metric() = default;

        Metric( const Metric& ) = delete;
        Metric& operator=( const Metric& ) = delete;

        /// Target edge length at the point.
        [[nodiscard]] virtual double metric(
          const Point< dimension >& point ) const = 0;

        /// Smallest target edge length met along the segment.
        [[nodiscard]] virtual double minimal_metric(
          const Segment< dimension >& segment ) const = 0;

        /// Smallest target edge length met over the triangle.
        [[nodiscard]] virtual double minimal_metric(
          const Triangle< dimension >& triangle ) const = 0;

        [[nodiscard]] virtual double average_metric() const = 0;

        [[nodiscard]] virtual double median_metric() const = 0;

        /// Smallest target edge length met over the tetrahedron.
        [[nodiscard]] double minimal_metric(
          const Tetrahedron& tetrahedron ) const
        {
            return do_minimal_metric( tetrahedron );
        }

    protected:
        Metric() = default;

        [[nodiscard]] virtual double do_minimal_metric(
          const Tetrahedron& tetrahedron ) const = 0;
    };
} // namespace quarn
