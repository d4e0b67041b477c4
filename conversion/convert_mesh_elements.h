#pragma once

#include <absl/types/span.h>
#include <kernova/basic/mapping.h>
#include <kernova/model/brep.h>
#include <kernova/model/mapping.h>
#include <kernova/model/section.h>
#include <string_view>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;
    template< index_t dimension >
    class SurfaceMesh;

    /// A BRep made from one solid mesh, with what the solid's elements
    /// became in it.
    struct BRepFromSolidElements
    {
        /// Corner vertices, line edges and surface facets of the solid to
        /// {corner, 0}, {line, edge} and {surface, polygon}.
        IndexToModelMeshElementsMapping mesh_elements;
        /// Solid polyhedron to {block, polyhedron}.
        GenericMapping< index_t, MeshElement > blocks;
        /// Solid vertex to unique vertex of the model.
        GenericMapping< index_t > vertices;
        BRep brep;
    };

    /// A BRep whose corners are on the listed solid vertices, whose lines
    /// run along the listed solid edges (and along the borders of the
    /// listed facets), whose surfaces are made of the listed facets and of
    /// the solid's border facets, and whose blocks are meshed with the
    /// solid's polyhedra (split where the model needs it when the solid is
    /// tetrahedral).
    ///
    /// Enables the solid's edges and facets, and cuts its polyhedron
    /// adjacencies along the surfaces when it is not tetrahedral. Raises
    /// KernovaException, before building anything, for an index past the
    /// solid's vertices, edges or facets.
    [[nodiscard]] BRepFromSolidElements convert_solid_elements_into_brep(
      SolidMesh< 3 >& solid,
      absl::Span< const index_t > corner_vertices,
      absl::Span< const index_t > line_edges,
      absl::Span< const index_t > surface_facets );

    /// A Section made from one two-dimensional surface mesh, with what the
    /// mesh's elements became in it.
    struct SectionFromSurfaceElements
    {
        /// Corner vertices, line edges and polygons of the mesh to
        /// {corner, 0}, {line, edge} and {surface, polygon}.
        IndexToModelMeshElementsMapping mesh_elements;
        /// Mesh vertex to unique vertex of the section.
        GenericMapping< index_t > vertices;
        Section section;
    };

    /// A Section whose corners are on the listed vertices, whose lines run
    /// along the listed edges (indices in the mesh's edges index) and along
    /// the mesh's border, and whose surfaces are the regions the lines cut
    /// the mesh into; a line of one edge inside a surface is split at its
    /// middle.
    ///
    /// Enables the mesh's edges and unsets its polygon adjacency across the
    /// listed edges. Raises KernovaException, before building anything, for
    /// an index past the mesh's vertices or edges.
    [[nodiscard]] SectionFromSurfaceElements
    convert_surface_elements_into_section(
      SurfaceMesh< 2 >& surface,
      absl::Span< const index_t > corner_vertices,
      absl::Span< const index_t > line_edges );

    /// The inner facets between polyhedra whose values of the named
    /// polyhedron attribute differ (read in single precision; NaN differs
    /// from everything), each once, ordered by their lower polyhedron, then
    /// by facet position. Enables the solid's facets. Raises
    /// KernovaException "[surface_facets_from_attribute] Attribute not
    /// found" when the solid has no such polyhedron attribute.
    [[nodiscard]] std::vector< index_t > surface_facets_from_attribute(
      SolidMesh< 3 >& solid, std::string_view attribute_name );
} // namespace quarn
