#pragma once

#include <absl/types/span.h>
#include <kernova/model/components/vertex_identifier.h>
#include <vector>

namespace quarn
{
    /// Write access to the unique vertices of a model. Every mutation
    /// serialises on the identifier's mutex, so tasks working on distinct
    /// components may call them at once (reads must not overlap
    /// create_unique_vertex(ices) or delete_isolated_vertices).
    class VertexIdentifierBuilder
    {
    public:
        explicit VertexIdentifierBuilder( VertexIdentifier& identifier )
          : identifier_( identifier )
        {
        }
        virtual ~VertexIdentifierBuilder() = default;

        /// Returns the new index.
        index_t create_unique_vertex();

        /// Appends nb unique vertices and returns the first new index.
        index_t create_unique_vertices( index_t nb );

        /// Ties the component mesh vertex to the unique vertex, after
        /// removing its tie to its previous unique vertex (if any). The
        /// component must be registered and the unique vertex must exist.
        void set_unique_vertex( const ComponentMeshVertex& component_vertex,
                                index_t unique_vertex );

        /// Removes the tie between them (nothing when there is none).
        void unset_unique_vertex( const ComponentMeshVertex& component_vertex,
                                  index_t unique_vertex );

        /// Renumbers the vertices of the component along old2new (NO_ID
        /// unties). Every tied vertex must have an entry, and no two tied
        /// vertices may get the same new index; otherwise it raises and
        /// changes nothing.
        void update_unique_vertices( const ComponentID& component,
                                     absl::Span< const index_t > old2new );

        /// Removes the unique vertices tied to no component mesh vertex and
        /// returns old2new (NO_ID for the removed ones; the others keep their
        /// order).
        std::vector< index_t > delete_isolated_vertices();

        /// Registering again is a no-op.
        void register_mesh_component( const ComponentID& component );

        /// Unties every vertex of the component; unique vertices keep their
        /// numbering.
        void unregister_mesh_component( const ComponentID& component );

        template< typename Component >
        void register_mesh_component( const Component& component )
        {
            register_mesh_component( component.component_id() );
        }

        template< typename Component >
        void unregister_mesh_component( const Component& component )
        {
            unregister_mesh_component( component.component_id() );
        }

        /// Replaces everything by a copy of the other identifier.
        void replace_unique_vertices( const VertexIdentifier& other );

    private:
        VertexIdentifier& identifier_;
    };
} // namespace quarn
