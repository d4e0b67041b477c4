#pragma once

#include <array>
#include <iterator>
#include <kernova/basic/common.h>
#include <memory>
#include <utility>
#include <vector>

namespace quarn::internal::detail
{
    /// Records keyed by index, default-made, in pages of 256 allocated as
    /// indices are met, over the range of pages between the smallest and the
    /// largest index met (work on a few neighbouring indices allocates
    /// little): a lookup reads two arrays and hashes nothing. Records stay
    /// in place (pointers to them stay valid) as others are made.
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
            auto* slot = slot_of( element );
            return slot && slot->present ? &slot->record : nullptr;
        }

        const Record* find( index_t element ) const
        {
            const auto* slot = slot_of( element );
            return slot && slot->present ? &slot->record : nullptr;
        }

        /// The element's record, made when it had none, and whether it was
        /// made.
        std::pair< Record*, bool > find_or_make( index_t element )
        {
            if ( auto* slot = slot_of( element ) )
            {
                const auto made = !slot->present;
                slot->present = true;
                return { &slot->record, made };
            }
            return make_page_of( element );
        }

        void prefetch( index_t element ) const
        {
            if ( const auto* slot = slot_of( element ) )
            {
                __builtin_prefetch( slot );
            }
        }

    private:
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

        index_t first_page_{ 0 };
        std::vector< std::unique_ptr< Page > > pages_;
    };
} // namespace quarn::internal::detail
