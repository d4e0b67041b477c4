#pragma once

#include <kernova/basic/common.h>

namespace quarn
{
    class BRep;
    class BRepGeometricModifier;
    class Tetrahedron;
    template< index_t dimension >
    class Metric;
} // namespace quarn

namespace quarn
{
    /// 6·√2 times the signed volume over the cube of the root mean square
    /// edge length, points taken in the tetrahedron's vertex order: 1 for a
    /// regular tetrahedron, 0 for a flat one, negative for an inverted one,
    /// not a number for four equal points.
    [[nodiscard]] double tetrahedron_quality( const Tetrahedron& tetrahedron );

    /// Improves the tetrahedral meshes of the model's blocks by edge swaps
    /// made through `modifier`, the editor of that same model, so that the
    /// surfaces sharing a swapped edge follow. Blocks are relaxed one after
    /// the other, on the calling thread. Each block visits its tetrahedron
    /// edges through a first-in first-out queue; an edge on no model line is
    /// swapped towards the first vertex of its ring for which the swap is
    /// valid in every component and makes every new tetrahedron of the
    /// block better than the worst tetrahedron around the edge by more than
    /// 1% of that quality's magnitude; the new tetrahedra are queued. A
    /// block stops quietly after 100 times its initial number of queued
    /// edges plus 1000 visits (logged at debug level). No vertex is moved,
    /// created or removed; replaced tetrahedra are deactivated, not
    /// deleted. Logs "[relax_blocks] Relaxing Block <uuid>" per block.
    ///
    /// While a block is relaxed its mesh carries the vertex attributes
    /// "stamp" and "fixed" and the polyhedron attribute "quality", removed
    /// when the block is done, also on an exception. Refused, with
    /// KernovaException and before any edit: a block mesh already holding a
    /// vertex attribute "stamp" or "fixed" or a polyhedron attribute "stamp"
    /// or "quality", and a vertex of an active tetrahedron with a non-finite
    /// coordinate or without unique vertex. A block mesh that is not a
    /// tetrahedral solid raises std::bad_cast. Errors of the editor pass
    /// through, the edits made staying.
    void relax_blocks( const BRep& model, BRepGeometricModifier& modifier );

    /// The same relaxation, giving the same meshes, without the per-block
    /// log line. The metric is kept for the relaxation but not consulted.
    void relax_blocks( const BRep& model,
                       BRepGeometricModifier& modifier,
                       const Metric< 3 >& metric );
} // namespace quarn
