#pragma once

#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn::detail
{
    /// Values keyed by an integer, for the elements one cut touches: keys
    /// from `base` on (the elements the cut creates, numbered in a row) are
    /// slots of a vector, the few keys below it a short list searched in
    /// turn (through a hash index once it is long). Visits go through the
    /// list in insertion order, then through the slots by key.
    template< typename T >
    class CutTable
    {
    public:
        explicit CutTable( std::uint64_t base )
          : base_( base )
        {
        }

        void reserve( std::size_t nb_keys ) { slots_.reserve( nb_keys ); }

        /// Empty, with slots from `base` on, keeping the room taken so far.
        void reset( std::uint64_t base )
        {
            base_ = base;
            slots_.clear();
            nb_slots_used_ = 0;
            below_.clear();
            below_index_.clear();
            below_indexed_ = false;
        }

        T* find( std::uint64_t key )
        {
            return const_cast< T* >( std::as_const( *this ).find( key ) );
        }

        const T* find( std::uint64_t key ) const
        {
            if ( key >= base_ )
            {
                const auto slot = key - base_;
                if ( slot < slots_.size() && slots_[slot].used )
                {
                    return &slots_[slot].value;
                }
                return nullptr;
            }
            // Most tables hold no key below the base.
            if ( below_.empty() )
            {
                return nullptr;
            }
            const auto found = find_below( key );
            return found == below_.end() ? nullptr : &found->second;
        }

        /// The value of the key, and whether `value` was inserted for it.
        /// The slot path is short enough for the callers to take inline.
        std::pair< T*, bool > try_emplace( std::uint64_t key, const T& value )
        {
            if ( key < base_ )
            {
                return try_emplace_below( key, value );
            }
            const auto slot = key - base_;
            if ( slot >= slots_.size() )
            {
                add_slots( slot + 1 );
            }
            auto& entry = slots_[slot];
            const auto inserted = !entry.used;
            if ( inserted )
            {
                entry.value = value;
                entry.used = true;
                ++nb_slots_used_;
            }
            return { &entry.value, inserted };
        }

        void insert_or_assign( std::uint64_t key, const T& value )
        {
            const auto [entry, inserted] = try_emplace( key, value );
            if ( !inserted )
            {
                *entry = value;
            }
        }

        /// Whether the key had a value.
        bool erase( std::uint64_t key )
        {
            if ( key >= base_ )
            {
                const auto slot = key - base_;
                if ( slot >= slots_.size() || !slots_[slot].used )
                {
                    return false;
                }
                slots_[slot] = Slot{};
                --nb_slots_used_;
                return true;
            }
            const auto found = find_below( key );
            if ( found == below_.end() )
            {
                return false;
            }
            below_.erase( found );
            below_indexed_ = false;
            return true;
        }

        bool empty() const { return below_.empty() && nb_slots_used_ == 0; }

        std::size_t size() const { return below_.size() + nb_slots_used_; }

        /// visit( key, value ) for every key.
        template< typename Visit >
        void for_each( const Visit& visit ) const
        {
            for ( const auto& [key, value] : below_ )
            {
                visit( key, value );
            }
            for ( std::size_t slot = 0; slot < slots_.size(); ++slot )
            {
                if ( slots_[slot].used )
                {
                    visit( base_ + slot, slots_[slot].value );
                }
            }
        }

    private:
        using Below = std::vector< std::pair< std::uint64_t, T > >;

        /// Room for `size` slots and up to fifteen more, left unused: the
        /// keys of a cut's new elements come in a row.
        [[gnu::noinline]] void add_slots( std::size_t size )
        {
            slots_.resize( ( size + 15 ) / 16 * 16 );
        }

        [[gnu::noinline]] std::pair< T*, bool > try_emplace_below(
          std::uint64_t key,
          const T& value )
        {
            auto found = find_below( key );
            if ( found != below_.end() )
            {
                return { &found->second, false };
            }
            below_.emplace_back( key, value );
            if ( below_indexed_ )
            {
                below_index_.emplace( key, below_.size() - 1 );
            }
            return { &below_.back().second, true };
        }

        typename Below::const_iterator find_below( std::uint64_t key ) const
        {
            if ( below_.size() <= MAX_SEARCHED_BELOW )
            {
                return std::find_if( below_.begin(),
                                     below_.end(),
                                     [key]( const auto& entry )
                                     { return entry.first == key; } );
            }
            if ( !below_indexed_ )
            {
                below_index_.clear();
                for ( std::size_t k = 0; k < below_.size(); ++k )
                {
                    below_index_.emplace( below_[k].first, k );
                }
                below_indexed_ = true;
            }
            const auto found = below_index_.find( key );
            return found == below_index_.end()
                     ? below_.end()
                     : below_.begin() +
                         static_cast< std::ptrdiff_t >( found->second );
        }

        typename Below::iterator find_below( std::uint64_t key )
        {
            const auto found = std::as_const( *this ).find_below( key );
            return below_.begin() + ( found - below_.cbegin() );
        }

        struct Slot
        {
            T value{};
            bool used{ false };
        };

        /// Longer lists are searched through below_index_.
        static constexpr std::size_t MAX_SEARCHED_BELOW = 32;

        std::uint64_t base_;
        std::vector< Slot > slots_;
        std::size_t nb_slots_used_{ 0 };
        Below below_;
        /// Place in below_ of each key, built at the first search past
        /// MAX_SEARCHED_BELOW entries, dropped by an erase.
        mutable absl::flat_hash_map< std::uint64_t, std::size_t > below_index_;
        mutable bool below_indexed_{ false };
    };
} // namespace quarn::detail
