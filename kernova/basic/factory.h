#pragma once

#include <absl/container/flat_hash_map.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/basic/singleton.h>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn
{
    /// Keyed factory of Base objects built from Args. One instance per
    /// instantiation, process-wide, kept in the singleton registry. Reads
    /// share a lock; registration takes it exclusively.
    template< typename Key, typename Base, typename... Args >
    class Factory : public Singleton
    {
        using Creator = std::unique_ptr< Base > ( * )( Args... );

    public:
        /// Registers Derived under the key. A key already present keeps its
        /// first creator and a warning is logged.
        template< typename Derived >
        static void register_creator( Key key )
        {
            static_assert( std::is_base_of_v< Base, Derived > );
            auto& factory = get();
            bool inserted{ false };
            {
                std::unique_lock< std::shared_mutex > lock{ factory.mutex_ };
                inserted = factory.creators_
                             .try_emplace( std::move( key ),
                                           &create_function_impl< Derived > )
                             .second;
            }
            if ( !inserted )
            {
                Logger::warn(
                  "Factory: Trying to register twice the same key" );
            }
        }

        static std::unique_ptr< Base > create( const Key& key, Args... args )
        {
            Creator creator{ nullptr };
            {
                const auto& factory = get();
                std::shared_lock< std::shared_mutex > lock{ factory.mutex_ };
                const auto found = factory.creators_.find( key );
                if ( found != factory.creators_.end() )
                {
                    creator = found->second;
                }
            }
            if ( creator == nullptr )
            {
                throw KernovaException( "[Factory::create] Factory does not "
                                        "contain the requested key" );
            }
            return creator( std::forward< Args >( args )... );
        }

        [[nodiscard]] static bool has_creator( const Key& key )
        {
            const auto& factory = get();
            std::shared_lock< std::shared_mutex > lock{ factory.mutex_ };
            return factory.creators_.contains( key );
        }

        /// The registered keys, in no particular order.
        [[nodiscard]] static std::vector< Key > list_creators()
        {
            const auto& factory = get();
            std::shared_lock< std::shared_mutex > lock{ factory.mutex_ };
            std::vector< Key > keys;
            keys.reserve( factory.creators_.size() );
            for ( const auto& entry : factory.creators_ )
            {
                keys.push_back( entry.first );
            }
            return keys;
        }

    private:
        Factory() = default;

        static Factory& get()
        {
            // The registry is consulted once; later calls skip its lock.
            static Factory* const factory = []
            {
                std::lock_guard< std::mutex > lock{ Singleton::lock() };
                auto* found = dynamic_cast< Factory* >(
                  Singleton::instance( typeid( Factory ) ) );
                if ( found == nullptr )
                {
                    std::unique_ptr< Factory > created{ new Factory };
                    found = created.get();
                    Singleton::set_instance( typeid( Factory ),
                                             std::move( created ) );
                }
                return found;
            }();
            return *factory;
        }

        // A plain new-expression, so that Derived may keep its constructor
        // private and befriend the factory; it frees the memory on throw.
        template< typename Derived >
        static std::unique_ptr< Base > create_function_impl( Args... args )
        {
            return std::unique_ptr< Base >{ new Derived(
              std::forward< Args >( args )... ) };
        }

    private:
        mutable std::shared_mutex mutex_;
        absl::flat_hash_map< Key, Creator > creators_;
    };
} // namespace quarn
