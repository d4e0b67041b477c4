#pragma once

#include <kernova/basic/common.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <optional>

namespace quarn
{
    template< index_t dimension >
    class EdgedCurve;
    template< index_t dimension >
    class SurfaceMesh;
    template< index_t dimension >
    class SolidMesh;
    template< index_t dimension >
    class Point;
} // namespace quarn

namespace quarn
{
    namespace detail
    {
        // Local index of the first vertex of the element, in the order the
        // mesh lists them, lying within 1e-6 of the point; empty when none.

        template< index_t dimension >
        std::optional< local_index_t > snapping_detection(
          const EdgedCurve< dimension >& curve,
          index_t edge,
          const Point< dimension >& point );

        template< index_t dimension >
        std::optional< local_index_t > snapping_detection(
          const SurfaceMesh< dimension >& surface,
          index_t polygon,
          const Point< dimension >& point );

        std::optional< local_index_t > snapping_detection(
          const SolidMesh< 3 >& solid,
          index_t polyhedron,
          const Point< 3 >& point );

        /// The index is the vertex's position within the facet.
        std::optional< local_index_t > snapping_detection(
          const SolidMesh< 3 >& solid,
          const PolyhedronFacet& facet,
          const Point< 3 >& point );

        std::optional< local_index_t > snapping_detection(
          const SolidMesh< 3 >& solid,
          const PolyhedronFacetEdge& edge,
          const Point< 3 >& point );
    } // namespace detail
} // namespace quarn
