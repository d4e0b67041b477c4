#pragma once

#include <absl/types/span.h>
#include <background/brep/background_brep_internal_distance_optimizer.h>
#include <memory>
#include <vector>

namespace quarn
{
    class Tetrahedron;
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// Improves too flat tetrahedra (an internal distance of at most a
        /// tenth of the longest edge) by the first edit, per configuration of
        /// the distance, that the per-block constraints allow and that keeps
        /// the model valid. A first pass makes topological edits (collapse,
        /// edge and facet swaps, edge removal) that raise the smallest score
        /// of the tetrahedra they replace by more than 1% in every block they
        /// touch; the retry pass moves a vertex that lies on a model line and
        /// on nothing else onto the line or plane of the configuration, then
        /// repairs the degenerate tetrahedra around it
        /// (epsilon_optimize_background_brep_elements). Ends quietly at the
        /// queue's limits. Writes nothing outside the model.
        ///
        /// Subclasses give the score (larger is better).
        class BackgroundBRepGenericOptimizer
          : public BackgroundBRepInternalDistanceOptimizer
        {
        public:
            ~BackgroundBRepGenericOptimizer() override;

        protected:
            explicit BackgroundBRepGenericOptimizer(
              BackgroundBRepConstraintModifier& modifier );

            /// The quality of a tetrahedron, larger is better.
            virtual double tetrahedron_score(
              const Tetrahedron& tetrahedron ) = 0;

        private:
            bool stop_quietly_on_limit() const final;

            bool double_skip_limit() const final;

            bool custom_skip_element( const ElementStamp& element ) const final;

            ProcessInfo default_failed_result(
              const BlockTetrahedron& tetrahedron ) const final;

            std::optional< ProcessInfo > process_vertex_vertex_configuration(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance& distance ) final;
            std::optional< ProcessInfo > process_triple_adjacency_configuration(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance& distance ) final;
            std::optional< ProcessInfo > process_double_adjacency_configuration(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance& distance ) final;
            std::optional< ProcessInfo > process_edge_vertex_configuration(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance& distance ) final;
            std::optional< ProcessInfo > process_facet_vertex_configuration(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance& distance ) final;
            std::optional< ProcessInfo > process_edge_edge_configuration(
              const BlockTetrahedron& tetrahedron,
              const InternalDistance& distance ) final;

            void configuration_answered() final;

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };

        /// Runs the generic optimiser, scored by the smallest internal
        /// distance, over the given tetrahedra (and those around each edit),
        /// and returns the tetrahedra created meanwhile: per block in model
        /// order, those numbered from the block's former count on, active or
        /// not. The model is not cleaned.
        ///
        /// Blocks must be complete background solids (edges and facets
        /// enabled); the tetrahedra must exist in their blocks. Exceptions of
        /// the edits and of the repair pass through, the edits made staying.
        std::vector< BlockTetrahedron > optimize_background_brep_elements(
          BackgroundBRepConstraintModifier& modifier,
          absl::Span< const BlockTetrahedron > tetrahedra );
    } // namespace internal
} // namespace quarn
