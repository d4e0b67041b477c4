#pragma once

#include <absl/container/flat_hash_map.h>
#include <kernova/basic/attribute.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <vector>

namespace quarn::internal
{
    /// The background facets lying on one input polygon, as a triangulated
    /// surface.
    struct ExtractedSurfacePiece
    {
        explicit ExtractedSurfacePiece( index_t input_polygon );

        /// Enables the piece's edges and creates the two edge attributes.
        void create_edge_attributes();

        index_t polygon{ NO_ID };
        std::unique_ptr< TriangulatedSurface< 3 > > mesh;
        std::unique_ptr< TriangulatedSurfaceBuilder< 3 > > builder;
        /// "extracted_vertex_origin": the background vertex.
        std::shared_ptr< VariableAttribute< index_t > > vertex_origin;
        /// "extracted_component_vertices": the input vertices it stands for.
        std::shared_ptr< VariableAttribute< std::vector< MeshVertex > > >
          component_vertices;
        /// Background vertex to piece vertex.
        absl::flat_hash_map< index_t, index_t > vertices;
        /// "extracted_polygon_origin": the background facet.
        std::shared_ptr< VariableAttribute< index_t > > polygon_origin;
        /// "extracted_component_facets": the input polygons lying on it.
        std::shared_ptr< VariableAttribute< std::vector< MeshPolygon > > >
          component_facets;
        /// "extracted_edge_components": the input edges of the background
        /// edge joining the vertices' origins.
        std::shared_ptr< VariableAttribute< std::vector< MeshEdge > > >
          edge_components;
        /// "extracted_edge_incident_components": the input polygons of each
        /// background facet around that edge carrying some, by facet index.
        std::shared_ptr<
          VariableAttribute< std::vector< std::vector< MeshPolygon > > > >
          edge_incident_components;
    };

    /// The input polygons of the pieces, in increasing order (the order of
    /// the table hangs on addresses).
    [[nodiscard]] std::vector< index_t > sorted_piece_polygons(
      const absl::flat_hash_map< index_t, ExtractedSurfacePiece >& pieces );
} // namespace quarn::internal
