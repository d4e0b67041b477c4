#pragma once

#include <absl/container/flat_hash_set.h>
#include <absl/types/span.h>
#include <algorithm>
#include <cstdint>
#include <kernova/basic/common.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/storage_growth.h>
#include <optional>
#include <vector>

namespace quarn::detail
{
    /// Order-independent hash of a vertex set: a sum of mixed vertices.
    inline std::size_t vertex_set_hash( absl::Span< const index_t > vertices )
    {
        std::uint64_t hash{ vertices.size() };
        for ( const auto vertex : vertices )
        {
            std::uint64_t mixed{ vertex + 0x9e3779b97f4a7c15ULL };
            mixed = ( mixed ^ ( mixed >> 30 ) ) * 0xbf58476d1ce4e5b9ULL;
            mixed = ( mixed ^ ( mixed >> 27 ) ) * 0x94d049bb133111ebULL;
            hash += mixed ^ ( mixed >> 31 );
        }
        return static_cast< std::size_t >( hash );
    }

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

    /// Entries keyed by their vertex set, with a usage counter each. The
    /// lookup table stores only entry indices; hashing and comparison read
    /// the entries' vertices in any order. Entries holding NO_ID (vertices
    /// removed while the entry was unused) are kept but cannot be found.
    ///
    /// Traits: Entry, static absl::Span< const index_t > vertices(const
    /// Entry&).
    template< typename Traits >
    class ElementIndex
    {
    public:
        using Entry = typename Traits::Entry;
        using Key = absl::Span< const index_t >;

        ElementIndex()
          : lookup_( 0, Hasher{ &entries_ }, Equal{ &entries_ } )
        {
        }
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
            const auto found = lookup_.find( key );
            if ( found == lookup_.end() )
            {
                return std::nullopt;
            }
            return *found;
        }

        /// Returns the entry of those vertices, appending one made by
        /// `make_entry` when missing, and counts one more use.
        template< typename MakeEntry >
        index_t add_use( Key key, const MakeEntry& make_entry )
        {
            const auto next = size();
            const auto found = lookup_.lazy_emplace(
              key,
              [this, &make_entry, next]( const auto& construct )
              {
                  grow_storage( entries_, entries_.size() + 1 );
                  grow_storage( uses_, uses_.size() + 1 );
                  entries_.push_back( make_entry() );
                  uses_.push_back( 0 );
                  construct( next );
              } );
            const auto id = *found;
            uses_[id]++;
            return id;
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

        /// Every entry unused; entries stay.
        void clear_uses() { std::fill( uses_.begin(), uses_.end(), 0 ); }

        void reserve( index_t capacity )
        {
            entries_.reserve( capacity );
            uses_.reserve( capacity );
            lookup_.reserve( capacity );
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

        /// Replaces every entry (findable ones must be distinct).
        void assign( std::vector< Entry > entries, std::vector< index_t > uses )
        {
            entries_ = std::move( entries );
            uses_ = std::move( uses );
            rebuild_lookup();
        }

        void copy( const ElementIndex& from )
        {
            entries_ = from.entries_;
            uses_ = from.uses_;
            rebuild_lookup();
        }

        std::size_t memory_bytes() const
        {
            return entries_.capacity() * sizeof( Entry ) +
                   uses_.capacity() * sizeof( index_t ) +
                   lookup_.capacity() * ( sizeof( index_t ) + 1 );
        }

    private:
        struct Hasher
        {
            using is_transparent = void;

            std::size_t operator()( index_t id ) const
            {
                return vertex_set_hash( Traits::vertices( ( *entries )[id] ) );
            }
            std::size_t operator()( Key key ) const
            {
                return vertex_set_hash( key );
            }

            const std::vector< Entry >* entries;
        };

        struct Equal
        {
            using is_transparent = void;

            bool operator()( index_t lhs, index_t rhs ) const
            {
                return lhs == rhs;
            }
            bool operator()( index_t id, Key key ) const
            {
                return same_vertex_set( Traits::vertices( ( *entries )[id] ),
                                        key );
            }
            bool operator()( Key key, index_t id ) const
            {
                return same_vertex_set( Traits::vertices( ( *entries )[id] ),
                                        key );
            }

            const std::vector< Entry >* entries;
        };

        void rebuild_lookup()
        {
            lookup_.clear();
            lookup_.reserve( entries_.size() );
            for ( index_t id = 0; id < size(); id++ )
            {
                const auto vertices = Traits::vertices( entries_[id] );
                if ( std::find( vertices.begin(), vertices.end(), NO_ID ) ==
                     vertices.end() )
                {
                    lookup_.insert( id );
                }
            }
        }

    private:
        std::vector< Entry > entries_;
        std::vector< index_t > uses_;
        absl::flat_hash_set< index_t, Hasher, Equal > lookup_;
    };
} // namespace quarn::detail
