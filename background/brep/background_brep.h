#pragma once

#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/brep.h>
#include <vector>

namespace quarn
{
    namespace internal
    {
        class BackgroundSolid;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// A model whose every block mesh is a background solid, so that the
        /// block tetrahedra remember which model components they carry. The
        /// unique vertices tie the block vertices as they tied the plain
        /// block meshes. Corners, lines and surfaces keep their meshes.
        ///
        /// Used by one thread at a time; builders and editors made on it must
        /// not outlive it.
        class BackgroundBRep : public BRep
        {
        public:
            /// Takes the model over and turns every block mesh into a
            /// background solid (with edges and facets enabled). Every block
            /// must be meshed with a tetrahedral solid: raises
            /// KernovaException "[BackgroundBRep] At least one Block is not
            /// meshed" for a block without polyhedron, then "[BackgroundBRep]
            /// At least one Block mesh is not a TetrahedralSolid3D", blocks
            /// tested in order before any is converted.
            explicit BackgroundBRep( BRep&& model );

            BackgroundBRep( BackgroundBRep&& other ) noexcept;
            BackgroundBRep& operator=( BackgroundBRep&& other ) noexcept;
            ~BackgroundBRep() override;

            /// Turns every block back into a plain tetrahedral solid, without
            /// macro attributes, and moves the model out; this object is then
            /// only to be destroyed. Block vertices keep their unique
            /// vertices (vertices used by no tetrahedron are dropped and
            /// untied). Every editor of the model must have been destroyed
            /// first. The model must be clean: raises KernovaException
            /// naming the first block that still holds a deactivated
            /// tetrahedron, before anything is converted.
            [[nodiscard]] BRep release_brep();

            /// A background model built from a copy of this one (macro
            /// information included).
            [[nodiscard]] BackgroundBRep clone() const;

            /// A plain copy without deactivated elements; this model is not
            /// touched.
            [[nodiscard]] BRep clone_brep() const;

            /// The block's mesh; std::bad_cast when it is not a background
            /// solid.
            [[nodiscard]] const BackgroundSolid& background_solid(
              const Block< 3 >& block ) const;

            /// The component vertices the block vertex carries.
            [[nodiscard]] const std::vector< MeshVertex >& component_vertices(
              const Block< 3 >& block, index_t vertex ) const;

            /// Whether the block vertex carries some vertex of the component.
            [[nodiscard]] bool is_vertex_part_of_component_vertices(
              const Block< 3 >& block,
              index_t vertex,
              const uuid& component ) const;

            /// Whether some block vertex tied to the unique vertex carries
            /// some vertex of the component.
            [[nodiscard]] bool is_vertex_part_of_component_vertices(
              index_t unique_vertex, const uuid& component ) const;
        };

        /// Whether the component mesh vertex is a block vertex.
        [[nodiscard]] bool is_block_vertex( const ComponentMeshVertex& vertex );
    } // namespace internal
} // namespace quarn
