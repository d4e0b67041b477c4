/*
 * Forwards each change to the identifier given at construction, using the friendship that
 * Identifier grants. Only a reference is held, so that identifier must outlive the builder.
 */
#include <kernova/basic/identifier_builder.h>

namespace quarn
{
    IdentifierBuilder::IdentifierBuilder( Identifier& identifier )
      : identifier_( identifier )
    {
    }

    IdentifierBuilder::~IdentifierBuilder() = default;

    void IdentifierBuilder::set_id( const uuid& id )
    {
        identifier_.set_id( id );
    }

    void IdentifierBuilder::set_name( std::string_view name )
    {
        identifier_.set_name( name );
    }

    void IdentifierBuilder::copy_identifier( const Identifier& other )
    {
        identifier_.copy_identifier( other );
    }
} // namespace quarn
