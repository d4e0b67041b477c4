#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <malloc.h>
#include <thread>

/// Heap use of the benchmarks.
namespace quarn::bench
{
    inline std::int64_t allocated_bytes()
    {
        const auto info = mallinfo2();
        return static_cast< std::int64_t >( info.uordblks + info.hblkhd );
    }

    /// Highest heap use above the level at construction, sampled by a
    /// watching thread while the object lives.
    class PeakMemory
    {
    public:
        PeakMemory()
          : base_{ allocated_bytes() }
          , peak_{ 0 }
          , watcher_{ [this]
                      {
                          while ( !done_ )
                          {
                              sample();
                              std::this_thread::sleep_for(
                                std::chrono::microseconds{ 200 } );
                          }
                      } }
        {
        }

        ~PeakMemory()
        {
            done_ = true;
            watcher_.join();
        }

        /// Peak so far, in bytes.
        std::int64_t peak()
        {
            sample();
            return peak_;
        }

    private:
        void sample()
        {
            const auto used = allocated_bytes() - base_;
            auto peak = peak_.load();
            while ( used > peak && !peak_.compare_exchange_weak( peak, used ) )
            {
            }
        }

    private:
        std::int64_t base_;
        std::atomic< std::int64_t > peak_;
        std::atomic< bool > done_{ false };
        std::thread watcher_;
    };
} // namespace quarn::bench
