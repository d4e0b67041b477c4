#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>
#include <array>
#include <cstdint>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/common.h>
#include <kernova/geometry/point.h>
#include <optional>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;
    template< index_t dimension >
    class SurfaceMeshBuilder;
    template< index_t dimension >
    class SurfaceEdgesBuilder;
    namespace detail
    {
        template< index_t dimension >
        struct SurfaceEdgesAccess;
    } // namespace detail

    /// Index of the distinct edges of a surface mesh (enabled on demand).
    /// Each entry is the sorted vertex pair of the polygon edges that use it.
    /// Entries are appended when polygons create them and stay, with their
    /// number of users, until delete_isolated_edges().
    template< index_t dimension >
    class SurfaceEdges
    {
        friend class SurfaceMesh< dimension >;
        friend class SurfaceMeshBuilder< dimension >;
        friend class SurfaceEdgesBuilder< dimension >;
        friend struct detail::SurfaceEdgesAccess< dimension >;

    public:
        explicit SurfaceEdges( const SurfaceMesh< dimension >& mesh );
        ~SurfaceEdges();

        SurfaceEdges( const SurfaceEdges& ) = delete;
        SurfaceEdges& operator=( const SurfaceEdges& ) = delete;

        index_t nb_edges() const { return edge_attributes_.nb_elements(); }

        /// The vertices of the edge, smaller index first.
        const std::array< index_t, 2 >& edge_vertices( index_t edge ) const
        {
            return edge_vertices_[edge];
        }

        /// The edge joining the two vertices, in either order.
        std::optional< index_t > edge_from_vertices(
          const std::array< index_t, 2 >& vertices ) const;

        double edge_length( index_t edge ) const;

        Point< dimension > edge_barycenter( index_t edge ) const;

        /// True when no polygon uses the edge.
        bool is_edge_isolated( index_t edge ) const
        {
            return nb_users_[edge] == 0;
        }

        AttributeManager& edge_attribute_manager() const
        {
            return edge_attributes_;
        }

    private:
        static std::uint64_t key( index_t v0, index_t v1 )
        {
            return v0 < v1 ? ( std::uint64_t{ v0 } << 32 ) | v1
                           : ( std::uint64_t{ v1 } << 32 ) | v0;
        }

        /// Finds or appends the entry of the pair and counts one more user.
        index_t add_user( index_t v0, index_t v1 );

        /// Room for that many entries.
        void reserve( std::size_t nb_edges );

        /// Counts one user less (nothing when the pair has no entry).
        void remove_user( index_t v0, index_t v1 );

        /// Renumbers the vertices. Entries of a deleted vertex (only unused
        /// entries can have one) keep NO_ID in its place and leave the
        /// look-up until they are deleted.
        void update_vertices( absl::Span< const index_t > old2new );

        std::vector< index_t > delete_edges(
          const std::vector< bool >& to_delete );

        void copy( const SurfaceEdges& from );

        void rebuild_lookup();

    private:
        const SurfaceMesh< dimension >* mesh_;
        std::vector< std::array< index_t, 2 > > edge_vertices_;
        std::vector< index_t > nb_users_;
        absl::flat_hash_map< std::uint64_t, index_t > lookup_;
        mutable AttributeManager edge_attributes_;
    };
} // namespace quarn
