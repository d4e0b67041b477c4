#pragma once

#include <common/metric/metric.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class Grid;
    template< index_t dimension >
    class PointSet;
    template< index_t dimension >
    class EdgedCurve;
    template< index_t dimension >
    class TriangulatedSurface;
} // namespace quarn

namespace quarn
{
    /// A metric whose values live in the "metric" cell attribute of a grid
    /// (found or created, so grid metrics on one grid share their values).
    /// Cells start unset (largest finite double); paints keep the smallest
    /// value per cell; optimize() fills unset cells with the default metric
    /// and caps the growth of the field. The grid must outlive the metric.
    template< index_t dimension >
    class GridMetric : public Metric< dimension >
    {
    public:
        /// Shares its cell values with every other grid metric built on the
        /// same grid object (the "metric" cell attribute): values painted
        /// before stay, and painting or optimizing one of them while another
        /// one is read is a data race. Give each concurrent metric its own
        /// grid.
        GridMetric( const Grid< dimension >& grid, double default_metric );
        ~GridMetric() override;

        using Metric< dimension >::minimal_metric;

        [[nodiscard]] const Grid< dimension >& grid() const;

        /// The value of the first cell containing the point, the default
        /// metric outside the grid.
        [[nodiscard]] double metric(
          const Point< dimension >& point ) const override;

        /// The value of the cell of that flat index.
        [[nodiscard]] double metric( index_t cell ) const;

        /// Smallest value of the cells met, the largest finite double when
        /// none is met.
        [[nodiscard]] double minimal_metric(
          const Segment< dimension >& segment ) const override;
        [[nodiscard]] double minimal_metric(
          const Triangle< dimension >& triangle ) const override;

        /// Mean and upper median of the set cells (largest finite double
        /// when none is set).
        [[nodiscard]] double average_metric() const override;
        [[nodiscard]] double median_metric() const override;

        /// The paints raise KernovaException "[MetricConstraints] Metric
        /// should be larger than epsilon, provided <value>" for a value of
        /// 1e-6 or less or NaN.
        void paint_point( const Point< dimension >& point, double value );
        void paint_segment( const Segment< dimension >& segment, double value );
        void paint_triangle( const Triangle< dimension >& triangle,
                             double value );

        /// Paint every vertex, edge or triangle in one parallel loop.
        void paint_mesh( const PointSet< dimension >& mesh, double value );
        void paint_mesh( const EdgedCurve< dimension >& mesh, double value );
        void paint_mesh( const TriangulatedSurface< dimension >& mesh,
                         double value );

        /// Unset cells take the default metric, then every cell c takes the
        /// minimum over all cells c' of v(c') + (gradation - 1) * the
        /// per-axis cell lengths times |index(c) - index(c')|. A gradation of
        /// 1 or less or NaN raises KernovaException "[MetricConstraints]
        /// Gradation should be larger than 1, provided <gradation>".
        void optimize( double gradation );

    protected:
        /// The smallest value of the cells met; final, so that a caller
        /// may search the cell values instead of asking it.
        [[nodiscard]] double do_minimal_metric(
          const Tetrahedron& tetrahedron ) const final;

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    extern template class GridMetric< 2 >;
    extern template class GridMetric< 3 >;
} // namespace quarn
