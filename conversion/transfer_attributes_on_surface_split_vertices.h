#pragma once

#include <absl/container/flat_hash_map.h>
#include <kernova/basic/mapping.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/mapping.h>
#include <kernova/model/model_forward.h>

namespace quarn
{
    class VertexSet;
} // namespace quarn

namespace quarn::detail
{
    /// Carries the vertex, edge, polygon and polyhedron attributes of the
    /// input model's meshes onto the rebuilt model's meshes: imported along
    /// the element and vertex mappings; line vertices without source are
    /// interpolated along the input edge they lie on, surface vertices
    /// without source inside a split input triangle by their barycentric
    /// coordinates in it. Runs corners, lines, surfaces, then blocks.
    /// Raises KernovaException "[transfer_attributes_on_surface_split_
    /// vertices] Could not find output vertex in mapping." when a vertex of
    /// a split input triangle has no image on the new surface.
    void transfer_attributes_on_surface_split_vertices(
      const BRep& input,
      const BRep& output,
      const BRepMeshesElementMapping& element_mapping,
      const BRepMeshesVertexMapping& vertex_mapping );

    /// The line part. An endpoint of the input edge is read through its
    /// image on the new line itself; a new line vertex without an image of
    /// both endpoints on it, or on no edge, is not interpolated. Both
    /// endpoints weigh 0.5 on a degenerate input edge.
    void transfer_attributes_on_line_split_vertices(
      const BRep& input,
      const BRep& output,
      const BRepMeshesElementMapping& element_mapping,
      const BRepMeshesVertexMapping& vertex_mapping );

    /// Per input component, input vertex to vertex of the new component's
    /// mesh, from the reverse side of `mapping`.
    [[nodiscard]] absl::flat_hash_map< uuid, GenericMapping< index_t > >
    mesh_vertex_mapping( const VertexSet& mesh,
                         const uuid& component,
                         const GenericMapping< MeshVertex >& mapping );
} // namespace quarn::detail
