#pragma once

#include <kernova/basic/text.h>
#include <string>
#include <vector>

namespace quarn::detail
{
    /// Collects the problems an invariant check finds: any problem makes the
    /// check fail; its text is appended to `problems` when given.
    class InvariantReport
    {
    public:
        explicit InvariantReport( std::vector< std::string >* problems )
          : problems_( problems )
        {
        }

        template< typename... Args >
        void add( const Args&... args )
        {
            ok_ = false;
            if ( problems_ != nullptr )
            {
                problems_->push_back( concatenate( args... ) );
            }
        }

        template< typename... Args >
        void expect( bool condition, const Args&... args )
        {
            if ( !condition )
            {
                add( args... );
            }
        }

        [[nodiscard]] bool ok() const { return ok_; }

    private:
        std::vector< std::string >* problems_;
        bool ok_{ true };
    };
} // namespace quarn::detail
