#pragma once

#include <absl/container/flat_hash_map.h>
#include <kernova/basic/mapping.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/model_forward.h>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;

    /// {block, polyhedron} -> solid polyhedron. The polyhedra of each block
    /// follow one another in the solid, so one offset per block holds them.
    class BlockPolyhedronMapping
    {
    public:
        /// Raises std::out_of_range for a block that was not gathered or a
        /// polyhedron past its count.
        [[nodiscard]] index_t solid_polyhedron(
          const MeshElement& block_polyhedron ) const
        {
            const auto& [offset, nb_polyhedra] =
              blocks_.at( block_polyhedron.mesh_id );
            if ( block_polyhedron.element_id >= nb_polyhedra )
            {
                throw std::out_of_range{
                    "[BlockPolyhedronMapping] Polyhedron past the block's"
                };
            }
            return offset + block_polyhedron.element_id;
        }

        void add_block( const uuid& block, index_t offset, index_t nb_polyhedra )
        {
            blocks_.emplace( block, std::pair{ offset, nb_polyhedra } );
        }

    private:
        absl::flat_hash_map< uuid, std::pair< index_t, index_t > > blocks_;
    };

    /// Model elements and the solid elements they became.
    struct BRepToSolidMappings
    {
        /// {corner, 0} -> solid vertex.
        GenericMapping< MeshElement, index_t > corner_vertex_mapping;
        /// {line, edge} -> solid edge.
        GenericMapping< MeshElement, index_t > line_edge_mapping;
        /// {surface, polygon} -> solid facet.
        GenericMapping< MeshElement, index_t > surface_polygon_mapping;
        BlockPolyhedronMapping block_polyhedron_mapping;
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
