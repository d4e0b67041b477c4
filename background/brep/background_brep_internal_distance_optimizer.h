#pragma once

#include <absl/functional/function_ref.h>
#include <array>
#include <background/brep/background_brep_orchestrator.h>
#include <background/common/internal_distance.h>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn
{
    namespace internal
    {
        struct SwapEdgeBlockEdges;

        namespace detail
        {
            struct InternalDistanceDispatch;
        } // namespace detail
    }     // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        using BlockTetrahedron = BlockElement< index_t >;

        /// Every tetrahedron around each block copy of the unique vertex,
        /// blocks in the order of the unique vertex's copies.
        [[nodiscard]] std::vector< BlockTetrahedron >
        tetrahedra_around_unique_vertex( const BackgroundBRep& brep,
                                         index_t unique_vertex );

        /// The number of tetrahedra of each block, to tell the tetrahedra an
        /// edit run creates (created_tetrahedra).
        [[nodiscard]] std::vector< std::pair< uuid, index_t > >
        block_tetrahedron_counts( const BackgroundBRep& brep );

        /// For every block in model order, its tetrahedra from the recorded
        /// count (0 for a block not recorded) to its last one, active or not.
        [[nodiscard]] std::vector< BlockTetrahedron > created_tetrahedra(
          const BackgroundBRep& brep,
          const std::vector< std::pair< uuid, index_t > >& counts );

        /// The tetrahedra of an edit's report, blocks in the report's order,
        /// each list in order.
        [[nodiscard]] std::vector< BlockTetrahedron > report_tetrahedra(
          const BackgroundBRep& brep,
          const BackgroundBRepConstraintModifier::BlockTetrahedra& tetrahedra );

        /// The two local vertices of a tetrahedron off the local edge, the
        /// smaller first.
        [[nodiscard]] std::array< local_index_t, 2 > opposite_local_edge(
          const std::array< local_index_t, 2 >& edge );

        /// Raises KernovaException naming the function when a tetrahedron is
        /// not in its block's mesh.
        void check_block_tetrahedra(
          const BackgroundBRep& brep,
          absl::Span< const BlockTetrahedron > tetrahedra,
          std::string_view function );

        /// A work queue over block tetrahedra that repairs each by the kind
        /// of its short internal distances: the skip test of a subclass lists
        /// them (compute_tetrahedron_internal_distances) and the processing
        /// tries the configuration operation of their kind on each distance
        /// of the first distance's kind in turn, the first answer winning.
        /// After a successful edit, every tetrahedron around a unique vertex
        /// of the active tetrahedra the edit reported is queued again (in
        /// every block holding that vertex). Inactive tetrahedra are skipped.
        class BackgroundBRepInternalDistanceOptimizer
          : public BackgroundBRepOrchestrator< index_t >
        {
        public:
            ~BackgroundBRepInternalDistanceOptimizer() override;

        protected:
            explicit BackgroundBRepInternalDistanceOptimizer(
              BackgroundBRepConstraintModifier& modifier );

            /// Replaces the stored list with the internal distances of the
            /// tetrahedron; true when there is none.
            bool compute_tetrahedron_internal_distances(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance::Options& options ) const;

            /// The same without adjacencies, the threshold `ratio` times the
            /// tetrahedron's longest edge.
            bool compute_relative_tetrahedron_internal_distances(
              const BlockTetrahedron& tetrahedron, double ratio ) const;

            /// The tetrahedra of an edit's report, blocks in the report's
            /// order, each list in order.
            [[nodiscard]] std::vector< BlockTetrahedron > get_output(
              const BackgroundBRepConstraintModifier::BlockTetrahedra&
                tetrahedra ) const;

            /// A success reporting the tetrahedra of the edit.
            [[nodiscard]] ProcessInfo edit_result(
              const BackgroundBRepConstraintModifier::BlockTetrahedra&
                tetrahedra ) const;

            [[nodiscard]] index_t block_vertex(
              const BlockTetrahedron& tetrahedron,
              local_index_t local ) const;

            /// The tetrahedron's edge between two local vertices;
            /// std::bad_optional_access when the mesh has no such edge.
            [[nodiscard]] PolyhedronFacetEdge tetrahedron_edge(
              const BlockTetrahedron& tetrahedron,
              local_index_t from,
              local_index_t to ) const;

            /// The edge of the distance's local pair, then its opposite edge
            /// (smaller local index first).
            [[nodiscard]] std::array< PolyhedronFacetEdge, 2 >
            edge_and_opposite_edge( const BlockTetrahedron& tetrahedron,
                                    const InternalDistance& distance ) const;

            /// When is_edge_removal_allowed holds: the first answer of `swap`
            /// over the edge's ring vertices in ring order; on an answer the
            /// edge's vertex pair is forbidden in the block.
            std::optional< ProcessInfo > remove_edge(
              const Block< 3 >& block,
              const PolyhedronFacetEdge& edge,
              absl::FunctionRef< std::optional< ProcessInfo >( index_t apex ) >
                swap );
            /// The same, the removal rule reading the edge's block edges from
            /// `block_edges` (read from the model as it is).
            std::optional< ProcessInfo > remove_edge(
              const Block< 3 >& block,
              const PolyhedronFacetEdge& edge,
              const SwapEdgeBlockEdges& block_edges,
              absl::FunctionRef< std::optional< ProcessInfo >( index_t apex ) >
                swap );

            /// Called when a configuration operation answered, after its
            /// edit and before the tetrahedra are queued again.
            virtual void configuration_answered() {}

        private:
            friend struct detail::InternalDistanceDispatch;

            bool skip_element( const ElementStamp& element ) final;

            /// Works on the list stored by the skip test of the same entry.
            ProcessInfo process_element( const ElementStamp& element ) final;

            bool is_element_active( const BlockTetrahedron& tetrahedron ) const;

            // Each answers the result of the edit made, or no value when this
            // distance is not repaired.
            virtual std::optional< ProcessInfo >
            process_vertex_vertex_configuration(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance& distance ) = 0;
            virtual std::optional< ProcessInfo >
            process_triple_adjacency_configuration(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance& distance ) = 0;
            virtual std::optional< ProcessInfo >
            process_double_adjacency_configuration(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance& distance ) = 0;
            virtual std::optional< ProcessInfo >
            process_edge_vertex_configuration(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance& distance ) = 0;
            virtual std::optional< ProcessInfo >
            process_facet_vertex_configuration(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance& distance ) = 0;
            virtual std::optional< ProcessInfo >
            process_edge_edge_configuration(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance& distance ) = 0;

            /// The result when no configuration operation answered.
            virtual ProcessInfo default_failed_result(
              const BlockTetrahedron& tetrahedron ) const = 0;

            /// Asked for active tetrahedra only.
            virtual bool custom_skip_element(
              const ElementStamp& element ) const = 0;

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn
