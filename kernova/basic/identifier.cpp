/*
 * Keeps the name equal to the uuid text for as long as named_ is false.
 */
#include <kernova/basic/identifier.h>

namespace quarn
{
    // Relies on id_ being declared before name_, as members are initialised in declaration order.
    Identifier::Identifier()
      : name_( id_.string() )
    {
    }

    Identifier::Identifier( const Identifier& ) = default;
    Identifier::Identifier( Identifier&& ) noexcept = default;
    Identifier& Identifier::operator=( const Identifier& ) = default;
    Identifier& Identifier::operator=( Identifier&& ) noexcept = default;
    Identifier::~Identifier() = default;

    void Identifier::set_id( const uuid& id )
    {
        id_ = id;
        if ( !named_ )
        {
            name_ = id_.string();
        }
    }

    void Identifier::set_name( std::string_view name )
    {
        name_ = name;
        named_ = true;
    }

    void Identifier::copy_identifier( const Identifier& other )
    {
        if ( &other != this )
        {
            id_ = other.id_;
            name_ = other.name_;
            // Copied as well, so a copy of an unnamed identifier goes on following its own later
            // ids.
            named_ = other.named_;
        }
    }
} // namespace quarn
