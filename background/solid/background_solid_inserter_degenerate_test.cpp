#include <background/solid/testing/insertion_script.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Insertions of near-degenerate elements: every call either inserts or
// reports its elements through BackgroundInsertionException, and leaves a
// sound solid behind either way.

namespace
{
    namespace degenerate_insertion = quarn::test::insertion;

    /// A call taking longer than this on the test build has gone astray;
    /// the insertions here take milliseconds.
    constexpr double DEGENERATE_INSERTION_SECONDS_LIMIT = 30;

    /// Replays the script, checking the solid after each call; returns the
    /// outcomes.
    std::vector< degenerate_insertion::Outcome > replay_degenerate_script(
      const degenerate_insertion::Script& script, const std::string& name )
    {
        quarn::test::InserterFixture fixture{ script.n, script.jitter };
        std::vector< degenerate_insertion::Outcome > outcomes;
        for ( const auto& call : script.calls )
        {
            const auto result =
              degenerate_insertion::replay_call( fixture, call );
            outcomes.push_back( result.outcome );
            EXPECT_TRUE(
              result.outcome == degenerate_insertion::Outcome::inserted ||
              result.outcome == degenerate_insertion::Outcome::refused )
              << name << " call " << outcomes.size() << ": " << result.detail;
            EXPECT_LT( result.seconds, DEGENERATE_INSERTION_SECONDS_LIMIT )
              << name << " call " << outcomes.size();
        }
        return outcomes;
    }

    TEST( BackgroundSolidInserterDegenerate, TwoClosePointsAreInserted )
    {
        const std::vector< std::array< quarn::Point< 3 >, 2 > > pairs{
            { quarn::Point< 3 >{ { 0.57906847460859168, -1e-10,
                                   0.76245143235550905 } },
              quarn::Point< 3 >{ { 0.57907047460859162, -1e-10,
                                   0.76245143235550905 } } },
            { quarn::Point< 3 >{ { 0.5, 0.3, 0.7 } },
              quarn::Point< 3 >{ { 0.5 + 1.1e-6, 0.3, 0.7 } } },
        };
        for ( const auto& pair : pairs )
        {
            degenerate_insertion::Script script;
            script.calls.push_back( { degenerate_insertion::CallKind::points,
                                      { pair[0], pair[1] },
                                      {} } );
            const auto name = pair[0].string();
            const auto outcomes = replay_degenerate_script( script, name );
            EXPECT_EQ( outcomes.front(),
                       degenerate_insertion::Outcome::inserted )
              << name;
        }
    }

} // namespace
