#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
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

    /// One flag per entry of a path (a cut's path holds a few dozen).
    using PathLoopFlags = absl::InlinedVector< bool, 32 >;

    /// The latest entry of each key met along a path: a list searched in
    /// turn for short paths, a hash map for longer ones.
    template< typename Key >
    class PathLoopLatest
    {
    public:
        explicit PathLoopLatest( std::size_t size )
          : hashed_( size > MAX_SEARCHED )
        {
            if ( hashed_ )
            {
                map_.reserve( size );
            }
        }

        std::optional< std::size_t > find( const Key& key ) const
        {
            if ( hashed_ )
            {
                const auto found = map_.find( key );
                if ( found == map_.end() )
                {
                    return std::nullopt;
                }
                return found->second;
            }
            const auto found = find_listed( key );
            if ( found == list_.end() )
            {
                return std::nullopt;
            }
            return found->second;
        }

        void erase( const Key& key )
        {
            if ( hashed_ )
            {
                map_.erase( key );
                return;
            }
            const auto found = find_listed( key );
            if ( found != list_.end() )
            {
                list_.erase( found );
            }
        }

        void insert_or_assign( const Key& key, std::size_t entry )
        {
            if ( hashed_ )
            {
                map_.insert_or_assign( key, entry );
                return;
            }
            const auto found = find_listed( key );
            if ( found != list_.end() )
            {
                list_[static_cast< std::size_t >( found - list_.begin() )]
                  .second = entry;
                return;
            }
            list_.emplace_back( key, entry );
        }

    private:
        static constexpr std::size_t MAX_SEARCHED = 32;

        auto find_listed( const Key& key ) const
        {
            return std::find_if( list_.begin(),
                                 list_.end(),
                                 [&key]( const auto& listed )
                                 { return listed.first == key; } );
        }

        bool hashed_;
        absl::InlinedVector< std::pair< Key, std::size_t >, 16 > list_;
        absl::flat_hash_map< Key, std::size_t > map_;
    };

    /// One flag per entry, set for the entries inside a loop. `key_of(k)`
    /// gives the key of entry k as a pointer or optional; entries without a
    /// key never close a loop but are flagged inside one. `on_loop(i, j)` is
    /// called when entry j closes a loop opened at the kept entry i.
    template< typename Key, typename KeyOf, typename OnLoop >
    PathLoopFlags flag_path_loops( std::size_t size,
                                   const KeyOf& key_of,
                                   const OnLoop& on_loop,
                                   PathLoopOptions options = {} )
    {
        PathLoopFlags flags( size, false );
        PathLoopLatest< Key > latest{ size };
        for ( std::size_t k = 0; k < size; ++k )
        {
            const auto key = key_of( k );
            if ( !key )
            {
                continue;
            }
            if ( const auto found = latest.find( *key ) )
            {
                const auto first = found.value();
                if ( options.keep_closed_path && first == 0 && k + 1 == size )
                {
                    return PathLoopFlags( size, false );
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
    PathLoopFlags flag_vertex_loops(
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
                        const PathLoopFlags& flags )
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
