#pragma once

#include <array>
#include <kernova/mesh/core/mesh_handles.h>
#include <optional>
#include <vector>

namespace quarn::internal
{
    class BackgroundSolid;
} // namespace quarn::internal

namespace quarn::detail
{
    /// What a background edge carries: its input edges, and the input
    /// polygons of each facet around it that carries some, by facet index.
    struct BackgroundEdgeComponents
    {
        std::vector< MeshEdge > edges;
        std::vector< std::vector< MeshPolygon > > incident_facets;
    };

    /// Empty when no background edge joins the two vertices.
    [[nodiscard]] std::optional< BackgroundEdgeComponents >
      background_edge_components( const internal::BackgroundSolid& solid,
                                  const std::array< index_t, 2 >& vertices );
} // namespace quarn::detail
