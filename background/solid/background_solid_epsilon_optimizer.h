#pragma once

#include <absl/types/span.h>
#include <cstdint>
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
        /// The tetrahedra created by epsilon repairs that ended at a limit:
        /// repairs that undid one another until the limit (near sheets a
        /// little over 1e-6 apart), the same on every run.
        struct EpsilonRepairWork
        {
            std::uint64_t limited_tetrahedra{ 0 };
        };

        /// Removes the degeneracies of the given tetrahedra, and of those
        /// around each repair: internal distances of 1e-6 or less, double
        /// and triple adjacencies. Two vertices that close are merged
        /// whatever their constraints, by a collapse that inverts nothing;
        /// other repairs collapse, swap or split-collapse when the rules of
        /// the constrained edits allow it and the edit leaves fewer flat
        /// tetrahedra and none inverted (in the retry pass: none inverted).
        /// At a limit, the run ends quietly when every given and created
        /// tetrahedron still active is positive; else it raises
        /// KernovaException "[epsilon_optimize_background_solid_elements]
        /// Degeneracies of 1e-6 or less left: " followed by the queue's
        /// reason: "[Orchestrator::process_queue] Too many skipped elements"
        /// when degeneracies remain that no edit removes, "[...] Too many
        /// steps while orchestrating elements" when the edits do not end, or
        /// an edit's refusal; the edits made stay. The solid is not
        /// cleaned.
        ///
        /// Returns every tetrahedron created during the run (the indices
        /// from the solid's former number of tetrahedra on), active or
        /// already replaced. The solid must be complete (edges and facets
        /// enabled); the tetrahedra must exist.
        ///
        /// `work`, when given, adds the tetrahedra of a run that ended at a
        /// limit (quietly or raising) to its count.
        std::vector< index_t > epsilon_optimize_background_solid_elements(
          BackgroundSolidConstraintModifier& modifier,
          absl::Span< const index_t > tetrahedra,
          EpsilonRepairWork* work = nullptr );

        /// The same over the tetrahedra first, first + 1, ... up to the
        /// last of the solid.
        std::vector< index_t > epsilon_optimize_background_solid_elements(
          BackgroundSolidConstraintModifier& modifier,
          index_t first,
          EpsilonRepairWork* work = nullptr );
    } // namespace internal
} // namespace quarn
