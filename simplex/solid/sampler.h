#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <array>
#include <deque>
#include <kernova/basic/attribute.h>
#include <kernova/basic/common.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/point.h>
#include <kernova/spatial/grid.h>
#include <memory>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class Metric;
} // namespace quarn

namespace quarn::internal
{
    /// Front element of surface sampling: a segment.
    struct Edge
    {
        /// Minimum distance between sampled points, in target lengths.
        static constexpr double DISTANCE = 0.5;
        /// Radius, in target lengths, within which placed points become
        /// neighbours of a new point.
        static constexpr double NEIGHBORHOOD = 1.5;

        Point< 3 > first;
        Point< 3 > second;
    };

    /// Front element of block sampling: a triangle owning its points.
    class Triangle : public OwnerTriangle< 3 >
    {
    public:
        static constexpr double DISTANCE = 0.8;
        static constexpr double NEIGHBORHOOD = 1.2;

        using OwnerTriangle< 3 >::OwnerTriangle;
    };

    /// A candidate point and the component element holding it (NO_ID: none).
    struct PotentialPoint
    {
        index_t element;
        Point< 3 > point;
    };

    /// The candidates of one front element and its target length h.
    struct PotentialPoints
    {
        double h{ 0 };
        std::vector< PotentialPoint > points;
    };

    /// Per axis, the first cell and the cell past the last one.
    struct SamplerCellRange
    {
        std::array< index_t, 3 > begin;
        std::array< index_t, 3 > end;
    };

    /// Fills a component with points spaced to a metric by an advancing
    /// front of elements E (Edge or Triangle). For each front element the
    /// subclass proposes candidates at target length h; a candidate closer
    /// than E::DISTANCE * h to a placed point, or outside the grid, is
    /// dropped; otherwise the elements built from it and its placed
    /// neighbours closer than E::NEIGHBORHOOD * h (sorted by distance) join
    /// the queue, and it is placed.
    template< typename E >
    class Sampler
    {
    public:
        /// Accepted points per component element, in acceptance order.
        using AcceptedPoints =
          absl::flat_hash_map< index_t, std::vector< Point< 3 > > >;
        using CellPoints = absl::InlinedVector< Point< 3 >, 1 >;

        /// Most cells of the grid, 2^25 (about 1 GB of cell lists).
        static constexpr index_t MAX_NB_CELLS = index_t{ 1 } << 25;
        /// Most placed points per grid cell.
        static constexpr index_t MAX_POINTS_PER_CELL = 64;

        explicit Sampler( const Metric< 3 >& metric );
        Sampler( const Sampler& ) = delete;
        Sampler& operator=( const Sampler& ) = delete;
        virtual ~Sampler();

        /// Sets the grid up over compute_bbox() with cells of E::DISTANCE
        /// times the metric's average, registers the existing points, runs
        /// the front from initial_queue_elements() until the queue is
        /// empty, and returns the accepted points. Call it once. Raises
        /// KernovaException for an empty or non-finite box, an average
        /// metric that is not positive and finite, a grid of more than
        /// MAX_NB_CELLS cells, and "[Sampler::sample] Too many sampled
        /// points" past MAX_POINTS_PER_CELL points per cell.
        AcceptedPoints sample();

        /// Lists the points already in the component in "cell points".
        virtual void insert_existing_points() = 0;

        /// The first front elements.
        [[nodiscard]] virtual std::vector< E > initial_queue_elements() = 0;

        /// h and the candidates of one front element.
        [[nodiscard]] virtual PotentialPoints compute_potential_points(
          const E& element ) const = 0;

        /// The elements built from an accepted point and its neighbours
        /// sorted by increasing distance.
        [[nodiscard]] virtual std::vector< E > compute_new_elements(
          absl::Span< const Point< 3 > > points,
          double h,
          const Point< 3 >& point ) const = 0;

        /// The box the grid covers.
        [[nodiscard]] virtual BoundingBox< 3 > compute_bbox() const = 0;

        /// The cells within `distance` of the given cells (at least the
        /// cells themselves), clipped to the grid. The grid must be set up.
        [[nodiscard]] SamplerCellRange cells_range_around(
          absl::Span< const CellIndices< 3 > > cells, double distance ) const;

    protected:
        [[nodiscard]] const Metric< 3 >& metric() const { return metric_; }

        /// Valid from the grid set-up on.
        [[nodiscard]] const LightRegularGrid< 3 >& grid() const
        {
            return *grid_;
        }

        [[nodiscard]] const std::array< index_t, 3 >& cells_number() const
        {
            return cells_number_;
        }

        [[nodiscard]] double cell_length() const { return cell_length_; }

        /// Lists the point in "cell points" of every grid cell containing
        /// it; returns false when it lies outside the grid.
        bool add_cell_point( const Point< 3 >& point );

    private:
        void set_up_grid();

        void process( const E& element );

        void list_point( const typename Grid< 3 >::CellsAroundPoint& cells,
                         const Point< 3 >& point );

        bool is_too_close( const typename Grid< 3 >::CellsAroundPoint& cells,
                           const Point< 3 >& point,
                           double distance ) const;

        [[nodiscard]] std::vector< std::pair< double, Point< 3 > > > neighbours(
          const typename Grid< 3 >::CellsAroundPoint& cells,
          const Point< 3 >& point,
          double distance ) const;

        template< typename Visitor >
        void visit_cells( const SamplerCellRange& range, Visitor&& visitor ) const;

    private:
        const Metric< 3 >& metric_;
        std::unique_ptr< LightRegularGrid< 3 > > grid_;
        std::array< index_t, 3 > cells_number_{};
        double cell_length_{ 0 };
        std::shared_ptr< VariableAttribute< CellPoints > > cell_points_;
        std::deque< E > queue_;
        AcceptedPoints accepted_points_;
        std::uint64_t nb_placed_{ 0 };
    };
} // namespace quarn::internal
