#pragma once

#include <algorithm>
#include <vector>

namespace quarn::internal::detail
{
    /// Appends the record unless an equal one is held; true when appended.
    template< typename Record >
    bool add_record( std::vector< Record >& records, const Record& record )
    {
        if ( std::find( records.begin(), records.end(), record ) !=
             records.end() )
        {
            return false;
        }
        records.push_back( record );
        return true;
    }

    /// Erases the first equal record, keeping the order of the others.
    template< typename Record >
    void remove_record( std::vector< Record >& records, const Record& record )
    {
        const auto found = std::find( records.begin(), records.end(), record );
        if ( found != records.end() )
        {
            records.erase( found );
        }
    }

    /// Whether every record of `part` is held by `whole`.
    template< typename Record >
    bool is_contained( const std::vector< Record >& part,
                       const std::vector< Record >& whole )
    {
        return std::all_of( part.begin(),
                            part.end(),
                            [&whole]( const Record& record ) {
                                return std::find( whole.begin(),
                                                  whole.end(),
                                                  record ) != whole.end();
                            } );
    }
} // namespace quarn::internal::detail
