/*
 * Runs a module's initialisation once, with the state flags guarded by the module's mutex and the
 * names of completed modules kept in a set shared by the process. The mutex is released while
 * do_initialize runs, so running_ is what holds other callers back.
 */
#include <absl/container/flat_hash_set.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/library.h>
#include <string>

namespace quarn
{
    namespace
    {
        struct InitializedModules
        {
            std::mutex mutex;
            absl::flat_hash_set< std::string > names;
        };

        InitializedModules& initialized_modules()
        {
            // Not deleted, so the set can still be queried while static objects are being
            // destroyed.
            static auto* modules = new InitializedModules;
            return *modules;
        }
    } // namespace

    Library::Library() = default;

    Library::~Library() = default;

    void Library::call_initialize( std::string_view module_name )
    {
        {
            std::unique_lock< std::mutex > lock{ mutex_ };
            // Woken callers test again: after a success they return, after a failure the first one
            // to get the lock becomes the new runner.
            while ( running_ && !initialized_ )
            {
                // Waiting here would block the thread on its own unfinished work.
                if ( runner_ == std::this_thread::get_id() )
                {
                    throw KernovaException(
                      "[Library::call_initialize] Module ",
                      module_name,
                      " is initialised again while it initialises" );
                }
                done_or_failed_.wait( lock );
            }
            if ( initialized_ )
            {
                return;
            }
            running_ = true;
            runner_ = std::this_thread::get_id();
        }
        const auto finish = [this]( bool initialized )
        {
            {
                std::lock_guard< std::mutex > lock{ mutex_ };
                initialized_ = initialized;
                running_ = false;
                runner_ = {};
            }
            done_or_failed_.notify_all();
        };
        try
        {
            do_initialize();
        }
        catch ( ... )
        {
            finish( false );
            throw;
        }
        {
            auto& modules = initialized_modules();
            std::lock_guard< std::mutex > lock{ modules.mutex };
            // Recorded before finish( true ), so a caller released from its wait already finds the
            // name in is_initialized.
            modules.names.emplace( module_name );
        }
        finish( true );
    }

    bool Library::is_initialized( std::string_view module_name )
    {
        auto& modules = initialized_modules();
        std::lock_guard< std::mutex > lock{ modules.mutex };
        return modules.names.contains(
          absl::string_view{ module_name.data(), module_name.size() } );
    }
} // namespace quarn
