#pragma once

#include <kernova/io/native_format.h>
#include <memory>

namespace quarn::detail
{
    /// Writes the mesh as a payload of a native file: type and
    /// implementation names, identifier, vertices (points), elements,
    /// adjacencies, vertex links, edge and facet indexes and attributes.
    /// Mesh is VertexSet, Graph, PointSet<D>, EdgedCurve<D>, SurfaceMesh<D>
    /// or SolidMesh<3>.
    template< typename Mesh >
    void write_mesh( NativeWriter& writer, const Mesh& mesh );

    /// Reads a payload written by write_mesh into a new mesh of the saved
    /// implementation (the default one of the saved type when that
    /// implementation is not registered); it must be a Mesh.
    template< typename Mesh >
    [[nodiscard]] std::unique_ptr< Mesh > read_mesh( NativeReader& reader );
} // namespace quarn::detail
