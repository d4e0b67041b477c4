#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <simplex/frontal/remesh_algo.h>

namespace quarn
{
    template< index_t dimension >
    class Metric;
    template< index_t dimension >
    class TriangulatedSurface;
    template< index_t dimension >
    class TriangulatedSurfaceBuilder;
    template< index_t dimension >
    class TriangulatedSurfaceEpsilonModifier;
} // namespace quarn

namespace quarn::internal
{
    /// Remeshes a planar triangulated surface to the metric with the
    /// two-dimensional advancing front: the surface is prepared, the front
    /// runs until its queue is empty and the result holds the remeshed
    /// triangles, the origin of every remeshed vertex and the regions the
    /// front left open.
    /// Preconditions: the builder and the modifier belong to the surface;
    /// every locked vertex is a vertex of the surface; the metric is finite
    /// and positive over the surface. The surface is edited in place through
    /// the builder and the modifier (it may hold deactivated triangles
    /// afterwards). The front's attributes ("vertex info", "edge info",
    /// "triangle info") are removed from the surface before the call
    /// returns or raises; the front's failures propagate.
    FrontalRemesherResult< 2 > remesh_surface(
      const TriangulatedSurface< 2 >& surface,
      TriangulatedSurfaceBuilder< 2 >& builder,
      TriangulatedSurfaceEpsilonModifier< 2 >& modifier,
      const Metric< 2 >& metric,
      absl::Span< const index_t > lock_vertices );
} // namespace quarn::internal
