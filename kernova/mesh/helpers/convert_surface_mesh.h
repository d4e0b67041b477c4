#pragma once

#include <kernova/basic/common.h>
#include <memory>
#include <optional>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;
    template< index_t dimension >
    class TriangulatedSurface;

    /// A triangulated copy of the mesh with the same vertices (points and
    /// attributes). A mesh of triangles is copied whole: polygon numbering,
    /// adjacencies, links and polygon attributes. Otherwise each polygon is
    /// fanned from its first vertex, in polygon order, the triangles taking
    /// the polygon's attributes and the adjacencies across the polygon edges.
    /// When the mesh has its edges enabled, the copy keeps the edge
    /// numbering and appends the new diagonals. Empty when a polygon has
    /// fewer than three vertices.
    template< index_t dimension >
    std::optional< std::unique_ptr< TriangulatedSurface< dimension > > >
    convert_surface_mesh_into_triangulated_surface(
      const SurfaceMesh< dimension >& mesh );
} // namespace quarn
