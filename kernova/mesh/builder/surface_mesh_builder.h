#pragma once

#include <absl/types/span.h>
#include <array>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/surface_edges_builder.h>
#include <kernova/mesh/builder/vertex_set_builder.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;

    /// Edits a SurfaceMesh. Invariants kept by every operation:
    /// - a vertex has at most one link, to a corner that uses it;
    /// - while the edges index is enabled, every polygon edge has its entry
    ///   and each entry counts its users;
    /// - deletions compact in order, keep the attributes in step and return
    ///   old-to-new indices (NO_ID for the removed elements).
    template< index_t dimension >
    class SurfaceMeshBuilder : public VertexSetBuilder
    {
    public:
        ~SurfaceMeshBuilder() override;

        /// The builder of the mesh's implementation, from the builder factory.
        static std::unique_ptr< SurfaceMeshBuilder > create(
          SurfaceMesh< dimension >& mesh );

        index_t create_point( const Point< dimension >& point );

        void set_point( index_t vertex, const Point< dimension >& point );

        /// Appends a polygon (3 to 254 distinct existing vertices, otherwise
        /// KernovaException), links each of its
        /// vertices to it and, when edges are enabled, indexes its edges in
        /// local order. Its edges have no adjacent polygon.
        index_t create_polygon( absl::Span< const index_t > vertices );

        /// Replaces the vertex of a corner. The new vertex is linked to the
        /// corner; the old one, when linked to that corner, is re-linked to
        /// the next polygon around it (walked before the change) or left
        /// isolated. Indexes the new edges when edges are enabled.
        void set_polygon_vertex( const PolygonVertex& polygon_vertex,
                                 index_t vertex );

        /// Sets one side of an adjacency (NO_ID unsets it).
        void set_polygon_adjacent( const PolygonEdge& polygon_edge,
                                   index_t adjacent );

        void unset_polygon_adjacent( const PolygonEdge& polygon_edge );

        /// Recomputes every adjacency: polygon edges joining the same two
        /// vertices are paired when there are exactly two of them; the other
        /// edges (border, non-manifold) are unset.
        void compute_polygon_adjacencies();

        /// Pairs the edges of the listed polygons with the edges of the listed
        /// polygons and of the polygons around their vertices (reached from
        /// the links) that join the same two vertices, when there is exactly
        /// one such edge; the listed edges without one are unset.
        void compute_polygon_adjacencies(
          absl::Span< const index_t > polygons );

        void associate_polygon_vertex_to_vertex(
          const PolygonVertex& polygon_vertex,
          index_t vertex );

        void disassociate_polygon_vertex_to_vertex( index_t vertex );

        /// Nothing: no list around vertices is cached.
        void reset_polygons_around_vertex( index_t vertex );

        /// Replaces `old_vertex` by `new_vertex` in the fan reached from
        /// `old_vertex`'s link. The new vertex is linked to that fan; the old
        /// one becomes isolated.
        void replace_vertex( index_t old_vertex, index_t new_vertex );

        /// Removes the flagged polygons, unsets adjacencies to them, re-links
        /// the vertices whose link died (first surviving corner in index
        /// order) and decrements the edge users (entries stay).
        std::vector< index_t > delete_polygons(
          const std::vector< bool >& to_delete );

        /// Moves polygon i to old2new[i] (a permutation).
        void permute_polygons( absl::Span< const index_t > old2new );

        /// Deletes the vertices without a link. Raises KernovaException,
        /// changing nothing, when one of them is still used by a polygon.
        std::vector< index_t > delete_isolated_vertices();

        /// Raises KernovaException when the edges are not enabled.
        SurfaceEdgesBuilder< dimension > edges_builder();

        /// Flips polygons so that each group connected through adjacencies
        /// agrees with the orientation of its lowest polygon.
        void repair_polygon_orientations();

        /// Copies points, polygons, adjacencies, links, attributes and the
        /// edges index (when enabled on the source), not the identifier. The
        /// mesh must be empty.
        void copy( const SurfaceMesh< dimension >& from );

    protected:
        explicit SurfaceMeshBuilder( SurfaceMesh< dimension >& mesh );

        /// Appends the triangles in order as create_polygon would, each with
        /// its adjacents by local edge (NO_ID, an existing polygon or one of
        /// the appended ones: the k-th becomes polygon nb_polygons() + k),
        /// growing the polygon attributes once. Returns the first one.
        /// Refuses, creating nothing, what create_polygon refuses, an
        /// adjacent out of range, and lists of different sizes.
        index_t create_triangles(
          absl::Span< const std::array< index_t, 3 > > vertices,
          absl::Span< const std::array< index_t, 3 > > adjacents );

        /// Reserves room for polygons and their corners.
        void reserve_polygons( index_t nb_polygons, index_t nb_corners );

        void do_create_vertices( index_t first, index_t nb ) override;
        void do_delete_vertices( const std::vector< bool >& to_delete,
                                 absl::Span< const index_t > old2new ) override;
        void do_permute_vertices(
          absl::Span< const index_t > old2new ) override;

    private:
        void check_polygon( index_t polygon, std::string_view where ) const;
        void check_vertex( index_t vertex, std::string_view where ) const;
        void check_new_polygon( absl::Span< const index_t > vertices,
                                std::string_view where ) const;
        /// Appends the corners and adjacents (empty: none) of a polygon.
        void append_polygon( absl::Span< const index_t > vertices,
                             absl::Span< const index_t > adjacents );
        /// Links the polygon's vertices to it and indexes its edges.
        void link_polygon( index_t polygon,
                           absl::Span< const index_t > vertices );
        /// Counts the polygon's edges as users of their entries, or removes
        /// them.
        void update_edge_users( index_t polygon, bool add );
        void flip_polygon( index_t polygon );
        /// Rebuilds the polygon storage with old polygon new2old[i] at i.
        void reorder_polygons( absl::Span< const index_t > new2old,
                               absl::Span< const index_t > old2new );

    private:
        SurfaceMesh< dimension >& mesh_;
    };
} // namespace quarn
