#pragma once

#include <kernova/basic/common.h>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurface;
} // namespace quarn

namespace quarn::internal
{
    /// Swaps the triangles of a filled region that face against the surface
    /// it fills: a triangle whose normal has a non-positive dot product with
    /// the normal of the reference triangle nearest to its centre is swapped
    /// with a neighbour onto their other diagonal when both new triangles
    /// face with their nearest reference triangles and that diagonal is not
    /// an edge yet. Each swap lowers the count of triangles facing against
    /// the reference, which bounds the loop. When a triangle still faces
    /// against it and the triangles form a disc without inner vertex whose
    /// border loop has at most 32 vertices, the disc is triangulated anew
    /// with the triangulation of that loop whose smallest facing cosine is
    /// largest, if that beats the smallest one left by the swaps. Vertices,
    /// border edges and the number of triangles are kept; adjacencies are
    /// recomputed after a change. Nothing is done when the reference has no
    /// triangle.
    void swap_fill_triangles_upright( TriangulatedSurface< 3 >& surface,
                                      const TriangulatedSurface< 3 >& reference );
} // namespace quarn::internal
