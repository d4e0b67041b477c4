#pragma once

#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <array>
#include <iterator>
#include <kernova/basic/common.h>
#include <memory>
#include <utility>
#include <vector>

namespace quarn::internal::detail
{
    /// Records keyed by index, default-made. The first ones are kept in a
    /// hash map; from 1024 records on, in pages of 256 allocated as indices
    /// are met, over the range of pages between the smallest and the
    /// largest index met, where a lookup reads two arrays and hashes
    /// nothing. A record stays in place until the next find_or_make.
    template< typename Record >
    class PagedRecords
    {
        static constexpr index_t PAGE_BITS{ 8 };
        static constexpr index_t PAGE_SIZE{ index_t{ 1 } << PAGE_BITS };

        struct Slot
        {
            Record record;
            bool present{ false };
        };
        using Page = std::array< Slot, PAGE_SIZE >;

    public:
        Record* find( index_t element )
        {
            return const_cast< Record* >(
              static_cast< const PagedRecords& >( *this ).find( element ) );
        }

        const Record* find( index_t element ) const
        {
            if ( pages_.empty() )
            {
                const auto found = hashed_.find( element );
                return found == hashed_.end() ? nullptr : &found->second;
            }
            const auto* slot = slot_of( element );
            return slot && slot->present ? &slot->record : nullptr;
        }

        /// The element's record, made when it had none, and whether it was
        /// made.
        std::pair< Record*, bool > find_or_make( index_t element )
        {
            if ( pages_.empty() )
            {
                if ( hashed_.size() < MAX_HASHED )
                {
                    const auto [found, made] = hashed_.try_emplace( element );
                    return { &found->second, made };
                }
                move_to_pages();
            }
            if ( auto* slot = slot_of( element ) )
            {
                const auto made = !slot->present;
                slot->present = true;
                return { &slot->record, made };
            }
            return make_page_of( element );
        }

        /// Room for that many records before the first rehash (up to the
        /// hashed ones).
        void reserve( std::size_t nb_records )
        {
            if ( pages_.empty() )
            {
                hashed_.reserve( std::min( nb_records, MAX_HASHED ) );
            }
        }

        void prefetch( index_t element ) const
        {
            if ( pages_.empty() )
            {
                hashed_.prefetch( element );
            }
            else if ( const auto* slot = slot_of( element ) )
            {
                __builtin_prefetch( slot );
            }
        }

    private:
        void move_to_pages()
        {
            for ( const auto& [element, record] : hashed_ )
            {
                *make_page_of( element ).first = record;
            }
            hashed_ = {};
        }

        /// find_or_make where the element's page is missing.
        std::pair< Record*, bool > make_page_of( index_t element )
        {
            const auto page = element >> PAGE_BITS;
            if ( pages_.empty() )
            {
                first_page_ = page;
            }
            else if ( page < first_page_ )
            {
                std::vector< std::unique_ptr< Page > > pages( first_page_ -
                                                              page );
                pages.insert( pages.end(),
                              std::make_move_iterator( pages_.begin() ),
                              std::make_move_iterator( pages_.end() ) );
                pages_ = std::move( pages );
                first_page_ = page;
            }
            const auto local = page - first_page_;
            if ( local >= pages_.size() )
            {
                pages_.resize( local + 1 );
            }
            auto& stored = pages_[local];
            if ( !stored )
            {
                stored = std::make_unique< Page >();
            }
            auto& slot = ( *stored )[element & ( PAGE_SIZE - 1 )];
            const auto made = !slot.present;
            slot.present = true;
            return { &slot.record, made };
        }

        Slot* slot_of( index_t element ) const
        {
            const auto page = element >> PAGE_BITS;
            if ( page < first_page_ || page - first_page_ >= pages_.size() )
            {
                return nullptr;
            }
            const auto& stored = pages_[page - first_page_];
            return stored ? &( *stored )[element & ( PAGE_SIZE - 1 )] : nullptr;
        }

        static constexpr std::size_t MAX_HASHED{ 1024 };

        absl::flat_hash_map< index_t, Record > hashed_;
        index_t first_page_{ 0 };
        std::vector< std::unique_ptr< Page > > pages_;
    };
} // namespace quarn::internal::detail
