/*
 * Gives the collections and builders one gateway to the private constructors and mesh setter of
 * the components, which name ComponentAccess as a friend.
 */
#pragma once

#include <kernova/basic/identifier_builder.h>
#include <kernova/model/components/component.h>
#include <memory>
#include <string_view>
#include <utility>

namespace quarn::internal
{
    /// The only way to create components and change them: used by the model
    /// builders.
    class ComponentAccess
    {
    public:
        // Calls new directly because std::make_unique is not a friend and could not reach the
        // private constructor.
        template< typename C >
        [[nodiscard]] static std::unique_ptr< C > create(
          std::unique_ptr< typename C::Mesh > mesh )
        {
            return std::unique_ptr< C >{ new C{ std::move( mesh ) } };
        }

        // For components without a mesh, such as ModelBoundary.
        template< typename C >
        [[nodiscard]] static std::unique_ptr< C > create()
        {
            return std::unique_ptr< C >{ new C{} };
        }

        /// Replaces the component's mesh and returns the old one.
        template< typename C >
        static std::unique_ptr< typename C::Mesh > set_mesh(
          C& component,
          std::unique_ptr< typename C::Mesh > mesh )
        {
            using Base = MeshComponent< C, typename C::Mesh >;
            // set_mesh is private to the MeshComponent base, which befriends this class.
            return static_cast< Base& >( component )
              .set_mesh( std::move( mesh ) );
        }

        static void set_name( Identifier& component, std::string_view name )
        {
            IdentifierBuilder{ component }.set_name( name );
        }

        // Set the uuid before the component enters a ComponentCollection, whose index is keyed by
        // the uuid read at insertion.
        static void set_id( Identifier& component, const uuid& id )
        {
            IdentifierBuilder{ component }.set_id( id );
        }

        static void copy_identifier( Identifier& component,
                                     const Identifier& from )
        {
            IdentifierBuilder{ component }.copy_identifier( from );
        }
    };
} // namespace quarn::internal
