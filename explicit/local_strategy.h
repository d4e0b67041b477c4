#pragma once

#include <absl/container/flat_hash_map.h>
#include <cstdint>
#include <explicit/extracted_curve.h>
#include <explicit/extracted_point_set.h>
#include <explicit/extracted_surface_piece.h>
#include <explicit/mesh_element_lists.h>
#include <kernova/basic/uuid.h>
#include <vector>

namespace quarn
{
    /// Outcome of the remodelling of one group of crossing elements.
    enum struct LocalStrategyStatus : std::int32_t
    {
        /// No listed polygon or edge was inserted.
        unresolved = 0,
        /// Some listed polygons or edges were not inserted.
        partial = 1,
        /// Every listed polygon and edge was inserted.
        resolved = 2
    };

    /// What the remodelling of one group hands back: per stored mesh (every
    /// one, in the group or not) the meshes extracted from the group's
    /// background solid, the listed elements not inserted and the status.
    struct LocalStrategyResult
    {
        using ElementLists = absl::flat_hash_map< uuid, std::vector< index_t > >;

        absl::flat_hash_map< uuid, internal::ExtractedPointSet > point_sets;
        absl::flat_hash_map< uuid, internal::ExtractedCurve > curves;
        /// Per surface, one piece per input polygon the solid carries.
        absl::flat_hash_map< uuid,
                             absl::flat_hash_map< index_t,
                                                  internal::ExtractedSurfacePiece > >
          surfaces;
        ElementLists failed_polygons;
        /// Listed polygons without a piece left out as thinner than the
        /// tolerance: the rebuild deletes them.
        ElementLists left_out_polygons;
        ElementLists failed_edges;
        /// Listed point-set vertices whose placement in the solid failed.
        ElementLists failed_points;
        LocalStrategyStatus status{ LocalStrategyStatus::unresolved };
        /// Tetrahedra of the group's background once its elements are
        /// inserted (0 when the try failed before).
        index_t background_tetrahedra{ 0 };
        /// Tetrahedra of the group's background when the try ended, failed
        /// or not: the work the try did.
        index_t built_tetrahedra{ 0 };
        /// Tetrahedra the try's insertions created, kept or not: its work.
        std::uint64_t created_tetrahedra{ 0 };
        /// Whether the insertions stopped at the bound of that work, or at
        /// that of their futile repairs.
        bool work_spent{ false };
        /// When the group's meshes crossed or came within the tolerance of
        /// stored elements in no group, which made it unresolved: those
        /// elements.
        MeshElementLists collided;
    };
} // namespace quarn
