#include <gtest/gtest.h>
#include <kernova/basic/mapping.h>
#include <kernova/basic/uuid.h>
#include <stdexcept>
#include <string>

namespace
{
    template< typename Call >
    void expect_out_of_range( Call&& call )
    {
        try
        {
            call();
            ADD_FAILURE() << "missing entry accepted";
        }
        catch ( const std::out_of_range& e )
        {
            EXPECT_STREQ( e.what(),
                          "absl::container_internal::raw_hash_map<>::at" );
        }
    }

    using Outputs = quarn::GenericMapping< quarn::index_t >::Outputs;
} // namespace

TEST( Mapping, records )
{
    const quarn::Mapping< quarn::index_t > mapping{ 4, quarn::NO_ID };
    EXPECT_EQ( mapping.new_element, 4u );
    EXPECT_EQ( mapping.old_element, quarn::NO_ID );
    EXPECT_EQ( mapping,
               ( quarn::Mapping< quarn::index_t >{ 4, quarn::NO_ID } ) );
    const quarn::MultiMapping< quarn::index_t > multi{ 7, { 3, 1 } };
    EXPECT_EQ( multi.old_elements[0], 3u );
    EXPECT_EQ( multi.old_elements[1], 1u );
}

TEST( GenericMapping, many_to_many_in_insertion_order )
{
    quarn::GenericMapping< quarn::index_t > mapping;
    mapping.map( 1, 10 );
    mapping.map( 1, 11 );
    mapping.map( 2, 10 );
    mapping.map( 1, 10 );
    EXPECT_EQ( mapping.in2out( 1 ), ( Outputs{ 10, 11 } ) );
    EXPECT_EQ( mapping.out2in( 10 ), ( Outputs{ 1, 2 } ) );
    EXPECT_EQ( mapping.size_in(), 2u );
    EXPECT_EQ( mapping.size_out(), 2u );

    auto copy = mapping;
    copy.unmap( 1, 10 );
    EXPECT_EQ( copy.in2out( 1 ), ( Outputs{ 11 } ) );
    EXPECT_EQ( copy.out2in( 10 ), ( Outputs{ 2 } ) );
    copy.unmap( 1, 11 );
    EXPECT_FALSE( copy.has_mapping_input( 1 ) );
    EXPECT_FALSE( copy.has_mapping_output( 11 ) );
    copy.unmap( 5, 50 );
    EXPECT_EQ( copy.size_in(), 1u );
    EXPECT_EQ( mapping.in2out( 1 ), ( Outputs{ 10, 11 } ) );

    auto erased_in = mapping;
    erased_in.erase_in( 1 );
    EXPECT_FALSE( erased_in.has_mapping_input( 1 ) );
    EXPECT_FALSE( erased_in.has_mapping_output( 11 ) );
    EXPECT_EQ( erased_in.out2in( 10 ), ( Outputs{ 2 } ) );

    auto erased_out = mapping;
    erased_out.erase_out( 10 );
    EXPECT_FALSE( erased_out.has_mapping_input( 2 ) );
    EXPECT_EQ( erased_out.in2out( 1 ), ( Outputs{ 11 } ) );
    EXPECT_EQ( erased_out.out2in_map().size(), 1u );
    EXPECT_EQ( erased_out.in2out_map().size(), 1u );

    // Erasing through a reference into the mapping's own storage.
    auto self = mapping;
    self.erase_out( self.in2out( 1 ).front() );
    EXPECT_EQ( self.in2out( 1 ), ( Outputs{ 11 } ) );

    expect_out_of_range( [&mapping] { (void)mapping.in2out( 3 ); } );
    expect_out_of_range( [&mapping] { (void)mapping.out2in( 3 ); } );
}

TEST( BijectiveMapping, stays_one_to_one )
{
    quarn::BijectiveMapping< quarn::uuid > mapping;
    const quarn::uuid a, b, x, y;
    mapping.map( a, x );
    mapping.map( b, y );
    EXPECT_EQ( mapping.in2out( a ), x );
    EXPECT_EQ( mapping.out2in( y ), b );

    mapping.map( a, y );
    EXPECT_EQ( mapping.size(), 1u );
    EXPECT_EQ( mapping.in2out( a ), y );
    EXPECT_EQ( mapping.out2in( y ), a );
    EXPECT_FALSE( mapping.has_mapping_input( b ) );
    EXPECT_FALSE( mapping.has_mapping_output( x ) );
    EXPECT_EQ( mapping.in2out_map().size(), mapping.out2in_map().size() );

    mapping.map( b, x );
    mapping.map( mapping.out2in( x ), y );
    EXPECT_EQ( mapping.size(), 1u );
    EXPECT_EQ( mapping.in2out( b ), y );

    mapping.erase_out( y );
    EXPECT_EQ( mapping.size(), 0u );
    EXPECT_TRUE( mapping.out2in_map().empty() );
    expect_out_of_range( [&mapping, &a] { (void)mapping.in2out( a ); } );
    expect_out_of_range( [&mapping, &x] { (void)mapping.out2in( x ); } );
}
