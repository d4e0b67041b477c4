#pragma once

#include <atomic>
#include <chrono>
#include <kernova/basic/common.h>
#include <string>
#include <string_view>

namespace quarn
{
    /// Reports the progress of a long stage at info level: a line at start,
    /// at most one line per second while steps are counted, and a completion
    /// line at destruction. Counting is safe from several threads.
    class ProgressLogger
    {
    public:
        ProgressLogger( std::string_view title, index_t nb_steps );
        ~ProgressLogger();

        ProgressLogger( const ProgressLogger& ) = delete;
        ProgressLogger& operator=( const ProgressLogger& ) = delete;

        /// Counts one more step done; returns the number of steps done.
        index_t increment();

        /// Adds steps to do; returns the new number of steps.
        index_t increment_nb_steps( index_t added = 1 );

    private:
        using Clock = std::chrono::steady_clock;

        void report( index_t current );

    private:
        std::string title_;
        std::string_view separator_;
        std::atomic< index_t > current_{ 0 };
        std::atomic< index_t > nb_steps_;
        const Clock::time_point start_;
        std::atomic< Clock::rep > last_report_;
    };
} // namespace quarn
