#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <common/cutter/mapping_chains.h>

namespace quarn
{
    void resolve_mapping_chains( std::vector< Mapping< index_t > >& mappings )
    {
        absl::flat_hash_map< index_t, index_t > resolved;
        resolved.reserve( mappings.size() );
        for ( const auto& mapping : mappings )
        {
            resolved.try_emplace( mapping.new_element, mapping.old_element );
        }
        absl::flat_hash_set< index_t > reached;
        absl::InlinedVector< index_t, 8 > met;
        for ( const auto& mapping : mappings )
        {
            met.assign( { mapping.old_element } );
            auto current = mapping.old_element;
            while ( true )
            {
                const auto found = resolved.find( current );
                if ( found == resolved.end() || found->second == current )
                {
                    break;
                }
                const auto origin = found->second;
                if ( std::find( met.begin(), met.end(), origin ) != met.end() )
                {
                    break;
                }
                met.push_back( origin );
                resolved[mapping.new_element] = origin;
                reached.insert( origin );
                current = origin;
            }
        }
        for ( const auto element : reached )
        {
            resolved.erase( element );
        }
        mappings.clear();
        mappings.reserve( resolved.size() );
        for ( const auto& [new_element, old_element] : resolved )
        {
            mappings.push_back( { new_element, old_element } );
        }
    }

    std::vector< MultiMapping< index_t > > copy_indexed_inlined_vectors(
      const std::vector< MultiMapping< index_t > >& mappings )
    {
        return { mappings.begin(), mappings.end() };
    }
} // namespace quarn
