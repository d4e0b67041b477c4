#pragma once

#include <background/common/modifiable_object.h>

namespace quarn
{
    namespace internal
    {
        class BackgroundBRep;
        class BackgroundBRepBuilder;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// Removes, in place, the block vertices that carry no component
        /// vertex: each is collapsed onto the first of its neighbours for
        /// which the per-block rules allow it and the collapse keeps the
        /// model valid. Vertices refused so get a second chance: the
        /// tetrahedra around them are optimised, then the collapse is made
        /// when valid, or forced by first moving the vertex to where the
        /// first tetrahedron that the collapse would invert becomes flat,
        /// and repairing around it; a forced move is never made twice to one
        /// point of a block. Ends quietly at the queue's limits and traces
        /// "decimation done". Writes nothing outside the model. The model is
        /// not cleaned.
        ///
        /// Blocks must be complete background solids (edges and facets
        /// enabled) without inverted tetrahedra. Raises KernovaException
        /// "[BackgroundBRepDecimator::from_local_vertex] Vertex not found" or
        /// "[BackgroundBRepDecimator::try_force_collapse_edge] Failed to
        /// compute internal distances" when a forced collapse meets an
        /// inconsistent model; exceptions of the edits and optimisers pass
        /// through, the edits made staying.
        void decimate_background_brep( ModifiableObject< BackgroundBRep > brep,
                                       BackgroundBRepBuilder& builder );
    } // namespace internal
} // namespace quarn
