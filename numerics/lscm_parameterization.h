#pragma once

#include <kernova/basic/common.h>
#include <memory>
#include <string_view>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurface;
} // namespace quarn

namespace quarn
{
    /// Flattens the surface by a least-squares conformal map: the vertex
    /// attribute `attribute_name` (Point<2> values, found or created with
    /// default (0, 0), not assignable, interpolable) receives every vertex's
    /// plane coordinates and stays on the surface. The map starts from the
    /// projection onto the average plane of the polygons, whose two vertices
    /// of extreme coordinates along the longer in-plane axis stay at their
    /// projections.
    /// Refuses a surface with a non-finite coordinate before creating the
    /// attribute. Raises "[LSCM::average_plane] All triangles are
    /// degenerated" (attribute created, not filled) when the polygon normals
    /// cancel out or there is no polygon, and "[LinearSolver::solve] Solving
    /// failed" (attribute values kept) when the solve fails, for instance on
    /// a triangle whose first point coincides with another one. No other
    /// task may use the surface meanwhile.
    void compute_LSCM_parameterization( const TriangulatedSurface< 3 >& surface,
                                        std::string_view attribute_name );

    /// A new two-dimensional surface of the default implementation with the
    /// surface's vertices, triangles (in polygon order) and adjacencies,
    /// whose points are the values of the Point<2> vertex attribute
    /// `attribute_name`. A missing or mistyped attribute raises the
    /// attribute manager's lookup exception. Needs "KernovaMesh" initialised.
    std::unique_ptr< TriangulatedSurface< 2 > > convert_surface3d_into_2d(
      const TriangulatedSurface< 3 >& surface,
      std::string_view attribute_name );
} // namespace quarn
