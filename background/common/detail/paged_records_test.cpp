/*
 * Runs the same makes and lookups on the records and on a std::map, which serves as the reference.
 * Each case starts from chosen indices, then draws random ones from its range. A last pass reads
 * back every index the map holds.
 */
#include <background/common/detail/paged_records.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>

// Records made and found as a plain map would, across the move from the hash
// map to pages and with indices met in any order (pages before the first one
// met, far apart, at the largest indices).
TEST( PagedRecords, AnswersAsAMap )
{
    using quarn::index_t;
    std::mt19937 random{ 7 };
    struct Case
    {
        const char* name;
        std::vector< index_t > first;
        index_t low;
        index_t high;
    };
    const std::vector< Case > cases{
        { "below the first index met", { 300000, 1000 }, 0, 400000 },
        { "dense", { 5 }, 0, 3000 },
        { "largest indices", { 4294967294u }, 4294900000u, 4294967294u },
    };
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        quarn::internal::detail::PagedRecords< index_t > records;
        std::map< index_t, index_t > expected;
        std::uniform_int_distribution< index_t > pick{ test.low, test.high };
        const auto make = [&]( index_t element, index_t value )
        {
            const auto [record, made] = records.find_or_make( element );
            // Compared before expected is written, otherwise each element would look already made.
            EXPECT_EQ( made, !expected.contains( element ) );
            // A new record must read 0, on a page as in the hash map.
            EXPECT_EQ( *record, made ? 0 : expected.at( element ) );
            *record = value;
            expected[element] = value;
        };
        for ( const auto element : test.first )
        {
            // The value is never 0: even 4294967294 + 1 gives 4294967295 without wrapping.
            make( element, element + 1 );
        }
        // Two rounds in three make a record: 3333 makes, enough to pass the 1024 records kept
        // hashed.
        for ( index_t i = 0; i < 5000; i++ )
        {
            const auto element = pick( random );
            if ( i % 3 == 0 )
            {
                const auto* found = records.find( element );
                ASSERT_EQ( found != nullptr, expected.contains( element ) );
                if ( found )
                {
                    EXPECT_EQ( *found, expected.at( element ) );
                }
                continue;
            }
            make( element, i + 1 );
        }
        // Catches records lost while pages were added that no random lookup hit.
        for ( const auto& [element, value] : expected )
        {
            const auto* found = records.find( element );
            ASSERT_NE( found, nullptr );
            EXPECT_EQ( *found, value );
        }
    }
}
