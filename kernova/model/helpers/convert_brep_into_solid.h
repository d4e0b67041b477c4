#pragma once

#include <absl/container/flat_hash_map.h>
#include <kernova/basic/mapping.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/model_forward.h>
#include <memory>
#include <tuple>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;

    /// Model elements and the solid elements they became.
    struct BRepToSolidMappings
    {
        /// {corner, 0} -> solid vertex.
        GenericMapping< MeshElement, index_t > corner_vertex_mapping;
        /// {line, edge} -> solid edge.
        GenericMapping< MeshElement, index_t > line_edge_mapping;
        /// {surface, polygon} -> solid facet.
        GenericMapping< MeshElement, index_t > surface_polygon_mapping;
        /// {block, polyhedron} -> solid polyhedron.
        GenericMapping< MeshElement, index_t > block_polyhedron_mapping;
        absl::flat_hash_map< index_t, index_t > unique_vertex_to_solid;
        /// NO_ID for a block vertex without unique vertex.
        std::vector< index_t > solid_vertex_to_unique_vertex;
    };

    /// One solid made of every block mesh: one vertex per unique vertex of
    /// the block meshes (numbered by first use, blocks in model order; a
    /// block vertex without unique vertex gets a vertex of its own),
    /// polyhedra appended block by block with each block's adjacencies
    /// (none across blocks), edges and facets enabled. It is a
    /// TetrahedralSolid when every block mesh is one. Corners, line edges and
    /// surface polygons are mapped to the solid vertices, edges and facets on
    /// the same unique vertices, when those exist.
    [[nodiscard]] std::tuple< std::unique_ptr< SolidMesh< 3 > >,
                              BRepToSolidMappings >
    convert_brep_into_solid( const BRep& model );
} // namespace quarn
