#pragma once

#include <kernova/basic/uuid.h>
#include <string>
#include <string_view>

namespace quarn
{
    class IdentifierBuilder;

    /// Identity of a mesh, model or component: a uuid and a name. The name is
    /// the uuid text until one is set. Only an IdentifierBuilder changes it.
    class Identifier
    {
        friend class IdentifierBuilder;

    public:
        virtual ~Identifier();

        [[nodiscard]] const uuid& id() const { return id_; }

        [[nodiscard]] std::string_view name() const { return name_; }

    protected:
        Identifier();
        Identifier( const Identifier& );
        Identifier( Identifier&& ) noexcept;
        Identifier& operator=( const Identifier& );
        Identifier& operator=( Identifier&& ) noexcept;

    private:
        void set_id( const uuid& id );
        void set_name( std::string_view name );
        void copy_identifier( const Identifier& other );

    private:
        uuid id_;
        std::string name_;
        bool named_{ false };
    };
} // namespace quarn
