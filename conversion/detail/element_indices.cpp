/*
 * Range check and clean-up for lists of element indices: the first stops at the first index
 * outside the count, the second sorts and removes repeats by marking elements instead of comparing
 * them.
 */
#include <conversion/detail/element_indices.h>
#include <kernova/basic/exception.h>

namespace quarn::detail
{
    void check_element_indices( std::string_view where,
                                std::string_view list,
                                absl::Span< const index_t > indices,
                                index_t count,
                                std::string_view elements )
    {
        for ( const auto index : indices )
        {
            // An index equal to count is already out of range; an empty list passes whatever the
            // count.
            if ( index >= count )
            {
                throw KernovaException( "[",
                                        where,
                                        "] ",
                                        list,
                                        " index ",
                                        index,
                                        " is out of range (",
                                        count,
                                        " ",
                                        elements,
                                        ")" );
            }
        }
    }

    std::vector< index_t > sorted_unique_indices(
      absl::Span< const index_t > indices, index_t count )
    {
        // One mark per element, so { 3, 1, 3 } with count 5 gives { 1, 3 }. Indices are not
        // checked here and must be below count.
        std::vector< bool > marked( count, false );
        for ( const auto index : indices )
        {
            marked[index] = true;
        }
        std::vector< index_t > result;
        // An upper bound, since repeats only shorten the result.
        result.reserve( indices.size() );
        for ( index_t index = 0; index < count; index++ )
        {
            if ( marked[index] )
            {
                result.push_back( index );
            }
        }
        return result;
    }
} // namespace quarn::detail
