#pragma once

#include <absl/container/flat_hash_map.h>
#include <kernova/basic/attribute.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <vector>

namespace quarn::internal
{
    /// The edges of one input curve found on a background solid.
    struct ExtractedCurve
    {
        ExtractedCurve();

        std::unique_ptr< EdgedCurve< 3 > > mesh;
        std::unique_ptr< EdgedCurveBuilder< 3 > > builder;
        /// "extracted_vertex_origin": the background vertex.
        std::shared_ptr< VariableAttribute< index_t > > vertex_origin;
        /// "extracted_component_vertices": the input vertices it stands for.
        std::shared_ptr< VariableAttribute< std::vector< MeshVertex > > >
          component_vertices;
        /// "extracted_edge_origin": the background edge.
        std::shared_ptr< VariableAttribute< index_t > > edge_origin;
        /// "extracted_component_edges": the input edges it lies on.
        std::shared_ptr< VariableAttribute< std::vector< MeshEdge > > >
          component_edges;
        /// Background vertex to curve vertex.
        absl::flat_hash_map< index_t, index_t > vertices;
    };
} // namespace quarn::internal
