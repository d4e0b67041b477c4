#pragma once

#include <absl/types/span.h>
#include <array>
#include <kernova/basic/common.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/basic/uuid.h>
#include <memory>
#include <vector>

namespace quarn
{
    class BRep;
    class BRepGeometricModifier;
    struct PolygonEdge;
    template< index_t dimension >
    class Surface;
    template< index_t dimension >
    class SurfaceMesh;
} // namespace quarn

namespace quarn::internal
{
    /// The active triangles of the surfaces sharing a unique vertex with one
    /// surface where a triangle of each, around that vertex, lie within
    /// 1e-2 rad of one plane: the new triangles of that surface must also
    /// keep off them:
    /// surfaces lying within the tolerance of each other are remeshed
    /// apart, and a move judged only against the triangles around the
    /// moved ones may lay a triangle across another surface. Read when
    /// first asked for, those whose box meets the surface's box (grown by a
    /// hundredth of its diagonal, and read again around a triangle asked
    /// about beyond it), then kept: those surfaces must not change while it
    /// is used (a surface is relaxed once its neighbours are done or
    /// before they start). Polygons other than triangles and flat
    /// triangles are left out. The surfaces listed `apart` are neither
    /// read nor kept off (their caller knows they meet this one at a larger
    /// angle at every shared vertex, and may be editing them).
    class NearbySurfaceTriangles
    {
    public:
        NearbySurfaceTriangles( const BRep& model,
                                const BRepGeometricModifier& modifier,
                                const Surface< 3 >& surface,
                                absl::Span< const uuid > apart = {} );
        ~NearbySurfaceTriangles();

        NearbySurfaceTriangles( const NearbySurfaceTriangles& ) = delete;
        NearbySurfaceTriangles& operator=(
          const NearbySurfaceTriangles& ) = delete;

        [[nodiscard]] const Surface< 3 >& surface() const { return surface_; }

        /// Whether the triangle (not flat) meets one of them off the points
        /// they share (exact).
        [[nodiscard]] bool crosses(
          const std::array< Point< 3 >, 3 >& triangle ) const;

        /// Whether one of the triangles (none flat) crosses, as `crosses`
        /// tells: their common box is looked up once first, and most new
        /// triangles lie away from the neighbouring surfaces.
        [[nodiscard]] bool crosses_any(
          absl::Span< const std::array< Point< 3 >, 3 > > triangles ) const;

    private:
        class Impl;
        const BRep& model_;
        const BRepGeometricModifier& modifier_;
        const Surface< 3 >& surface_;
        std::vector< uuid > apart_;
        mutable std::unique_ptr< Impl > impl_;

        friend bool do_surface_fans_lie_along( const SurfaceMesh< 3 >&,
          index_t,
          const SurfaceMesh< 3 >&,
          index_t );
    };

    /// Whether a triangle around the vertex of the first mesh and one
    /// around the vertex of the second lie within 1e-2 rad of one plane
    /// (either way): NearbySurfaceTriangles reads the surfaces meeting its
    /// own so at a shared vertex.
    [[nodiscard]] bool do_surface_fans_lie_along( const SurfaceMesh< 3 >& first,
      index_t first_vertex,
      const SurfaceMesh< 3 >& second,
      index_t second_vertex );

    /// Whether moving the unique vertex to `point` keeps every triangle
    /// around it, in every surface holding a copy of it, facing as before
    /// and not flat, and crossing none of the triangles around them.
    /// For a collapse towards the unique vertex `collapsed_onto` (NO_ID for
    /// a plain move), the triangles holding both go (they are left out) and
    /// the triangles around the vertex collapsed onto join the fan.
    ///
    /// Around a copy whose triangles face one way (their unit normals within
    /// 1e-4 rad of their sum's direction: a flat surface), the test is
    /// exact: projected along the largest axis of that sum, every moved
    /// triangle must turn as the sum does, never the other way nor flat.
    /// Everywhere, in floating point: a moved triangle's normal must make an
    /// acute angle with its normal before the move and, when that one did,
    /// with the summed normal of the triangles around the copy (the
    /// surface's normal there), and its area must exceed 1e-12 times its
    /// longest squared edge; no moved triangle, nor a triangle next to one,
    /// may come to face against each of its neighbours (normals 90 degrees
    /// or more apart, two neighbours at least) unless it did before. No moved triangle may meet another one, or a
    /// triangle around one of their corners (in any surface holding them,
    /// the triangles that move with the vertex left out), off the points
    /// they share (exact). Where the moved triangles are shown to cover
    /// exactly what the old ones covered (an inner vertex of one surface,
    /// with its closed fan and the point in one plane across an axis, every
    /// triangle turning one way there before and after, the moved fan
    /// winding once around the point), they meet only what the old ones
    /// met and that test is left out. Around an inner vertex of one surface
    /// whose moved fan, projected on a flat surface, winds once around the
    /// point and is convex, the triangles around a ring corner that is an
    /// inner vertex of that surface alone, its fan turning one way there and
    /// winding once around it, meet the moved ones only at the points they
    /// share (exact) and are not tested. Polygons other than triangles are
    /// not judged. With `nearby`, the moved triangles of its surface must also
    /// keep off its triangles (exact; left out with the crossing test where
    /// the moved fan covers what the old one did). Reads only; the unique
    /// vertex must exist. `walked`: the corners around the copy of the
    /// vertex in `nearby`'s surface as polygons_around_vertex gives them,
    /// when the caller holds them already.
    [[nodiscard]] bool are_moved_surface_triangles_oriented(
      const BRep& model,
      index_t unique_vertex,
      const Point< 3 >& point,
      index_t collapsed_onto = NO_ID,
      const NearbySurfaceTriangles* nearby = nullptr,
      const PolygonsAroundVertex* walked = nullptr );

    /// Whether swapping the diagonal a-b of the triangles (a, b, c) and
    /// (b, a, d) for c-d turns a triangle over: projected along the largest
    /// axis of the two triangles' summed normal, where both turn one way, a
    /// new triangle (a, d, c) or (b, c, d) turns the other way or is flat
    /// (exact). False where the old triangles do not both turn one way there.
    [[nodiscard]] bool does_swap_turn_triangle_over( const Point< 3 >& a,
      const Point< 3 >& b,
      const Point< 3 >& c,
      const Point< 3 >& d );

    /// Whether the two triangles that swapping the surface's inner edge
    /// would make cross each other, or a triangle around their corners in
    /// this surface or another one holding those corners, off the points
    /// they share (exact; a flat new triangle counts as crossing). False for
    /// a border edge, and for four points in one plane across an axis making
    /// a strictly convex quadrilateral (both pairs of triangles cover it).
    /// With `nearby` (of this surface), a new triangle meeting one of its
    /// triangles crosses too. Reads only.
    [[nodiscard]] bool do_swapped_triangles_cross( const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge,
      const NearbySurfaceTriangles* nearby = nullptr );
} // namespace quarn::internal
