#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn::detail
{
    /// Values keyed by an integer, for the elements one cut touches: keys
    /// from `base` on (the elements the cut creates, numbered in a row) are
    /// slots of a vector, the few keys below it a short list searched in
    /// turn. Visits go through the list in insertion order, then through
    /// the slots by key.
    template< typename T >
    class CutTable
    {
    public:
        explicit CutTable( std::uint64_t base )
          : base_( base )
        {
        }

        void reserve( std::size_t nb_keys ) { slots_.reserve( nb_keys ); }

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
            const auto found = find_below( key );
            return found == below_.end() ? nullptr : &found->second;
        }

        /// The value of the key, and whether `value` was inserted for it.
        std::pair< T*, bool > try_emplace( std::uint64_t key, const T& value )
        {
            if ( key >= base_ )
            {
                const auto slot = key - base_;
                if ( slot >= slots_.size() )
                {
                    slots_.resize( slot + 1 );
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
            auto found = find_below( key );
            if ( found != below_.end() )
            {
                return { &found->second, false };
            }
            below_.emplace_back( key, value );
            return { &below_.back().second, true };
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
            return true;
        }

        bool empty() const { return below_.empty() && nb_slots_used_ == 0; }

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

        typename Below::const_iterator find_below( std::uint64_t key ) const
        {
            return std::find_if( below_.begin(),
                                 below_.end(),
                                 [key]( const auto& entry )
                                 { return entry.first == key; } );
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

        std::uint64_t base_;
        std::vector< Slot > slots_;
        std::size_t nb_slots_used_{ 0 };
        Below below_;
    };
} // namespace quarn::detail
