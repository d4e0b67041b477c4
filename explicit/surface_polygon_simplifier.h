#pragma once

#include <absl/container/flat_hash_map.h>
#include <array>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>

namespace quarn::internal
{
    class BackgroundSolid;
    struct ExtractedSurfacePiece;

    /// Simplifies a surface piece extracted from a background solid:
    /// vertices carrying nothing a neighbour does not also carry are
    /// collapsed away (unlocking refused collapses by edge swaps), degenerate
    /// triangles are swapped away and a last swap pass raises the smallest
    /// triangle areas. Edges carrying information (piece border, borders
    /// between input polygons, input edges, crossings with other inputs) are
    /// never swapped; vertices carrying information never move. What an
    /// element carries is read from the solid's macro information through
    /// the piece's origins and its edge attributes, which the edits carry
    /// along and which are rewritten at the end. The piece must come as the
    /// extraction leaves it (adjacencies computed, edges enabled with their
    /// attributes). Distinct pieces may be simplified at once.
    class SurfacePolygonSimplifier
    {
    public:
        SurfacePolygonSimplifier( const BackgroundSolid& solid,
                                  ExtractedSurfacePiece& piece );
        ~SurfacePolygonSimplifier();

        /// Simplifies the piece in place and removes what it deactivated.
        /// Raises "[SurfacePolygonSimplifier::apply] Max safety count
        /// reached" after 100 iterations with a collapsible edge that could
        /// be neither collapsed nor unlocked, and "[SurfaceSimplifier::
        /// unlock_topological_invalidity] Non manifold vertex result not
        /// managed" when unlocking would join two border stretches.
        void apply();

        /// Whether the edge must not be swapped.
        [[nodiscard]] bool is_constrained_edge( const PolygonEdge& edge ) const;

        /// Per end i of the edge, whether the other end must not be merged
        /// into it.
        [[nodiscard]] std::array< bool, 2 > end_locks(
          const PolygonEdge& edge ) const;

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    /// Simplifies every piece of the extracted surfaces, in map order.
    void improve_surface_pieces(
      const BackgroundSolid& solid,
      absl::flat_hash_map< uuid,
                           absl::flat_hash_map< index_t, ExtractedSurfacePiece > >&
        surfaces );
} // namespace quarn::internal
