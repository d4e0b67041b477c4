#pragma once

#include <absl/container/flat_hash_map.h>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/components/component_type.h>
#include <mutex>
#include <vector>

namespace quarn
{
    class VertexIdentifierBuilder;

    /// The unique vertices of a model: each one lists the component mesh
    /// vertices tied to it, in the order they were tied; each component mesh
    /// vertex knows its unique vertex.
    class VertexIdentifier
    {
        friend class VertexIdentifierBuilder;

    public:
        [[nodiscard]] index_t nb_unique_vertices() const
        {
            return static_cast< index_t >( unique_vertices_.size() );
        }

        /// NO_ID when the vertex has none (also for a vertex or a component
        /// the identifier never heard of).
        [[nodiscard]] index_t unique_vertex(
          const ComponentMeshVertex& component_vertex ) const;

        /// In the order of the set_unique_vertex calls. An index past the
        /// unique vertices raises KernovaException.
        [[nodiscard]] const std::vector< ComponentMeshVertex >&
        component_mesh_vertices( index_t unique_vertex ) const;

        /// The entries of that component type, in the same order.
        [[nodiscard]] std::vector< ComponentMeshVertex >
        component_mesh_vertices( index_t unique_vertex,
                                 const ComponentType& type ) const;

        /// The vertices of that component tied to the unique vertex.
        [[nodiscard]] std::vector< index_t > component_mesh_vertices(
          index_t unique_vertex,
          const uuid& component_id ) const;

        [[nodiscard]] bool has_component_mesh_vertices(
          index_t unique_vertex,
          const ComponentType& type ) const;

        [[nodiscard]] bool is_mesh_component_registered(
          const uuid& component_id ) const
        {
            return components_.contains( component_id );
        }

    protected:
        VertexIdentifier();
        VertexIdentifier( VertexIdentifier&& other ) noexcept;
        VertexIdentifier& operator=( VertexIdentifier&& other ) noexcept;
        ~VertexIdentifier();

    private:
        struct ComponentVertices
        {
            ComponentID id;
            /// Unique vertex of each mesh vertex (NO_ID when none); vertices
            /// past the end have none.
            std::vector< index_t > unique_vertices;
        };

        [[nodiscard]] const std::vector< ComponentMeshVertex >& checked(
          index_t unique_vertex ) const;

    private:
        absl::flat_hash_map< uuid, ComponentVertices > components_;
        std::vector< std::vector< ComponentMeshVertex > > unique_vertices_;
        mutable std::mutex mutex_;
    };
} // namespace quarn
