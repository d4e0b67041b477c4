#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/model_forward.h>
#include <vector>

namespace quarn
{
    /// One side of a surface: side false is the side its polygon's
    /// right-hand normal points into. Equality compares id and side only.
    struct SidedSurface
    {
        friend bool operator==( const SidedSurface& lhs,
                                const SidedSurface& rhs )
        {
            return lhs.id == rhs.id && lhs.side == rhs.side;
        }

        uuid id;
        bool side{ false };
        index_t polygon{ NO_ID };
    };

    /// The sides of the surfaces around a line, in radial order: with the
    /// surfaces S_0 .. S_{m-1} sorted by angle, position 2k holds S_k's side
    /// facing decreasing angles and position 2k + 1 its side facing
    /// increasing angles.
    struct SortedSurfaces
    {
        /// Every position holding that sided surface.
        [[nodiscard]] absl::InlinedVector< index_t, 2 > find(
          const SidedSurface& surface ) const;

        /// The position met next when crossing the sector in front of that
        /// position: next(2k + 1) = 2((k + 1) mod m), next(2k) = 2((k - 1)
        /// mod m) + 1.
        [[nodiscard]] index_t next( index_t position ) const;

        std::vector< SidedSurface > surfaces;
    };

    /// Position of each surface in the model's surface order.
    using SurfacePositions = absl::flat_hash_map< uuid, index_t >;

    [[nodiscard]] SurfacePositions surface_positions( const BRep& model );

    /// Sorts every surface polygon along the line's edge 0 (a -> b), by the
    /// angle around b - a of the vector to each polygon's vertex after the
    /// edge. Angles start from the polygon leaving the line that comes first
    /// by (surface position in the model, polygon); equal angles follow that
    /// order too, so the result does not depend on identifier values. A
    /// surface holding the line inside appears twice, also where the line's
    /// ends were not split apart in its mesh. A line without edge raises
    /// KernovaException.
    [[nodiscard]] SortedSurfaces surface_radial_sort( const BRep& model,
                                                      const Line< 3 >& line );

    /// As above, with the positions of every surface of the model computed
    /// once by the caller (surface_positions), for calls on many lines. A
    /// surface along the line missing from the positions raises
    /// KernovaException.
    [[nodiscard]] SortedSurfaces surface_radial_sort(
      const BRep& model,
      const Line< 3 >& line,
      const SurfacePositions& positions );
} // namespace quarn
