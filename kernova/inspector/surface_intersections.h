#pragma once

#include <kernova/basic/common.h>
#include <utility>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurface;
    template< index_t dimension >
    class EdgedCurve;

    /// Self-intersections of a triangulated surface: pairs of triangles that
    /// meet beyond the vertex or edge they share. Crossings, contacts
    /// elsewhere and overlaps in a common plane count; two triangles sharing
    /// only a vertex or an edge do not, nor do triangles touching only at
    /// equal points of distinct vertices. Every test is exact. Triangles
    /// whose three points are collinear are left out (see
    /// SurfaceMeshDegeneration). Every triangle is inspected, whatever its
    /// attributes; the mesh must not change while the inspector lives.
    template< index_t dimension >
    class TriangulatedSurfaceIntersections
    {
    public:
        explicit TriangulatedSurfaceIntersections(
          const TriangulatedSurface< dimension >& mesh );

        bool mesh_has_self_intersections() const;

        /// Intersecting pairs (i < j), in ascending order whatever the
        /// number of threads.
        std::vector< std::pair< index_t, index_t > >
          intersecting_elements() const;

    private:
        const TriangulatedSurface< dimension >& mesh_;
    };

    /// Intersections between the triangles of a surface and the edges of a
    /// curve: {triangle, edge} pairs meeting beyond their equal points (the
    /// meshes share no vertex, so an edge ending at a triangle vertex or
    /// lying on a triangle edge is a contact, not an intersection). Exact
    /// tests; flat triangles and edges of zero length are left out.
    template< index_t dimension >
    class SurfaceCurveIntersections
    {
    public:
        SurfaceCurveIntersections( const TriangulatedSurface< dimension >& surface,
                                   const EdgedCurve< dimension >& curve );

        /// {triangle, edge} pairs in ascending order.
        std::vector< std::pair< index_t, index_t > >
          intersecting_elements() const;

    private:
        const TriangulatedSurface< dimension >& surface_;
        const EdgedCurve< dimension >& curve_;
    };
} // namespace quarn
