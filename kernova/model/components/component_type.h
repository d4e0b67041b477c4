/*
 * Defines the values that identify a component and, from it, one vertex or one element of its
 * mesh. ComponentID pairs a type with a uuid, and the two structs add an index to it. They can
 * serve as hash keys, since equality and hashing use the same fields; a new field must enter both.
 */
#pragma once

#include <absl/hash/hash.h>
#include <kernova/basic/common.h>
#include <kernova/basic/named_type.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <string>
#include <utility>

namespace quarn
{
    /// Identity of a model component: its type ("Corner", "Line", "Surface",
    /// "Block", "ModelBoundary"; "undefined" by default) and its uuid.
    class ComponentID
    {
    public:
        ComponentID() = default;
        ComponentID( ComponentType type, const uuid& id )
          : type_( std::move( type ) )
          , id_( id )
        {
        }

        [[nodiscard]] const ComponentType& type() const { return type_; }

        [[nodiscard]] const uuid& id() const { return id_; }

        /// The type, one blank, then the uuid text.
        [[nodiscard]] std::string string() const;

        friend bool operator==( const ComponentID&,
                                const ComponentID& ) = default;

        // Orders by type first and by uuid only within one type: two corners compare by uuid,
        // while a corner and a line compare by type whatever their uuids.
        friend bool operator<( const ComponentID& lhs, const ComponentID& rhs )
        {
            if ( lhs.type_ != rhs.type_ )
            {
                return lhs.type_ < rhs.type_;
            }
            return lhs.id_ < rhs.id_;
        }

        template< typename H >
        friend H AbslHashValue( H h, const ComponentID& value )
        {
            return H::combine( std::move( h ), value.type_, value.id_ );
        }

    private:
        ComponentType type_{ std::string{ "undefined" } };
        uuid id_;
    };

    /// One vertex of one component mesh.
    struct ComponentMeshVertex
    {
        // Drops the component type: the result keeps only the uuid and the vertex index.
        [[nodiscard]] MeshVertex mesh_vertex() const
        {
            return { component_id.id(), vertex };
        }

        // Two vertices with the same index are equal only if the type and the uuid of their
        // components match too.
        friend bool operator==( const ComponentMeshVertex&,
                                const ComponentMeshVertex& ) = default;

        template< typename H >
        friend H AbslHashValue( H h, const ComponentMeshVertex& value )
        {
            return H::combine(
              std::move( h ), value.component_id, value.vertex );
        }

        ComponentID component_id;
        // NO_ID marks a vertex that has not been set.
        index_t vertex{ NO_ID };
    };

    /// One element (edge, polygon or polyhedron) of one component mesh.
    struct ComponentMeshElement
    {
        friend bool operator==( const ComponentMeshElement&,
                                const ComponentMeshElement& ) = default;

        template< typename H >
        friend H AbslHashValue( H h, const ComponentMeshElement& value )
        {
            return H::combine(
              std::move( h ), value.component_id, value.element_id );
        }

        ComponentID component_id;
        // The index alone does not tell an edge from a polygon or polyhedron; the component type
        // has to.
        index_t element_id{ NO_ID };
    };
} // namespace quarn
