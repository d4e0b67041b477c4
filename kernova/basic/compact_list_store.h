/*
 * Stores a list of elements per key without giving each key a list object of its own. Elements
 * become integer codes through encode; add keeps a lone code in the key's slot and moves to a side
 * list when a second arrives, and remove goes back to the slot when one is left. Reads go through
 * view, which hands out a List pointing at the codes, and decode rebuilds each element as it is
 * read. Slots refer to side lists by position and codes refer to groups by number, so neither may
 * be renumbered while in use.
 */
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <kernova/basic/common.h>
#include <kernova/basic/indexed_key.h>
#include <kernova/basic/indexed_store.h>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn::detail
{
    /// Map from indexed keys to non-empty lists of indexed elements (see
    /// IndexedKey), kept in one small slot per key: a key with one element
    /// holds its code (the element's index, and the number of its group
    /// among the groups met), a key with more holds the position of its
    /// list in a side table. Lists keep insertion order.
    ///
    /// Read interface of a map whose values are read through List views:
    /// find, contains, at, size, empty, iteration over {key, list} pairs
    /// (key groups in first-use order, indices ascending). Writes go
    /// through add, remove and erase.
    template< typename Key, typename Element >
    class CompactListStore
    {
        using ElementTraits = IndexedKey< Element >;
        using ElementGroup = typename ElementTraits::Group;
        // An element type whose Group is an empty class has nothing to tell groups apart, so its
        // code is the index alone.
        static constexpr bool grouped = !std::is_empty_v< ElementGroup >;
        /// An index alone takes 32 bits; a group number beside it, 64.
        using Code =
          std::conditional_t< grouped, std::uint64_t, std::uint32_t >;
        // Top bit of a code: bit 63 for grouped elements, bit 31 for plain indices. In a slot that
        // is not empty, a clear bit means the code is the element itself, a set bit that the other
        // bits are a position in lists_.
        static constexpr Code LIST_FLAG = Code{ 1 }
                                          << ( 8 * sizeof( Code ) - 1 );
        // All bits set, so LIST_FLAG is set too and is_single alone does not tell an empty slot
        // from a list. The last position new_list gives out is LIST_FLAG - 2, whose slot code is
        // NO_CODE - 1, so a list reference never equals this value.
        static constexpr Code NO_CODE = ~Code{ 0 };
        using CodeList = absl::InlinedVector< Code, 2 >;

        struct Slot
        {
            [[nodiscard]] bool empty() const { return code == NO_CODE; }
            void clear() { code = NO_CODE; }

            /// NO_CODE (none), a code, or LIST_FLAG with a list position.
            Code code{ NO_CODE };
        };
        using Slots = IndexedStore< Key, Slot >;

    public:
        using Values = absl::InlinedVector< Element, 1 >;

        /// Read-only view of one key's list: elements are decoded as they
        /// are read. Reads as the list would (iteration, size, operator[]),
        /// compares with and converts to it. Valid until the store changes.
        class List
        {
            friend class CompactListStore;

        public:
            using value_type = Element;
            using size_type = std::size_t;
            using difference_type = std::ptrdiff_t;
            using reference = Element;
            using const_reference = Element;

            // Walks an array of codes and decodes at each read, so elements come back by value. A
            // default-constructed iterator has no store and must not be dereferenced.
            class const_iterator
            {
                friend class List;

            public:
                using value_type = Element;
                using reference = Element;
                using difference_type = std::ptrdiff_t;
                using iterator_category = std::random_access_iterator_tag;
                // Carries the decoded element while the -> expression lasts, since memory holds
                // only codes to point at.
                struct pointer
                {
                    Element element;
                    const Element* operator->() const { return &element; }
                };

                const_iterator() = default;

                reference operator*() const { return store_->decode( *code_ ); }
                pointer operator->() const { return { **this }; }
                reference operator[]( difference_type offset ) const
                {
                    return *( *this + offset );
                }

                const_iterator& operator++()
                {
                    ++code_;
                    return *this;
                }
                const_iterator operator++( int )
                {
                    auto previous = *this;
                    ++code_;
                    return previous;
                }
                const_iterator& operator--()
                {
                    --code_;
                    return *this;
                }
                const_iterator operator--( int )
                {
                    auto previous = *this;
                    --code_;
                    return previous;
                }
                const_iterator& operator+=( difference_type offset )
                {
                    code_ += offset;
                    return *this;
                }
                const_iterator& operator-=( difference_type offset )
                {
                    code_ -= offset;
                    return *this;
                }
                friend const_iterator operator+( const_iterator it,
                                                 difference_type offset )
                {
                    return it += offset;
                }
                friend const_iterator operator+( difference_type offset,
                                                 const_iterator it )
                {
                    return it += offset;
                }
                friend const_iterator operator-( const_iterator it,
                                                 difference_type offset )
                {
                    return it -= offset;
                }
                // Distances and comparisons look at code_ alone, so they have a meaning only
                // between iterators over the same list.
                friend difference_type operator-( const const_iterator& lhs,
                                                  const const_iterator& rhs )
                {
                    return lhs.code_ - rhs.code_;
                }
                friend bool operator==( const const_iterator& lhs,
                                        const const_iterator& rhs )
                {
                    return lhs.code_ == rhs.code_;
                }
                friend auto operator<=>( const const_iterator& lhs,
                                         const const_iterator& rhs )
                {
                    return lhs.code_ <=> rhs.code_;
                }

            private:
                const_iterator( const CompactListStore* store,
                                const Code* code )
                  : store_( store ), code_( code )
                {
                }

                const CompactListStore* store_{ nullptr };
                const Code* code_{ nullptr };
            };
            using iterator = const_iterator;

            List() = default;

            [[nodiscard]] const_iterator begin() const
            {
                return { store_, codes_ };
            }
            // For a default-constructed List this adds 0 to a null pointer, which C++ allows, so
            // begin equals end.
            [[nodiscard]] const_iterator end() const
            {
                return { store_, codes_ + size_ };
            }
            [[nodiscard]] size_type size() const { return size_; }
            [[nodiscard]] bool empty() const { return size_ == 0; }
            // There is no range check, unlike at: position must be below size().
            [[nodiscard]] Element operator[]( size_type position ) const
            {
                return store_->decode( codes_[position] );
            }
            /// Raises std::out_of_range past the end, as the list does.
            [[nodiscard]] Element at( size_type position ) const
            {
                if ( position >= size_ )
                {
                    throw std::out_of_range(
                      "[CompactListStore] List position out of range" );
                }
                return ( *this )[position];
            }
            [[nodiscard]] Element front() const { return ( *this )[0]; }
            // The list must not be empty, as size_ - 1 would wrap round to the largest size_type.
            [[nodiscard]] Element back() const
            {
                return ( *this )[size_ - 1];
            }

            /// Plain indices are stored as they are: their list is
            /// contiguous, and reads as a span.
            [[nodiscard]] const Element* data() const
              requires( !grouped )
            {
                // The codes can pass for elements only if both are the same type. Another
                // ungrouped element type can still use the store, but calling data() on its lists
                // does not compile.
                static_assert( std::is_same_v< Element, Code > );
                return codes_;
            }

            // Decodes into a container of its own, which stays valid when the store changes,
            // unlike the view.
            operator Values() const // NOLINT: reads as the list it views
            {
                return Values( begin(), end() );
            }

            // Compares decoded elements in order, because two stores may number the same group
            // differently, depending on which group each met first. Lists 1, 2 and 2, 1 are not
            // equal.
            friend bool operator==( const List& lhs, const List& rhs )
            {
                return std::equal(
                  lhs.begin(), lhs.end(), rhs.begin(), rhs.end() );
            }
            friend bool operator==( const List& lhs, const Values& rhs )
            {
                return std::equal(
                  lhs.begin(), lhs.end(), rhs.begin(), rhs.end() );
            }

        private:
            List( const CompactListStore* store,
                  const Code* codes,
                  std::size_t size )
              : store_( store ), codes_( codes ), size_( size )
            {
            }

            const CompactListStore* store_{ nullptr };
            // Points at the code inside the slot for a single element, and at the data of a side
            // list otherwise. The store owns both, so moving or releasing either leaves this
            // pointer dangling.
            const Code* codes_{ nullptr };
            std::size_t size_{ 0 };
        };

        using key_type = Key;
        using mapped_type = List;
        using value_type = std::pair< Key, List >;

        /// Iteration over {key, list view} pairs, read by value; the entry
        /// read through -> is kept in the iterator until it moves or ends.
        class const_iterator
        {
            friend class CompactListStore;

        public:
            using value_type = CompactListStore::value_type;
            using reference = value_type;
            using pointer = const value_type*;
            using difference_type = std::ptrdiff_t;
            using iterator_category = std::forward_iterator_tag;

            const_iterator() = default;

            reference operator*() const
            {
                const auto [key, slot] = *slot_;
                return { key, store_->view( slot ) };
            }

            pointer operator->() const
            {
                // The pair exists nowhere in the store, so it is built here for the pointer to
                // refer to. Each call rebuilds it, which ends the life of the pair returned by an
                // earlier call on this iterator.
                entry_.emplace( **this );
                return &*entry_;
            }

            const_iterator& operator++()
            {
                ++slot_;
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
                return lhs.slot_ == rhs.slot_;
            }

        private:
            const_iterator( const CompactListStore* store,
                            typename Slots::const_iterator slot )
              : store_( store ), slot_( slot )
            {
            }

            const CompactListStore* store_{ nullptr };
            typename Slots::const_iterator slot_{};
            mutable std::optional< value_type > entry_;
        };
        using iterator = const_iterator;

        [[nodiscard]] const_iterator begin() const
        {
            return { this, slots_.begin() };
        }

        [[nodiscard]] const_iterator end() const
        {
            return { this, slots_.end() };
        }

        // Counts keys, not elements.
        [[nodiscard]] std::size_t size() const { return slots_.size(); }

        [[nodiscard]] bool empty() const { return slots_.empty(); }

        [[nodiscard]] const_iterator find( const Key& key ) const
        {
            return { this, slots_.find( key ) };
        }

        [[nodiscard]] bool contains( const Key& key ) const
        {
            return slots_.contains( key );
        }

        /// Raises std::out_of_range for a missing key, as a hash map does.
        [[nodiscard]] List at( const Key& key ) const
        {
            return view( slots_.at( key ) );
        }

        /// Appends the element to the key's list; with `unique`, an element
        /// already listed is left as it is and false returned.
        bool add( const Key& key, const Element& element, bool unique )
        {
            const auto code = encode( element );
            auto* slot = slots_.find_value( key );
            if ( slot == nullptr )
            {
                // The right side of the assignment is evaluated first, so a length_error from
                // new_list is thrown before a slot is inserted. A plain index with its top bit
                // set, such as 3000000000, gets a list even when alone, since in the slot it would
                // read as a list position.
                slots_.insert_absent( key ).code =
                  is_single( code ) ? code : LIST_FLAG | new_list( { code } );
                return true;
            }
            if ( ( slot->code & LIST_FLAG ) == 0 )
            {
                if ( unique && slot->code == code )
                {
                    return false;
                }
                const auto first = slot->code;
                // The slot's code moves to the front of the new list, which keeps insertion order.
                // For plain indices, a slot holding 5 that receives 9 gets the list 5, 9; at
                // position 0 the slot then holds 2147483648, the flag alone.
                slot->code = LIST_FLAG | new_list( { first, code } );
                return true;
            }
            auto& list = lists_[slot->code & ~LIST_FLAG];
            // The search is linear, so a unique insertion costs more as the list grows. Without
            // unique, duplicates are kept.
            if ( unique &&
                 std::find( list.begin(), list.end(), code ) != list.end() )
            {
                return false;
            }
            list.push_back( code );
            return true;
        }

        /// Removes the element from the key's list; a key left without
        /// element is erased.
        void remove( const Key& key, const Element& element )
        {
            const auto code = find_code( element );
            auto* slot = slots_.find_value( key );
            // A group that was never numbered occurs in no stored code, so an element without a
            // code cannot be listed anywhere.
            if ( !code || slot == nullptr )
            {
                return;
            }
            if ( ( slot->code & LIST_FLAG ) == 0 )
            {
                if ( slot->code == *code )
                {
                    slots_.erase( key );
                }
                return;
            }
            const auto position = slot->code & ~LIST_FLAG;
            auto& list = lists_[position];
            // Only the first match goes: removing 4 from 4, 4, 9 leaves 4, 9.
            const auto found = std::find( list.begin(), list.end(), *code );
            if ( found == list.end() )
            {
                return;
            }
            list.erase( found );
            // Happens when the list held one code that cannot live in a slot; other lists return
            // to the slot as soon as one code is left.
            if ( list.empty() )
            {
                release_list( position );
                slots_.erase( key );
            }
            else if ( list.size() == 1 && is_single( list.front() ) )
            {
                // The code must be copied before the release, which empties the very list it is
                // read from. Removing 5 from 5, 9 thus leaves 9 in the slot and frees the
                // position.
                slot->code = list.front();
                release_list( position );
            }
        }

        /// Erases the key and returns its list (empty when it had none).
        Values erase( const Key& key )
        {
            const auto* slot = slots_.find_value( key );
            if ( slot == nullptr )
            {
                return {};
            }
            // The elements are decoded into their own container first, because the view reads the
            // slot and the list that the next steps discard.
            Values values = view( *slot );
            if ( ( slot->code & LIST_FLAG ) != 0 )
            {
                release_list( slot->code & ~LIST_FLAG );
            }
            // Comes last, as the slot is still read above for its list position.
            slots_.erase( key );
            return values;
        }

        /// Room for that many indices (one group keys only).
        void reserve( std::size_t capacity ) { slots_.reserve( capacity ); }

        /// Room for the indices below `capacity` in the key's group, which
        /// takes its place in the group order if it had none.
        void reserve_group( const Key& key, std::size_t capacity )
        {
            slots_.reserve_group( key, capacity );
        }

        friend bool operator==( const CompactListStore& lhs,
                                const CompactListStore& rhs )
        {
            // With equal key counts, finding each key of lhs in rhs with an equal list proves
            // equality. The order of keys does not count, the order within a list does.
            if ( lhs.size() != rhs.size() )
            {
                return false;
            }
            for ( const auto& [key, values] : lhs )
            {
                const auto* other = rhs.slots_.find_value( key );
                if ( other == nullptr || !( rhs.view( *other ) == values ) )
                {
                    return false;
                }
            }
            return true;
        }

    private:
        // True when the code can be stored directly in a slot. Grouped codes always can, since
        // group numbers stay below 2^31; plain indices can only below 2^31.
        static bool is_single( Code code )
        {
            return ( code & LIST_FLAG ) == 0;
        }

        // Packs the group number into the high 32 bits and the index into the low 32: index 7 in
        // group number 3 gives 3 * 2^32 + 7 = 12884901895. A group not met before is numbered
        // here, so this changes the store; find_code is the lookup that does not.
        Code encode( const Element& element )
        {
            const Code index = ElementTraits::index( element );
            if constexpr ( grouped )
            {
                const auto& group = ElementTraits::group( element );
                auto found = group_numbers_.find( group );
                if ( found == group_numbers_.end() )
                {
                    // The last number given is 2^31 - 1, which keeps bit 63 of every code free for
                    // LIST_FLAG.
                    if ( groups_.size() >= ( std::size_t{ 1 } << 31 ) )
                    {
                        throw std::length_error(
                          "[CompactListStore] Too many element groups" );
                    }
                    // The new number is the size of groups_ before the push below, so the group
                    // lands at the position that decode will read. The first group gets 0.
                    found =
                      group_numbers_
                        .emplace( group,
                                  static_cast< index_t >( groups_.size() ) )
                        .first;
                    groups_.push_back( group );
                }
                return ( Code{ found->second } << 32 ) | index;
            }
            else
            {
                return index;
            }
        }

        /// The element's code; none when its group was never met.
        std::optional< Code > find_code( const Element& element ) const
        {
            const Code index = ElementTraits::index( element );
            if constexpr ( grouped )
            {
                const auto found =
                  group_numbers_.find( ElementTraits::group( element ) );
                if ( found == group_numbers_.end() )
                {
                    return std::nullopt;
                }
                return ( Code{ found->second } << 32 ) | index;
            }
            else
            {
                return index;
            }
        }

        // Reverses encode: 12884901895 shifted right by 32 gives group number 3, and the cast
        // keeps the low 32 bits, 7. The code must be an element's, never a slot's list reference.
        Element decode( Code code ) const
        {
            if constexpr ( grouped )
            {
                return ElementTraits::key( groups_[code >> 32],
                                           static_cast< index_t >( code ) );
            }
            else
            {
                return ElementTraits::key(
                  ElementGroup{}, static_cast< index_t >( code ) );
            }
        }

        // A single code is presented as an array of one, in place in the slot, so the slot must
        // outlive the view and must not be a temporary. An empty slot must not be passed, as it
        // would be taken for a list.
        List view( const Slot& slot ) const
        {
            if ( is_single( slot.code ) )
            {
                return { this, &slot.code, 1 };
            }
            const auto& list = lists_[slot.code & ~LIST_FLAG];
            return { this, list.data(), list.size() };
        }

        // Returns the bare position; the caller adds LIST_FLAG before storing it in a slot.
        // Released positions are used first, the latest one before the others, and lists_ grows
        // only when none is left.
        Code new_list( CodeList list )
        {
            if ( !free_lists_.empty() )
            {
                const auto position = free_lists_.back();
                free_lists_.pop_back();
                lists_[position] = std::move( list );
                return position;
            }
            // Keeps positions clear of the flag bit and of the one value that would turn a slot
            // into NO_CODE.
            if ( lists_.size() >= LIST_FLAG - 1 )
            {
                throw std::length_error( "[CompactListStore] Too many lists" );
            }
            lists_.push_back( std::move( list ) );
            return static_cast< Code >( lists_.size() - 1 );
        }

        // The entry stays in lists_ as an empty list, because removing it would shift the
        // positions held by other slots. The caller must drop or overwrite the slot that refers to
        // it, or two keys would share the list once the position is reused.
        void release_list( Code position )
        {
            // The temporary takes over the codes and any heap memory, and frees them at the end of
            // the statement.
            CodeList{}.swap( lists_[position] );
            free_lists_.push_back( position );
        }

        // Each occupied slot that refers to a list is the only one to do so.
        Slots slots_;
        // Indexed by the position in a slot's code; released entries are empty until reused.
        std::vector< CodeList > lists_;
        // Positions in lists_ that no slot refers to, each present once.
        std::vector< Code > free_lists_;
        // Group of each number, used by decode. It only grows, even when the last element of a
        // group is removed, since the position is the number written in codes.
        std::vector< ElementGroup > groups_;
        // Inverse of groups_, used by encode and find_code. Ungrouped stores hold an empty tuple
        // here instead of a hash map.
        [[no_unique_address]] std::conditional_t<
          grouped,
          absl::flat_hash_map< ElementGroup, index_t >,
          std::tuple<> > group_numbers_;
    };
} // namespace quarn::detail
