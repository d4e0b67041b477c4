#pragma once

#include <absl/container/flat_hash_map.h>
#include <array>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/model_forward.h>
#include <vector>

namespace quarn
{
    /// The mesh edges of every component that join two unique vertices.
    struct BRepComponentMeshEdges
    {
        std::array< index_t, 2 > unique_vertices{ NO_ID, NO_ID };
        absl::flat_hash_map< uuid, std::vector< index_t > > line_edges;
        absl::flat_hash_map< uuid, std::vector< PolygonEdge > > surface_edges;
        absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >
          block_edges;
    };

    struct SectionComponentMeshEdges
    {
        std::array< index_t, 2 > unique_vertices{ NO_ID, NO_ID };
        absl::flat_hash_map< uuid, std::vector< index_t > > line_edges;
        absl::flat_hash_map< uuid, std::vector< PolygonEdge > > surface_edges;
    };

    /// unique_vertices are the ends of the given edge in its own order. Each
    /// list holds one entry per distinct mesh edge of the component joining
    /// them: every curve edge; one polygon edge per vertex pair, running
    /// first to second when one does; one facet edge running first to
    /// second. The given component is always listed, with the given edge.
    [[nodiscard]] BRepComponentMeshEdges component_mesh_edges(
      const BRep& model,
      const Line< 3 >& line,
      index_t edge );
    [[nodiscard]] BRepComponentMeshEdges component_mesh_edges(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge );
    [[nodiscard]] BRepComponentMeshEdges component_mesh_edges(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge );
    [[nodiscard]] SectionComponentMeshEdges component_mesh_edges(
      const Section& model,
      const Line< 2 >& line,
      index_t edge );
    [[nodiscard]] SectionComponentMeshEdges component_mesh_edges(
      const Section& model,
      const Surface< 2 >& surface,
      const PolygonEdge& edge );

    namespace detail
    {
        /// The same lists over the whole model, for two unique vertices.
        [[nodiscard]] absl::flat_hash_map< uuid, std::vector< index_t > >
        line_component_mesh_edges(
          const BRep& model,
          const std::array< index_t, 2 >& unique_vertices );
        [[nodiscard]] absl::flat_hash_map< uuid, std::vector< index_t > >
        line_component_mesh_edges(
          const Section& model,
          const std::array< index_t, 2 >& unique_vertices );
        [[nodiscard]] absl::flat_hash_map< uuid, std::vector< PolygonEdge > >
        surface_component_mesh_edges(
          const BRep& model,
          const std::array< index_t, 2 >& unique_vertices );
        [[nodiscard]] absl::flat_hash_map< uuid, std::vector< PolygonEdge > >
        surface_component_mesh_edges(
          const Section& model,
          const std::array< index_t, 2 >& unique_vertices );
        [[nodiscard]] absl::flat_hash_map< uuid,
                                           std::vector< PolyhedronFacetEdge > >
        block_component_mesh_edges(
          const BRep& model,
          const std::array< index_t, 2 >& unique_vertices );
    } // namespace detail
} // namespace quarn
