/*
 * Replays scripts of nearly degenerate insertions, whose points lie tiny distances such as 1e-13
 * or 5e-7 off each other or off grid planes, and checks how each call ends and how long it takes.
 * A script goes through replay_degenerate_script, which builds a fixture from the script's size
 * and jitter and feeds it the calls in order. The scripts come from points built in code, from
 * texts read by parse_script and from a seeded generator. The test on points also demands that the
 * insertion succeeds, while the other two accept a refusal.
 */
#include <background/solid/testing/insertion_script.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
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
        // The fixture is built once per script and shared by its calls, so their order is part of
        // the test: a curve listed after two surfaces is replayed on whatever solid those two
        // calls left.
        quarn::test::InserterFixture fixture{ script.n, script.jitter };
        std::vector< degenerate_insertion::Outcome > outcomes;
        for ( const auto& call : script.calls )
        {
            const auto result =
              degenerate_insertion::replay_call( fixture, call );
            // Stored before the checks, so that outcomes.size() in their messages numbers the
            // calls from 1. The list ends with one entry per call, in script order.
            outcomes.push_back( result.outcome );
            // EXPECT rather than ASSERT: a failed check is recorded and the rest of the script is
            // still replayed. Any outcome other than these two fails the test, with the detail of
            // the call in the message.
            EXPECT_TRUE(
              result.outcome == degenerate_insertion::Outcome::inserted ||
              result.outcome == degenerate_insertion::Outcome::refused )
              << name << " call " << outcomes.size() << ": " << result.detail;
            // The time is compared once the call has come back, so a slow call is reported, not
            // interrupted.
            EXPECT_LT( result.seconds, DEGENERATE_INSERTION_SECONDS_LIMIT )
              << name << " call " << outcomes.size();
        }
        return outcomes;
    }

    // A refusal is not enough here: points about 1e-6 apart must go in. The first pair is 2e-6
    // apart in x and lies 1e-10 below the plane y = 0; the second is 1.1e-6 apart, around (0.5,
    // 0.3, 0.7).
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
            // A new script for each pair keeps the pairs apart: the second pair goes into a fresh
            // solid, not into the one that took the first.
            degenerate_insertion::Script script;
            script.calls.push_back( { degenerate_insertion::CallKind::points,
                                      { pair[0], pair[1] },
                                      {} } );
            const auto name = pair[0].string();
            const auto outcomes = replay_degenerate_script( script, name );
            // The script holds a single call, so outcomes has exactly one entry and front() is
            // valid.
            EXPECT_EQ( outcomes.front(),
                       degenerate_insertion::Outcome::inserted )
              << name;
        }
    }

    /// Scripts that once left an unsound solid, let another exception out
    /// or took minutes.
    TEST( BackgroundSolidInserterDegenerate, ScriptsLeaveASoundSolid )
    {
        // Each text opens with the cube line and then holds one block per call. The two numbers of
        // a block count its vertices and its elements: "surface 5 2" is followed by 5 coordinate
        // lines and 2 lines of three vertex indices, "curve 6 3" by 6 coordinate lines and 3 lines
        // of two indices, "points 2 0" by 2 coordinate lines alone. Indices start again at 0 in
        // each block. The coordinates need their many digits: rounding 0.99999999999999001 to 1
        // would remove the offset under test.
        const std::vector< std::pair< std::string, std::string > > scripts{
        { "two surfaces 1e-14 off the plane z = 1",
          R"(cube 2 0
surface 5 2
1.8506157963904835 1.7858453841247297 1
0.40326623438946796 0.93231767071198124 0.99999999999999001
2.0233708827026078 2.1917048304949756 1
1.0000000000000999 1e-13 0.99999999999999001
0.67602834111104138 1.0210007693975987 1
0 1 2
2 3 4
surface 7 3
1.5298530537698545 1.6311097924603566 1
1.5298550537698545 1.6311097924603566 1
1.6518923938859922 0.14182845905837982 1
0.85973649586905809 1.2238000039119443 1
0.10014700808314093 1.0001 1
1.9518879324518241 0.95198793245182411 1
-4.9999999999999998e-07 0.53704121506167934 1
0 1 2
1 2 3
4 5 6)" },
        { "a curve with ends just outside and inside border faces",
          R"(cube 2 0
curve 6 3
1.2899858988674391 1.4654042041226789 0.46572707314410611
-4.9999999999999998e-07 0.42152477921033416 1.9754594233792739
1.0000000001 1.0000000001 2.0000000001
-4.9999999999999998e-07 0.42152477921033416 1.9754594233792739
2 4.9999999999999998e-07 0.30247926848491891
1.5e-06 0.42152477921033416 1.9754594233792739
0 1
2 3
4 5)" },
        { "two triangles, one vertex 1e-13 above the top face",
          R"(cube 3 0
surface 5 2
1.1745081916854334 2.2833337410066759 3.0000000000000999
1.7985553938569865 1.5311773659239578 2.9999994999999999
0.18750860868285923 1.654836018984065 0.69482760601037219
0.84541812638986835 3.5134436827555406 3.3049972572402311
0.18750860868285923 1.654836018984065 0.69482960601037214
0 1 2
2 3 4)" },
        { "two points 2e-6 apart beside the border",
          R"(cube 2 0
points 2 0
0.57906847460859168 -1e-10 0.76245143235550905
0.57907047460859162 -1e-10 0.76245143235550905)" },
        { "two one-edge curves, then a flat strip in z = 1",
          R"(cube 2 0
curve 2 1
1.5614025271531475 1.5614030271531476 0.20403431254718257
0.43298177593367371 1.8532231073336354 1.1215000060278277
0 1
curve 2 1
1.0000015 1.0000015 1.0000015
1.0683029878221859 1.5725083393707397 0.89975438556983045
0 1
surface 6 4
2 0.99990000000000001 1
0.36207306523784671 1.8496062124429367 1
0.51847549292470219 1.7005047928153998 1
1.7373200550214742 0.63239174148234623 1
0.36207506523784672 1.8496062124429367 1
0.092392840090603376 0.48090959283454693 1
0 1 2
1 2 3
2 3 4
3 4 5)" },
        { "two triangles crossing the border 1e-13 off its faces",
          R"(cube 2 0
surface 6 2
0.77664520112356816 -1e-13 1.9999999999999001
2 0.77185231725777714 2
2.0000026352669904 0.77185231725777714 2
1.0955332785070355 0 1.9172153637044105
1.0596944161248256 0 1.297820863151226
2 -1e-13 -1e-13
0 1 2
3 4 5)" },
        { "two triangles in the face y = 2 crossing its border edges",
          R"(cube 2 0
surface 3 1
2.0000000000000999 2.0000000000000999 -1e-13
0 1.99999999999999 1
0.64544387220567123 1.99999999999999 0.99999950000000004
0 1 2
surface 3 1
4.9999999999999998e-07 2.0000000000000999 0.99999950000000004
-1e-13 2 0.85929627290216315
2.7872931021561287e-06 2 0.85929627290216315
0 1 2)" },
        { "a curve after two surfaces 1e-13 off grid planes: a failure that once left flat tetrahedra",
          R"(cube 3 0
surface 6 2
1 3 0.99999999999989997
1.5482908654739873 0.99999950000000004 1e-13
2.9069880074885925 0.59190335459254528 0.99999999999989997
1e-13 1.7394698519140686 2.9999999999999001
1.4543879831034783 1.1894586678533143 2.0000000000000999
2.7430520807472289 1.0000000000000999 2.5325982394746847
0 1 2
3 4 5
surface 4 2
0 1.0000000000000999 3
2.9999994999999999 1.0000000000000999 -4.9999999999999998e-07
1e-13 1.00000000000001 2.2154612932861943
4.9999999999999998e-07 1.0000000000000999 2.0000005000000001
0 1 2
1 2 3
curve 6 3
3 1.0000005000000001 0.99999999999989997
3.0000005000000001 1 3.0000005000000001
2.1100139182142139 1.9999999999999001 1e-13
2.1100139182142139 1.9999999999999001 1.0397337036474618e-06
-1e-13 2.6559526923626406 2.1659655914877454
1.3031303423674031e-06 2.6559526923626406 2.1659655914877454
0 1
2 3
4 5)" },
        { "two points 1e-6 apart after a curve: a failure that once left flat tetrahedra",
          R"(cube 3 0
curve 6 3
2.8318505819525046 2.9999999999999001 2.0000005000000001
4.9999999999999998e-07 3 1e-13
0.63251836367096992 2.2702712152224076 2.9999994999999999
1.5177089480078021 0.36397616209908296 2.1405279005130602
0.99999999999989997 1.9010876711546243 1
1.0000005000000001 1.1912950560338973 2.0000005000000001
0 1
2 3
4 5
points 2 0
0.74375703486238454 0.39840816953628611 2.574320137926795
0.74375703486238454 0.3984092261100311 2.574320137926795
surface 6 4
3.0000000000000999 1.0000000000000999 1.0381404331945498
1.0553279549971555 1 1.9999994999999999
-1e-13 1 1.0000005000000001
1.1647685528727538 1 0.99999999999989997
0.77031252728137634 1.00000000000001 2.8978728289147582
1.9999999999999001 1.00000000000001 0.99999950000000004
0 1 2
1 2 3
2 3 4
3 4 5)" },
        { "three surfaces near grid planes: a failure that once left flat tetrahedra",
          R"(cube 2 0
surface 6 2
0 1.0000000000000999 1.9247653376177574
1.1295540094231764 0.99999999999989997 1.8541275448901178
0.99999999999989997 -1e-13 1.0000005000000001
1.9999994999999999 1.0000000000000999 0
0.99999999999989997 2.0000005000000001 0.99999999999989997
0.82845687918206223 -4.9999999999999998e-07 2
0 1 2
3 4 5
surface 6 2
1.0000005000000001 0 0.99999950000000004
1.2532165233422912 2.0000005000000001 2.0000005000000001
1e-13 0.99999950000000004 1.0000000000000999
1.9999994999999999 0 1e-13
0.052193507838623206 1.0000005000000001 1.0000000000000999
1.9999999999999001 -1e-13 -4.9999999999999998e-07
0 1 2
3 4 5
surface 5 3
0.53008121876106751 1e-13 1.00000000000001
0.99999950000000004 0.48389005965010684 1.00000000000001
1.9999999999999001 0.10665733221544677 1
1.6491366392783089 1.1701590193426281 0.99999999999999001
1.2305698106219178 2 1
0 1 2
1 2 3
2 3 4)" },
        };
        // The returned outcomes are not looked at, since a refusal is acceptable here; the checks
        // made during the replay do the testing.
        for ( const auto& [name, text] : scripts )
        {
            replay_degenerate_script(
              degenerate_insertion::parse_script( text ), name );
        }
    }

    /// Seeded random near-degenerate scripts: each call inserts or raises
    /// BackgroundInsertionException, and the solid is sound after either.
    TEST( BackgroundSolidInserterDegenerate, RandomScriptsLeaveASoundSolid )
    {
        // The 40 cases draw from one generator, so a case depends on the draws before it: getting
        // the script of case 5 again means drawing cases 0 to 4 first. Another seed, or an extra
        // draw in the loop, gives other scripts.
        constexpr unsigned seed{ 2029 };
        degenerate_insertion::RandomScripts scripts{ seed };
        for ( int c = 0; c < 40; c++ )
        {
            // The name, for example "seed 2029 case 7", appears in the failure messages and tells
            // how to draw the failing script again.
            replay_degenerate_script(
              scripts.next(), "seed " + std::to_string( seed ) + " case " +
                                std::to_string( c ) );
        }
    }
} // namespace
