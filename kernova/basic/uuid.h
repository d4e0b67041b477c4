#pragma once

#include <absl/hash/hash.h>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace quarn
{
    /// A 128-bit random identifier (version 4 layout). Default construction
    /// draws a fresh one; it is thread-safe and valid in static initialisers.
    class uuid
    {
    public:
        uuid();

        /// Parses the 36-character form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
        /// (hex digits of either case); anything else raises KernovaException.
        explicit uuid( std::string_view text );

        /// 36 lowercase hex characters with dashes.
        [[nodiscard]] std::string string() const;

        friend bool operator==( const uuid&, const uuid& ) = default;

        friend bool operator<( const uuid& lhs, const uuid& rhs )
        {
            return lhs.high_ != rhs.high_ ? lhs.high_ < rhs.high_
                                          : lhs.low_ < rhs.low_;
        }

        template< typename H >
        friend H AbslHashValue( H h, const uuid& value )
        {
            return H::combine( std::move( h ), value.high_, value.low_ );
        }

    private:
        // Big-endian halves: comparing them orders as the text does.
        std::uint64_t high_{ 0 };
        std::uint64_t low_{ 0 };
    };
} // namespace quarn

template<>
struct std::hash< quarn::uuid >
{
    std::size_t operator()( const quarn::uuid& value ) const noexcept
    {
        return absl::Hash< quarn::uuid >{}( value );
    }
};
