#pragma once

#include <cstdint>
#include <functional>
#include <kernova/basic/text.h>
#include <string>
#include <string_view>

namespace quarn
{
    namespace detail
    {
        class LoggerCapture;
    } // namespace detail

    /// Process-wide logger. Messages are the concatenation of the arguments
    /// (detail::concatenate) and are only formatted when their level passes.
    /// The sink is called under one mutex, so it must not log itself.
    class Logger
    {
        friend class detail::LoggerCapture;

    public:
        enum struct LEVEL : std::uint8_t
        {
            trace,
            debug,
            info,
            warn,
            error
        };
        using Sink = std::function< void( LEVEL, std::string_view ) >;

        Logger() = delete;

        template< typename... Args >
        static void trace( const Args&... args )
        {
            log( LEVEL::trace, args... );
        }

        template< typename... Args >
        static void debug( const Args&... args )
        {
            log( LEVEL::debug, args... );
        }

        template< typename... Args >
        static void info( const Args&... args )
        {
            log( LEVEL::info, args... );
        }

        template< typename... Args >
        static void warn( const Args&... args )
        {
            log( LEVEL::warn, args... );
        }

        template< typename... Args >
        static void error( const Args&... args )
        {
            log( LEVEL::error, args... );
        }

        template< typename... Args >
        static void log_trace( const Args&... args )
        {
            log( LEVEL::trace, args... );
        }

        template< typename... Args >
        static void log_debug( const Args&... args )
        {
            log( LEVEL::debug, args... );
        }

        template< typename... Args >
        static void log_info( const Args&... args )
        {
            log( LEVEL::info, args... );
        }

        template< typename... Args >
        static void log_warn( const Args&... args )
        {
            log( LEVEL::warn, args... );
        }

        template< typename... Args >
        static void log_error( const Args&... args )
        {
            log( LEVEL::error, args... );
        }

        /// Messages below this level are dropped (default: info).
        static void set_level( LEVEL level );
        [[nodiscard]] static LEVEL level();
        [[nodiscard]] static bool is_enabled( LEVEL level );

        /// Replaces the sink; nullptr restores the standard error sink.
        static void set_sink( Sink sink );

    private:
        template< typename... Args >
        static void log( LEVEL level, const Args&... args )
        {
            if ( is_enabled( level ) )
            {
                write( level, detail::concatenate( args... ) );
            }
        }

        static void write( LEVEL level, std::string_view message );

        /// Installs a sink and returns the previous one (nullptr: stderr).
        static Sink exchange_sink( Sink sink );
    };

    namespace detail
    {
        /// Puts the standard error sink and the info level in place, unless
        /// a sink or a level was chosen explicitly before.
        void set_default_logger();
    } // namespace detail
} // namespace quarn

#define QUARN_DEBUG( x ) ::quarn::Logger::debug( #x, " = ", x )
