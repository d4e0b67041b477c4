#pragma once

#include <kernova/basic/common.h>

namespace quarn
{
    class BRep;
    template< index_t dimension >
    class TriangulatedSurface;

    /// Whether the remeshing accepts this surface: no degenerate element,
    /// every edge of at most two triangles, every vertex on one fan of
    /// triangles, and no self-intersection, checked in that order; the first
    /// failed check answers and the later ones are not run. The vertex check
    /// walks the polygon adjacencies: they must be computed, otherwise every
    /// vertex of two triangles or more counts as non-manifold and the answer
    /// is false. An empty surface gets no special answer. Edits, logs and
    /// keeps nothing; the surface must not change during the call.
    [[nodiscard]] bool is_triangulated_surface_remeshable(
      const TriangulatedSurface< 3 >& surface );

    /// Whether the remeshing accepts this model: no degenerate line edge,
    /// surface polygon or block polyhedron; manifold component meshes
    /// (surface vertices and edges, block facets) and no two surfaces (or two
    /// edges of one surface) joined along an edge that no line holds; and no
    /// intersecting surfaces, checked in that order, the first failed check
    /// answering alone. The surface meshes' polygon adjacencies must be
    /// computed (see is_triangulated_surface_remeshable). An empty model gets
    /// no special answer. Edits, logs and keeps nothing.
    [[nodiscard]] bool is_brep_remeshable( const BRep& model );
} // namespace quarn
