/*
 * Checks the front cycle on small loops written out as vertex lists: reading around the current
 * edge, stepping it, editing the list and splitting pinched loops. The helpers convert between
 * vectors and cycles and turn a thrown KernovaException into its text, so that results and
 * refusals alike are compared as plain values. Several cases start from a current position other
 * than 0, because only then does a test show whether an operation resets or keeps it.
 */
#include <common/cutter/front_cycle.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <string>

namespace
{
    using quarn::FrontCycle;
    using quarn::index_t;
    using quarn::NO_ID;
    using Vertices = std::vector< index_t >;

    // Writes the fields directly instead of going through insert_after, since the editing methods
    // would put `current` back to 0.
    FrontCycle cycle( const Vertices& vertices, index_t current = 0 )
    {
        FrontCycle result;
        result.vertices.assign( vertices.begin(), vertices.end() );
        result.current_position = current;
        return result;
    }

    // Copies the list in order from the head, so a comparison also checks where the loop starts.
    Vertices vertices( const FrontCycle& cycle )
    {
        return { cycle.vertices.begin(), cycle.vertices.end() };
    }

    // Gives back the exception's text, or "no error" when the call returns normally. An exception
    // of another type is not caught here and fails the test.
    template< typename Call >
    std::string error_of( Call&& call )
    {
        try
        {
            call();
        }
        catch ( const quarn::KernovaException& error )
        {
            return error.what();
        }
        return "no error";
    }

    TEST( FrontCycle, queries )
    {
        const auto empty = cycle( {} );
        EXPECT_EQ( empty.vertex_at_position( 0 ), NO_ID );
        EXPECT_FALSE( empty.position_in_cycle( 3 ) );
        EXPECT_FALSE( empty.tie_vertex() );
        EXPECT_TRUE( empty.generate_simple_cycles().empty() );
        // These three take a position modulo the size and so must refuse the empty cycle, while
        // the lookups above answer with NO_ID or an empty result.
        for ( const auto& message : { error_of( [&] { empty.vertex1(); } ),
                                      error_of( [&] { empty.previous(); } ),
                                      error_of( [&] { empty.next(); } ) } )
        {
            EXPECT_NE( message.find( "The cycle is empty" ), std::string::npos )
              << message;
        }

        const auto single = cycle( { 7 } );
        EXPECT_EQ( single.vertex0(), 7 );
        EXPECT_EQ( single.vertex1(), 7 );

        // Around three vertices, the one after the edge 4 5 and the one before it are the same: (
        // 0 + 2 ) % 3 and ( 3 + 0 - 1 ) % 3 are both 2.
        const auto three = cycle( { 4, 5, 6 } );
        EXPECT_EQ( three.next(), 6 );
        EXPECT_EQ( three.previous(), 6 );
        // The current edge starts at the second 2, at position 3. The vertex after the edge wraps
        // around, ( 3 + 2 ) % 5 = 0, while position_in_cycle still reports the first 2, at
        // position 1.
        const auto pinched = cycle( { 1, 2, 3, 2, 4 }, 3 );
        EXPECT_EQ( pinched.current(), 3 );
        EXPECT_EQ( pinched.vertex0(), 2 );
        EXPECT_EQ( pinched.vertex1(), 4 );
        EXPECT_EQ( pinched.previous(), 3 );
        EXPECT_EQ( pinched.next(), 1 );
        EXPECT_EQ( pinched.position_in_cycle( 2 ), 1 );
        EXPECT_EQ( pinched.vertex_at_position( 5 ), NO_ID );
        EXPECT_EQ( pinched.tie_vertex(), 2 );
        EXPECT_TRUE( pinched.is_in_cycle( 4 ) );
        EXPECT_FALSE( pinched.is_in_cycle( 5 ) );
    }

    TEST( FrontCycle, rotation )
    {
        // One step in a loop of one vertex is already a complete rotation.
        auto single = cycle( { 7 } );
        EXPECT_EQ( error_of( [&] { single.increment(); } ),
                   "[FrontCycle::next] Complete rotation impossible" );
        EXPECT_EQ( single.current(), 0 );

        auto four = cycle( { 1, 2, 3, 4 }, 2 );
        // The insertion moves the current position from 2 to 0 and makes five vertices, so four
        // steps succeed and the fifth wraps.
        four.insert_after( 4, 5 );
        ASSERT_EQ( four.current(), 0 );
        for ( index_t step = 1; step < 5; ++step )
        {
            four.increment();
            EXPECT_EQ( four.current(), step );
        }
        EXPECT_EQ( error_of( [&] { four.increment(); } ),
                   "[FrontCycle::next] Complete rotation impossible" );
        // The position has wrapped to 0 even though the call threw.
        EXPECT_EQ( four.current(), 0 );
        EXPECT_NE( error_of( [] { cycle( {} ).increment(); } ).find( "empty" ),
                   std::string::npos );
    }

    TEST( FrontCycle, edits )
    {
        auto loop = cycle( { 1, 2, 3 }, 1 );
        // 9 is not in the loop, so 8 goes to the head here; with insert_before, below, it goes to
        // the end.
        loop.insert_after( 9, 8 );
        EXPECT_EQ( vertices( loop ), ( Vertices{ 8, 1, 2, 3 } ) );
        EXPECT_EQ( loop.current(), 0 );
        auto other = cycle( { 1, 2, 3 }, 1 );
        other.insert_before( 9, 8 );
        EXPECT_EQ( vertices( other ), ( Vertices{ 1, 2, 3, 8 } ) );
        // 8 1 2 3 becomes 8 1 5 2 3, then 8 1 5 2 6 3.
        loop.insert_before( 2, 5 );
        loop.insert_after( 2, 6 );
        EXPECT_EQ( vertices( loop ), ( Vertices{ 8, 1, 5, 2, 6, 3 } ) );

        EXPECT_EQ( vertices( loop.extract_range( 1, 4 ) ),
                   ( Vertices{ 1, 5, 2 } ) );
        EXPECT_TRUE( loop.extract_range( 2, 2 ).vertices.empty() );
        // Set by hand to a position other than 0, so that the check after the erasure can see the
        // reset.
        loop.current_position = 2;
        loop.erase_range( 0, 2 );
        EXPECT_EQ( vertices( loop ), ( Vertices{ 5, 2, 6, 3 } ) );
        EXPECT_EQ( loop.current(), 0 );
        // The first pair has its end before its begin, the second ends one past the four vertices.
        for ( const auto& [begin, end] :
              { std::pair< index_t, index_t >{ 3, 2 }, { 1, 5 } } )
        {
            const auto message =
              error_of( [&] { loop.extract_range( begin, end ); } );
            EXPECT_NE( message.find( "is not within a cycle of 4 vertices" ),
                       std::string::npos )
              << message;
            EXPECT_NE( error_of( [&] { loop.erase_range( begin, end ); } ),
                       "no error" );
        }
        // A refused range leaves the loop as it was, because the check runs before the erasure.
        EXPECT_EQ( vertices( loop ), ( Vertices{ 5, 2, 6, 3 } ) );

        auto repeated = cycle( { 1, 2, 1, 3, 1 }, 2 );
        repeated.remove_vertex( 1 );
        EXPECT_EQ( vertices( repeated ), ( Vertices{ 2, 3 } ) );
        EXPECT_EQ( repeated.current(), 0 );
    }

    TEST( FrontCycle, pinched_loops )
    {
        // a b c a d e
        auto loop = cycle( { 10, 11, 12, 10, 13, 14 } );
        const auto part = loop.split_cycle( 10 );
        EXPECT_EQ( vertices( part ), ( Vertices{ 10, 11, 12 } ) );
        EXPECT_EQ( vertices( loop ), ( Vertices{ 10, 13, 14 } ) );
        // The split left a single 10 in this loop, so a second split at 10 is refused.
        EXPECT_NE( error_of( [&] { loop.split_cycle( 10 ); } )
                     .find( "Vertex 10 occurs 1 times" ),
                   std::string::npos );

        struct Case
        {
            Vertices loop;
            std::vector< Vertices > simple;
        };
        // The expected loops are in output order, the remainder of a split before the part cut
        // off. In the second case both halves, 10 11 and 10 12, have two vertices and are dropped.
        // In the fourth the repeated 2 is not at the head, so the cut takes 2 3 4 from the middle.
        const std::vector< Case > cases{
            { { 10, 11, 12, 10, 13, 14 }, { { 10, 13, 14 }, { 10, 11, 12 } } },
            { { 10, 11, 10, 12 }, {} },
            { { 1, 2, 3, 1, 4, 5, 1, 6, 7 },
              { { 1, 6, 7 }, { 1, 4, 5 }, { 1, 2, 3 } } },
            { { 1, 2, 3, 4, 2, 5 }, { { 1, 2, 5 }, { 2, 3, 4 } } },
            { { 1, 2 }, {} },
        };
        for ( const auto& c : cases )
        {
            std::vector< Vertices > simple;
            for ( const auto& result :
                  cycle( c.loop ).generate_simple_cycles() )
            {
                simple.push_back( vertices( result ) );
                EXPECT_EQ( result.current(), 0 );
            }
            EXPECT_EQ( simple, c.simple );
        }
        // Nothing repeats here, so the copy passes through unsplit and keeps position 2.
        const auto whole = cycle( { 1, 2, 3, 4 }, 2 ).generate_simple_cycles();
        ASSERT_EQ( whole.size(), 1 );
        EXPECT_EQ( vertices( whole.front() ), ( Vertices{ 1, 2, 3, 4 } ) );
        EXPECT_EQ( whole.front().current(), 2 );
    }
} // namespace
