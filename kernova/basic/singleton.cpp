/*
 * Keeps the singletons in one hash map from type to owned object, beside one mutex. The functions
 * do not lock by themselves, so a caller can hold lock() across a lookup and the registration that
 * follows it.
 */
#include <absl/container/flat_hash_map.h>
#include <kernova/basic/singleton.h>
#include <typeindex>

namespace quarn
{
    namespace
    {
        using Registry =
          absl::flat_hash_map< std::type_index, std::unique_ptr< Singleton > >;

        // Never destroyed: singletons stay usable during static destruction.
        Registry& registry()
        {
            static auto* singletons = new Registry;
            return *singletons;
        }
    } // namespace

    Singleton::Singleton() = default;

    Singleton::~Singleton() = default;

    std::mutex& Singleton::lock()
    {
        // Never deleted either, so it can still be locked during static destruction.
        static auto* mutex = new std::mutex;
        return *mutex;
    }

    Singleton* Singleton::instance( const std::type_info& type )
    {
        const auto& singletons = registry();
        const auto found = singletons.find( std::type_index{ type } );
        return found == singletons.end() ? nullptr : found->second.get();
    }

    void Singleton::set_instance( const std::type_info& type,
                                  std::unique_ptr< Singleton > singleton )
    {
        // Assigning over an existing entry destroys the singleton it held.
        registry()[std::type_index{ type }] = std::move( singleton );
    }
} // namespace quarn
