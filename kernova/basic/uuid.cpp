/*
 * Generates, parses and prints 128-bit identifiers held as two 64-bit halves. The 32 hex digits of
 * the text, dashes skipped, fill high_ and then low_ from the most significant digit down. The
 * parser and string() must agree on this layout for a round trip to give back the same value.
 */
#include <absl/random/random.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/uuid.h>
#include <type_traits>

namespace quarn
{
    static_assert( sizeof( uuid ) == 16 );
    static_assert( std::is_trivially_copyable_v< uuid > );

    namespace
    {
        constexpr std::size_t UUID_TEXT_SIZE = 36;

        constexpr bool is_dash_position( std::size_t position )
        {
            // These positions split the text into groups of 8, 4, 4, 4 and 12 digits.
            return position == 8 || position == 13 || position == 18 ||
                   position == 23;
        }

        int hex_value( char c )
        {
            if ( c >= '0' && c <= '9' )
            {
                return c - '0';
            }
            if ( c >= 'a' && c <= 'f' )
            {
                return c - 'a' + 10;
            }
            if ( c >= 'A' && c <= 'F' )
            {
                return c - 'A' + 10;
            }
            // Negative marks a character that is no hex digit, which the parser tests for.
            return -1;
        }
    } // namespace

    uuid::uuid()
    {
        // One engine per thread, built on first use (also from static
        // initialisers), seeded from the operating system's entropy.
        thread_local absl::BitGen engine;
        high_ = absl::Uniform< std::uint64_t >( engine );
        low_ = absl::Uniform< std::uint64_t >( engine );
        // Sets the first digit of the third group to 4, the version.
        high_ = ( high_ & 0xFFFFFFFFFFFF0FFFull ) | 0x0000000000004000ull;
        // Forces the top two bits to 10, so the fourth group starts with 8, 9, a or b; 122 bits
        // stay random.
        low_ = ( low_ & 0x3FFFFFFFFFFFFFFFull ) | 0x8000000000000000ull;
    }

    uuid::uuid( std::string_view text )
    {
        // A wrong length keeps the loop from starting, so text[i] is never read past the end.
        bool valid = text.size() == UUID_TEXT_SIZE;
        std::uint64_t halves[2]{ 0, 0 };
        std::size_t nb_digits{ 0 };
        for ( std::size_t i = 0; valid && i < UUID_TEXT_SIZE; i++ )
        {
            if ( is_dash_position( i ) )
            {
                valid = text[i] == '-';
                continue;
            }
            const auto digit = hex_value( text[i] );
            valid = digit >= 0;
            auto& half = halves[nb_digits / 16];
            // Each digit pushes the earlier ones up by four bits. A -1 is merged in as well, but
            // the loop then ends and the throw discards the halves.
            half = ( half << 4 ) | static_cast< std::uint64_t >( digit );
            nb_digits++;
        }
        if ( !valid )
        {
            throw KernovaException( "[uuid] Invalid uuid string: ", text );
        }
        high_ = halves[0];
        low_ = halves[1];
    }

    std::string uuid::string() const
    {
        static constexpr char DIGITS[] = "0123456789abcdef";
        // Prefilled with dashes, so the loop only has to write the digits.
        std::string text( UUID_TEXT_SIZE, '-' );
        std::size_t nb_digits{ 0 };
        for ( std::size_t i = 0; i < UUID_TEXT_SIZE; i++ )
        {
            if ( is_dash_position( i ) )
            {
                continue;
            }
            const auto half = nb_digits < 16 ? high_ : low_;
            // Digit 0 is shifted by 60 and digit 15 by 0; digit 16 starts again at 60 in low_.
            const auto shift = 4 * ( 15 - nb_digits % 16 );
            text[i] = DIGITS[( half >> shift ) & 0xF];
            nb_digits++;
        }
        return text;
    }
} // namespace quarn
