/*
 * Records the call stack as raw addresses when an exception is built, and turns it into text only
 * when stack_trace is asked for it.
 */
#include <cstdlib>
#include <execinfo.h>
#include <kernova/basic/exception.h>
#include <memory>

namespace quarn
{
    KernovaException::KernovaException( MessageTag, std::string message )
      : std::runtime_error( std::move( message ) )
      , nb_frames_{ backtrace( frames_.data(), frames_.size() ) }
    {
    }

    KernovaException::~KernovaException() = default;

    const std::string& KernovaException::stack_trace() const
    {
        // Text built by an earlier call is returned as it is.
        if ( !stack_trace_.empty() || nb_frames_ <= 0 )
        {
            return stack_trace_;
        }
        // The strings share one malloc block with the pointer array, so a single free releases
        // everything.
        std::unique_ptr< char*, decltype( &std::free ) > symbols{
            backtrace_symbols( frames_.data(), nb_frames_ ), &std::free
        };
        if ( symbols )
        {
            for ( int f = 0; f < nb_frames_; f++ )
            {
                stack_trace_.append( symbols.get()[f] );
                stack_trace_.push_back( '\n' );
            }
        }
        return stack_trace_;
    }
} // namespace quarn
