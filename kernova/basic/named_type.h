/*
 * Wraps a value in a class whose tag parameter takes no part in storage, so strings with different
 * roles become unrelated types. Construction is explicit and reading goes through get(), while
 * equality, ordering and hashing all defer to the wrapped value.
 */
#pragma once

#include <string>
#include <utility>

namespace quarn
{
    /// A strong typedef: values of different tags never mix. Printed through
    /// get() by the message formatting.
    template< typename T, typename Tag >
    class NamedType
    {
    public:
        NamedType() = default;
        explicit NamedType( T value )
          : value_( std::move( value ) )
        {
        }

        [[nodiscard]] const T& get() const { return value_; }

        friend bool operator==( const NamedType&, const NamedType& ) = default;

        friend bool operator<( const NamedType& lhs, const NamedType& rhs )
        {
            return lhs.value_ < rhs.value_;
        }

        template< typename H >
        friend H AbslHashValue( H h, const NamedType& value )
        {
            // Hashes the same single member that operator== compares, so equal values hash
            // equally.
            return H::combine( std::move( h ), value.value_ );
        }

    private:
        T value_{};
    };

    struct MeshImplTag
    {
    };
    struct MeshTypeTag
    {
    };
    struct ComponentTag
    {
    };

    using MeshImpl = NamedType< std::string, MeshImplTag >;
    using MeshType = NamedType< std::string, MeshTypeTag >;
    using ComponentType = NamedType< std::string, ComponentTag >;
} // namespace quarn
