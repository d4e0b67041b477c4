#pragma once

#include <absl/container/flat_hash_map.h>
#include <cstddef>
#include <kernova/basic/mapping.h>
#include <optional>
#include <utility>
#include <vector>

/// Loop removal along a path: when the path comes back to an element it met
/// before, everything from the earlier occurrence up to just before the
/// later one goes, and the later occurrence stays.
namespace quarn::detail
{
    struct PathLoopOptions
    {
        /// A loop from the first entry to the last one (a closed path)
        /// removes nothing at all.
        bool keep_closed_path{ false };
    };

    /// One flag per entry, set for the entries inside a loop. `key_of(k)`
    /// gives the key of entry k as a pointer or optional; entries without a
    /// key never close a loop but are flagged inside one. `on_loop(i, j)` is
    /// called when entry j closes a loop opened at the kept entry i.
    template< typename Key, typename KeyOf, typename OnLoop >
    std::vector< bool > flag_path_loops( std::size_t size,
                                         const KeyOf& key_of,
                                         const OnLoop& on_loop,
                                         PathLoopOptions options = {} )
    {
        std::vector< bool > flags( size, false );
        absl::flat_hash_map< Key, std::size_t > latest;
        latest.reserve( size );
        for ( std::size_t k = 0; k < size; ++k )
        {
            const auto key = key_of( k );
            if ( !key )
            {
                continue;
            }
            const auto found = latest.find( *key );
            if ( found != latest.end() )
            {
                const auto first = found->second;
                if ( options.keep_closed_path && first == 0 && k + 1 == size )
                {
                    return std::vector< bool >( size, false );
                }
                on_loop( first, k );
                for ( auto j = first; j < k; ++j )
                {
                    flags[j] = true;
                    if ( const auto inside = key_of( j ) )
                    {
                        latest.erase( *inside );
                    }
                }
            }
            latest.insert_or_assign( *key, k );
        }
        return flags;
    }

    /// flag_path_loops over the vertices of cut entries {vertex, old
    /// vertices}, where an entry without vertex (NO_ID) never closes a
    /// loop. `on_pair(a, b)` is called with the vertices of every two
    /// consecutive entries from the kept one up to the one closing a loop.
    template< typename OnPair >
    std::vector< bool > flag_vertex_loops(
      const std::vector< MultiMapping< index_t > >& vertices,
      const OnPair& on_pair )
    {
        return flag_path_loops< index_t >(
          vertices.size(),
          [&vertices]( std::size_t k ) -> std::optional< index_t >
          {
              const auto vertex = vertices[k].new_element;
              if ( vertex == NO_ID )
              {
                  return std::nullopt;
              }
              return vertex;
          },
          [&vertices, &on_pair]( std::size_t first, std::size_t last )
          {
              for ( auto k = first; k < last; ++k )
              {
                  on_pair( vertices[k].new_element,
                           vertices[k + 1].new_element );
              }
          } );
    }

    /// Removes the flagged entries, keeping the order of the others.
    template< typename T >
    void erase_flagged( std::vector< T >& entries,
                        const std::vector< bool >& flags )
    {
        std::size_t kept{ 0 };
        for ( std::size_t k = 0; k < entries.size(); ++k )
        {
            if ( flags[k] )
            {
                continue;
            }
            if ( kept != k )
            {
                entries[kept] = std::move( entries[k] );
            }
            ++kept;
        }
        entries.erase( entries.begin() + static_cast< std::ptrdiff_t >( kept ),
                       entries.end() );
    }
} // namespace quarn::detail
