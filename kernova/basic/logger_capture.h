#pragma once

#include <cstddef>
#include <kernova/basic/logger.h>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::detail
{
    /// Test helper: while alive, every logged line at or above the given
    /// level is recorded instead of printed. The previous sink and level are
    /// restored at destruction.
    class LoggerCapture
    {
    public:
        struct Line
        {
            Logger::LEVEL level;
            std::string message;
        };

        explicit LoggerCapture( Logger::LEVEL level = Logger::LEVEL::trace );
        ~LoggerCapture();

        LoggerCapture( const LoggerCapture& ) = delete;
        LoggerCapture& operator=( const LoggerCapture& ) = delete;

        /// Every recorded line, in logging order.
        [[nodiscard]] std::vector< Line > lines() const;

        /// The messages recorded at exactly that level, in logging order.
        [[nodiscard]] std::vector< std::string > messages(
          Logger::LEVEL level ) const;

        /// How many recorded messages equal the text.
        [[nodiscard]] std::size_t count( std::string_view message ) const;

        /// Whether some recorded message contains the text.
        [[nodiscard]] bool contains( std::string_view text ) const;

        void clear();

    private:
        mutable std::mutex mutex_;
        std::vector< Line > lines_;
        Logger::Sink previous_sink_;
        Logger::LEVEL previous_level_;
    };
} // namespace quarn::detail
