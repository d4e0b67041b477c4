#pragma once

#include <absl/types/span.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <kernova/basic/common.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/storage_growth.h>
#include <optional>
#include <vector>

namespace quarn::detail
{
    /// True when both lists hold the same vertices (in any order); the lists
    /// hold distinct vertices.
    inline bool same_vertex_set( absl::Span< const index_t > lhs,
                                 absl::Span< const index_t > rhs )
    {
        if ( lhs.size() != rhs.size() )
        {
            return false;
        }
        for ( const auto vertex : lhs )
        {
            if ( std::find( rhs.begin(), rhs.end(), vertex ) == rhs.end() )
            {
                return false;
            }
        }
        return true;
    }

    /// The `size` smallest vertices of a list, sorted, and whether the list
    /// holds more vertices than those.
    template< std::size_t size >
    struct SortedVertexKey
    {
        std::array< index_t, size > vertices;
        bool more;
    };

    /// The list must hold at least `size` vertices.
    template< std::size_t size >
    SortedVertexKey< size > sorted_vertex_key(
      absl::Span< const index_t > vertices )
    {
        SortedVertexKey< size > key;
        for ( std::size_t v = 0; v < size; v++ )
        {
            key.vertices[v] = vertices[v];
        }
        if constexpr ( size == 2 )
        {
            if ( key.vertices[1] < key.vertices[0] )
            {
                std::swap( key.vertices[0], key.vertices[1] );
            }
        }
        else if constexpr ( size == 3 )
        {
            auto& k = key.vertices;
            if ( k[1] < k[0] )
            {
                std::swap( k[0], k[1] );
            }
            if ( k[2] < k[1] )
            {
                std::swap( k[1], k[2] );
            }
            if ( k[1] < k[0] )
            {
                std::swap( k[0], k[1] );
            }
        }
        else
        {
            std::sort( key.vertices.begin(), key.vertices.end() );
        }
        key.more = vertices.size() > size;
        for ( std::size_t v = size; v < vertices.size(); v++ )
        {
            auto vertex = vertices[v];
            for ( std::size_t k = 0; k < size; k++ )
            {
                if ( vertex < key.vertices[k] )
                {
                    std::swap( vertex, key.vertices[k] );
                }
            }
        }
        return key;
    }

    /// Mixes the sorted key vertices into a 64-bit hash whose high bits
    /// (those a table position is taken from) depend on every vertex: one
    /// or two multiplications for two or three vertices.
    template< std::size_t size >
    std::uint64_t sorted_vertex_key_hash(
      const std::array< index_t, size >& vertices )
    {
        constexpr std::uint64_t SPREAD{ 0x9e3779b97f4a7c15ULL };
        if constexpr ( size == 2 || size == 3 )
        {
            auto pair =
              ( std::uint64_t{ vertices[0] } << 32 ) | vertices[1];
            if constexpr ( size == 3 )
            {
                pair ^= std::uint64_t{ vertices[2] } * 0xc2b2ae3d27d4eb4fULL;
            }
            return pair * SPREAD;
        }
        else
        {
            std::uint64_t hash{ 0x2545f4914f6cdd1dULL };
            for ( std::size_t v = 0; v + 1 < size; v += 2 )
            {
                hash ^=
                  ( std::uint64_t{ vertices[v] } << 32 ) | vertices[v + 1];
                hash *= SPREAD;
                hash ^= hash >> 29;
            }
            if constexpr ( size % 2 == 1 )
            {
                hash ^=
                  std::uint64_t{ vertices[size - 1] } * 0xc2b2ae3d27d4eb4fULL;
            }
            hash ^= hash >> 33;
            hash *= 0xff51afd7ed558ccdULL;
            hash ^= hash >> 33;
            hash *= 0xc4ceb9fe1a85ec53ULL;
            hash ^= hash >> 33;
            return hash;
        }
    }

    /// Entries keyed by their vertex set, with a usage counter each. The
    /// look-up is an open-addressing table (linear probing) whose slots carry
    /// the KEY_SIZE smallest vertices, sorted, beside the entry index: a probe
    /// reads slots only, except for entries of more vertices than KEY_SIZE,
    /// compared in full once their keys match. Entries holding NO_ID
    /// (vertices removed while the entry was unused) are kept but cannot be
    /// found; of entries of one vertex set, the first one is found.
    ///
    /// Traits: Entry, static constexpr std::size_t KEY_SIZE, static
    /// absl::Span< const index_t > vertices( const Entry& ) (at least
    /// KEY_SIZE vertices).
    template< typename Traits >
    class ElementIndex
    {
        static constexpr std::size_t KEY_SIZE = Traits::KEY_SIZE;
        using SortedKey = SortedVertexKey< KEY_SIZE >;

    public:
        using Entry = typename Traits::Entry;
        using Key = absl::Span< const index_t >;
        using Vertices = std::array< index_t, KEY_SIZE >;

        ElementIndex() { reset_slots( MIN_SLOTS ); }
        ElementIndex( const ElementIndex& ) = delete;
        ElementIndex& operator=( const ElementIndex& ) = delete;

        index_t size() const
        {
            return static_cast< index_t >( entries_.size() );
        }

        const Entry& entry( index_t id ) const { return entries_[id]; }

        index_t nb_uses( index_t id ) const { return uses_[id]; }

        std::optional< index_t > find( Key key ) const
        {
            if ( key.size() < KEY_SIZE )
            {
                return std::nullopt;
            }
            const auto sorted = sorted_vertex_key< KEY_SIZE >( key );
            const auto& slot = slots_[locate(
              sorted, key, home( sorted_vertex_key_hash( sorted.vertices ) ) )];
            if ( slot.id == EMPTY )
            {
                return std::nullopt;
            }
            return slot.id & ~MORE;
        }

        /// Returns the entry of those vertices, appending one made by
        /// `make_entry` when missing, and counts one more use.
        template< typename MakeEntry >
        index_t add_use( Key key, const MakeEntry& make_entry )
        {
            check_key_size( key );
            reserve_keys( nb_keys_ + 1 );
            const auto sorted = sorted_vertex_key< KEY_SIZE >( key );
            return add_sorted_use( sorted,
                                   key,
                                   home( sorted_vertex_key_hash( sorted.vertices ) ),
                                   make_entry );
        }

        /// add_use of each vertex list in turn (entries appended in that
        /// order), the slots of all fetched at once; returns the entries.
        template< std::size_t count, typename MakeEntry >
        std::array< index_t, count > add_uses(
          const std::array< Vertices, count >& keys,
          const MakeEntry& make_entry )
        {
            std::array< index_t, count > ids;
            add_uses( keys, make_entry, absl::MakeSpan( ids ) );
            return ids;
        }

        /// Same for any number of vertex lists; `ids` (as many) receives
        /// the entries. With `counts` (as many), list k counts counts[k]
        /// uses at once.
        template< typename MakeEntry >
        void add_uses( absl::Span< const Vertices > keys,
                       const MakeEntry& make_entry,
                       absl::Span< index_t > ids,
                       absl::Span< const index_t > counts = {} )
        {
            reserve_keys( nb_keys_ + keys.size() );
            for_each_fetched( keys,
                              [&]( std::size_t k, const FetchedKey& fetched )
                              {
                                  ids[k] = add_sorted_use(
                                    fetched.sorted,
                                    keys[k],
                                    fetched.home,
                                    make_entry,
                                    counts.empty() ? 1 : counts[k] );
                              } );
        }

        /// Counts one use less of an existing entry.
        void remove_use( Key key )
        {
            const auto id = find( key );
            if ( !id || uses_[id.value()] == 0 )
            {
                throw KernovaException(
                  "[ElementIndex::remove_use] Entry is not used" );
            }
            uses_[id.value()]--;
        }

        /// remove_use of each vertex list, the slots of all fetched at once;
        /// returns the entries.
        template< std::size_t count >
        std::array< index_t, count > remove_uses(
          const std::array< Vertices, count >& keys )
        {
            std::array< index_t, count > ids;
            remove_uses( keys, absl::MakeSpan( ids ) );
            return ids;
        }

        /// Same for any number of vertex lists; `ids` (as many, or empty)
        /// receives the entries. With `counts` (as many), list k counts
        /// counts[k] uses less at once (raising when fewer are counted).
        void remove_uses( absl::Span< const Vertices > keys,
                          absl::Span< index_t > ids,
                          absl::Span< const index_t > counts = {} )
        {
            for_each_fetched(
              keys,
              [&]( std::size_t k, const FetchedKey& fetched )
              {
                  const auto& slot =
                    slots_[locate( fetched.sorted, keys[k], fetched.home )];
                  const auto count = counts.empty() ? 1 : counts[k];
                  if ( slot.id == EMPTY || uses_[slot.id & ~MORE] < count )
                  {
                      throw KernovaException(
                        "[ElementIndex::remove_use] Entry is not used" );
                  }
                  const auto id = slot.id & ~MORE;
                  uses_[id] -= count;
                  if ( !ids.empty() )
                  {
                      ids[k] = id;
                  }
              } );
        }

        /// Every entry unused; entries stay.
        void clear_uses() { std::fill( uses_.begin(), uses_.end(), index_t{ 0 } ); }

        void reserve( index_t capacity )
        {
            entries_.reserve( capacity );
            uses_.reserve( capacity );
            reserve_keys( capacity );
        }

        /// Applies a vertex renumbering (NO_ID for removed vertices) to
        /// every entry and rebuilds the lookup.
        template< typename UpdateEntry >
        void update_entries( const UpdateEntry& update )
        {
            for ( auto& entry : entries_ )
            {
                update( entry );
            }
            rebuild_lookup();
        }

        /// Removes the flagged entries, keeping the others' order; returns
        /// old-to-new indices (NO_ID for removed ones).
        std::vector< index_t > delete_entries(
          const std::vector< bool >& to_delete )
        {
            std::vector< index_t > old2new( entries_.size(), NO_ID );
            index_t nb_kept{ 0 };
            for ( index_t id = 0; id < size(); id++ )
            {
                if ( to_delete[id] )
                {
                    continue;
                }
                old2new[id] = nb_kept;
                if ( nb_kept != id )
                {
                    entries_[nb_kept] = std::move( entries_[id] );
                    uses_[nb_kept] = uses_[id];
                }
                nb_kept++;
            }
            entries_.resize( nb_kept );
            uses_.resize( nb_kept );
            rebuild_lookup();
            return old2new;
        }

        std::vector< bool > unused_entries() const
        {
            std::vector< bool > unused( entries_.size(), false );
            for ( index_t id = 0; id < size(); id++ )
            {
                unused[id] = uses_[id] == 0;
            }
            return unused;
        }

        /// Replaces every entry.
        void assign( FlatArray< Entry > entries, FlatArray< index_t > uses )
        {
            entries_ = std::move( entries );
            uses_ = std::move( uses );
            rebuild_lookup();
        }

        void copy( const ElementIndex& from )
        {
            entries_ = from.entries_;
            uses_ = from.uses_;
            slots_ = from.slots_;
            nb_keys_ = from.nb_keys_;
        }

        std::size_t memory_bytes() const
        {
            return entries_.capacity() * sizeof( Entry ) +
                   uses_.capacity() * sizeof( index_t ) +
                   slots_.capacity() * sizeof( Slot );
        }

    private:
        /// Entry index (with MORE when the entry has more vertices than the
        /// key), EMPTY for a free slot.
        struct Slot
        {
            Vertices key;
            index_t id;
        };

        static constexpr index_t EMPTY = NO_ID;
        static constexpr index_t MORE = index_t{ 1 } << 31;
        static constexpr std::size_t MIN_SLOTS = 8;
        /// Largest share of occupied slots, as a fraction.
        static constexpr std::size_t LOAD_NUMERATOR = 4;
        static constexpr std::size_t LOAD_DENOMINATOR = 5;

        static void check_key_size( Key key )
        {
            if ( key.size() < KEY_SIZE )
            {
                throw KernovaException( "[ElementIndex::add_use] An element of ",
                                        key.size(),
                                        " vertices cannot be indexed (at least ",
                                        KEY_SIZE,
                                        " needed)" );
            }
        }

        /// A vertex list's sorted key and home slot.
        struct FetchedKey
        {
            SortedKey sorted;
            std::size_t home;
        };

        /// Calls `visit( k, fetched )` on each vertex list k in turn with its
        /// sorted key and home slot, the slots of up to FETCH lists
        /// prefetched before the first of them is visited.
        template< typename Visit >
        void for_each_fetched( absl::Span< const Vertices > keys,
                               const Visit& visit ) const
        {
            static constexpr std::size_t FETCH = 96;
            std::array< FetchedKey, FETCH > fetched;
            for ( std::size_t start = 0; start < keys.size(); start += FETCH )
            {
                const auto nb = std::min( FETCH, keys.size() - start );
                for ( std::size_t k = 0; k < nb; k++ )
                {
                    auto& key = fetched[k];
                    key.sorted = sorted_vertex_key< KEY_SIZE >( keys[start + k] );
                    key.home =
                      home( sorted_vertex_key_hash( key.sorted.vertices ) );
                    __builtin_prefetch( &slots_[key.home] );
                }
                for ( std::size_t k = 0; k < nb; k++ )
                {
                    visit( start + k, fetched[k] );
                }
            }
        }

        /// The slot a hash starts its probe at.
        std::size_t home( std::uint64_t hash ) const
        {
            return static_cast< std::size_t >(
              ( static_cast< unsigned __int128 >( hash ) * slots_.size() ) >>
              64 );
        }

        /// Element by element: std::array's comparison calls memcmp.
        static bool same_key( const Vertices& lhs, const Vertices& rhs )
        {
            bool same{ true };
            for ( std::size_t v = 0; v < KEY_SIZE; v++ )
            {
                same &= lhs[v] == rhs[v];
            }
            return same;
        }

        /// The slot of the key's entry, or the free slot ending its probe.
        std::size_t locate( const SortedKey& sorted,
                            Key key,
                            std::size_t position ) const
        {
            const auto more = sorted.more ? MORE : index_t{ 0 };
            for ( ;; )
            {
                const auto& slot = slots_[position];
                if ( slot.id == EMPTY )
                {
                    return position;
                }
                if ( same_key( slot.key, sorted.vertices ) &&
                     ( slot.id & MORE ) == more &&
                     ( more == 0 ||
                       same_vertex_set(
                         Traits::vertices( entries_[slot.id & ~MORE] ), key ) ) )
                {
                    return position;
                }
                if ( ++position == slots_.size() )
                {
                    position = 0;
                }
            }
        }

        /// Needs room for one more key.
        template< typename MakeEntry >
        index_t add_sorted_use( const SortedKey& sorted,
                                Key key,
                                std::size_t position,
                                const MakeEntry& make_entry,
                                index_t count = 1 )
        {
            auto& slot = slots_[locate( sorted, key, position )];
            if ( slot.id == EMPTY )
            {
                const auto id = size();
                if ( id >= MORE )
                {
                    throw KernovaException(
                      "[ElementIndex::add_use] Too many entries" );
                }
                entries_.push_back( make_entry( key ) );
                uses_.push_back( 0 );
                slot.key = sorted.vertices;
                slot.id = id | ( sorted.more ? MORE : index_t{ 0 } );
                nb_keys_++;
            }
            const auto id = slot.id & ~MORE;
            uses_[id] += count;
            return id;
        }

        static std::size_t slots_for( std::size_t nb_keys )
        {
            return std::max( MIN_SLOTS,
                             nb_keys * LOAD_DENOMINATOR / LOAD_NUMERATOR + 1 );
        }

        /// Grows the table (doubling it at least) when `nb_keys` would
        /// overload it.
        void reserve_keys( std::size_t nb_keys )
        {
            if ( nb_keys * LOAD_DENOMINATOR <= slots_.size() * LOAD_NUMERATOR )
            {
                return;
            }
            auto old_slots = std::move( slots_ );
            reset_slots(
              std::max( slots_for( nb_keys ), old_slots.size() * 2 ) );
            for ( const auto& slot : old_slots )
            {
                if ( slot.id != EMPTY )
                {
                    insert_new( slot );
                }
            }
        }

        void reset_slots( std::size_t nb_slots )
        {
            slots_.clear();
            slots_.shrink_to_fit();
            reserve_storage( slots_, nb_slots );
            slots_.resize( nb_slots, Slot{ {}, EMPTY } );
        }

        /// Places a slot of a key not in the table.
        void insert_new( const Slot& slot )
        {
            auto position = home( sorted_vertex_key_hash( slot.key ) );
            while ( slots_[position].id != EMPTY )
            {
                if ( ++position == slots_.size() )
                {
                    position = 0;
                }
            }
            slots_[position] = slot;
        }

        void rebuild_lookup()
        {
            reset_slots( slots_for( entries_.size() ) );
            nb_keys_ = 0;
            for ( index_t id = 0; id < size(); id++ )
            {
                const auto vertices = Traits::vertices( entries_[id] );
                if ( vertices.size() < KEY_SIZE ||
                     std::find( vertices.begin(), vertices.end(), NO_ID ) !=
                       vertices.end() )
                {
                    continue;
                }
                const auto sorted = sorted_vertex_key< KEY_SIZE >( vertices );
                auto& slot = slots_[locate(
                  sorted,
                  vertices,
                  home( sorted_vertex_key_hash( sorted.vertices ) ) )];
                if ( slot.id == EMPTY )
                {
                    slot.key = sorted.vertices;
                    slot.id = id | ( sorted.more ? MORE : index_t{ 0 } );
                    nb_keys_++;
                }
            }
        }

    private:
        FlatArray< Entry > entries_;
        FlatArray< index_t > uses_;
        std::vector< Slot > slots_;
        std::size_t nb_keys_{ 0 };
    };
} // namespace quarn::detail
