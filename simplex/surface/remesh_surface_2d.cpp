/*
 * Selects FrontalRemesher2D as the front and forwards the surface, its editing tools, the metric
 * and the locked vertices unchanged, so results and exceptions are those of run_frontal_remesher.
 */
#include <simplex/surface/remesh_surface_2d.h>

#include <kernova/mesh/core/triangulated_surface.h>
#include <simplex/frontal/frontal_remesher.h>

namespace quarn::internal
{
    FrontalRemesherResult< 2 > remesh_surface(
      const TriangulatedSurface< 2 >& surface,
      TriangulatedSurfaceBuilder< 2 >& builder,
      TriangulatedSurfaceEpsilonModifier< 2 >& modifier,
      const Metric< 2 >& metric,
      absl::Span< const index_t > lock_vertices )
    {
        return run_frontal_remesher< FrontalRemesher2D >(
          surface, builder, modifier, metric, lock_vertices );
    }
} // namespace quarn::internal
