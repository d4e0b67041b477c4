#pragma once

#include <absl/types/span.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/components/component_type.h>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;

    /// Two read-only lists of component mesh vertices; they must outlive
    /// the query.
    struct ComponentMeshVertexInclusionQuery
    {
        absl::Span< const ComponentMeshVertex > checked_vertices;
        absl::Span< const ComponentMeshVertex > reference_vertices;
    };

    /// Whether every component of the checked vertices holds a reference
    /// vertex (only component uuids are compared).
    [[nodiscard]] bool are_component_mesh_vertices_included(
      const ComponentMeshVertexInclusionQuery& query );

    /// Whether the topology of the surface forbids collapsing the edge: its
    /// ends share more than two neighbours (one on the border), or it joins
    /// two border vertices whose opposite vertices both lie in other
    /// triangles.
    [[nodiscard]] bool is_polygon_edge_collapse_blocked_3d(
      const SurfaceMesh< 3 >& mesh,
      const PolygonEdge& edge );
} // namespace quarn
