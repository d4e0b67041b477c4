/*
 * Records log lines in memory by swapping its own sink and level into the process-wide logger, and
 * puts the old ones back on destruction. The sink runs on whichever thread logs, so the recorded
 * lines have their own mutex, and lists are returned as copies. Captures that overlap must end in
 * reverse order of creation, since each restores what it found.
 */
#include <algorithm>
#include <kernova/basic/logger_capture.h>

namespace quarn::detail
{
    LoggerCapture::LoggerCapture( Logger::LEVEL level )
      : previous_level_( Logger::level() )
    {
        // The lambda keeps this object's address, so the capture must stay in place while
        // installed.
        previous_sink_ = Logger::exchange_sink(
          [this]( Logger::LEVEL line_level, std::string_view message )
          {
              std::lock_guard< std::mutex > lock{ mutex_ };
              lines_.push_back( { line_level, std::string{ message } } );
          } );
        // Set after the sink, so lines let through by a lower level cannot reach the old sink.
        Logger::set_level( level );
    }

    LoggerCapture::~LoggerCapture()
    {
        Logger::exchange_sink( std::move( previous_sink_ ) );
        Logger::set_level( previous_level_ );
    }

    std::vector< LoggerCapture::Line > LoggerCapture::lines() const
    {
        std::lock_guard< std::mutex > lock{ mutex_ };
        return lines_;
    }

    std::vector< std::string > LoggerCapture::messages(
      Logger::LEVEL level ) const
    {
        std::lock_guard< std::mutex > lock{ mutex_ };
        std::vector< std::string > result;
        for ( const auto& line : lines_ )
        {
            if ( line.level == level )
            {
                result.push_back( line.message );
            }
        }
        return result;
    }

    std::size_t LoggerCapture::count( std::string_view message ) const
    {
        std::lock_guard< std::mutex > lock{ mutex_ };
        return static_cast< std::size_t >( std::count_if(
          lines_.begin(),
          lines_.end(),
          [message]( const Line& line ) { return line.message == message; } ) );
    }

    bool LoggerCapture::contains( std::string_view text ) const
    {
        std::lock_guard< std::mutex > lock{ mutex_ };
        return std::any_of(
          lines_.begin(),
          lines_.end(),
          [text]( const Line& line )
          { return line.message.find( text ) != std::string::npos; } );
    }

    void LoggerCapture::clear()
    {
        std::lock_guard< std::mutex > lock{ mutex_ };
        lines_.clear();
    }
} // namespace quarn::detail
