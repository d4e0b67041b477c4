#pragma once

#include <absl/types/span.h>
#include <array>
#include <kernova/basic/common.h>
#include <kernova/geometry/position.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <optional>
#include <utility>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;
    template< index_t dimension >
    class TriangulatedSurface;
} // namespace quarn

namespace quarn
{
    /// The element of a tetrahedral solid that a patch vertex stands for: a
    /// plain vertex (outside, no edge), a point inside edge `id` (inside, no
    /// vertex), or the first or second vertex of edge `id` (vertex0,
    /// vertex1).
    struct SolidPatch
    {
        static constexpr std::array< POSITION, 2 > VERTEX_POSITION{
            POSITION::vertex0, POSITION::vertex1
        };

        SolidPatch() = default;

        /// A plain vertex.
        explicit SolidPatch( index_t patch_vertex )
          : vertex( patch_vertex )
        {
        }

        /// A point of the edge at the position; for vertex0 and vertex1 the
        /// vertex is that end of the edge. Needs the solid's edges enabled.
        SolidPatch( const SolidMesh< 3 >& solid,
                    index_t edge,
                    POSITION edge_position );

        bool is_vertex() const { return vertex != NO_ID; }

        bool is_edge_vertex() const
        {
            return position == POSITION::vertex0 ||
                   position == POSITION::vertex1;
        }

        bool is_edge() const { return position == POSITION::inside; }

        /// The same edge for two inside-edge patches, else the same vertex.
        bool are_same_paths( const SolidPatch& other ) const;

        /// Raises std::out_of_range for an index above 1.
        static POSITION get_vertex_position( local_index_t index )
        {
            return VERTEX_POSITION.at( index );
        }

        /// 0 or 1 for an edge vertex, NO_ID otherwise.
        index_t get_vertex_index() const;

        POSITION position{ POSITION::outside };
        index_t id{ NO_ID };
        index_t vertex{ NO_ID };
    };

    /// A boundary edge of a patch: a solid edge, run from its first vertex
    /// to its second (`along_edge`) or the other way.
    struct PatchFrontEdge
    {
        index_t edge{ NO_ID };
        bool along_edge{ true };
    };

    /// The patch being built while a solid is cut along a planar patch: a
    /// triangulated patch surface whose vertices carry, in the vertex
    /// attribute "patch", the SolidPatch they stand for, and the front edges
    /// (oriented patch edges still open on one side) with the solid edge
    /// under each. A triangle built on the front edge (a, b) with apex d is
    /// (a, d, b); its edges (a, d) and (d, b) become front edges.
    class SolidPatcher
    {
    public:
        struct FrontEdgeInfo
        {
            /// The solid edge under the front edge.
            index_t edge{ NO_ID };
            index_t start{ NO_ID };
            index_t end{ NO_ID };
            index_t side_index{ NO_ID };
        };

        SolidPatcher();
        ~SolidPatcher();
        SolidPatcher( SolidPatcher&& other ) noexcept;
        SolidPatcher& operator=( SolidPatcher&& other ) noexcept;

        const TriangulatedSurface< 3 >& patch() const;

        SolidPatch solid_patch( index_t patch_vertex ) const;

        /// The registered front edge running from the first patch vertex to
        /// the second.
        std::optional< FrontEdgeInfo > front_edge(
          absl::Span< const index_t > patch_edge ) const;

        bool is_vertex_in_patch( index_t solid_vertex ) const;

        /// Whether a patch triangle holds the three patch vertices.
        bool is_facet_in_patch(
          const std::array< index_t, 3 >& patch_vertices ) const;

        std::optional< index_t > patch_vertex_id( index_t solid_vertex ) const;

        /// Registers a boundary edge given by the caller, whose solid edge
        /// has the given vertices, and returns its oriented patch edge. When
        /// the reverse edge is registered, that one is closed instead.
        std::array< index_t, 2 > initialize_front_edge(
          const PatchFrontEdge& front_edge,
          const std::array< index_t, 2 >& edge_vertices );

        /// Whether a triangle stands in front of the registered front edge;
        /// std::bad_optional_access when it is not registered.
        bool skip( absl::Span< const index_t > patch_edge ) const;

        index_t find_or_create_patch_vertex_from_vertex( index_t solid_vertex );

        /// Needs the solid's edges enabled.
        index_t find_or_create_patch_vertex_from_edge(
          const SolidMesh< 3 >& solid,
          index_t solid_edge );

        index_t find_or_create_patch_vertex( const SolidMesh< 3 >& solid,
                                             const SolidPatch& patch );

        /// The triangle (a, apex, b).
        index_t create_patch_triangle( const std::array< index_t, 2 >& edge,
                                       index_t apex );

        /// Stores `front` as the side in front of the front edge, adjacent
        /// to the side behind it when there is one.
        void set_patch_triangle_info(
          std::pair< PolygonEdge, PolygonEdge >& sides,
          const PolygonEdge& front );

        /// Builds the triangle (a, d, b) on the front edge (a, b), the patch
        /// vertex d standing for the solid vertex c, and registers (a, d)
        /// and (d, b) unless their reverse is registered, which they close.
        /// The solid edges under new front edges must exist
        /// (std::bad_optional_access); needs the solid's edges enabled.
        void move_front_forward( index_t a,
                                 index_t b,
                                 index_t c,
                                 index_t d,
                                 const SolidMesh< 3 >& solid );

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn
