#pragma once

#include <array>
#include <kernova/basic/common.h>
#include <kernova/inspector/inspection_issues.h>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;

    /// Degenerate elements of a surface mesh. An edge is degenerate when its
    /// length is at most GLOBAL_EPSILON; a polygon when one of its edges is,
    /// or when its smallest height is at most GLOBAL_EPSILON
    /// (SurfaceMesh::is_polygon_degenerated). Every polygon is inspected,
    /// whatever its attributes.
    template< index_t dimension >
    class SurfaceMeshDegeneration
    {
    public:
        explicit SurfaceMeshDegeneration( const SurfaceMesh< dimension >& mesh );

        bool is_mesh_degenerated() const;

        /// Indices in the mesh's edges index, ascending. Requires the edges to
        /// be enabled (KernovaException otherwise).
        InspectionIssues< index_t > degenerated_edges() const;

        /// Polygon indices, ascending.
        InspectionIssues< index_t > degenerated_polygons() const;

    private:
        const SurfaceMesh< dimension >& mesh_;
    };

    /// Edges (vertex pairs) used by more than two polygons.
    template< index_t dimension >
    class SurfaceMeshEdgeManifold
    {
    public:
        explicit SurfaceMeshEdgeManifold( const SurfaceMesh< dimension >& mesh );

        bool mesh_edges_are_manifold() const;

        /// Sorted vertex pairs {smaller, larger}, ascending.
        InspectionIssues< std::array< index_t, 2 > > non_manifold_edges() const;

    private:
        const SurfaceMesh< dimension >& mesh_;
    };

    /// Vertices whose polygons form more than one fan through the polygon
    /// adjacencies. Requires the adjacencies to be computed
    /// (compute_polygon_adjacencies): without them every vertex of two
    /// polygons or more is reported.
    template< index_t dimension >
    class SurfaceMeshVertexManifold
    {
    public:
        explicit SurfaceMeshVertexManifold(
          const SurfaceMesh< dimension >& mesh );

        bool mesh_vertices_are_manifold() const;

        /// Vertex indices, ascending.
        InspectionIssues< index_t > non_manifold_vertices() const;

    private:
        const SurfaceMesh< dimension >& mesh_;
    };
} // namespace quarn
