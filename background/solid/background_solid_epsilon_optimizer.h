#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <vector>

namespace quarn
{
    namespace internal
    {
        class BackgroundSolidConstraintModifier;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// Removes the degeneracies of the given tetrahedra, and of those
        /// around each repair: internal distances of 1e-6 or less, double
        /// and triple adjacencies. Two vertices that close are merged
        /// whatever their constraints, by a collapse that inverts nothing;
        /// other repairs collapse, swap or split-collapse when the rules of
        /// the constrained edits allow it and the edit leaves fewer flat
        /// tetrahedra and none inverted (in the retry pass: none inverted).
        /// At a limit, the run ends quietly when every given and created
        /// tetrahedron still active is positive; else it raises
        /// KernovaException "[Orchestrator::process_queue] Too many skipped
        /// elements" when degeneracies remain that no edit removes, and
        /// "[...] Too many steps while orchestrating elements" when the
        /// edits do not end; the edits made stay. The solid is not
        /// cleaned.
        ///
        /// Returns every tetrahedron created during the run (the indices
        /// from the solid's former number of tetrahedra on), active or
        /// already replaced. The solid must be complete (edges and facets
        /// enabled); the tetrahedra must exist.
        std::vector< index_t > epsilon_optimize_background_solid_elements(
          BackgroundSolidConstraintModifier& modifier,
          absl::Span< const index_t > tetrahedra );

        /// The same over the tetrahedra first, first + 1, ... up to the
        /// last of the solid.
        std::vector< index_t > epsilon_optimize_background_solid_elements(
          BackgroundSolidConstraintModifier& modifier, index_t first );
    } // namespace internal
} // namespace quarn
