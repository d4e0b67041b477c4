/*
 * Keeps the process's single logging state and hands each message that reaches it to the installed
 * sink, or to standard error when the sink is empty. Level checks read an atomic and take no lock,
 * while sink changes and deliveries share one mutex. Two flags record explicit choices, so that
 * applying the defaults later leaves them alone.
 */
#include <atomic>
#include <cstdio>
#include <kernova/basic/logger.h>
#include <mutex>

namespace quarn
{
    namespace
    {
        struct LoggerState
        {
            std::mutex mutex;
            Logger::Sink sink;
            // Set by each exchange, even one that installs nullptr, so an explicit return to
            // standard error counts as a choice.
            bool sink_chosen{ false };
            std::atomic< Logger::LEVEL > level{ Logger::LEVEL::info };
            std::atomic< bool > level_chosen{ false };
        };

        LoggerState& state()
        {
            // Never destroyed: logging stays valid during static destruction.
            static auto* logger_state = new LoggerState;
            return *logger_state;
        }

        std::string_view level_text( Logger::LEVEL level )
        {
            switch ( level )
            {
                case Logger::LEVEL::trace:
                    return "trace";
                case Logger::LEVEL::debug:
                    return "debug";
                case Logger::LEVEL::info:
                    return "info";
                case Logger::LEVEL::warn:
                    return "warn";
                case Logger::LEVEL::error:
                    return "error";
            }
            return "?";
        }

        void write_to_stderr( Logger::LEVEL level, std::string_view message )
        {
            // The whole line is built first so that it goes out in a single fwrite call.
            const auto line = detail::concatenate(
              "[", level_text( level ), "] ", message, "\n" );
            std::fwrite( line.data(), 1, line.size(), stderr );
        }
    } // namespace

    void Logger::set_level( LEVEL level )
    {
        auto& logger = state();
        logger.level_chosen.store( true, std::memory_order_relaxed );
        logger.level.store( level, std::memory_order_relaxed );
    }

    Logger::LEVEL Logger::level()
    {
        return state().level.load( std::memory_order_relaxed );
    }

    bool Logger::is_enabled( LEVEL level )
    {
        // Follows the enumerator order: with the level at warn (3), info (2) is dropped and error
        // (4) passes.
        return level >= Logger::level();
    }

    void Logger::set_sink( Sink sink )
    {
        exchange_sink( std::move( sink ) );
    }

    Logger::Sink Logger::exchange_sink( Sink sink )
    {
        auto& logger = state();
        std::lock_guard< std::mutex > lock{ logger.mutex };
        logger.sink_chosen = true;
        // The parameter now holds the previous sink, which the return moves out to the caller.
        std::swap( logger.sink, sink );
        return sink;
    }

    void Logger::write( LEVEL level, std::string_view message )
    {
        auto& logger = state();
        // Held through the sink call, so exchange_sink waits for a running delivery and the old
        // sink is idle once it returns.
        std::lock_guard< std::mutex > lock{ logger.mutex };
        if ( logger.sink )
        {
            logger.sink( level, message );
        }
        else
        {
            write_to_stderr( level, message );
        }
    }

    namespace detail
    {
        void set_default_logger()
        {
            auto& logger = state();
            {
                std::lock_guard< std::mutex > lock{ logger.mutex };
                if ( !logger.sink_chosen )
                {
                    logger.sink = nullptr;
                }
            }
            if ( !logger.level_chosen.load( std::memory_order_relaxed ) )
            {
                logger.level.store( Logger::LEVEL::info,
                                    std::memory_order_relaxed );
            }
        }
    } // namespace detail
} // namespace quarn
