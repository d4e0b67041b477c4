#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/model_forward.h>
#include <vector>

namespace quarn
{
    /// The surface polygons and block facets whose unique vertices are those
    /// of a polygon (as a set). Blocks list every facet on them: both sides
    /// of an inner facet.
    struct BRepComponentMeshPolygons
    {
        absl::flat_hash_map< uuid, std::vector< index_t > > surface_polygons;
        absl::flat_hash_map< uuid, std::vector< PolyhedronFacet > >
          block_facets;
    };

    struct SectionComponentMeshPolygons
    {
        absl::flat_hash_map< uuid, std::vector< index_t > > surface_polygons;
    };

    /// The given component is always listed, with the given element.
    [[nodiscard]] BRepComponentMeshPolygons component_mesh_polygons(
      const BRep& model,
      const Surface< 3 >& surface,
      index_t polygon );
    [[nodiscard]] BRepComponentMeshPolygons component_mesh_polygons(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacet& facet );
    [[nodiscard]] SectionComponentMeshPolygons component_mesh_polygons(
      const Section& model,
      const Surface< 2 >& surface,
      index_t polygon );

    namespace detail
    {
        [[nodiscard]] absl::flat_hash_map< uuid, std::vector< index_t > >
        surface_component_mesh_polygons(
          const BRep& model,
          absl::Span< const index_t > unique_vertices );
        [[nodiscard]] absl::flat_hash_map< uuid, std::vector< index_t > >
        surface_component_mesh_polygons(
          const Section& model,
          absl::Span< const index_t > unique_vertices );
        [[nodiscard]] absl::flat_hash_map< uuid,
                                           std::vector< PolyhedronFacet > >
        block_component_mesh_polygons(
          const BRep& model,
          absl::Span< const index_t > unique_vertices );
    } // namespace detail
} // namespace quarn
