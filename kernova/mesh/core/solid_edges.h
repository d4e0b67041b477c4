#pragma once

#include <absl/types/span.h>
#include <array>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/common.h>
#include <kernova/geometry/point.h>
#include <memory>
#include <optional>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;
    template< index_t dimension >
    class SolidMeshBuilder;
    template< index_t dimension >
    class SolidEdgesBuilder;

    /// Index of the edges of a solid: each entry holds its two vertices
    /// sorted, and counts the polyhedra using it. Entries are appended as
    /// polyhedra need them and stay until delete_isolated_edges().
    template< index_t dimension >
    class SolidEdges
    {
        friend class SolidMesh< dimension >;
        friend class SolidMeshBuilder< dimension >;
        friend class SolidEdgesBuilder< dimension >;

    public:
        SolidEdges( const SolidEdges& ) = delete;
        SolidEdges& operator=( const SolidEdges& ) = delete;
        ~SolidEdges();

        [[nodiscard]] index_t nb_edges() const;

        /// {smaller, larger}.
        [[nodiscard]] const std::array< index_t, 2 >& edge_vertices(
          index_t edge ) const;

        /// Any vertex order.
        [[nodiscard]] std::optional< index_t > edge_from_vertices(
          const std::array< index_t, 2 >& vertices ) const;

        [[nodiscard]] double edge_length( index_t edge ) const;

        [[nodiscard]] Point< dimension > edge_barycenter( index_t edge ) const;

        /// True when no polyhedron uses the edge.
        [[nodiscard]] bool is_edge_isolated( index_t edge ) const;

        [[nodiscard]] AttributeManager& edge_attribute_manager() const;

    private:
        explicit SolidEdges( const SolidMesh< dimension >& mesh );

        void set_mesh( const SolidMesh< dimension >& mesh );

        /// Indexes every polyhedron of the mesh, in order (empty index).
        void index_polyhedra();

        /// Finds or appends the edge and counts one more user.
        index_t add_edge_use( const std::array< index_t, 2 >& vertices );

        /// Counts one user less; the edge stays.
        void remove_edge_use( const std::array< index_t, 2 >& vertices );

        index_t nb_edge_uses( index_t edge ) const;

        /// Counts the users again over the mesh's polyhedra; every entry
        /// stays.
        void recount_uses();

        /// Vertex renumbering (NO_ID for removed vertices).
        void update_vertices( absl::Span< const index_t > old2new );

        std::vector< index_t > delete_isolated_edges();

        /// Room for `capacity` edges in all.
        void reserve( index_t capacity );

        /// Same entries, counters and attributes as `from`.
        void copy( const SolidEdges& from );

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    using SolidEdges3D = SolidEdges< 3 >;
} // namespace quarn
