/*
 * Shortens lists of {new, old} element mappings, so that an element created by several successive
 * edits points straight at what it came from. For single mappings, a quick route handles the row
 * of new elements one edit creates; other input goes through a table, either hashed or slot-based,
 * which is followed link by link and written back to the list. Mappings with several old elements
 * are expanded pass by pass until nothing can be replaced. In both table walks, intermediate
 * elements are only noted on the way and erased at the end, since later chains may still pass
 * through them. Results that leave a hash table are sorted, because its order is not stable.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <common/cutter/detail/cut_table.h>
#include <common/cutter/mapping_chains.h>
#include <cstdint>

namespace
{
    using quarn::index_t;

    /// A hash map from element to element with the interface of CutTable.
    class HashedMappingTable
    {
    public:
        void reserve( std::size_t size ) { map_.reserve( size ); }

        // Null when the key has no entry. The pointer leads into the map, so it holds only until
        // the next insertion or erasure of that entry.
        const index_t* find( std::uint64_t key ) const
        {
            const auto found = map_.find( static_cast< index_t >( key ) );
            return found == map_.end() ? nullptr : &found->second;
        }

        // Leaves an existing entry alone, unlike insert_or_assign, which replaces its value.
        void try_emplace( std::uint64_t key, index_t value )
        {
            map_.try_emplace( static_cast< index_t >( key ), value );
        }

        void insert_or_assign( std::uint64_t key, index_t value )
        {
            map_.insert_or_assign( static_cast< index_t >( key ), value );
        }

        void erase( std::uint64_t key )
        {
            map_.erase( static_cast< index_t >( key ) );
        }

        // Visits in the hash map's own order, so callers that need a fixed order must sort
        // afterwards.
        template< typename Visit >
        void for_each( const Visit& visit ) const
        {
            for ( const auto& [key, value] : map_ )
            {
                visit( key, value );
            }
        }

    private:
        absl::flat_hash_map< index_t, index_t > map_;
    };

    /// resolve_chains_in's result for the mappings of one edit: their new
    /// elements make a row from `first_new_element` on, each once, and each
    /// old element is below it or the new element of an earlier mapping,
    /// whose origin is then known. The table would reach nothing it holds
    /// and list the row by element. False, nothing changed, otherwise.
    bool resolve_chains_of_one_edit(
      std::vector< quarn::Mapping< index_t > >& mappings,
      index_t first_new_element )
    {
        // minmax_element on an empty list gives end iterators, which must not be dereferenced
        // below.
        if ( mappings.empty() )
        {
            return false;
        }
        const auto [lowest, highest] = std::minmax_element(
          mappings.begin(), mappings.end(),
          []( const quarn::Mapping< index_t >& a,
              const quarn::Mapping< index_t >& b )
          { return a.new_element < b.new_element; } );
        const auto low = lowest->new_element;
        const auto high = highest->new_element;
        // The span has to match the count: new elements 4, 5 and 7 span 4 places for 3 mappings,
        // so they are not a row. This alone lets 4, 4, 6 through, whose repeat is caught when the
        // slots are filled.
        if ( low < first_new_element ||
             std::size_t{ high } - low + 1 != mappings.size() )
        {
            return false;
        }
        // The origin of each new element by its place in the row, NO_ID
        // until its mapping is met.
        absl::InlinedVector< index_t, 32 > origins(
          mappings.size(), quarn::NO_ID );
        for ( const auto& mapping : mappings )
        {
            auto& origin = origins[mapping.new_element - low];
            // The slots are as many as the mappings, so if none is filled twice, each ends up
            // filled once.
            if ( origin != quarn::NO_ID )
            {
                return false;
            }
            auto old = mapping.old_element;
            // An old element in the row must already have its origin, and that origin is final, so
            // one lookup replaces a walk. With {4, 0}, {6, 4}, {8, 6} among a row from 4, element
            // 6 takes 0 from 4 and then 8 takes 0 from 6. A mapping listed before the one it
            // depends on gives up here and is left to the table.
            if ( old >= first_new_element )
            {
                if ( old < low || old > high ||
                     origins[old - low] == quarn::NO_ID )
                {
                    return false;
                }
                old = origins[old - low];
            }
            origin = old;
        }
        // The list is first written here, after the last check, which is what keeps it unchanged
        // when the result is false.
        for ( std::size_t k = 0; k < mappings.size(); ++k )
        {
            mappings[k] = { static_cast< index_t >( low + k ), origins[k] };
        }
        return true;
    }

    template< typename Table >
    void resolve_chains_in( std::vector< quarn::Mapping< index_t > >& mappings,
                            Table& resolved )
    {
        resolved.reserve( mappings.size() );
        for ( const auto& mapping : mappings )
        {
            // A repeated new element keeps its first entry: {5, 1}, {5, 2} stores 5 -> 1.
            resolved.try_emplace( mapping.new_element, mapping.old_element );
        }
        // A cut's chains are short: the intermediate elements rarely need
        // the heap.
        absl::InlinedVector< index_t, 16 > reached;
        // Holds the elements this walk has passed, starting with the old element, so that a cycle
        // is noticed.
        absl::InlinedVector< index_t, 8 > met;
        for ( const auto& mapping : mappings )
        {
            met.assign( { mapping.old_element } );
            auto current = mapping.old_element;
            while ( true )
            {
                const auto* found = resolved.find( current );
                // The chain ends at an element without an entry or at one mapped to itself, which
                // would otherwise be followed forever.
                if ( found == nullptr || *found == current )
                {
                    break;
                }
                const auto origin = *found;
                // For {1, 2}, {2, 3}, {3, 2}, the walk for 1 goes from 2 to 3 and finds 2 again,
                // so 1 keeps 3.
                if ( std::find( met.begin(), met.end(), origin ) != met.end() )
                {
                    break;
                }
                met.push_back( origin );
                resolved.insert_or_assign( mapping.new_element, origin );
                // Only what lies beyond the mapping's own old element is noted. With {5, 1}, {7,
                // 5}, the walk for 7 notes 1 and not 5, so 5 stays a key; with {9, 7}, {7, 5}, {5,
                // 1}, the walk for 9 passes 5, which is then dropped.
                reached.push_back( origin );
                current = origin;
            }
        }
        // Erasing waits for the last walk. In {9, 7}, {7, 5}, {5, 1}, removing 5 straight after
        // the walk for 9 would leave 7 stuck at 5 instead of reaching 1. The list may name an
        // element twice or one that was never a key.
        for ( const auto element : reached )
        {
            resolved.erase( element );
        }
        mappings.clear();
        resolved.for_each(
          [&mappings]( std::uint64_t new_element, index_t old_element )
          {
              mappings.push_back(
                { static_cast< index_t >( new_element ), old_element } );
          } );
    }
} // namespace

namespace quarn
{
    void resolve_mapping_chains( std::vector< Mapping< index_t > >& mappings )
    {
        HashedMappingTable resolved;
        resolve_chains_in( mappings, resolved );
        // The table's order follows the hash seed, which differs between
        // processes.
        std::sort( mappings.begin(), mappings.end(),
                   []( const Mapping< index_t >& a, const Mapping< index_t >& b )
                   { return a.new_element < b.new_element; } );
    }

    void resolve_mapping_chains( std::vector< Mapping< index_t > >& mappings,
                                 index_t first_new_element )
    {
        // This table lives for one call; a caller with many edits can pass its own to the overload
        // in `detail`.
        detail::CutTable< index_t > table{ first_new_element };
        detail::resolve_mapping_chains( mappings, first_new_element, table );
    }

    void detail::resolve_mapping_chains(
      std::vector< Mapping< index_t > >& mappings,
      index_t first_new_element,
      CutTable< index_t >& table )
    {
        // When the quick route succeeds the table is not touched, not even reset.
        if ( resolve_chains_of_one_edit( mappings, first_new_element ) )
        {
            return;
        }
        table.reset( first_new_element );
        resolve_chains_in( mappings, table );
    }

    void compose_multi_mappings(
      std::vector< MultiMapping< index_t > >& mappings )
    {
        using OldElements = absl::InlinedVector< index_t, 4 >;
        // Filled completely before any expansion, so an entry can refer to one listed after it.
        absl::flat_hash_map< index_t, OldElements > composed;
        composed.reserve( mappings.size() );
        for ( const auto& mapping : mappings )
        {
            composed.try_emplace( mapping.new_element,
                                  mapping.old_elements.begin(),
                                  mapping.old_elements.end() );
        }
        absl::flat_hash_set< index_t > intermediates;
        absl::InlinedVector< index_t, 8 > expanded;
        OldElements current;
        OldElements next;
        for ( const auto& mapping : mappings )
        {
            current.assign( mapping.old_elements.begin(),
                            mapping.old_elements.end() );
            // Starts with the entry's own element, so a chain leading back to it stops there.
            expanded.assign( { mapping.new_element } );
            bool replaced{ true };
            while ( replaced )
            {
                // Each pass replaces the elements that have an entry by that entry's old elements,
                // one level at a time. The pass that replaces nothing ends the loop, having still
                // removed duplicates and NO_ID.
                replaced = false;
                next.clear();
                for ( const auto element : current )
                {
                    if ( element == NO_ID )
                    {
                        continue;
                    }
                    const auto found = composed.find( element );
                    // An element stays as it is when it has no entry, maps to itself alone, or was
                    // already expanded for this mapping. The last test bounds the loop, since no
                    // element is expanded twice for one mapping.
                    const auto is_leaf =
                      found == composed.end() ||
                      ( found->second.size() == 1 &&
                        found->second.front() == element ) ||
                      std::find( expanded.begin(), expanded.end(), element ) !=
                        expanded.end();
                    if ( is_leaf )
                    {
                        if ( std::find( next.begin(), next.end(), element ) ==
                             next.end() )
                        {
                            next.push_back( element );
                        }
                        continue;
                    }
                    expanded.push_back( element );
                    // The mapping's direct old elements count as intermediates too, unlike in
                    // resolve_chains_in: {5, {1}}, {7, {5}} gives only {7, {1}}.
                    intermediates.insert( element );
                    replaced = true;
                    for ( const auto origin : found->second )
                    {
                        if ( std::find( next.begin(), next.end(), origin ) ==
                             next.end() )
                        {
                            next.push_back( origin );
                        }
                    }
                }
                std::swap( current, next );
            }
            if ( current.empty() )
            {
                current.push_back( NO_ID );
            }
            // Written back at once, so later mappings that lead to this element pick up its
            // expanded list.
            composed[mapping.new_element] = current;
        }
        for ( const auto element : intermediates )
        {
            composed.erase( element );
        }
        mappings.clear();
        mappings.reserve( composed.size() );
        // The lists can be moved out because the table is not used again.
        for ( auto& [new_element, old_elements] : composed )
        {
            mappings.push_back( { new_element, std::move( old_elements ) } );
        }
        std::sort( mappings.begin(), mappings.end(),
                   []( const MultiMapping< index_t >& a,
                       const MultiMapping< index_t >& b )
                   { return a.new_element < b.new_element; } );
    }

    void add_to_multi_mappings(
      std::vector< MultiMapping< index_t > >& mappings,
      absl::Span< const Mapping< index_t > > additions )
    {
        for ( const auto& addition : additions )
        {
            // A linear search, so the entries may be in any order. Entries made by earlier
            // additions are found too: {7, 1}, {7, 2} on an empty list gives {7, {1, 2}}. New
            // entries go to the end, which does not keep a sorted list sorted.
            const auto entry = std::find_if(
              mappings.begin(),
              mappings.end(),
              [&addition]( const MultiMapping< index_t >& mapping )
              { return mapping.new_element == addition.new_element; } );
            if ( entry != mappings.end() )
            {
                entry->old_elements.push_back( addition.old_element );
            }
            else
            {
                mappings.push_back(
                  { addition.new_element, { addition.old_element } } );
            }
        }
    }

    std::vector< MultiMapping< index_t > > copy_indexed_inlined_vectors(
      const std::vector< MultiMapping< index_t > >& mappings )
    {
        // If copying an entry throws, the vector's constructor destroys those already built before
        // the exception leaves.
        return { mappings.begin(), mappings.end() };
    }
} // namespace quarn
