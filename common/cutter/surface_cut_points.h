#pragma once

#include <absl/types/span.h>
#include <common/cutter/surface_path.h>
#include <kernova/geometry/point.h>
#include <vector>

namespace quarn
{
    /// A path step with the point where the cut meets it: the vertex's
    /// point for a vertex step, otherwise the crossing point inside `edge`.
    template< index_t dimension >
    struct GeometricSurfacePath : public SurfacePath
    {
        GeometricSurfacePath() = default;
        GeometricSurfacePath( const SurfacePath& step,
                              const Point< dimension >& cut_point )
          : SurfacePath( step )
          , point( cut_point )
        {
        }

        Point< dimension > point;
    };

    /// The cut points of the segment from `begin` to `end` along a path of
    /// the surface (steps from a segment finder, or built alike). A crossing
    /// within 1e-6 of an edge end, or that cannot be placed on its edge, is
    /// moved onto a vertex; consecutive steps on the same vertex or edge
    /// merge into the first, and when the path comes back to a vertex or
    /// edge only the later stretch stays. Refuses vertices and edges out of
    /// range and an edge step without an edge.
    std::vector< GeometricSurfacePath< 2 > > determine_cuts(
      const TriangulatedSurface< 2 >& surface,
      index_t begin,
      index_t end,
      absl::Span< const SurfacePath > path );

    /// The same with the crossings of the plane (which should contain the
    /// segment); the segment only decides which vertex a crossing that
    /// cannot be placed moves to.
    std::vector< GeometricSurfacePath< 3 > > determine_cuts(
      const TriangulatedSurface< 3 >& surface,
      index_t begin,
      index_t end,
      const Plane& plane,
      absl::Span< const SurfacePath > path );
} // namespace quarn
