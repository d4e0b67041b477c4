/*
 * Checks the table's two storages, the list for keys below the base and the slots from it on,
 * through the same public calls. Each test compares the whole content as a list of pairs, so visit
 * order is checked along with the values.
 */
#include <common/cutter/detail/cut_table.h>
#include <cstdint>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace
{
    using CutTableEntries = std::vector< std::pair< std::uint64_t, int > >;

    CutTableEntries cut_table_entries(
      const quarn::detail::CutTable< int >& table )
    {
        CutTableEntries entries;
        table.for_each( [&entries]( std::uint64_t key, int value )
                        { entries.emplace_back( key, value ); } );
        return entries;
    }

    TEST( CutTable, keys_on_both_sides_of_the_base )
    {
        quarn::detail::CutTable< int > table{ 10 };
        EXPECT_TRUE( table.empty() );
        for ( const auto& [key, value] :
              CutTableEntries{ { 12, 1 }, { 7, 2 }, { 10, 3 }, { 3, 4 } } )
        {
            EXPECT_TRUE( table.try_emplace( key, value ).second );
        }
        // A key kept does not take a second value; a gap reads as absent.
        EXPECT_FALSE( table.try_emplace( 12, 9 ).second );
        EXPECT_FALSE( table.try_emplace( 7, 9 ).second );
        // Key 12 is slot 2, which makes 16 slots: 11 falls on an unused one, 40 (slot 30) past the
        // end.
        EXPECT_EQ( table.find( 11 ), nullptr );
        EXPECT_EQ( table.find( 4 ), nullptr );
        EXPECT_EQ( table.find( 40 ), nullptr );
        EXPECT_EQ( *table.find( 12 ), 1 );
        table.insert_or_assign( 7, 5 );
        EXPECT_EQ( *table.find( 7 ), 5 );
        // 7 precedes 3 because the list keeps insertion order and reassigning leaves 7 in place;
        // 10 precedes 12 because slots go by key.
        EXPECT_EQ(
          cut_table_entries( table ),
          ( CutTableEntries{ { 7, 5 }, { 3, 4 }, { 10, 3 }, { 12, 1 } } ) );

        EXPECT_TRUE( table.erase( 10 ) );
        EXPECT_TRUE( table.erase( 7 ) );
        EXPECT_FALSE( table.erase( 10 ) );
        // 8 is missing from the list, and 30 is slot 20, beyond the 16 held.
        EXPECT_FALSE( table.erase( 8 ) );
        EXPECT_FALSE( table.erase( 30 ) );
        EXPECT_EQ( table.find( 10 ), nullptr );
        EXPECT_TRUE( table.try_emplace( 10, 6 ).second );
        EXPECT_EQ( cut_table_entries( table ),
                   ( CutTableEntries{ { 3, 4 }, { 10, 6 }, { 12, 1 } } ) );
        for ( const auto key : { 3, 10, 12 } )
        {
            EXPECT_TRUE( table.erase( key ) );
        }
        EXPECT_TRUE( table.empty() );
    }
    TEST( CutTable, many_keys_below_the_base )
    {
        // Past the searched length, the keys below the base are found
        // through an index that follows insertions and erasures.
        quarn::detail::CutTable< int > table{ 1000 };
        for ( int key = 0; key < 100; ++key )
        {
            // The index is first built when a search meets 33 entries; later insertions add to it.
            EXPECT_TRUE( table.try_emplace( 3 * key, key ).second );
        }
        EXPECT_FALSE( table.try_emplace( 30, 0 ).second );
        EXPECT_EQ( *table.find( 297 ), 99 );
        EXPECT_EQ( table.find( 298 ), nullptr );
        EXPECT_TRUE( table.erase( 30 ) );
        EXPECT_EQ( table.find( 30 ), nullptr );
        // Erasing 30 moved 33 from place 11 to 10, so this relies on the index being rebuilt.
        EXPECT_EQ( *table.find( 33 ), 11 );
        EXPECT_TRUE( table.try_emplace( 301, 7 ).second );
        EXPECT_EQ( *table.find( 301 ), 7 );
        const auto entries = cut_table_entries( table );
        // 100 keys, less 30, plus 301.
        ASSERT_EQ( entries.size(), 100 );
        EXPECT_EQ( entries[10], ( std::pair< std::uint64_t, int >{ 33, 11 } ) );
        EXPECT_EQ( entries.back(),
                   ( std::pair< std::uint64_t, int >{ 301, 7 } ) );
    }
} // namespace
