#pragma once

#include <kernova/geometry/point.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <limits>

namespace quarn
{
    template< index_t dimension >
    class TetrahedralSolid;
} // namespace quarn

namespace quarn::internal
{
    /// A tetrahedron to split along its longest edge, at its midpoint.
    struct TetrahedronSplitCandidate
    {
        /// The first occurrence of the longest edge, walking the facets in
        /// order and each facet's edges in order (edge i joins facet vertex i
        /// to vertex i + 1).
        static TetrahedronSplitCandidate of_tetrahedron(
          const TetrahedralSolid< 3 >& solid, index_t tetrahedron );

        /// Heap order: the largest `longest` on top.
        friend bool operator<( const TetrahedronSplitCandidate& left,
                               const TetrahedronSplitCandidate& right )
        {
            return left.longest < right.longest;
        }

        PolyhedronFacetEdge edge{};
        double longest{ 0 };
        double shortest{ std::numeric_limits< double >::max() };
        Point< 3 > midpoint{};
    };
} // namespace quarn::internal
