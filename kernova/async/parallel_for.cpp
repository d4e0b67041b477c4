/*
 * Rejects malformed loop arguments by throwing before any iteration is scheduled; equal bounds
 * pass.
 */
#include <kernova/async/parallel_for.h>
#include <kernova/basic/exception.h>

namespace quarn::async::detail
{
    void check_loop( index_t begin, index_t end, index_t grain )
    {
        if ( end < begin )
        {
            throw KernovaException( "[parallel_for] Range end (",
                                    end,
                                    ") is before its begin (",
                                    begin,
                                    ")" );
        }
        // Tested for empty ranges too, since loop calls this before its begin == end return.
        if ( grain == 0 )
        {
            throw KernovaException( "[parallel_for] Grain must be positive" );
        }
    }
} // namespace quarn::async::detail
