#pragma once

#include <common/modifier/triangulated_surface_modifier.h>
#include <kernova/geometry/position.h>
#include <utility>

namespace quarn
{
    /// Inserts points without creating a vertex within 1e-6 of an existing
    /// vertex of the target element: such a point returns that vertex.
    template< index_t dimension >
    class TriangulatedSurfaceEpsilonModifier
      : public TriangulatedSurfaceModifier< dimension >
    {
        using Base = TriangulatedSurfaceModifier< dimension >;

    public:
        using typename Base::SplitPolygonEdgeInfo;
        using typename Base::SplitTriangleInfo;

        TriangulatedSurfaceEpsilonModifier(
          const TriangulatedSurface< dimension >& surface,
          TriangulatedSurfaceBuilder< dimension >& builder );
        TriangulatedSurfaceEpsilonModifier(
          TriangulatedSurfaceEpsilonModifier&& other ) noexcept;
        TriangulatedSurfaceEpsilonModifier& operator=(
          TriangulatedSurfaceEpsilonModifier&& other ) noexcept;
        ~TriangulatedSurfaceEpsilonModifier() override;

        /// POSITION inside when the triangle was split, vertex0 to vertex2
        /// when the point is that vertex of the triangle.
        std::pair< SplitTriangleInfo, POSITION > insert_point_in_triangle(
          index_t triangle,
          const Point< dimension >& point );

        /// POSITION inside when the edge was split, vertex0 or vertex1 when
        /// the point is the edge's start or end.
        std::pair< SplitPolygonEdgeInfo, POSITION > insert_point_on_edge(
          const PolygonEdge& edge,
          const Point< dimension >& point );
    };
    using TriangulatedSurfaceEpsilonModifier2D =
      TriangulatedSurfaceEpsilonModifier< 2 >;
    using TriangulatedSurfaceEpsilonModifier3D =
      TriangulatedSurfaceEpsilonModifier< 3 >;
} // namespace quarn
