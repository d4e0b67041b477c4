#pragma once

#include <kernova/basic/identifier.h>
#include <string_view>

namespace quarn
{
    /// Mutable access to an Identifier. A builder class derives from it and
    /// passes the object it builds (itself derived from Identifier).
    class IdentifierBuilder
    {
    public:
        explicit IdentifierBuilder( Identifier& identifier );
        virtual ~IdentifierBuilder();

        IdentifierBuilder( const IdentifierBuilder& ) = delete;
        IdentifierBuilder( IdentifierBuilder&& ) noexcept = default;
        IdentifierBuilder& operator=( const IdentifierBuilder& ) = delete;

        void set_id( const uuid& id );
        void set_name( std::string_view name );
        void copy_identifier( const Identifier& other );

    private:
        Identifier& identifier_;
    };
} // namespace quarn
