#pragma once

#include <kernova/basic/exception.h>
#include <kernova/basic/factory.h>
#include <kernova/basic/named_type.h>
#include <kernova/mesh/builder/vertex_set_builder.h>
#include <kernova/mesh/core/vertex_set.h>
#include <memory>

namespace quarn
{
    /// Creates an empty mesh of an implementation (default constructor).
    using VertexSetFactory = Factory< MeshImpl, VertexSet >;

    /// Creates a builder on a mesh of an implementation (the builder's factory
    /// constructor).
    using MeshBuilderFactory =
      Factory< MeshImpl, VertexSetBuilder, VertexSet&, MeshBuilderFactoryKey >;

    /// Mesh types, their implementations and the default implementation of
    /// each type. Thread-safe; registration happens at module initialisation.
    class MeshFactory
    {
    public:
        /// Records `impl` as an implementation of `type` (first record kept).
        static void register_type( const MeshType& type, const MeshImpl& impl );

        /// Makes `impl` the default implementation of `type` (first record
        /// kept).
        static void register_default( const MeshType& type,
                                      const MeshImpl& impl );

        /// The type of an implementation; raises KernovaException when the
        /// implementation is unknown.
        static MeshType type( const MeshImpl& impl );

        /// The default implementation of a type; raises KernovaException when
        /// the type has none.
        static MeshImpl default_impl( const MeshType& type );

        static std::unique_ptr< VertexSet > create_mesh( const MeshImpl& impl );

        static std::unique_ptr< VertexSet > create_default_mesh(
          const MeshType& type );
    };

    namespace detail
    {
        /// An empty mesh of the implementation, as a Mesh; raises
        /// KernovaException "Cannot create mesh with key: <impl>" when the
        /// implementation is not a Mesh.
        template< typename Mesh >
        std::unique_ptr< Mesh > create_mesh_as( const MeshImpl& impl )
        {
            auto mesh = MeshFactory::create_mesh( impl );
            auto* typed = dynamic_cast< Mesh* >( mesh.get() );
            if ( typed == nullptr )
            {
                throw KernovaException( "Cannot create mesh with key: ", impl );
            }
            mesh.release();
            return std::unique_ptr< Mesh >{ typed };
        }

        /// The builder of the mesh from the builder factory, as a Builder;
        /// raises KernovaException "Cannot create mesh builder with key:
        /// <impl>" when the product is empty or not a Builder.
        template< typename Builder >
        std::unique_ptr< Builder > create_mesh_builder_as( VertexSet& mesh )
        {
            const auto impl = mesh.impl_name();
            auto builder =
              MeshBuilderFactory::create( impl, mesh, MeshBuilderFactoryKey{} );
            auto* typed = dynamic_cast< Builder* >( builder.get() );
            if ( typed == nullptr )
            {
                throw KernovaException( "Cannot create mesh builder with key: ",
                                        impl );
            }
            builder.release();
            return std::unique_ptr< Builder >{ typed };
        }

        /// An empty mesh of the default implementation of Mesh's type.
        template< typename Mesh >
        std::unique_ptr< Mesh > create_default_mesh_as()
        {
            return create_mesh_as< Mesh >(
              MeshFactory::default_impl( Mesh::type_name_static() ) );
        }

        /// A mesh of the same implementation, filled by its builder's copy,
        /// with the same identifier.
        template< typename Mesh, typename Builder, typename Source >
        std::unique_ptr< Mesh > clone_mesh( const Source& source )
        {
            auto mesh = create_mesh_as< Mesh >( source.impl_name() );
            auto builder = create_mesh_builder_as< Builder >( *mesh );
            builder->copy( source );
            builder->copy_identifier( source );
            return mesh;
        }

        /// Registers a default implementation: its type, as default, and its
        /// mesh and builder creators.
        template< typename Mesh, typename Builder >
        void register_mesh_implementation()
        {
            const auto type = Mesh::type_name_static();
            const auto impl = Mesh::impl_name_static();
            MeshFactory::register_type( type, impl );
            MeshFactory::register_default( type, impl );
            VertexSetFactory::register_creator< Mesh >( impl );
            MeshBuilderFactory::register_creator< Builder >( impl );
        }
    } // namespace detail
} // namespace quarn
