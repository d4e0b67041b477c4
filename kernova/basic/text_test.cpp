/*
 * Compares the text made by concatenate and to_text with exact expected strings, covering built-in
 * types, special floating values, identifiers and named types. KernovaException is checked to join
 * its arguments in the same manner, so a change of number format would also alter error messages.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/named_type.h>
#include <kernova/basic/uuid.h>

namespace
{
    enum struct Code : unsigned
    {
        first = 0,
        second = 2
    };
} // namespace

TEST( Text, formats_each_kind_of_argument )
{
    // No separator is added, so the expected string reads as abc, 42, -7, 1e-07, 0.5, 1.2, then 1
    // for true and 2 for the enum.
    EXPECT_EQ( quarn::detail::concatenate( "a",
                                           std::string{ "b" },
                                           std::string_view{ "c" },
                                           42,
                                           -7,
                                           1e-7,
                                           0.5,
                                           1.2,
                                           true,
                                           Code::second ),
               "abc42-71e-070.51.212" );
    EXPECT_EQ(
      quarn::detail::to_text( std::numeric_limits< double >::quiet_NaN() ),
      "nan" );
    EXPECT_EQ(
      quarn::detail::to_text( std::numeric_limits< double >::infinity() ),
      "inf" );
    // Nine digits are rounded to six significant ones, which also switches to exponent form.
    EXPECT_EQ( quarn::detail::to_text( 123456789.0 ), "1.23457e+08" );
}

TEST( KernovaException, message_is_the_concatenation )
{
    try
    {
        throw quarn::KernovaException( "[Test] value ", 3, " and ", 0.25 );
    }
    catch ( const std::runtime_error& e )
    {
        // Catching by the standard base class shows that generic handlers receive the full
        // message.
        EXPECT_STREQ( e.what(), "[Test] value 3 and 0.25" );
        const auto* kernova =
          dynamic_cast< const quarn::KernovaException* >( &e );
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE( kernova, nullptr );
        EXPECT_FALSE( kernova->stack_trace().empty() );
    }
}

TEST( Text, formats_identifiers_and_named_types )
{
    const quarn::uuid id{ "0123abcd-4567-89ef-abcd-0123456789ab" };
    const quarn::ComponentType type{ "Surface" };
    // Named types contribute just their wrapped text, without a type name or quotes, and the
    // identifier its dashed form.
    EXPECT_EQ( quarn::detail::concatenate(
                 "[Test] ",
                 type,
                 " ",
                 id,
                 " ",
                 quarn::MeshImpl{ "KernovaTetrahedralSolid" +
                                  quarn::detail::to_text( 3 ) + "D" } ),
               "[Test] Surface 0123abcd-4567-89ef-abcd-0123456789ab "
               "KernovaTetrahedralSolid3D" );
}
