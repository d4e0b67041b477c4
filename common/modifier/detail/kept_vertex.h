#pragma once

#include <kernova/basic/common.h>
#include <kernova/basic/exception.h>

namespace quarn::detail
{
    /// The kept end of an edge collapse is its local vertex 0 or 1.
    inline void check_kept_vertex( local_index_t kept_vertex,
                                   const char* function )
    {
        if ( kept_vertex > 1 )
        {
            throw KernovaException( "[",
                                    function,
                                    "] The kept vertex of an edge is 0 or 1, "
                                    "not ",
                                    static_cast< int >( kept_vertex ) );
        }
    }
} // namespace quarn::detail
