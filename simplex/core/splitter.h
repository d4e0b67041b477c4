#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>
#include <cstdint>
#include <common/metric/metric.h>
#include <kernova/basic/common.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/point.h>
#include <type_traits>
#include <vector>

namespace quarn
{
    class BRep;
    class Section;
    class BRepGeometricModifier;
    class SectionGeometricModifier;
    template< index_t dimension >
    class Surface;
    template< index_t dimension >
    class TriangulatedSurface;
    template< index_t dimension >
    class TriangulatedSurfaceModifier;
} // namespace quarn

namespace quarn::internal
{
    /// Splits the surfaces of a model until no triangle keeps an edge longer
    /// than twice the metric at that edge's midpoint: the longest queued
    /// edge first, at its midpoint, through the model editor (so that every
    /// component mesh sharing the edge is split with it), the triangles each
    /// split creates being offered back to the queue.
    ///
    /// Every metric value read must be a number above 1e-6 (else
    /// KernovaException "[Splitter::add_to_queue] Invalid metric value: "
    /// and the value): every queued edge is then longer than 2e-6 and each
    /// split halves it, so that the queue runs dry on finite coordinates. The
    /// surface meshes must be triangulated surfaces (the model editor
    /// converts them). The same input gives the same mesh on any number of
    /// threads. The model, the editor and the metric must outlive the
    /// splitter.
    template< typename M >
    class Splitter
    {
    public:
        static constexpr index_t dimension = M::dim;
        using Modifier = std::conditional_t< dimension == 3,
                                             BRepGeometricModifier,
                                             SectionGeometricModifier >;

        struct TriangleToSplit
        {
            /// Measures the triangle: its longest edge (the first of equal
            /// ones), that edge's length and midpoint. A triangle without an
            /// edge longer than 0 keeps the edge NO_LID and is never queued.
            TriangleToSplit( const uuid& surface_id,
                             const TriangulatedSurface< dimension >& mesh,
                             index_t triangle_id );

            /// Compares the lengths alone.
            bool operator<( const TriangleToSplit& other ) const
            {
                return length < other.length;
            }

            uuid surface;
            index_t triangle{ NO_ID };
            local_index_t edge{ NO_LID };
            double length{ 0 };
            Point< dimension > midpoint;
        };

        /// Queues the too long triangles of the given surfaces.
        Splitter( M& model,
                  Modifier& modifier,
                  const Metric< dimension >& metric,
                  absl::Span< const uuid > surfaces );
        /// Queues the too long triangles of every surface.
        Splitter( M& model,
                  Modifier& modifier,
                  const Metric< dimension >& metric );

        Splitter( const Splitter& ) = delete;
        Splitter& operator=( const Splitter& ) = delete;

        /// Queues the triangle when its edge is longer than twice the metric
        /// at its midpoint.
        void add_to_queue( TriangleToSplit triangle );

        /// Measures every triangle of the given surfaces (one task per
        /// surface) and queues the too long ones, surface after surface.
        /// Nothing is queued when any metric value is refused.
        void initialize_queue( absl::Span< const uuid > surfaces );

        /// Splits until the queue is empty.
        void split_surface();

        /// split_surface(), then removes the inactive line edges and surface
        /// triangles.
        void split();

    private:
        /// A queued triangle: its longest edge's length, the triangle, and
        /// its surface's ordinal (shifted by two) with the edge. The
        /// midpoint is measured again when it is split: its points do not
        /// move while it is active.
        struct QueuedEdge
        {
            bool operator<( const QueuedEdge& other ) const
            {
                return length < other.length;
            }

            double length;
            index_t triangle;
            std::uint32_t surface_edge;
        };

        /// Metric at the point, refused unless above the floor.
        double checked_metric( const Point< dimension >& point ) const;

        [[nodiscard]] QueuedEdge queued( const TriangleToSplit& triangle,
                                         index_t surface_ordinal ) const;

        /// Queues the triangle when its edge is longer than twice the metric
        /// at its midpoint.
        void add_to_queue( const TriangleToSplit& triangle,
                           index_t surface_ordinal );

        /// A surface, its mesh and its editor, looked up on first use.
        struct SplitSurface
        {
            const Surface< dimension >* surface{ nullptr };
            const TriangulatedSurface< dimension >* mesh{ nullptr };
            TriangulatedSurfaceModifier< dimension >* editor{ nullptr };
        };

        /// The surface of the ordinal, its editor created by the model
        /// editor where it has none yet.
        const SplitSurface& split_surface_of( index_t ordinal );

    private:
        M& model_;
        Modifier& modifier_;
        const Metric< dimension >& metric_;
        /// Max-heap over the lengths.
        std::vector< QueuedEdge > queue_;
        ProgressLogger progress_;
        absl::flat_hash_map< uuid, index_t > surface_ordinals_;
        /// The model's surfaces by ordinal.
        std::vector< uuid > surfaces_;
        std::vector< SplitSurface > split_surfaces_;
    };
} // namespace quarn::internal
