#pragma once

#include <kernova/basic/common.h>
#include <kernova/basic/named_type.h>
#include <kernova/model/model_forward.h>

namespace quarn
{
    /// Afterwards every surface mesh is a TriangulatedSurface (polygons
    /// fanned). Vertex numbering and mesh identifiers are kept, so the unique
    /// vertices stay valid; meshes already triangulated are untouched. A
    /// polygon with fewer than three vertices raises before any change.
    void convert_surface_meshes_into_triangulated_surfaces(
      BRep& model,
      BRepBuilder& builder );
    void convert_surface_meshes_into_triangulated_surfaces(
      Section& model,
      SectionBuilder& builder );

    /// Afterwards every block mesh is a TetrahedralSolid, with the same
    /// numbering. A block mesh holding another polyhedron raises before any
    /// change.
    void convert_block_meshes_into_tetrahedral_solids( BRep& model,
                                                       BRepBuilder& builder );

    /// Replaces the component's mesh by one of the given type (its default
    /// implementation) with the same elements, numbering and identifier.
    void convert_surface_mesh( const BRep& model,
                               BRepBuilder& builder,
                               const Surface< 3 >& surface,
                               const MeshType& type );
    void convert_surface_mesh( const Section& model,
                               SectionBuilder& builder,
                               const Surface< 2 >& surface,
                               const MeshType& type );
    void convert_block_mesh( const BRep& model,
                             BRepBuilder& builder,
                             const Block< 3 >& block,
                             const MeshType& type );
} // namespace quarn
