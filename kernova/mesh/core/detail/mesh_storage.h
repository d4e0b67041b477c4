#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <string_view>
#include <vector>

/// Helpers shared by the mesh builders to compact, permute and renumber the
/// flat arrays in which meshes keep their elements.
namespace quarn::detail
{
    /// Old-to-new indices of an order-preserving deletion (NO_ID for the
    /// removed ones).
    std::vector< index_t > old2new_from_deletion(
      const std::vector< bool >& to_delete );

    /// Raises KernovaException "[<where>] ..." unless there is one flag per
    /// element.
    void check_deletion_flags( const std::vector< bool >& to_delete,
                               index_t nb_elements,
                               std::string_view where );

    /// Raises KernovaException "[<where>] ..." unless old2new is a
    /// permutation of [0, nb_elements).
    void check_permutation( absl::Span< const index_t > old2new,
                            index_t nb_elements,
                            std::string_view where );

    [[noreturn]] void throw_missing_element( index_t element,
                                             index_t nb_elements,
                                             std::string_view element_name,
                                             std::string_view plural_name,
                                             std::string_view owner,
                                             std::string_view where );

    /// Raises KernovaException "[<owner><where>] <element_name> <element>
    /// does not exist (<nb_elements> <plural_name>)" unless element <
    /// nb_elements.
    inline void check_element( index_t element,
                               index_t nb_elements,
                               std::string_view element_name,
                               std::string_view plural_name,
                               std::string_view owner,
                               std::string_view where )
    {
        if ( element >= nb_elements )
        {
            throw_missing_element(
              element, nb_elements, element_name, plural_name, owner, where );
        }
    }

    /// True when a flag is set.
    bool has_flag( const std::vector< bool >& flags );

    inline index_t renumber( index_t id, absl::Span< const index_t > old2new )
    {
        return id == NO_ID ? NO_ID : old2new[id];
    }

    /// Removes the flagged entries (one flag per entry), keeping the order.
    template< typename Values >
    void compact( Values& values, const std::vector< bool >& to_delete )
    {
        std::size_t kept{ 0 };
        for ( std::size_t i = 0; i < values.size(); ++i )
        {
            if ( !to_delete[i] )
            {
                if ( kept != i )
                {
                    values[kept] = std::move( values[i] );
                }
                ++kept;
            }
        }
        values.erase( values.begin() + kept, values.end() );
    }

    /// Moves entry i to old2new[i] (a permutation).
    template< typename Values >
    void permute( Values& values, absl::Span< const index_t > old2new )
    {
        Values result( values.size() );
        for ( std::size_t i = 0; i < values.size(); ++i )
        {
            result[old2new[i]] = std::move( values[i] );
        }
        values.swap( result );
    }
} // namespace quarn::detail
