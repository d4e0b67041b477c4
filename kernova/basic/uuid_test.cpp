/*
 * Exercises identifiers through their text form, ordering, hashing and generation from several
 * threads. Round trips compare both the value and the string, so a matching error in parsing and
 * printing alone would have to keep both intact. Generated values are random, so the tests on them
 * check properties, while fixed strings serve where an exact result is expected.
 */
#include <absl/container/flat_hash_set.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/uuid.h>
#include <set>
#include <thread>
#include <vector>

namespace
{
    // Built during static initialisation, before the tests run, to show that generation works that
    // early.
    const quarn::uuid static_id;
} // namespace

TEST( Uuid, text_round_trip )
{
    for ( int i = 0; i < 100; i++ )
    {
        const quarn::uuid id;
        const auto text = id.string();
        ASSERT_EQ( text.size(), 36u );
        EXPECT_EQ( text.find_first_not_of( "0123456789abcdef-" ),
                   std::string::npos )
          << text;
        EXPECT_EQ( quarn::uuid{ text }, id );
        EXPECT_EQ( quarn::uuid{ text }.string(), text );
    }
    EXPECT_NE( static_id, quarn::uuid{} );
    EXPECT_EQ( quarn::uuid{ static_id.string() }, static_id );
}

TEST( Uuid, parses_either_case_and_orders_as_its_text )
{
    const quarn::uuid upper{ "0123ABCD-4567-89EF-aBcD-0123456789AB" };
    EXPECT_EQ( upper.string(), "0123abcd-4567-89ef-abcd-0123456789ab" );
    // Its high half is 0 and its low half is large, while the other has a high half of 1 and a low
    // half of 0. The high half must decide the order.
    const quarn::uuid low{ "00000000-0000-0000-ffff-ffffffffffff" };
    const quarn::uuid high{ "00000000-0000-0001-0000-000000000000" };
    EXPECT_LT( low, high );
    EXPECT_FALSE( high < low );
    EXPECT_NE( low, high );
}

TEST( Uuid, malformed_text_is_refused )
{
    // In order: empty, one character short, one too long, a wrong separator, a letter that is no
    // hex digit, the last dash one place late, and a digit where the first dash belongs. The last
    // two have the right length, so only the position checks can refuse them.
    const std::vector< std::string > texts{
        "",
        "0123abcd-4567-89ef-abcd-0123456789a",
        "0123abcd-4567-89ef-abcd-0123456789abc",
        "0123abcd+4567-89ef-abcd-0123456789ab",
        "0123abcd-4567-89ef-abcd-0123456789ag",
        "0123abcd-4567-89ef-abcd0-123456789ab",
        "0123abcd45670-89ef-abcd-0123456789ab"
    };
    for ( const auto& text : texts )
    {
        try
        {
            quarn::uuid parsed{ text };
            // Reached only if parsing did not throw; it is not fatal, so the remaining strings are
            // still tried.
            ADD_FAILURE() << "accepted: " << text;
        }
        catch ( const quarn::KernovaException& e )
        {
            EXPECT_EQ( std::string{ e.what() },
                       "[uuid] Invalid uuid string: " + text );
        }
    }
}

TEST( Uuid, concurrent_generation_gives_distinct_ids )
{
    constexpr int NB_THREADS = 4;
    constexpr int NB_IDS = 1000;
    // Sized before any thread starts and never resized after, so each thread appends to its own
    // list without a lock.
    std::vector< std::vector< quarn::uuid > > ids( NB_THREADS );
    std::vector< std::thread > threads;
    for ( int t = 0; t < NB_THREADS; t++ )
    {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back(
          [&ids, t]
          {
              for ( int i = 0; i < NB_IDS; i++ )
              {
                  ids[t].emplace_back();
              }
          } );
    }
    for ( auto& thread : threads )
    {
        thread.join();
    }
    // The hash set relies on the hash and equality, the ordered set on operator<. A duplicate
    // under either would leave fewer than 4000 entries.
    absl::flat_hash_set< quarn::uuid > all;
    std::set< quarn::uuid > ordered;
    for ( const auto& list : ids )
    {
        all.insert( list.begin(), list.end() );
        ordered.insert( list.begin(), list.end() );
    }
    EXPECT_EQ( all.size(), NB_THREADS * NB_IDS );
    EXPECT_EQ( ordered.size(), NB_THREADS * NB_IDS );
    // Equal values must hash alike, even when one was rebuilt from text.
    EXPECT_EQ(
      std::hash< quarn::uuid >{}( ids[0][0] ),
      std::hash< quarn::uuid >{}( quarn::uuid{ ids[0][0].string() } ) );
}
