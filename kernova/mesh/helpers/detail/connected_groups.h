#pragma once

#include <kernova/basic/common.h>
#include <vector>

namespace quarn::detail
{
    /// Groups of elements joined by links (union-find). Groups are numbered
    /// in the order of their lowest element.
    class ConnectedGroups
    {
    public:
        explicit ConnectedGroups( index_t nb_elements );

        void join( index_t element0, index_t element1 );

        /// The group of each element; returns the number of groups.
        index_t number_groups( std::vector< index_t >& group_of_element );

        /// The elements of each group, in ascending order.
        static std::vector< std::vector< index_t > > group_lists(
          const std::vector< index_t >& group_of_element,
          index_t nb_groups );

    private:
        index_t root( index_t element );

    private:
        std::vector< index_t > parents_;
    };
} // namespace quarn::detail
