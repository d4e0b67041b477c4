#include <gtest/gtest.h>
#include <kernova/basic/mapping.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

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

TEST( GenericMapping, dense_and_sparse_keys_read_as_maps )
{
    // Keys near the front of the array, then far beyond it.
    quarn::GenericMapping< quarn::index_t > mapping;
    mapping.reserve( 10 );
    const std::vector< std::pair< quarn::index_t, quarn::index_t > > pairs{
        { 0, 7 },      { 3, 7 },   { 100000, 8 }, { quarn::NO_ID - 1, 9 },
        { 2, 100000 }, { 2000, 8 }
    };
    for ( const auto& [in, out] : pairs )
    {
        mapping.map( in, out );
    }
    EXPECT_EQ( mapping.size_in(), 6u );
    EXPECT_EQ( mapping.size_out(), 4u );
    EXPECT_EQ( mapping.out2in( 8 ), ( Outputs{ 100000, 2000 } ) );
    EXPECT_EQ( mapping.in2out( quarn::NO_ID - 1 ), ( Outputs{ 9 } ) );
    EXPECT_FALSE( mapping.has_mapping_input( 1 ) );
    EXPECT_FALSE( mapping.has_mapping_input( 99999 ) );
    expect_out_of_range( [&mapping] { (void)mapping.in2out( 4 ); } );

    std::set< std::pair< quarn::index_t, quarn::index_t > > read;
    for ( const auto& [in, outputs] : mapping.in2out_map() )
    {
        for ( const auto out : outputs )
        {
            read.emplace( in, out );
        }
    }
    EXPECT_EQ( read,
               ( std::set< std::pair< quarn::index_t, quarn::index_t > >(
                 pairs.begin(), pairs.end() ) ) );
    const auto found = mapping.out2in_map().find( 100000 );
    ASSERT_NE( found, mapping.out2in_map().end() );
    EXPECT_EQ( found->second, ( Outputs{ 2 } ) );
    EXPECT_EQ( mapping.out2in_map().find( 6 ), mapping.out2in_map().end() );

    auto copy = mapping;
    EXPECT_EQ( copy.in2out_map(), mapping.in2out_map() );
    copy.unmap( quarn::NO_ID - 1, 9 );
    copy.erase_out( 8 );
    copy.erase_in( 0 );
    EXPECT_FALSE( copy.in2out_map() == mapping.in2out_map() );
    EXPECT_EQ( copy.size_in(), 2u );
    EXPECT_EQ( copy.size_out(), 2u );
    EXPECT_EQ( copy.out2in( 7 ), ( Outputs{ 3 } ) );
    EXPECT_FALSE( copy.has_mapping_output( 9 ) );
    EXPECT_FALSE( copy.has_mapping_input( 100000 ) );
    // Erased entries are mapped again.
    copy.map( 0, 9 );
    copy.map( 100000, 9 );
    EXPECT_EQ( copy.out2in( 9 ), ( Outputs{ 0, 100000 } ) );
    EXPECT_EQ( copy.size_in(), 4u );
    quarn::index_t nb_read{ 0 };
    for ( const auto& entry : copy.in2out_map() )
    {
        EXPECT_FALSE( entry.second.empty() );
        nb_read++;
    }
    EXPECT_EQ( nb_read, 4u );
}

TEST( GenericMapping, mesh_elements_by_mesh )
{
    using quarn::MeshElement;
    quarn::GenericMapping< MeshElement > mapping;
    const quarn::uuid a, b;
    for ( quarn::index_t e = 0; e < 100; e++ )
    {
        mapping.map( { a, e }, { b, 99 - e } );
        mapping.map( { a, e }, { a, e } );
    }
    EXPECT_EQ( mapping.size_in(), 100u );
    EXPECT_EQ( mapping.size_out(), 200u );
    EXPECT_EQ( mapping.in2out( { a, 5 } ),
               ( quarn::GenericMapping< MeshElement >::Outputs{ { b, 94 },
                                                                { a, 5 } } ) );
    EXPECT_EQ( mapping.out2in( { b, 0 } ).front(), ( MeshElement{ a, 99 } ) );
    EXPECT_FALSE( mapping.has_mapping_output( { b, 100 } ) );
    EXPECT_FALSE( mapping.has_mapping_input( { b, 5 } ) );
    mapping.erase_out( { b, 0 } );
    EXPECT_EQ( mapping.in2out( { a, 99 } ).size(), 1u );
    quarn::index_t nb_b{ 0 };
    for ( const auto& [out, ins] : mapping.out2in_map() )
    {
        nb_b += out.mesh_id == b ? 1 : 0;
        EXPECT_EQ( ins.size(), 1u );
    }
    EXPECT_EQ( nb_b, 99u );
}

TEST( GenericMapping, reserved_output_group_reads_empty_until_mapped )
{
    using quarn::MeshElement;
    quarn::GenericMapping< MeshElement > mapping;
    const quarn::uuid a, b, c;
    mapping.reserve_output_group( { b, 0 }, 10 );
    EXPECT_EQ( mapping.size_out(), 0u );
    EXPECT_FALSE( mapping.has_mapping_output( { b, 0 } ) );
    EXPECT_TRUE( mapping.out2in_map().begin() == mapping.out2in_map().end() );
    mapping.map( { a, 0 }, { c, 0 } );
    mapping.map( { a, 1 }, { b, 3 } );
    mapping.reserve_output_group( { c, 0 }, 4 );
    // Groups read in the order they were reserved or first mapped.
    std::vector< MeshElement > outputs;
    for ( const auto& [out, ins] : mapping.out2in_map() )
    {
        outputs.push_back( out );
        EXPECT_EQ( ins.size(), 1u );
    }
    EXPECT_EQ( outputs,
               ( std::vector< MeshElement >{ { b, 3 }, { c, 0 } } ) );
    EXPECT_EQ( mapping.out2in( { b, 3 } ).front(), ( MeshElement{ a, 1 } ) );
}
