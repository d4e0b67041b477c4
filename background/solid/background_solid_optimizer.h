#pragma once

#include <kernova/basic/common.h>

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
        /// Repairs the badly shaped tetrahedra among first, first + 1, ...
        /// up to the last tetrahedron of the solid, and those around each
        /// repair: a tetrahedron whose internal distances reach a tenth of
        /// its longest edge has its short edge collapsed, or the edge or
        /// facet close to a vertex swapped, when the rules of the
        /// constrained edits allow it, the edit is valid and the worst
        /// internal distance around does not get smaller (by more than 1%
        /// better for swaps). Stops quietly at the queue's limits, leaving
        /// the solid valid and partly repaired. The solid is not cleaned.
        ///
        /// The solid must be complete (edges and facets enabled) and its
        /// active tetrahedra of positive volume; `first` at or past the
        /// number of tetrahedra does nothing.
        void optimize_background_solid_elements(
          BackgroundSolidConstraintModifier& modifier, index_t first );
    } // namespace internal
} // namespace quarn
