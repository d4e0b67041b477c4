#pragma once

#include <absl/types/span.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/common.h>
#include <kernova/geometry/point.h>
#include <memory>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurface;
    template< index_t dimension >
    class TriangulatedSurfaceBuilder;
} // namespace quarn

namespace quarn::internal
{
    /// The flat working copy of a region in space.
    struct FlatRemainingSurface
    {
        FlatRemainingSurface();
        FlatRemainingSurface( FlatRemainingSurface&& ) noexcept;
        ~FlatRemainingSurface();

        std::unique_ptr< TriangulatedSurface< 2 > > surface;
        std::unique_ptr< TriangulatedSurfaceBuilder< 2 > > builder;
        /// Vertex attribute "3d" of surface: the position in space.
        std::shared_ptr< VariableAttribute< Point< 3 > > > position;
        /// Vertex attribute "fan" of surface: 1 at the vertices closing
        /// chains, 0 elsewhere, interpolated at inserted points; positive
        /// exactly inside the fans.
        std::shared_ptr< VariableAttribute< double > > fan;
    };

    /// Flattens the region (its vertex attribute "lscm" receives the plane
    /// coordinates), copies it into the plane with "3d" holding each
    /// vertex's point, deletes the added triangles from the copy (vertices
    /// keep their indices) and closes every chain c of at least three
    /// vertices by a new vertex at the midpoint of c's last and first
    /// vertices (plane and space) and the triangles (new, c[k - 1], c[k]).
    /// Chains run with the region on their right, as the front's cycles
    /// do; where a chain bulges out of its chord, the new vertex is moved
    /// in the plane off the chord, away from the region, so that its fan
    /// does not fold over the region. Adjacencies are recomputed. Indices
    /// must lie in the region.
    FlatRemainingSurface flatten_remaining_surface(
      const TriangulatedSurface< 3 >& surface,
      absl::Span< const index_t > added_triangles,
      const std::vector< std::vector< index_t > >& chains );
} // namespace quarn::internal
