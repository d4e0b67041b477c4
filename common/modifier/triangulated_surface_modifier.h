#pragma once

#include <absl/container/inlined_vector.h>
#include <array>
#include <common/modifier/vertices_modifier.h>
#include <kernova/basic/common.h>
#include <kernova/basic/mapping.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurface;
    template< index_t dimension >
    class TriangulatedSurfaceBuilder;
    template< index_t dimension >
    class Point;
    class VertexSet;
    class VertexSetBuilder;
    struct MeshModifierFactoryKey;
} // namespace quarn

namespace quarn
{
    /// Editor of a triangulated surface. Edits create their elements through
    /// the builder and deactivate the replaced ones (attribute "quarn_active")
    /// instead of deleting them; clean() removes them and returns old-to-new
    /// index mappings. Indices in edit records refer to the uncleaned mesh.
    /// Every edit refuses, with KernovaException "[<operation>] ..." naming
    /// the index and before changing anything: a triangle, edge or vertex at
    /// or past the count, an inactive triangle or edge, a local edge past 2
    /// and a point with a non-finite coordinate. The point may be one of the
    /// surface's own.
    template< index_t dimension >
    class TriangulatedSurfaceModifier : public VerticesModifier
    {
    public:
        struct SplitTriangleInfo
        {
            index_t new_vertex{ NO_ID };
            /// Edges of the new triangles joining the new vertex to an old
            /// one: local edges 1 and 2 of each new triangle.
            absl::InlinedVector< PolygonEdge, 6 > new_polygon_edges;
            absl::InlinedVector< Mapping< PolygonEdge >, 2 >
              split_polygon_edges;
            absl::InlinedVector< Mapping< PolygonEdge >, 3 >
              outer_polygon_edges;
            absl::InlinedVector< Mapping< index_t >, 3 > polygons;
        };

        /// The new triangles on one side of a split edge: first the one from
        /// the given polygon edge's triangle, then the one from its neighbour.
        struct SplitEdgeSideInfo
        {
            absl::InlinedVector< PolygonEdge, 2 > new_polygon_edges;
            absl::InlinedVector< Mapping< PolygonEdge >, 2 >
              split_polygon_edges;
            absl::InlinedVector< Mapping< PolygonEdge >, 2 >
              outer_polygon_edges;
            absl::InlinedVector< Mapping< index_t >, 2 > polygons;
        };

        struct SplitPolygonEdgeInfo
        {
            index_t new_vertex{ NO_ID };
            SplitEdgeSideInfo start_side;
            SplitEdgeSideInfo end_side;
        };

        struct SurfaceCollapseInfo
        {
            MultiMapping< index_t > vertex_mapping;
            absl::InlinedVector< index_t, 2 > removed_polygons;
            std::vector< PolygonVertex > moved_polygon_vertices;
        };

        struct CollapsePolygonEdgeInfo : public SurfaceCollapseInfo
        {
            absl::InlinedVector< MultiMapping< PolygonEdge >, 4 > polygon_edges;
        };

        struct CollapseEdgeInfo : public SurfaceCollapseInfo
        {
            std::vector< MultiMapping< index_t > > edges;
        };

        struct SwapEdgeInfo
        {
            std::array< index_t, 2 > old_polygons{ NO_ID, NO_ID };
            std::array< index_t, 2 > new_polygons{ NO_ID, NO_ID };
            std::array< Mapping< PolygonEdge >, 4 > outer_polygon_edges;
            std::array< PolygonEdge, 2 > new_diagonal;
            std::array< PolygonEdge, 2 > old_diagonal;
        };

        struct CleanMappings
        {
            std::vector< index_t > triangles;
            std::vector< index_t > vertices;
            std::vector< index_t > edges;
        };

    public:
        TriangulatedSurfaceModifier(
          const TriangulatedSurface< dimension >& surface,
          TriangulatedSurfaceBuilder< dimension >& builder );
        TriangulatedSurfaceModifier( const VertexSet& surface,
                                     VertexSetBuilder& builder,
                                     MeshModifierFactoryKey key );
        TriangulatedSurfaceModifier(
          TriangulatedSurfaceModifier&& other ) noexcept;
        TriangulatedSurfaceModifier& operator=(
          TriangulatedSurfaceModifier&& other ) noexcept;
        ~TriangulatedSurfaceModifier() override;

        const TriangulatedSurface< dimension >& surface() const;
        TriangulatedSurfaceBuilder< dimension >& builder() const;

        bool is_triangle_active( index_t triangle ) const;

        /// A polygon edge is active exactly when its triangle is.
        bool is_edge_active( const PolygonEdge& edge ) const;

        /// Needs the surface's edges enabled.
        bool is_edge_active( index_t edge ) const;

        virtual SplitTriangleInfo split_triangle(
          index_t triangle,
          const Point< dimension >& point );

        virtual SplitPolygonEdgeInfo split_edge(
          const PolygonEdge& edge,
          const Point< dimension >& point );

        /// Both forms also refuse, before changing anything, an end vertex
        /// that is pinched: active triangles use it that its around-vertex
        /// walk does not reach (several fans meeting only at it), which the
        /// collapse would leave on the replaced vertex. The editor follows
        /// the number of triangles using each vertex from its first
        /// collapse on; triangles created by any builder are counted,
        /// vertices replaced outside the editor are not.
        virtual CollapsePolygonEdgeInfo collapse_edge(
          const PolygonEdge& edge,
          const Point< dimension >& point );

        /// Needs the surface's edges enabled.
        virtual CollapseEdgeInfo collapse_edge(
          index_t edge,
          const Point< dimension >& point );

        /// Raises the refusal of collapse_edge for a pinched end vertex of
        /// the edge, changing nothing: the model editors ask it of every
        /// mesh holding an edge before collapsing any.
        void check_collapse_edge_ends( const PolygonEdge& edge );

        /// Whether collapse_edge would refuse the edge for a pinched end
        /// vertex (the test of check_collapse_edge_ends), without raising
        /// and changing nothing. Refuses an edge out of range or inactive.
        bool is_collapse_edge_end_pinched( const PolygonEdge& edge );

        virtual SwapEdgeInfo swap_edge( const PolygonEdge& edge );

        virtual void move_point( index_t vertex,
                                 const Point< dimension >& point );

        virtual CleanMappings clean();

        std::vector< index_t > clean_triangles();
        std::vector< index_t > clean_vertices();
        std::vector< index_t > clean_edges();

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
    using TriangulatedSurfaceModifier2D = TriangulatedSurfaceModifier< 2 >;
    using TriangulatedSurfaceModifier3D = TriangulatedSurfaceModifier< 3 >;
} // namespace quarn
