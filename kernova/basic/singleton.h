#pragma once

#include <memory>
#include <mutex>
#include <typeinfo>

namespace quarn
{
    /// Base of the process-wide singletons, kept in one registry keyed by
    /// type. instance() and set_instance() must be called with lock() held.
    /// Registered singletons live until the process ends.
    class Singleton
    {
    public:
        virtual ~Singleton();

        Singleton( const Singleton& ) = delete;
        Singleton& operator=( const Singleton& ) = delete;

        static std::mutex& lock();

        /// The singleton registered under the type, or nullptr.
        [[nodiscard]] static Singleton* instance( const std::type_info& type );

        /// Registers the singleton under the type, replacing any other.
        static void set_instance( const std::type_info& type,
                                  std::unique_ptr< Singleton > singleton );

    protected:
        Singleton();
    };
} // namespace quarn
