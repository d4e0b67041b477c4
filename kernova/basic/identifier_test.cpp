/*
 * Checks through a minimal derived class and its builder when the name follows the id and what
 * copies carry over.
 */
#include <gtest/gtest.h>
#include <kernova/basic/identifier_builder.h>

namespace
{
    class Thing : public quarn::Identifier
    {
    };

    class ThingBuilder : public quarn::IdentifierBuilder
    {
    public:
        explicit ThingBuilder( Thing& thing )
          : quarn::IdentifierBuilder( thing )
        {
        }
    };
} // namespace

TEST( Identifier, name_follows_the_id_until_set )
{
    Thing thing;
    EXPECT_EQ( thing.name(), thing.id().string() );

    ThingBuilder builder{ thing };
    const quarn::uuid id;
    builder.set_id( id );
    EXPECT_EQ( thing.id(), id );
    EXPECT_EQ( thing.name(), id.string() );

    builder.set_name( "block" );
    // The new id must not touch the name now that one was set explicitly.
    builder.set_id( quarn::uuid{} );
    EXPECT_EQ( thing.name(), "block" );

    Thing other;
    ThingBuilder{ other }.copy_identifier( thing );
    EXPECT_EQ( other.id(), thing.id() );
    EXPECT_EQ( other.name(), "block" );

    // The public implicit copy constructor of Thing reaches the protected one of Identifier.
    Thing copy{ thing };
    EXPECT_EQ( copy.id(), thing.id() );
    EXPECT_EQ( copy.name(), "block" );
}
