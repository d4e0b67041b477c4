#pragma once

#include <absl/container/fixed_array.h>
#include <array>
#include <kernova/basic/common.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;
    template< index_t dimension >
    class TriangulatedSurface;
} // namespace quarn

namespace quarn
{
    /// A simulated triangle, referring to the surface's points and to the
    /// caller's point, and the index of the surface triangle it stands for.
    template< index_t dimension >
    struct ModifiedTriangle
    {
        ModifiedTriangle() = default;
        ModifiedTriangle( Triangle< dimension > simulated, index_t triangle )
          : triangle( std::move( simulated ) )
          , triangle_id( triangle )
        {
        }

        Triangle< dimension > triangle;
        index_t triangle_id{ NO_ID };
    };

    template< index_t dimension >
    using TrianglesAfter = absl::FixedArray< ModifiedTriangle< dimension >, 8 >;

    template< index_t dimension >
    struct SwapTrianglesAfter
    {
        std::array< Triangle< dimension >, 2 > triangles;
        std::array< index_t, 2 > triangle_ids{ NO_ID, NO_ID };
    };

    namespace detail
    {
        template< index_t dimension >
        struct SurfaceTrianglesValidity
        {
            bool are_triangles_valid{ true };
            std::vector< Triangle< dimension > > invalid_triangles;
            std::vector< index_t > replaced_triangles;
        };

        template< index_t dimension >
        struct SurfaceTopologyValidity : SurfaceTrianglesValidity< dimension >
        {
            bool is_topology_valid{ true };
            bool is_border_preserved{ true };
            std::vector< index_t > conflicting_vertices;
        };
    } // namespace detail

    template< index_t dimension >
    struct SurfaceSplitTriangleValidity
      : detail::SurfaceTrianglesValidity< dimension >
    {
    };

    template< index_t dimension >
    struct SurfaceSplitEdgeValidity
      : detail::SurfaceTrianglesValidity< dimension >
    {
    };

    template< index_t dimension >
    struct SurfaceMovePointValidity
      : detail::SurfaceTrianglesValidity< dimension >
    {
    };

    template< index_t dimension >
    struct SurfaceCollapseEdgeValidity
      : detail::SurfaceTopologyValidity< dimension >
    {
    };

    template< index_t dimension >
    struct SurfaceSwapEdgeValidity
      : detail::SurfaceTopologyValidity< dimension >
    {
        bool is_on_border{ false };
    };

    // In 2D, every simulated triangle must keep a positive area sign; in 3D
    // no geometric test is made. Verdicts stop at the first failure, records
    // list every failure. Simulations and records refer to the surface's
    // points and to the given point.

    template< index_t dimension >
    std::array< Triangle< dimension >, 3 > triangles_after_split_triangle(
      const TriangulatedSurface< dimension >& surface,
      index_t triangle,
      const Point< dimension >& point );

    template< index_t dimension >
    bool is_split_triangle_valid(
      const TriangulatedSurface< dimension >& surface,
      index_t triangle,
      const Point< dimension >& point );

    template< index_t dimension >
    SurfaceSplitTriangleValidity< dimension > split_triangle_validity(
      const TriangulatedSurface< dimension >& surface,
      index_t triangle,
      const Point< dimension >& point );

    template< index_t dimension >
    TrianglesAfter< dimension > triangles_after_split_edge(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      const Point< dimension >& point );

    template< index_t dimension >
    bool is_split_edge_valid( const TriangulatedSurface< dimension >& surface,
                              const PolygonEdge& edge,
                              const Point< dimension >& point );

    template< index_t dimension >
    SurfaceSplitEdgeValidity< dimension > split_edge_validity(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      const Point< dimension >& point );

    /// Collapse onto a point; the edge index forms need the surface's edges.
    template< index_t dimension >
    TrianglesAfter< dimension > triangles_after_collapse_edge(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      const Point< dimension >& point );

    template< index_t dimension >
    TrianglesAfter< dimension > triangles_after_collapse_edge(
      const TriangulatedSurface< dimension >& surface,
      index_t edge,
      const Point< dimension >& point );

    /// Collapse onto the edge's vertex kept_vertex (0 or 1).
    template< index_t dimension >
    TrianglesAfter< dimension > triangles_after_collapse_edge(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      local_index_t kept_vertex );

    template< index_t dimension >
    TrianglesAfter< dimension > triangles_after_collapse_edge(
      const TriangulatedSurface< dimension >& surface,
      index_t edge,
      local_index_t kept_vertex );

    template< index_t dimension >
    bool is_collapse_edge_valid(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      const Point< dimension >& point );

    template< index_t dimension >
    bool is_collapse_edge_valid(
      const TriangulatedSurface< dimension >& surface,
      index_t edge,
      const Point< dimension >& point );

    template< index_t dimension >
    bool is_collapse_edge_valid(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      local_index_t kept_vertex );

    template< index_t dimension >
    bool is_collapse_edge_valid(
      const TriangulatedSurface< dimension >& surface,
      index_t edge,
      local_index_t kept_vertex );

    template< index_t dimension >
    SurfaceCollapseEdgeValidity< dimension > collapse_edge_validity(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      const Point< dimension >& point );

    template< index_t dimension >
    SurfaceCollapseEdgeValidity< dimension > collapse_edge_validity(
      const TriangulatedSurface< dimension >& surface,
      index_t edge,
      const Point< dimension >& point );

    /// Whether merging the two vertices onto vertices[kept_vertex] (0 or 1)
    /// leaves every triangle around them with a positive area sign and,
    /// when a polygon edge joins them (looked up from the first to the
    /// second, else back), passes the link and border-pinch tests of
    /// collapses. The polygons around both vertices must be triangles.
    /// Refuses vertices out of range and a kept vertex other than 0 or 1.
    bool is_vertex_pair_collapse_to_vertex_valid_2d(
      const SurfaceMesh< 2 >& mesh,
      const std::array< index_t, 2 >& vertices,
      local_index_t kept_vertex );

    /// Whether merging the two vertices onto the point leaves every triangle
    /// around them with a positive area sign and, when a polygon edge joins
    /// them, passes the link and border-pinch tests of collapses. The
    /// polygons around both vertices must be triangles. Refuses vertices
    /// out of range.
    bool is_vertex_pair_collapse_valid_2d(
      const TriangulatedSurface< 2 >& surface,
      const std::array< index_t, 2 >& vertices,
      const Point< 2 >& point );

    /// The same without the area test.
    bool is_vertex_pair_collapse_valid_3d(
      const TriangulatedSurface< 3 >& surface,
      const std::array< index_t, 2 >& vertices,
      const Point< 3 >& point );

    /// Collapse records onto a kept vertex exist in 3D only.
    SurfaceCollapseEdgeValidity< 3 > collapse_edge_validity(
      const TriangulatedSurface< 3 >& surface,
      const PolygonEdge& edge,
      local_index_t kept_vertex );

    SurfaceCollapseEdgeValidity< 3 > collapse_edge_validity(
      const TriangulatedSurface< 3 >& surface,
      index_t edge,
      local_index_t kept_vertex );

    template< index_t dimension >
    TrianglesAfter< dimension > triangles_after_move_point(
      const TriangulatedSurface< dimension >& surface,
      index_t vertex,
      const Point< dimension >& point );

    template< index_t dimension >
    bool is_move_point_valid( const TriangulatedSurface< dimension >& surface,
                              index_t vertex,
                              const Point< dimension >& point );

    template< index_t dimension >
    SurfaceMovePointValidity< dimension > move_point_validity(
      const TriangulatedSurface< dimension >& surface,
      index_t vertex,
      const Point< dimension >& point );

    /// Needs an inner edge.
    template< index_t dimension >
    SwapTrianglesAfter< dimension > triangles_after_swap_edge(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge );

    template< index_t dimension >
    bool is_swap_edge_valid( const TriangulatedSurface< dimension >& surface,
                             const PolygonEdge& edge );

    template< index_t dimension >
    SurfaceSwapEdgeValidity< dimension > swap_edge_validity(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge );

    namespace detail
    {
        /// In 2D, whether the triangle has a positive area sign; in 3D,
        /// always true.
        template< index_t dimension >
        bool is_modified_triangle_valid(
          const TriangulatedSurface< dimension >& surface,
          const Triangle< dimension >& triangle,
          index_t replaced_triangle );

        template< index_t dimension >
        bool is_modified_triangle_valid(
          const TriangulatedSurface< dimension >& surface,
          const Triangle< dimension >& triangle,
          const PolygonEdge& replaced_edge );

        /// Whether the triangle points against the normal of the surface
        /// triangle it replaces.
        bool is_modified_triangle_flipped(
          const TriangulatedSurface< 3 >& surface,
          const Triangle< 3 >& triangle,
          index_t replaced_triangle );

        /// Whether the triangle points against the summed normals of the
        /// triangles of the edge.
        bool is_modified_triangle_flipped(
          const TriangulatedSurface< 3 >& surface,
          const Triangle< 3 >& triangle,
          const PolygonEdge& replaced_edge );
    } // namespace detail
} // namespace quarn
