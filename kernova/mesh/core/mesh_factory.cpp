/*
 * Keeps two process-wide maps, from implementation to type and from type to default
 * implementation, behind one reader-writer lock: registration takes it exclusively, lookups share
 * it. Creating a default mesh first finds the implementation name, then asks VertexSetFactory, a
 * separate registry, for the object. An implementation therefore needs a creator registered there
 * as well.
 */
#include <absl/container/flat_hash_map.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <mutex>
#include <shared_mutex>

namespace quarn
{
    namespace
    {
        // Several implementations may map to one type, but a type has a single default.
        struct MeshTypes
        {
            std::shared_mutex mutex;
            absl::flat_hash_map< MeshImpl, MeshType > types;
            absl::flat_hash_map< MeshType, MeshImpl > defaults;
        };

        // Built on the first call, so registration during static initialisation finds it ready.
        MeshTypes& mesh_types()
        {
            static MeshTypes registry;
            return registry;
        }

        [[noreturn]] void throw_missing_key()
        {
            throw KernovaException(
              "[Factory::create] Factory does not contain the requested key" );
        }
    } // namespace

    void MeshFactory::register_type( const MeshType& type,
                                     const MeshImpl& impl )
    {
        auto& registry = mesh_types();
        std::unique_lock< std::shared_mutex > lock{ registry.mutex };
        // try_emplace leaves an existing entry alone, so a second type for the same implementation
        // is ignored without an error.
        registry.types.try_emplace( impl, type );
    }

    void MeshFactory::register_default( const MeshType& type,
                                        const MeshImpl& impl )
    {
        auto& registry = mesh_types();
        std::unique_lock< std::shared_mutex > lock{ registry.mutex };
        registry.defaults.try_emplace( type, impl );
    }

    MeshType MeshFactory::type( const MeshImpl& impl )
    {
        auto& registry = mesh_types();
        std::shared_lock< std::shared_mutex > lock{ registry.mutex };
        const auto found = registry.types.find( impl );
        if ( found == registry.types.end() )
        {
            throw_missing_key();
        }
        // The returned copy is made while the lock is held; a later insertion may move the map's
        // entries.
        return found->second;
    }

    MeshImpl MeshFactory::default_impl( const MeshType& type )
    {
        auto& registry = mesh_types();
        std::shared_lock< std::shared_mutex > lock{ registry.mutex };
        const auto found = registry.defaults.find( type );
        if ( found == registry.defaults.end() )
        {
            throw_missing_key();
        }
        return found->second;
    }

    std::unique_ptr< VertexSet > MeshFactory::create_mesh(
      const MeshImpl& impl )
    {
        return VertexSetFactory::create( impl );
    }

    std::unique_ptr< VertexSet > MeshFactory::create_default_mesh(
      const MeshType& type )
    {
        // default_impl releases its lock on return, so the creator runs without it.
        return create_mesh( default_impl( type ) );
    }
} // namespace quarn
