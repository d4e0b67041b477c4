#pragma once

#include <absl/container/inlined_vector.h>
#include <array>
#include <kernova/basic/attribute_manager.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/point.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/detail/vertex_points.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/vertex_set.h>
#include <memory>
#include <optional>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMeshBuilder;
    namespace detail
    {
        template< index_t dimension >
        struct SurfaceMeshAccess;
    } // namespace detail

    /// A mesh of polygons. The storage lives here for every surface type:
    /// - the polygon corners in one flat array, either in fixed groups (3 per
    ///   triangle) or delimited by offsets (general polygons);
    /// - one adjacency slot per polygon edge, parallel to the corners (NO_ID on
    ///   the border);
    /// - one link per vertex to a corner that uses it;
    /// - the optional edges index.
    /// Local edge e of a polygon of n vertices runs from local vertex e to
    /// local vertex (e + 1) mod n. Reads are O(1) or O(valence).
    template< index_t dimension >
    class SurfaceMesh : public VertexSet
    {
        friend class SurfaceMeshBuilder< dimension >;
        friend struct detail::SurfaceMeshAccess< dimension >;

    public:
        ~SurfaceMesh() override;

        /// An empty mesh of the implementation.
        static std::unique_ptr< SurfaceMesh > create( const MeshImpl& impl );

        /// A mesh of the same implementation with the same content, indices,
        /// attributes and identifier.
        std::unique_ptr< SurfaceMesh > clone() const;

        const Point< dimension >& point( index_t vertex ) const
        {
            return points_.point( vertex );
        }

        index_t nb_polygons() const
        {
            return polygon_attributes_.nb_elements();
        }

        local_index_t nb_polygon_vertices( index_t polygon ) const
        {
            check_polygon( polygon );
            return fixed_size_ != 0
                     ? fixed_size_
                     : static_cast< local_index_t >( offsets_[polygon + 1] -
                                                     offsets_[polygon] );
        }

        local_index_t nb_polygon_edges( index_t polygon ) const
        {
            return nb_polygon_vertices( polygon );
        }

        index_t polygon_vertex( const PolygonVertex& polygon_vertex ) const
        {
            check_corner( polygon_vertex.polygon_id, polygon_vertex.vertex_id );
            return corners_[first_corner( polygon_vertex.polygon_id ) +
                            polygon_vertex.vertex_id];
        }

        PolygonVertices polygon_vertices( index_t polygon ) const;

        index_t polygon_edge_vertex( const PolygonEdge& polygon_edge,
                                     local_index_t vertex ) const;

        /// The start and the end vertex of the polygon edge.
        std::array< index_t, 2 > polygon_edge_vertices(
          const PolygonEdge& polygon_edge ) const;

        PolygonVertex next_polygon_vertex(
          const PolygonVertex& polygon_vertex ) const;

        PolygonVertex previous_polygon_vertex(
          const PolygonVertex& polygon_vertex ) const;

        PolygonEdge next_polygon_edge( const PolygonEdge& polygon_edge ) const;

        PolygonEdge previous_polygon_edge(
          const PolygonEdge& polygon_edge ) const;

        /// The polygon across the edge; empty on the border.
        std::optional< index_t > polygon_adjacent(
          const PolygonEdge& polygon_edge ) const
        {
            const auto adjacent = adjacent_slot( polygon_edge );
            if ( adjacent == NO_ID )
            {
                return std::nullopt;
            }
            return adjacent;
        }

        /// The edge of the adjacent polygon with the same two vertices (the
        /// one running the other way when there is a choice); empty on the
        /// border.
        std::optional< PolygonEdge > polygon_adjacent_edge(
          const PolygonEdge& polygon_edge ) const;

        bool is_edge_on_border( const PolygonEdge& polygon_edge ) const
        {
            return adjacent_slot( polygon_edge ) == NO_ID;
        }

        bool is_polygon_on_border( index_t polygon ) const;

        absl::InlinedVector< PolygonEdge, 3 > polygon_edges_on_border(
          index_t polygon ) const;

        /// The border edge that starts where the given border edge ends,
        /// found by turning around that vertex through the adjacencies.
        PolygonEdge next_on_border( const PolygonEdge& polygon_edge ) const;

        /// The border edge that ends where the given border edge starts.
        PolygonEdge previous_on_border( const PolygonEdge& polygon_edge ) const;

        /// The corner the vertex is linked to; empty when isolated.
        std::optional< PolygonVertex > polygon_around_vertex(
          index_t vertex ) const
        {
            check_link( vertex );
            const auto& link = links_[vertex];
            if ( link.polygon_id == NO_ID )
            {
                return std::nullopt;
            }
            return link;
        }

        /// The fan reached from the vertex's link: crossing the edge leaving
        /// the vertex polygon after polygon until back at the first one or at
        /// a border; from a border, the walk restarts from the first polygon
        /// across the edge entering the vertex. Other fans of a non-manifold
        /// vertex are not reached.
        PolygonsAroundVertex polygons_around_vertex( index_t vertex ) const;

        /// For each polygon around the vertex in order, its vertex after then
        /// its vertex before the given one, each vertex listed once.
        VerticesAroundVertex vertices_around_vertex( index_t vertex ) const;

        /// True when an edge of the vertex's fan has no adjacent polygon.
        bool is_vertex_on_border( index_t vertex ) const;

        bool is_vertex_isolated( index_t vertex ) const
        {
            check_link( vertex );
            return links_[vertex].polygon_id == NO_ID;
        }

        /// A polygon edge running from `from` to `to` (that direction only).
        std::optional< PolygonEdge > polygon_edge_from_vertices(
          index_t from,
          index_t to ) const;

        /// Every polygon edge joining the two vertices, in either direction,
        /// among the fans of both vertices.
        absl::InlinedVector< PolygonEdge, 2 > polygons_from_edge_vertices(
          const std::array< index_t, 2 >& vertices ) const;

        double edge_length( const PolygonEdge& polygon_edge ) const;

        double edge_length( const std::array< index_t, 2 >& vertices ) const;

        Point< dimension > edge_barycenter(
          const PolygonEdge& polygon_edge ) const;

        Point< dimension > polygon_barycenter( index_t polygon ) const;

        /// Unsigned area (Newell's formula in 3D, shoelace in 2D).
        double polygon_area( index_t polygon ) const;

        /// True when an edge is not longer than GLOBAL_EPSILON or twice the
        /// area over the longest edge (the smallest height of a triangle) is
        /// not greater than GLOBAL_EPSILON.
        bool is_polygon_degenerated( index_t polygon ) const;

        BoundingBox< dimension > bounding_box() const
        {
            return points_.bounding_box();
        }

        /// Unit right-hand normal; empty for a degenerate polygon.
        std::optional< Vector< 3 > > polygon_normal( index_t polygon ) const
          requires( dimension == 3 );

        /// Normalised sum of the unit normals of the polygons around the
        /// vertex; empty when there is none or the sum is not longer than
        /// DIVISION_EPSILON.
        std::optional< Vector< 3 > > polygon_vertex_normal(
          index_t vertex ) const requires( dimension == 3 );

        /// The same over polygons already walked around a vertex (from
        /// polygons_around_vertex), in their order.
        std::optional< Vector< 3 > > polygon_vertex_normal(
          const PolygonsAroundVertex& polygons ) const
          requires( dimension == 3 );

        bool are_edges_enabled() const { return edges_ != nullptr; }

        /// Builds the edges index (all polygons in index order, local edges in
        /// order); nothing when already enabled.
        void enable_edges() const;

        /// Drops the edges index with its attributes.
        void disable_edges() const;

        /// Raises KernovaException when the edges are not enabled.
        const SurfaceEdges< dimension >& edges() const;

        AttributeManager& polygon_attribute_manager() const
        {
            return polygon_attributes_;
        }

    protected:
        /// `polygon_size` is the fixed number of vertices of every polygon, or
        /// 0 for polygons of any size.
        explicit SurfaceMesh( local_index_t polygon_size );
        SurfaceMesh( SurfaceMesh&& other ) noexcept;
        SurfaceMesh& operator=( SurfaceMesh&& other ) noexcept;

    private:
        void check_polygon( [[maybe_unused]] index_t polygon ) const
        {
            QUARN_CHECK_INDEX(
              polygon, nb_polygons(), "Polygon", "polygons", "SurfaceMesh" );
        }

        void check_corner( [[maybe_unused]] index_t polygon,
                           [[maybe_unused]] local_index_t local ) const
        {
            QUARN_CHECK_INDEX( local,
                               nb_polygon_vertices( polygon ),
                               "Local vertex or edge",
                               "polygon vertices",
                               "SurfaceMesh" );
        }

        void check_link( [[maybe_unused]] index_t vertex ) const
        {
            QUARN_CHECK_INDEX( vertex,
                               static_cast< index_t >( links_.size() ),
                               "Vertex",
                               "vertices",
                               "SurfaceMesh" );
        }

        std::size_t first_corner( index_t polygon ) const
        {
            check_polygon( polygon );
            return fixed_size_ != 0 ? std::size_t{ polygon } * fixed_size_
                                    : offsets_[polygon];
        }

        index_t adjacent_slot( const PolygonEdge& polygon_edge ) const
        {
            check_corner( polygon_edge.polygon_id, polygon_edge.edge_id );
            return adjacents_[first_corner( polygon_edge.polygon_id ) +
                              polygon_edge.edge_id];
        }

        struct FanStep;
        std::optional< FanStep > cross_edge( const PolygonEdge& exit,
                                             index_t vertex ) const;
        template< typename Visitor >
        bool walk_around( index_t vertex,
                          const PolygonEdge& exit,
                          index_t stop_polygon,
                          Visitor&& visitor ) const;
        PolygonEdge turn_to_border( index_t vertex,
                                    const PolygonEdge& exit,
                                    std::string_view where ) const;

    private:
        local_index_t fixed_size_;
        detail::VertexPoints< dimension > points_;
        std::vector< PolygonVertex > links_;
        std::vector< index_t > corners_;
        std::vector< index_t > adjacents_;
        std::vector< index_t > offsets_;
        mutable AttributeManager polygon_attributes_;
        mutable std::unique_ptr< SurfaceEdges< dimension > > edges_;
    };
} // namespace quarn
