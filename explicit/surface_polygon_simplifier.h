#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/types/span.h>
#include <array>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/spatial/aabb.h>
#include <memory>
#include <vector>

namespace quarn::internal
{
    class BackgroundSolid;
    struct ExtractedSurfacePiece;

    /// Background facets and vertices the simplifier leaves as they are.
    struct SharedFacetLocks
    {
        absl::flat_hash_set< index_t > facets;
        absl::flat_hash_set< index_t > vertices;
    };

    /// Triangles of the other pieces near a piece, which the group joins with
    /// it: an edit of the piece must not make a triangle meeting one of them
    /// beyond the points they share, nor one within 1e-6 of a vertex of them
    /// it does not have (the group would snap that vertex into it). Pieces of
    /// sheets within 1e-6 of each other over a band (near-parallel sheets)
    /// cross or come that near there after edits that each piece alone finds
    /// sound.
    class NearbyPieceTriangles
    {
    public:
        explicit NearbyPieceTriangles(
          std::vector< std::array< Point< 3 >, 3 > > triangles );

        /// Whether the triangle crosses, touches or overlaps one of them
        /// near-parallel to it beyond their equal points (exact test), or
        /// lies within 1e-6 of a vertex of any of them that it does not
        /// have.
        [[nodiscard]] bool meets( const std::array< Point< 3 >, 3 >& triangle ) const;

    private:
        std::vector< std::array< Point< 3 >, 3 > > triangles_;
        AABBTree< 3 > tree_;
    };

    /// Simplifies a surface piece extracted from a background solid:
    /// vertices carrying nothing a neighbour does not also carry are
    /// collapsed away (unlocking refused collapses by edge swaps), degenerate
    /// triangles are swapped away and a last swap pass raises the smallest
    /// triangle areas. Edges carrying information (piece border, borders
    /// between input polygons, input edges, crossings with other inputs) are
    /// never swapped; vertices carrying information never move. What an
    /// element carries is read from the solid's macro information through
    /// the piece's origins and its edge attributes, which the edits carry
    /// along and which are rewritten at the end. Locked facets (carrying
    /// several input polygons: coincident sheets) are never edited and the
    /// locked vertices never merged, so that every piece holding a locked
    /// facet keeps the same triangles there. The piece must come as the
    /// extraction leaves it (adjacencies computed, edges enabled with their
    /// attributes). Distinct pieces may be simplified at once. An edit
    /// making a triangle of minimum height above 1e-6 that meets one of the
    /// nearby triangles is refused.
    class SurfacePolygonSimplifier
    {
    public:
        /// Locks every facet of the piece carrying several input polygons.
        SurfacePolygonSimplifier( const BackgroundSolid& solid,
                                  ExtractedSurfacePiece& piece );

        /// The locks and the nearby triangles must outlive the simplifier.
        SurfacePolygonSimplifier( const BackgroundSolid& solid,
                                  ExtractedSurfacePiece& piece,
                                  const SharedFacetLocks& locks,
                                  const NearbyPieceTriangles* nearby = nullptr );
        ~SurfacePolygonSimplifier();

        /// Simplifies the piece in place and removes what it deactivated.
        /// Iterates while an iteration edits the piece and leaves a
        /// collapse refused: a vertex that can be neither collapsed nor
        /// unlocked stays. Raises "[SurfacePolygonSimplifier::apply] Max
        /// safety count reached" after 100 iterations that all edited it,
        /// and "[SurfaceSimplifier::unlock_topological_invalidity] Non
        /// manifold vertex result not managed" when unlocking would join two
        /// border stretches.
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

    /// Adds the facets of the piece carrying several input polygons (those
    /// carrying exactly `components`, sorted, if given) and their vertices.
    void lock_shared_facets( const ExtractedSurfacePiece& piece,
                             SharedFacetLocks& locks,
                             const std::vector< MeshPolygon >* components = nullptr );

    /// The locks of extracted pieces: for each set of input polygons that
    /// facets carry together, its facets and their vertices in every piece
    /// holding them, unless those pieces are identical and made of such
    /// facets only (identical sheets), since they are then simplified alike.
    [[nodiscard]] SharedFacetLocks shared_facet_locks(
      const absl::flat_hash_map<
        uuid,
        absl::flat_hash_map< index_t, ExtractedSurfacePiece > >& surfaces );

    /// Simplifies every piece of the extracted surfaces under their shared
    /// facet locks, surface by surface in `surface_order` (which lists every
    /// surface of the table once, else KernovaException), each surface's pieces by
    /// input polygon. With `against_nearby_pieces`, each against
    /// the triangles of the other pieces near it as they stand then (but the
    /// facets lying on its own polygon too, which it edits itself): pieces
    /// that did not cross where they are near-parallel do not cross
    /// afterwards, and no triangle comes within 1e-6 of another's vertex.
    void improve_surface_pieces(
      const BackgroundSolid& solid,
      absl::flat_hash_map< uuid,
                           absl::flat_hash_map< index_t, ExtractedSurfacePiece > >&
        surfaces,
      absl::Span< const uuid > surface_order,
      bool against_nearby_pieces = false );
} // namespace quarn::internal
