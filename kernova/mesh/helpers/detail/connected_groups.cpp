/*
 * Implements union-find over a flat parent array, in which a root is its own parent. Links are
 * joined first; numbering then flattens the forest into consecutive group numbers, which can in
 * turn be expanded into lists of elements. A parent never has a higher number than its child, and
 * the numbering step depends on that.
 */
#include <kernova/mesh/helpers/detail/connected_groups.h>
#include <numeric>

namespace quarn::detail
{
    ConnectedGroups::ConnectedGroups( index_t nb_elements )
      : parents_( nb_elements )
    {
        std::iota( parents_.begin(), parents_.end(), 0 );
    }

    index_t ConnectedGroups::root( index_t element )
    {
        while ( parents_[element] != element )
        {
            // Path halving: the element skips to its grandparent, which shortens later searches.
            // In the chain 3, 2, 1, 0, a search from 3 relinks 3 to 1 and ends at 0.
            parents_[element] = parents_[parents_[element]];
            element = parents_[element];
        }
        return element;
    }

    // Both elements must be below the count given at construction, as nothing is checked here.
    // When they already share a root, the else branch assigns the root to itself and changes
    // nothing.
    void ConnectedGroups::join( index_t element0, index_t element1 )
    {
        const auto root0 = root( element0 );
        const auto root1 = root( element1 );
        // The lower root stays, so a group's root is its lowest element.
        if ( root0 < root1 )
        {
            parents_[root1] = root0;
        }
        else
        {
            parents_[root0] = root1;
        }
    }

    index_t ConnectedGroups::number_groups(
      std::vector< index_t >& group_of_element )
    {
        group_of_element.assign( parents_.size(), NO_ID );
        index_t nb_groups{ 0 };
        for ( index_t e = 0; e < parents_.size(); ++e )
        {
            const auto r = root( e );
            // True just when e is itself the root, since a root precedes its members. With four
            // elements and 3 joined to 1, the groups are 0, 1, 2, 1 and the count is 3.
            if ( group_of_element[r] == NO_ID )
            {
                group_of_element[r] = nb_groups++;
            }
            group_of_element[e] = group_of_element[r];
        }
        return nb_groups;
    }

    std::vector< std::vector< index_t > > ConnectedGroups::group_lists(
      const std::vector< index_t >& group_of_element,
      index_t nb_groups )
    {
        // Each list sized once, to its group.
        std::vector< index_t > sizes( nb_groups, 0 );
        for ( const auto group : group_of_element )
        {
            if ( group != NO_ID )
            {
                sizes[group]++;
            }
        }
        std::vector< std::vector< index_t > > groups( nb_groups );
        for ( index_t g = 0; g < nb_groups; ++g )
        {
            groups[g].reserve( sizes[g] );
        }
        for ( index_t e = 0; e < group_of_element.size(); ++e )
        {
            // Elements marked NO_ID belong to no list; other values must be below nb_groups.
            if ( group_of_element[e] != NO_ID )
            {
                groups[group_of_element[e]].push_back( e );
            }
        }
        return groups;
    }
} // namespace quarn::detail
