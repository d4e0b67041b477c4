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
        /// Repairs the badly shaped tetrahedra that an insertion step made
        /// or changed: those from `first` on to the last tetrahedron of the
        /// solid and those below it holding a vertex from `first_vertex` on
        /// (a collapse gives older tetrahedra its new vertex in place); and
        /// around each repair, those it changed and those of the step (the
        /// other tetrahedra, as they were before the step, are left alone):
        /// a tetrahedron whose internal distances reach three tenths of its
        /// longest edge has its short edge collapsed, or the edge or facet
        /// close to a vertex swapped, when the rules of the constrained
        /// edits allow it, the edit is valid and the worst internal
        /// distance around does not get smaller (by more than 1% better
        /// for swaps). Stops quietly at the queue's limits, leaving the
        /// solid valid and partly repaired. The solid is not cleaned.
        ///
        /// The solid must be complete (edges and facets enabled) and its
        /// active tetrahedra of positive volume; with `first` at or past
        /// the number of tetrahedra and `first_vertex` at or past the
        /// number of vertices, nothing is done. With `at_a_tenth`, repairs
        /// at a tenth of the longest edge as the overload below does.
        void optimize_background_solid_elements(
          BackgroundSolidConstraintModifier& modifier,
          index_t first,
          index_t first_vertex,
          bool at_a_tenth = false );

        /// The same from the tetrahedra from `first` on, at a tenth of the
        /// longest edge, each repair reaching any tetrahedron around it,
        /// the older solid included:
        /// every tetrahedron around the vertices of the tetrahedra an edit
        /// reports is visited again unless unchanged since its last visit.
        /// More work, and another solid; `first` at or past the number of
        /// tetrahedra does nothing.
        void optimize_background_solid_elements(
          BackgroundSolidConstraintModifier& modifier, index_t first );
    } // namespace internal
} // namespace quarn
