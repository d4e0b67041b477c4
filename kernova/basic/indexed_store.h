/*
 * Keeps closely spaced keys in arrays and stray ones in a single hash map, behind one read
 * interface. A lookup goes from the key's group to its block and slot; a missing group, an index
 * past the array or an empty slot sends it on to the hash map. insert_absent picks the place, and
 * an entry stays there until it is erased. Callers must insert only absent keys, fill the value
 * they get, and erase only present keys.
 */
#pragma once

#include <absl/container/flat_hash_map.h>
#include <cstddef>
#include <iterator>
#include <kernova/basic/common.h>
#include <kernova/basic/indexed_key.h>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn::detail
{
    /// Map from indexed keys (see IndexedKey) to container values, where an
    /// empty value means no entry. Each group keeps an array indexed by the
    /// key's index; an index far beyond what the group holds goes to a hash
    /// map instead, so sparse keys cost no more than in a hash map.
    ///
    /// Read interface of a map: find, contains, at, size, empty, iteration
    /// over {key, value} pairs (groups in first-use order, indices
    /// ascending). Writes go through insert_absent and erase; the caller
    /// leaves no value empty but by erasing it.
    template< typename Key, typename Value >
    class IndexedStore
    {
        using Traits = IndexedKey< Key >;
        using Group = typename Traits::Group;
        // An empty Group type has a single value, so one block serves all keys without a group
        // lookup.
        static constexpr bool single_group = std::is_empty_v< Group >;
        /// Growth of a group's array allowed past twice its entries.
        static constexpr index_t DENSE_SLACK = 1024;

        struct Block
        {
            Group group;
            std::vector< Value > values;
            // Counts the group's entries in the hash map too, so it can exceed the number of
            // filled slots.
            index_t nb_entries{ 0 };
        };

    public:
        using key_type = Key;
        using mapped_type = Value;
        using value_type = std::pair< Key, const Value& >;

        // Moves in two stages: while block_ is a valid position, index_ is the current slot and
        // sparse_ waits at the start of the hash map; after the last block only sparse_ moves, in
        // the hash map's own order. Inserting can invalidate it, since a new block shifts the end
        // position and the hash map may rehash.
        class const_iterator
        {
            friend class IndexedStore;
            using SparseIterator =
              typename absl::flat_hash_map< Key, Value >::const_iterator;

        public:
            using value_type = IndexedStore::value_type;
            using reference = value_type;
            using difference_type = std::ptrdiff_t;
            using iterator_category = std::forward_iterator_tag;
            // Dereferencing builds a pair on the fly, so no stored pair exists to point at; this
            // object keeps one alive for the length of the -> expression.
            struct pointer
            {
                value_type entry;
                const value_type* operator->() const { return &entry; }
            };

            const_iterator() = default;

            reference operator*() const
            {
                if ( block_ < store_->blocks_.size() )
                {
                    const auto& block = store_->blocks_[block_];
                    return { Traits::key( block.group, index_ ),
                             block.values[index_] };
                }
                return { sparse_->first, sparse_->second };
            }

            pointer operator->() const { return { **this }; }

            const_iterator& operator++()
            {
                if ( block_ < store_->blocks_.size() )
                {
                    index_++;
                    skip_empty();
                }
                else
                {
                    ++sparse_;
                }
                return *this;
            }

            const_iterator operator++( int )
            {
                auto previous = *this;
                ++*this;
                return previous;
            }

            friend bool operator==( const const_iterator& lhs,
                                    const const_iterator& rhs )
            {
                return lhs.block_ == rhs.block_ && lhs.index_ == rhs.index_ &&
                       lhs.sparse_ == rhs.sparse_;
            }

        private:
            const_iterator( const IndexedStore* store,
                            std::size_t block,
                            index_t index,
                            SparseIterator sparse )
              : store_( store )
              , block_( block )
              , index_( index )
              , sparse_( sparse )
            {
            }

            /// Moves to the next entry at or after the current position.
            void skip_empty()
            {
                const auto& blocks = store_->blocks_;
                while ( block_ < blocks.size() )
                {
                    const auto& values = blocks[block_].values;
                    while ( index_ < values.size() && values[index_].empty() )
                    {
                        index_++;
                    }
                    if ( index_ < values.size() )
                    {
                        return;
                    }
                    block_++;
                    // Back to 0 so that running out of blocks gives the same position as end()
                    // when the hash map is empty.
                    index_ = 0;
                }
            }

            const IndexedStore* store_{ nullptr };
            std::size_t block_{ 0 };
            index_t index_{ 0 };
            SparseIterator sparse_{};
        };
        using iterator = const_iterator;

        [[nodiscard]] const_iterator begin() const
        {
            const_iterator first{ this, 0, 0, sparse_.begin() };
            // Slot 0 may be a gap. With no filled slot at all, this lands on the first hash map
            // entry.
            first.skip_empty();
            return first;
        }

        [[nodiscard]] const_iterator end() const
        {
            return { this, blocks_.size(), 0, sparse_.end() };
        }

        [[nodiscard]] std::size_t size() const
        {
            return nb_dense_ + sparse_.size();
        }

        [[nodiscard]] bool empty() const { return size() == 0; }

        [[nodiscard]] const_iterator find( const Key& key ) const
        {
            const auto block = find_block( Traits::group( key ) );
            if ( block != NO_ID )
            {
                const auto& values = blocks_[block].values;
                const auto index = Traits::index( key );
                if ( index < values.size() && !values[index].empty() )
                {
                    // Iteration also pairs a slot with sparse_.begin(), so the result equals an
                    // iterator that walked here and can be advanced from here.
                    return { this, block, index, sparse_.begin() };
                }
            }
            if ( sparse_.empty() )
            {
                return end();
            }
            // A key missing here too gives sparse_.end(), which makes the result equal to end().
            return { this, blocks_.size(), 0, sparse_.find( key ) };
        }

        [[nodiscard]] bool contains( const Key& key ) const
        {
            return find_value( key ) != nullptr;
        }

        /// Raises std::out_of_range for a missing key, as a hash map does.
        [[nodiscard]] const Value& at( const Key& key ) const
        {
            const auto* value = find_value( key );
            if ( value == nullptr )
            {
                throw std::out_of_range(
                  "absl::container_internal::raw_hash_map<>::at" );
            }
            return *value;
        }

        [[nodiscard]] const Value* find_value( const Key& key ) const
        {
            const auto block = find_block( Traits::group( key ) );
            if ( block != NO_ID )
            {
                const auto& values = blocks_[block].values;
                const auto index = Traits::index( key );
                if ( index < values.size() && !values[index].empty() )
                {
                    return &values[index];
                }
            }
            if ( sparse_.empty() )
            {
                return nullptr;
            }
            const auto found = sparse_.find( key );
            return found == sparse_.end() ? nullptr : &found->second;
        }

        [[nodiscard]] Value* find_value( const Key& key )
        {
            return const_cast< Value* >(
              std::as_const( *this ).find_value( key ) );
        }

        /// The empty value of a key that has none; the caller fills it.
        Value& insert_absent( const Key& key )
        {
            auto& block = find_or_create_block( Traits::group( key ) );
            const auto index = Traits::index( key );
            block.nb_entries++;
            if ( index >= block.values.size() )
            {
                // The gap is measured from the array's size, not its reserved capacity, and
                // nb_entries already includes the new entry. For the first entry of a group the
                // limit is 2 * 1 + 1024 = 1026: index 1026 resizes the array to 1027 slots, while
                // index 1027 goes to the hash map.
                if ( index - block.values.size() >
                     2 * block.nb_entries + DENSE_SLACK )
                {
                    return sparse_[key];
                }
                // This may grow past an index that already went to the hash map. That entry is not
                // moved and its slot stays empty, which is why lookups must go on to the hash map
                // after an empty slot.
                block.values.resize( index + 1 );
            }
            // Counted at once, though the key reads as missing until the caller fills the value.
            // The returned reference may dangle after the next insertion, which can reallocate the
            // array.
            nb_dense_++;
            return block.values[index];
        }

        /// Removes the entry of a key that has one (the caller may have
        /// emptied its value already).
        void erase( const Key& key )
        {
            // The key must have an entry: for a group without a block, NO_ID would be used as a
            // position.
            auto& block = blocks_[find_block( Traits::group( key ) )];
            block.nb_entries--;
            // The hash map is asked first because the caller may have emptied the value, so an
            // empty slot does not tell where the entry lives.
            if ( !sparse_.empty() && sparse_.erase( key ) != 0 )
            {
                return;
            }
            // Releases the value's storage.
            auto& value = block.values[Traits::index( key )];
            [[maybe_unused]] Value released{ std::move( value ) };
            // A moved-from value need not be empty, and only an empty one reads as no entry. The
            // array keeps its length, so this index can be filled again without the gap check.
            value.clear();
            nb_dense_--;
        }

        /// Room for that many indices (one group keys only).
        void reserve( std::size_t capacity )
        {
            if constexpr ( single_group )
            {
                find_or_create_block( Group{} ).values.reserve( capacity );
            }
        }

        /// Room for the indices below `capacity` in the key's group, which
        /// takes its place in the group order if it had none.
        void reserve_group( const Key& key, std::size_t capacity )
        {
            find_or_create_block( Traits::group( key ) )
              .values.reserve( capacity );
        }

        friend bool operator==( const IndexedStore& lhs,
                                const IndexedStore& rhs )
        {
            // With equal sizes, finding each entry of lhs in rhs is enough. Group order and the
            // split between arrays and hash map play no part.
            if ( lhs.size() != rhs.size() )
            {
                return false;
            }
            for ( const auto& [key, value] : lhs )
            {
                const auto* other = rhs.find_value( key );
                if ( other == nullptr || !( *other == value ) )
                {
                    return false;
                }
            }
            return true;
        }

    private:
        index_t find_block( const Group& group ) const
        {
            if constexpr ( single_group )
            {
                return blocks_.empty() ? NO_ID : 0;
            }
            else
            {
                const auto found = block_of_.find( group );
                return found == block_of_.end() ? NO_ID : found->second;
            }
        }

        Block& find_or_create_block( const Group& group )
        {
            auto block = find_block( group );
            if ( block == NO_ID )
            {
                // Taken before push_back, so it is the position of the block about to be appended.
                // Blocks are not removed one by one, so positions stay valid, but a reference to a
                // block may not survive the next new one.
                block = static_cast< index_t >( blocks_.size() );
                blocks_.push_back( Block{ group, {}, 0 } );
                if constexpr ( !single_group )
                {
                    block_of_.emplace( group, block );
                }
            }
            return blocks_[block];
        }

        struct NoBlocks
        {
        };
        using BlockOf =
          std::conditional_t< single_group,
                              NoBlocks,
                              absl::flat_hash_map< Group, index_t > >;

        std::vector< Block > blocks_;
        [[no_unique_address]] BlockOf block_of_;
        absl::flat_hash_map< Key, Value > sparse_;
        std::size_t nb_dense_{ 0 };
    };
} // namespace quarn::detail
