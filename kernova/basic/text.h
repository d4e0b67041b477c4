/*
 * Builds text from values of mixed types, choosing the conversion at compile time from each
 * argument's type. append_text does the work and writes at the end of a string owned by the
 * caller; to_text and concatenate start from an empty string and call it once per value. An object
 * offering only get() is unwrapped by recursion until a type with a direct form is reached.
 */
#pragma once

#include <absl/strings/str_cat.h>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace quarn::detail
{
    template< typename T >
    concept HasStringMethod = requires( const T& t )
    {
        {
            t.string()
            } -> std::convertible_to< std::string >;
    };

    // Only asks that get() can be called on a const object; whether its result has a text form is
    // settled by the recursive call.
    template< typename T >
    concept HasGetMethod = requires( const T& t )
    {
        t.get();
    };

    /// Appends the text of one value: strings verbatim, integers in decimal,
    /// floating values in six-significant-digit %g form, bool as 1/0, enums as
    /// their underlying integer, objects through string() or get().
    template< typename T >
    void append_text( std::string& out, const T& value )
    {
        using V = std::remove_cvref_t< T >;
        // bool and char are arithmetic types too, so both must be tested before the general
        // arithmetic branch.
        if constexpr ( std::is_same_v< V, bool > )
        {
            out.push_back( value ? '1' : '0' );
        }
        else if constexpr ( std::is_same_v< V, char > )
        {
            out.push_back( value );
        }
        else if constexpr ( std::is_convertible_v< const V&,
                                                   std::string_view > )
        {
            out.append( std::string_view{ value } );
        }
        else if constexpr ( std::is_arithmetic_v< V > )
        {
            absl::StrAppend( &out, value );
        }
        else if constexpr ( std::is_enum_v< V > )
        {
            absl::StrAppend(
              &out, static_cast< std::underlying_type_t< V > >( value ) );
        }
        else if constexpr ( HasStringMethod< V > )
        {
            // Tested before get(), so a type offering both is written through string().
            out.append( value.string() );
        }
        else if constexpr ( HasGetMethod< V > )
        {
            append_text( out, value.get() );
        }
        else
        {
            // The condition depends on V, so it fails only when this branch is instantiated for an
            // unsupported type, not whenever the header is included.
            static_assert( sizeof( V ) == 0,
                           "Type cannot be turned into text" );
        }
    }

    template< typename T >
    std::string to_text( const T& value )
    {
        std::string out;
        append_text( out, value );
        return out;
    }

    template< typename... Args >
    std::string concatenate( const Args&... args )
    {
        // The comma fold runs left to right, so pieces appear in argument order; with no arguments
        // the result is empty.
        std::string out;
        ( append_text( out, args ), ... );
        return out;
    }
} // namespace quarn::detail
