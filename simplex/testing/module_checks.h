#pragma once

#include <gtest/gtest.h>
#include <initializer_list>
#include <kernova/basic/library.h>
#include <kernova/basic/logger_capture.h>
#include <mutex>
#include <numerics/numerics_core_library.h>

/// Checks of the module initialisations.
namespace quarn::module_checks
{
    /// Runs the initialisation twice: no factory key is registered twice,
    /// every named module is initialised and "NumericsCore", which nothing
    /// initialises, has no singleton.
    template< typename Initialize >
    void expect_modules_initialized(
      Initialize&& initialize,
      std::initializer_list< const char* > names )
    {
        {
            detail::LoggerCapture capture;
            initialize();
            initialize();
            EXPECT_EQ(
              capture.count( "Factory: Trying to register twice the same key" ),
              0 );
        }
        for ( const auto* name : names )
        {
            EXPECT_TRUE( Library::is_initialized( name ) ) << name;
        }
        std::lock_guard< std::mutex > lock{ Singleton::lock() };
        EXPECT_EQ( Singleton::instance( typeid( NumericsCoreLibrary ) ),
                   nullptr );
    }
} // namespace quarn::module_checks
