#pragma once

#include <kernova/basic/attribute.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/mesh/core/point_set.h>
#include <memory>
#include <vector>

namespace quarn::internal
{
    /// The points of one input point set found on a background solid.
    struct ExtractedPointSet
    {
        ExtractedPointSet();

        std::unique_ptr< PointSet< 3 > > mesh;
        std::unique_ptr< PointSetBuilder< 3 > > builder;
        /// "extracted_vertex_origin": the background vertex.
        std::shared_ptr< VariableAttribute< index_t > > vertex_origin;
        /// "extracted_component_vertices": the input vertices it stands for.
        std::shared_ptr< VariableAttribute< std::vector< MeshVertex > > >
          component_vertices;
    };
} // namespace quarn::internal
