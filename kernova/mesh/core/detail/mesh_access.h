#pragma once

#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/surface_mesh.h>

/// Storage-level access for the library's own helpers (conversions and the
/// invariant checker); not for general use.
namespace quarn::detail
{
    template< index_t dimension >
    struct SurfaceMeshAccess
    {
        /// Vertices per polygon when fixed, 0 for polygons of any size.
        static local_index_t fixed_size( const SurfaceMesh< dimension >& mesh )
        {
            return mesh.fixed_size_;
        }

        static const std::vector< Point< dimension > >& points(
          const SurfaceMesh< dimension >& mesh )
        {
            return mesh.points_.points();
        }

        /// The polygon corners' vertices, polygon after polygon.
        static const std::vector< index_t >& corners(
          const SurfaceMesh< dimension >& mesh )
        {
            return mesh.corners_;
        }

        /// The polygon across each corner's edge (NO_ID on the border),
        /// parallel to the corners.
        static const std::vector< index_t >& adjacents(
          const SurfaceMesh< dimension >& mesh )
        {
            return mesh.adjacents_;
        }

        static std::size_t nb_points( const SurfaceMesh< dimension >& mesh )
        {
            return mesh.points_.points().size();
        }

        static std::size_t nb_links( const SurfaceMesh< dimension >& mesh )
        {
            return mesh.links_.size();
        }

        /// Number of corner slots the polygon storage describes.
        static std::size_t nb_described_corners(
          const SurfaceMesh< dimension >& mesh )
        {
            return mesh.fixed_size_ != 0
                     ? std::size_t{ mesh.nb_polygons() } * mesh.fixed_size_
                     : mesh.offsets_.back();
        }

        static std::size_t nb_corners( const SurfaceMesh< dimension >& mesh )
        {
            return mesh.corners_.size();
        }

        static std::size_t nb_adjacents( const SurfaceMesh< dimension >& mesh )
        {
            return mesh.adjacents_.size();
        }

        static SurfaceEdges< dimension >& modifiable_edges(
          const SurfaceMesh< dimension >& mesh )
        {
            return *mesh.edges_;
        }
    };

    template< index_t dimension >
    struct SurfaceEdgesAccess
    {
        static index_t nb_users( const SurfaceEdges< dimension >& edges,
                                 index_t edge )
        {
            return edges.nb_users_[edge];
        }

        static std::size_t nb_stored( const SurfaceEdges< dimension >& edges )
        {
            return edges.edge_vertices_.size();
        }

        static std::size_t nb_counted( const SurfaceEdges< dimension >& edges )
        {
            return edges.nb_users_.size();
        }

        /// Copies the entries and their attributes, with no user.
        static void copy_unused_entries( SurfaceEdges< dimension >& to,
                                         const SurfaceEdges< dimension >& from )
        {
            to.copy( from );
            std::fill( to.nb_users_.begin(), to.nb_users_.end(), 0 );
        }
    };

    struct GraphAccess
    {
        static std::size_t nb_edge_slots( const Graph& graph )
        {
            return graph.edges_.size();
        }

        static std::size_t nb_vertex_lists( const Graph& graph )
        {
            return graph.edges_around_.size();
        }
    };
} // namespace quarn::detail
