#pragma once

#include <kernova/basic/mapping.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/model_forward.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;

    /// What the solid's elements became in the blocks.
    struct BlocksFromSolidMappings
    {
        /// Solid vertex to {block, vertex}: one image per block using it.
        GenericMapping< index_t, MeshElement > vertices;
        /// Solid polyhedron to {block, polyhedron}.
        GenericMapping< index_t, MeshElement > polyhedra;
    };

    /// Turns every group of polyhedra of the solid connected through its
    /// adjacencies into a new block of the model, whose mesh (of the solid's
    /// implementation) takes copies of the group's polyhedra in group order,
    /// of the vertices they use in first-use order, of the adjacencies
    /// within the group and of the solid's vertex and polyhedron attributes.
    /// The groups are filled by one task each.
    ///
    /// The model and the solid must outlive the builder; the solid is only
    /// read.
    class BlocksBuilderFromSolid
    {
    public:
        BlocksBuilderFromSolid( BRep& model, const SolidMesh< 3 >& solid );
        ~BlocksBuilderFromSolid();

        /// Adds the blocks and fills them. When a group fails, the failure
        /// of the first failed group is raised once every group has ended;
        /// the blocks stay in the model, filled or not. Raises
        /// KernovaException when no solid builder exists for the solid's
        /// implementation.
        BlocksFromSolidMappings build_blocks_step();

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn
