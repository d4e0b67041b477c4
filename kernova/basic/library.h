#pragma once

#include <condition_variable>
#include <kernova/basic/singleton.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>

namespace quarn
{
    /// A module of the library. Its do_initialize() runs once per process,
    /// on the first call_initialize(); a do_initialize() that throws lets a
    /// later call try again. Concurrent callers wait for the running one.
    class Library : public Singleton
    {
    public:
        ~Library() override;

        void call_initialize( std::string_view module_name );

        /// Whether a module of that name completed its initialisation.
        [[nodiscard]] static bool is_initialized(
          std::string_view module_name );

    protected:
        Library();

        virtual void do_initialize() = 0;

    private:
        std::mutex mutex_;
        std::condition_variable done_or_failed_;
        bool initialized_{ false };
        bool running_{ false };
        std::thread::id runner_;
    };

    namespace detail
    {
        /// Finds or creates the singleton of L under the registry lock, then
        /// initialises it outside the lock.
        template< typename L >
        void initialize_library( std::string_view module_name )
        {
            static_assert( std::is_base_of_v< Library, L > );
            L* library{ nullptr };
            {
                std::lock_guard< std::mutex > lock{ Singleton::lock() };
                library =
                  dynamic_cast< L* >( Singleton::instance( typeid( L ) ) );
                if ( library == nullptr )
                {
                    auto created = std::make_unique< L >();
                    library = created.get();
                    Singleton::set_instance( typeid( L ),
                                             std::move( created ) );
                }
            }
            library->call_initialize( module_name );
        }
    } // namespace detail
} // namespace quarn
