#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/functional/function_ref.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/position.h>
#include <kernova/model/model_forward.h>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class AABBTree;

    struct LineBoundaryIntersection
    {
        /// Signed, along the line's unit direction from its origin.
        double distance;
        /// On the (fanned) triangle: inside, vertex0..2, edge0..2, or
        /// parallel when the line lies in the triangle's plane.
        POSITION position;
        Point< 3 > point;
        index_t polygon;
    };

    /// For each boundary surface of the block, every crossing of the line
    /// with its polygons (fanned into triangles), found exactly. A crossing
    /// on a vertex is that vertex's point; a crossing on an edge is computed
    /// from the edge's ends in a fixed order, so every polygon sharing the
    /// edge reports the same point. A triangle containing the line gives one
    /// parallel entry at the projection of its barycentre.
    [[nodiscard]] absl::flat_hash_map< uuid,
                                       std::vector< LineBoundaryIntersection > >
    find_intersections_with_boundaries( const InfiniteLine< 3 >& line,
                                        const BRep& model,
                                        const Block< 3 >& block );

    /// The same, each surface's polygons reached through a tree over its mesh
    /// (create_aabb_tree) that surface_tree gives, for repeated queries on
    /// large surfaces. The crossings are listed in the same order.
    [[nodiscard]] absl::flat_hash_map< uuid,
                                       std::vector< LineBoundaryIntersection > >
    find_intersections_with_boundaries(
      const InfiniteLine< 3 >& line,
      const BRep& model,
      const Block< 3 >& block,
      absl::FunctionRef< const AABBTree< 3 >&( const Surface< 3 >& ) >
        surface_tree );
} // namespace quarn
