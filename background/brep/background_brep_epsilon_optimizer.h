#pragma once

#include <absl/types/span.h>
#include <cstddef>
#include <background/brep/block_element.h>
#include <vector>

namespace quarn
{
    namespace internal
    {
        class BackgroundBRepConstraintModifier;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// Removes the degeneracies of the given tetrahedra of a background
        /// model, and of those around each repair: internal distances of
        /// 1e-6 or less, double and triple adjacencies. Close vertices are
        /// merged and adjacencies removed whatever the constraints; swaps
        /// must be allowed by them and leave no inverted tetrahedron and no
        /// more flat ones (in the retry pass: any allowed swap, and the
        /// split-collapses), none of them making again an edge or a facet
        /// that a block holds (the solid would stop being a manifold).
        /// Traces "EPSILON OPTIMIZE BEGINING " and, on success, "EPSILON
        /// OPTIMIZE ENDED ". Raises KernovaException
        /// "[Orchestrator::process_queue] Too many skipped elements" when
        /// degeneracies remain that no edit removes, and "[...] Too many
        /// steps while orchestrating elements" when the edits do not end; the
        /// edits made stay. The model is not cleaned.
        ///
        /// Returns the tetrahedra created meanwhile: per block in model
        /// order, those numbered from the block's former count on, active or
        /// not. Blocks must be complete background solids; the tetrahedra
        /// must exist in their blocks.
        std::vector< BlockElement< index_t > >
        epsilon_optimize_background_brep_elements(
          BackgroundBRepConstraintModifier& modifier,
          absl::Span< const BlockElement< index_t > > tetrahedra );

        /// The same, raising KernovaException
        /// "[BackgroundBRepEpsilonOptimizer] Too many repairs" (the edits
        /// made stay) when a degenerate tetrahedron is to be processed after
        /// `max_repairs` of them were: for callers able to give a repair up
        /// that does not settle quickly.
        std::vector< BlockElement< index_t > >
        epsilon_optimize_background_brep_elements(
          BackgroundBRepConstraintModifier& modifier,
          absl::Span< const BlockElement< index_t > > tetrahedra,
          std::size_t max_repairs );
    } // namespace internal
} // namespace quarn
