#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <kernova/model/brep.h>
#include <simplex/core/remeshing_data.h>
#include <simplex/frontal/remesh_algo.h>
#include <simplex/surface/surface_remesher.h>
#include <vector>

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
    /// Remeshes a triangulated surface in space with the plane-guided
    /// advancing front, in place: the result holds the remeshed triangles,
    /// the origin of every remeshed vertex and the regions the front left
    /// open. A locked vertex that the front's preparation merged into
    /// another (edges of 1e-6 or shorter) keeps its own index in the
    /// origins.
    /// Preconditions: the builder and the modifier belong to the surface;
    /// every locked vertex is a vertex of the surface; the metric is finite
    /// and positive over the surface. The surface is edited through the
    /// builder and the modifier; the front's attributes leave it on every
    /// path; the front's failures propagate.
    FrontalRemesherResult< 3 > remesh_surface_using_plane(
      const TriangulatedSurface< 3 >& surface,
      TriangulatedSurfaceBuilder< 3 >& builder,
      TriangulatedSurfaceEpsilonModifier< 3 >& modifier,
      const Metric< 3 >& metric,
      absl::Span< const index_t > lock_vertices );

    /// Remeshes a region left by the plane-guided front through a flat
    /// copy: the region is flattened by a least-squares conformal map
    /// (vertex attribute "lscm", left on the region), the listed added
    /// triangles are deleted from the copy, every chain of at least three
    /// vertices is closed by a fan around the midpoint of its last and first
    /// vertices, the copy is remeshed by the two-dimensional front at the
    /// metric's value at the region's vertex 0 (a front that places no new
    /// point inside a fan, where it would lift off the surface into the
    /// strip between a chord and the border), and the result is lifted
    /// back into space through the copy's vertex attribute "3d" (Point<3>,
    /// interpolated at every inserted point). Remeshed vertex origins and
    /// the regions' remeshed vertices refer to the copy's vertices, whose
    /// first ones are the region's, and a flagged origin names a locked
    /// vertex, also when the front merged it into another; the lifted
    /// regions carry only their surface and remeshed vertices.
    /// Preconditions: the region has a vertex; locked vertices, added
    /// triangles and chain vertices are indices of the region. Raises
    /// KernovaException, before any edit, when the metric at vertex 0 is
    /// not finite and positive; the flattening's and the front's failures
    /// propagate. The region keeps its geometry and connectivity.
    FrontalRemesherResult< 3 > remesh_surface_using_parameterization(
      const TriangulatedSurface< 3 >& surface,
      const Metric< 3 >& metric,
      absl::Span< const index_t > lock_vertices,
      absl::Span< const index_t > added_triangles,
      std::vector< std::vector< index_t > > chains );

    /// The per-surface driver of a model's surfaces: the plane-guided front
    /// on the background surface, each region it leaves remeshed through
    /// its flat copy, each region left then closed by collapses; every
    /// stage's result joins the output surface.
    class SurfaceRemesher3D : public SurfaceRemesher< RemeshingData< BRep > >
    {
    public:
        using SurfaceRemesher< RemeshingData< BRep > >::SurfaceRemesher;
        ~SurfaceRemesher3D() override;

    protected:
        void do_remesh() override;

    private:
        /// Closes a region the flat front failed on as its leftovers are:
        /// the region less its added triangles, collapsed onto its vertices
        /// that have a remeshed vertex (mapped through planar_mapping).
        void close_region_by_collapses( const RemainingSurface< 3 >& region,
                                        absl::Span< const index_t > planar_mapping );
    };
} // namespace quarn::internal
