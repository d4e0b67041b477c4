/*
 * Counts steps in atomics and logs at info level at construction, during counting and at
 * destruction. Each increment() hands its own new count to report(), which drops it unless a
 * second has gone by since the last report.
 */
#include <cstdint>
#include <kernova/basic/logger.h>
#include <kernova/basic/progress_logger.h>

namespace quarn
{
    namespace
    {
        constexpr auto REPORT_PERIOD = std::chrono::seconds{ 1 };
    } // namespace

    // separator_ is a view onto string literals, so it cannot dangle. Starting last_report_ at the
    // start time holds back the first progress line for a full period.
    ProgressLogger::ProgressLogger( std::string_view title, index_t nb_steps )
      : title_( title )
      , separator_( title_.empty() || title_.back() == ' ' ? "" : " " )
      , nb_steps_( nb_steps )
      , start_( Clock::now() )
      , last_report_( start_.time_since_epoch().count() )
    {
        Logger::info( title_, separator_, "started" );
    }

    ProgressLogger::~ProgressLogger()
    {
        if ( !Logger::is_enabled( Logger::LEVEL::info ) )
        {
            return;
        }
        const std::chrono::duration< double > elapsed = Clock::now() - start_;
        Logger::info( title_,
                      separator_,
                      "completed ",
                      current_.load(),
                      "/",
                      nb_steps_.load(),
                      " in ",
                      elapsed.count(),
                      "s" );
    }

    index_t ProgressLogger::increment()
    {
        // fetch_add returns the count before the addition, hence the + 1.
        const auto current = current_.fetch_add( 1 ) + 1;
        report( current );
        return current;
    }

    index_t ProgressLogger::increment_nb_steps( index_t added )
    {
        return nb_steps_.fetch_add( added ) + added;
    }

    void ProgressLogger::report( index_t current )
    {
        if ( !Logger::is_enabled( Logger::LEVEL::info ) )
        {
            return;
        }
        const auto now = Clock::now();
        auto last = last_report_.load( std::memory_order_relaxed );
        if ( now - Clock::time_point{ Clock::duration{ last } } <
             REPORT_PERIOD )
        {
            return;
        }
        // Of several threads that read the same last, one exchange succeeds and its thread logs;
        // the others leave.
        if ( !last_report_.compare_exchange_strong(
               last, now.time_since_epoch().count() ) )
        {
            return;
        }
        const auto nb_steps = nb_steps_.load();
        // Without a total there is no percentage, and dividing by it would be undefined.
        if ( nb_steps == 0 )
        {
            Logger::info( title_, separator_, current );
            return;
        }
        // Widened before multiplying: 50,000,000 steps times 100 would not fit in 32 bits.
        const auto percent =
          static_cast< std::uint64_t >( current ) * 100 / nb_steps;
        Logger::info(
          title_, separator_, current, "/", nb_steps, " (", percent, "%)" );
    }
} // namespace quarn
