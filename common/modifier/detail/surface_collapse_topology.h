#pragma once

#include <absl/container/inlined_vector.h>
#include <cstddef>
#include <kernova/basic/common.h>
#include <kernova/mesh/core/mesh_handles.h>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;
} // namespace quarn

/// The topological half of a surface edge collapse test.
namespace quarn::detail
{
    /// Vertices joined to both ends of the edge, in the order of the ring of
    /// its second end.
    template< index_t dimension >
    [[nodiscard]] absl::InlinedVector< index_t, 4 > collapse_common_vertices(
      const SurfaceMesh< dimension >& mesh,
      const PolygonEdge& edge );

    /// More common vertices than the two opposite ones (one on the border).
    template< index_t dimension >
    [[nodiscard]] bool is_collapse_link_blocking(
      const SurfaceMesh< dimension >& mesh,
      const PolygonEdge& edge,
      std::size_t nb_common_vertices );

    /// The same, the common vertices read from the mesh.
    template< index_t dimension >
    [[nodiscard]] bool is_collapse_link_blocking(
      const SurfaceMesh< dimension >& mesh,
      const PolygonEdge& edge );

    /// An inner edge joining two border vertices whose opposite vertices
    /// both belong to other triangles: collapsing it pinches the border.
    template< index_t dimension >
    [[nodiscard]] bool is_collapse_border_pinched(
      const SurfaceMesh< dimension >& mesh,
      const PolygonEdge& edge );
} // namespace quarn::detail
