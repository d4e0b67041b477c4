#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <array>
#include <cstdint>
#include <kernova/basic/common.h>
#include <kernova/geometry/point.h>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace quarn
{
    template< index_t dimension >
    class TetrahedralSolid;
    class Tetrahedron;
    struct ModifiedTetrahedron;
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// A short distance between two parts of one tetrahedron; its kind
        /// says which local edit can repair it. Local vertex indices are
        /// 0 to 3, or NO_LID where the kind has none.
        struct InternalDistance
        {
            enum struct KIND : std::uint32_t
            {
                /// Two vertices are close: a short edge.
                vertex_vertex = 0,
                /// A vertex is close to an edge not containing it.
                edge_vertex = 1,
                /// A vertex is close to its opposite facet (same index).
                facet_vertex = 2,
                /// Two opposite edges are close.
                edge_edge = 3,
                /// The two facets sharing an edge have the same neighbour.
                double_adjacency = 4,
                /// The three facets sharing a vertex have the same
                /// neighbour.
                triple_adjacency = 5,
                none = 6
            };

            struct Options
            {
                /// Distances at most this are listed.
                double max_distance{ 0 };
                /// Whether the solid form looks for double and triple
                /// adjacencies.
                bool with_adjacencies{ false };
            };

            /// The `none` record.
            InternalDistance() = default;

            /// vertex_vertex between the two vertices.
            InternalDistance( double distance,
                              const std::array< local_index_t, 2 >& vertices );

            /// double_adjacency of the edge.
            explicit InternalDistance(
              const std::array< local_index_t, 2 >& vertices );

            /// edge_vertex from the vertex to the edge.
            InternalDistance( double distance,
                              local_index_t vertex,
                              const std::array< local_index_t, 2 >& vertices );

            /// facet_vertex from the vertex to its opposite facet.
            InternalDistance( double distance, local_index_t vertex );

            /// triple_adjacency around the vertex.
            explicit InternalDistance( local_index_t vertex );

            /// edge_edge from the edge to its opposite edge; `point` is the
            /// closest point on the opposite edge.
            InternalDistance( double distance,
                              const std::array< local_index_t, 2 >& vertices,
                              const Point< 3 >& point );

            /// Smaller kind first, then smaller distance.
            bool operator<( const InternalDistance& other ) const
            {
                return kind < other.kind ||
                       ( kind == other.kind && distance < other.distance );
            }

            KIND kind{ KIND::none };
            /// 0 for the adjacencies, the largest double for none.
            double distance{ std::numeric_limits< double >::max() };
            local_index_t vertex{ NO_LID };
            std::array< local_index_t, 2 > vertices{ NO_LID, NO_LID };
            Point< 3 > point;
        };

        using InternalDistances = absl::InlinedVector< InternalDistance, 10 >;

        /// The internal distances of a tetrahedron of the solid, all of the
        /// first kind that has any, in the order: vertex_vertex, then (with
        /// adjacencies) triple_adjacency, double_adjacency, then
        /// edge_vertex, facet_vertex, edge_edge. Edges of 1e-6 or less are
        /// left out of the edge_edge step. Needs an index below
        /// nb_polyhedra().
        InternalDistances fast_tetrahedron_internal_distances(
          const TetrahedralSolid< 3 >& solid,
          index_t tetrahedron,
          const InternalDistance::Options& options );

        /// The same for a tetrahedron read already: its corner points in
        /// local order and the tetrahedra across its facets (NO_ID on the
        /// border; read only with adjacencies). The points must stay valid
        /// during the call.
        InternalDistances fast_tetrahedron_internal_distances(
          const std::array< const Point< 3 >*, 4 >& points,
          const std::array< index_t, 4 >& adjacents,
          const InternalDistance::Options& options );

        /// The same without the adjacency step (the flag is ignored).
        InternalDistances fast_tetrahedron_internal_distances(
          const Tetrahedron& tetrahedron,
          const InternalDistance::Options& options );

        /// The same with the threshold `ratio` times the tetrahedron's
        /// longest edge (ratio finite and not negative); each edge is
        /// measured once for both.
        InternalDistances fast_tetrahedron_internal_distances_relative(
          const Tetrahedron& tetrahedron, double ratio );

        /// The same for a tetrahedron read already: its corner points in
        /// local order, valid during the call.
        InternalDistances fast_tetrahedron_internal_distances_relative(
          const std::array< const Point< 3 >*, 4 >& points, double ratio );

        /// The smallest facet_vertex or edge_edge distance (which bound the
        /// other kinds from below), the first one on ties (facets in local
        /// order, then the edge pairs); `none` when a coordinate is not a
        /// number.
        InternalDistance minimal_tetrahedron_internal_distance(
          const Tetrahedron& tetrahedron );

        /// Whether a vertex lies within 1e-6 of its opposite facet or two
        /// opposite edges within 1e-6 of each other (distance 1e-6 counts).
        bool has_internal_distance_below_epsilon(
          const Tetrahedron& tetrahedron );

        /// 0: positive volume sign; otherwise 1 when the tetrahedron is
        /// (nearly) flat (has_internal_distance_below_epsilon), 2 when it
        /// is inverted.
        local_index_t tetrahedron_volume_status(
          const Tetrahedron& tetrahedron );

        /// The number of tetrahedra of status 1; empty as soon as one has
        /// status 2.
        std::optional< index_t > compute_number_of_negative_tetrahedra(
          absl::Span< const Tetrahedron > tetrahedra );

        /// The same over the simulated tetrahedra of an edit.
        std::optional< index_t > compute_number_of_negative_tetrahedra(
          absl::Span< const ModifiedTetrahedron > tetrahedra );

        /// Cache of the smallest internal distance per set of four points
        /// (in any order). Entries live as long as the cache. One thread at
        /// a time.
        class FourPointsInternalDistance
        {
        public:
            FourPointsInternalDistance();
            FourPointsInternalDistance(
              FourPointsInternalDistance&& other ) noexcept;
            FourPointsInternalDistance& operator=(
              FourPointsInternalDistance&& other ) noexcept;
            ~FourPointsInternalDistance();

            /// The distance of minimal_tetrahedron_internal_distance,
            /// computed once per set of points. Points with a coordinate
            /// that is not finite are computed every time.
            double smallest_internal_distance( const Tetrahedron& tetrahedron );

            /// Whether smallest_internal_distance is not at most the
            /// threshold (a not-a-number distance or threshold counts as
            /// above), the same answer; the distance itself is computed
            /// only when the lower bounds of the set's distances do not
            /// decide, and then (or at a later look-up) in the order of the
            /// points the set was first met in, as that function does.
            bool is_smallest_internal_distance_above(
              const Tetrahedron& tetrahedron, double threshold );

            /// Lower and upper bounds of smallest_internal_distance, both
            /// the distance itself where it was computed already, else
            /// from the tetrahedron's volume and its area vectors and
            /// cross products (the upper bound is infinite where those do
            /// not bound it: an edge of at most twice 1e-6, or no longest
            /// area vector or cross product above rounding). A set met
            /// here for the first time is kept as the threshold test keeps
            /// it: its distance, when computed, is that of this order.
            std::pair< double, double > smallest_internal_distance_bounds(
              const Tetrahedron& tetrahedron );

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn
