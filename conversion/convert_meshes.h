#pragma once

#include <conversion/mesh_inputs.h>
#include <kernova/model/brep.h>
#include <kernova/model/mapping.h>
#include <kernova/model/section.h>
#include <string_view>

namespace quarn
{
    /// A model built from meshes, with the mappings from the meshes' elements
    /// and vertices to the model's.
    template< typename Model >
    struct ModelFromMeshes
    {
        ModelMappings mappings;
        Model model;
    };

    /// A section cut from a surface, with the mappings from the surface's
    /// polygons and vertices to the section's.
    struct SectionFromAttribute
    {
        ModelMeshesElementMapping mesh_elements_mapping;
        ModelMeshesVertexMapping mesh_vertices_mapping;
        Section section;
    };

    /// A BRep with corners, lines, surfaces and blocks from loose meshes that
    /// already meet where they should (points closer than 1e-6 are one):
    /// every point-set vertex becomes a corner, curves and surface borders
    /// become lines, every group of polygons connected without crossing a
    /// line becomes a surface, and the regions the surfaces close off become
    /// blocks. The mappings never name a block.
    ///
    /// Preconditions: the surfaces carry their polygon adjacencies (nothing
    /// is glued across surfaces); polygon normals agree across every closed
    /// group of surfaces. Non-finite coordinates raise KernovaException.
    [[nodiscard]] ModelFromMeshes< BRep > convert_meshes_into_brep(
      PointSetInputs< 3 > points,
      CurveInputs< 3 > curves,
      SurfaceInputs< 3 > surfaces );

    /// The same for a Section (no blocks), with its model boundaries.
    [[nodiscard]] ModelFromMeshes< Section > convert_meshes_into_section(
      PointSetInputs< 2 > points,
      CurveInputs< 2 > curves,
      SurfaceInputs< 2 > surfaces );

    /// A Section from the surface, cut where the named polygon attribute
    /// changes value (read in single precision; NaN differs from
    /// everything): the adjacencies between polygons of different values are
    /// unset in the given surface, which stays so, and the regions become
    /// separate surfaces bounded by lines along the cut. Raises
    /// KernovaException "[convert_surface_into_section_from_attribute]
    /// Attribute not found." when the surface has no such polygon attribute.
    [[nodiscard]] SectionFromAttribute
    convert_surface_into_section_from_attribute(
      SurfaceMesh< 2 >& surface,
      std::string_view attribute_name );
} // namespace quarn
