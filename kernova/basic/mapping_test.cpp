/*
 * Checks that the two-way mappings keep both directions in step through adding, removing and
 * copying, and that look-ups of absent keys raise one fixed error. Small cases with hand-computed
 * results come first, for plain indices, uuids and mesh elements. The last test applies a
 * repeatable random series of edits to a mapping and to a simple list-based model, then compares
 * both directions after each step.
 */
#include <absl/types/span.h>
#include <gtest/gtest.h>
#include <kernova/basic/mapping.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <algorithm>
#include <array>
#include <iterator>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
    // Passes only if the call throws std::out_of_range with exactly this text, so array-backed and
    // hash-backed mappings must report a missing key alike. An exception of another type is not
    // caught here.
    template< typename Call >
    void expect_out_of_range( Call&& call )
    {
        try
        {
            call();
            // Reached only when the call returned without throwing.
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
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ( mapping,
               ( quarn::Mapping< quarn::index_t >{ 4, quarn::NO_ID } ) );
    const quarn::MultiMapping< quarn::index_t > multi{ 7, { 3, 1 } };
    // The list keeps the given order, 3 before 1, and is not sorted.
    EXPECT_EQ( multi.old_elements[0], 3u );
    EXPECT_EQ( multi.old_elements[1], 1u );
}

TEST( GenericMapping, many_to_many_in_insertion_order )
{
    quarn::GenericMapping< quarn::index_t > mapping;
    mapping.map( 1, 10 );
    mapping.map( 1, 11 );
    mapping.map( 2, 10 );
    // Repeats an existing pair, which must change neither side. The state is then 1 -> {10, 11}, 2
    // -> {10} and in reverse 10 -> {1, 2}, 11 -> {1}, hence two keys on each side.
    mapping.map( 1, 10 );
    EXPECT_EQ( mapping.in2out( 1 ), ( Outputs{ 10, 11 } ) );
    EXPECT_EQ( mapping.out2in( 10 ), ( Outputs{ 1, 2 } ) );
    EXPECT_EQ( mapping.size_in(), 2u );
    EXPECT_EQ( mapping.size_out(), 2u );

    // Each scenario edits its own copy, so all start from the same pairs. The check on the
    // original after the first scenario shows that copies share no lists.
    auto copy = mapping;
    copy.unmap( 1, 10 );
    EXPECT_EQ( copy.in2out( 1 ), ( Outputs{ 11 } ) );
    EXPECT_EQ( copy.out2in( 10 ), ( Outputs{ 2 } ) );
    // Takes the last output of 1 and the last input of 11, so both keys must vanish rather than
    // stay with empty lists.
    copy.unmap( 1, 11 );
    EXPECT_FALSE( copy.has_mapping_input( 1 ) );
    EXPECT_FALSE( copy.has_mapping_output( 11 ) );
    // Neither key exists, so nothing changes and input 2 remains the only one.
    copy.unmap( 5, 50 );
    EXPECT_EQ( copy.size_in(), 1u );
    EXPECT_EQ( mapping.in2out( 1 ), ( Outputs{ 10, 11 } ) );

    auto erased_in = mapping;
    // Output 11 had 1 as its only input and disappears, while 10 keeps 2.
    erased_in.erase_in( 1 );
    EXPECT_FALSE( erased_in.has_mapping_input( 1 ) );
    EXPECT_FALSE( erased_in.has_mapping_output( 11 ) );
    EXPECT_EQ( erased_in.out2in( 10 ), ( Outputs{ 2 } ) );

    auto erased_out = mapping;
    // The mirror case: input 2 had only 10 and disappears, while 1 keeps 11, which leaves one key
    // in each map.
    erased_out.erase_out( 10 );
    EXPECT_FALSE( erased_out.has_mapping_input( 2 ) );
    EXPECT_EQ( erased_out.in2out( 1 ), ( Outputs{ 11 } ) );
    EXPECT_EQ( erased_out.out2in_map().size(), 1u );
    EXPECT_EQ( erased_out.in2out_map().size(), 1u );

    // Erasing through a reference into the mapping's own storage.
    auto self = mapping;
    // The argument is 10, read from a list that this call shortens. erase_out copies it before
    // editing, so the value stays valid for both directions.
    self.erase_out( self.in2out( 1 ).front() );
    EXPECT_EQ( self.in2out( 1 ), ( Outputs{ 11 } ) );

    expect_out_of_range( [&mapping] { (void)mapping.in2out( 3 ); } );
    expect_out_of_range( [&mapping] { (void)mapping.out2in( 3 ); } );
}

TEST( BijectiveMapping, stays_one_to_one )
{
    quarn::BijectiveMapping< quarn::uuid > mapping;
    // The test needs the four default-constructed ids to differ from each other.
    const quarn::uuid a, b, x, y;
    mapping.map( a, x );
    mapping.map( b, y );
    EXPECT_EQ( mapping.in2out( a ), x );
    EXPECT_EQ( mapping.out2in( y ), b );

    // Both a and y are taken already, so a-x and b-y are removed before a-y is added. One pair
    // remains out of two.
    mapping.map( a, y );
    EXPECT_EQ( mapping.size(), 1u );
    EXPECT_EQ( mapping.in2out( a ), y );
    EXPECT_EQ( mapping.out2in( y ), a );
    EXPECT_FALSE( mapping.has_mapping_input( b ) );
    EXPECT_FALSE( mapping.has_mapping_output( x ) );
    EXPECT_EQ( mapping.in2out_map().size(), mapping.out2in_map().size() );

    mapping.map( b, x );
    // out2in( x ) refers to the b stored in the pair b-x, which map erases before inserting. It
    // works because map copies its arguments first. The pair a-y goes as well, as y is reused,
    // leaving b-y alone.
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
    // Only a capacity hint: much larger keys are mapped below.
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
    // Insertion order, not numeric order: 100000 was mapped to 8 before 2000.
    EXPECT_EQ( mapping.out2in( 8 ), ( Outputs{ 100000, 2000 } ) );
    EXPECT_EQ( mapping.in2out( quarn::NO_ID - 1 ), ( Outputs{ 9 } ) );
    // Both absent inputs lie beside mapped ones: 1 between 0 and 2, and 99999 just below 100000.
    EXPECT_FALSE( mapping.has_mapping_input( 1 ) );
    EXPECT_FALSE( mapping.has_mapping_input( 99999 ) );
    expect_out_of_range( [&mapping] { (void)mapping.in2out( 4 ); } );

    // A set, because the order in which the map gives its keys is not under test here.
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
    // 6 is just below the mapped output 7, and find must give end() for it rather than an empty
    // list.
    EXPECT_EQ( mapping.out2in_map().find( 6 ), mapping.out2in_map().end() );

    auto copy = mapping;
    EXPECT_EQ( copy.in2out_map(), mapping.in2out_map() );
    // From six inputs, this removes the last but one index with its output 9, erasing 8 drops
    // 100000 and 2000, and erasing 0 shortens the list of 7 to {3}. Inputs 2 and 3 and outputs 7
    // and 100000 are left.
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
    // 9 was erased above, so its new list starts afresh and holds nothing of the earlier input.
    EXPECT_EQ( copy.out2in( 9 ), ( Outputs{ 0, 100000 } ) );
    EXPECT_EQ( copy.size_in(), 4u );
    quarn::index_t nb_read{ 0 };
    for ( const auto& entry : copy.in2out_map() )
    {
        // Iteration must pass over erased keys. The count below expects just 2, 3 and the two
        // mapped again.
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
        // Element e of a goes to the mirrored element of b and to itself. That makes 100 inputs,
        // all in a, and 200 outputs, half in each mesh.
        mapping.map( { a, e }, { b, 99 - e } );
        mapping.map( { a, e }, { a, e } );
    }
    EXPECT_EQ( mapping.size_in(), 100u );
    EXPECT_EQ( mapping.size_out(), 200u );
    // 99 - 5 = 94, listed first because that pair was mapped first.
    EXPECT_EQ( mapping.in2out( { a, 5 } ),
               ( quarn::GenericMapping< MeshElement >::Outputs{ { b, 94 },
                                                                { a, 5 } } ) );
    EXPECT_EQ( mapping.out2in( { b, 0 } ).front(), ( MeshElement{ a, 99 } ) );
    // One past the last mapped element of b.
    EXPECT_FALSE( mapping.has_mapping_output( { b, 100 } ) );
    // b occurs only as an output, so it must not show up among the inputs.
    EXPECT_FALSE( mapping.has_mapping_input( { b, 5 } ) );
    // Only element 99 of a maps here, since 99 - 99 = 0. It keeps its other output, itself.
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

// Between mesh element keys the lists are views over compact slots: they
// read, compare and convert as the lists they stand for.
TEST( GenericMapping, compact_lists_read_as_inlined_vectors )
{
    using quarn::MeshElement;
    using Elements = quarn::GenericMapping< quarn::index_t,
                                            MeshElement >::Outputs;
    quarn::GenericMapping< quarn::index_t, MeshElement > mapping;
    const quarn::uuid a, b;
    // The elements are deliberately out of order in mesh and index, so a list that sorted them
    // would be noticed. Key 4 has a single output, and key 5 shares { a, 1 } with key 3.
    mapping.map( 3, { b, 7 } );
    mapping.map( 3, { a, 1 } );
    mapping.map( 3, { b, 0 } );
    mapping.map( 4, { a, 2 } );
    mapping.map( 5, { a, 1 } );

    // A view rather than a copy, so the mapping must not be edited while it is in use. The rest of
    // the test only reads.
    const auto several = mapping.in2out( 3 );
    using Iterator = decltype( several.begin() );
    // Lets the view work with standard algorithms, and with the iterator subtraction and indexing
    // used below.
    static_assert( std::random_access_iterator< Iterator > );
    const Elements expected{ { b, 7 }, { a, 1 }, { b, 0 } };
    EXPECT_EQ( several, expected );
    // Equality is checked with the view on either side, as the two operands have different types.
    EXPECT_EQ( expected, several );
    // A list that is only the beginning of the other must compare unequal.
    EXPECT_NE( several, ( Elements{ { b, 7 }, { a, 1 } } ) );
    // Compares two views with each other, without a plain list on either side.
    EXPECT_NE( several, mapping.in2out( 4 ) );
    EXPECT_EQ( mapping.out2in( { a, 1 } ), ( Outputs{ 3, 5 } ) );
    EXPECT_EQ( several.size(), 3u );
    EXPECT_FALSE( several.empty() );
    EXPECT_EQ( several[1], ( MeshElement{ a, 1 } ) );
    EXPECT_EQ( several.at( 2 ), ( MeshElement{ b, 0 } ) );
    // The list has three elements, so 3 is the first index that at() must refuse.
    EXPECT_THROW( (void) several.at( 3 ), std::out_of_range );
    EXPECT_EQ( several.front(), ( MeshElement{ b, 7 } ) );
    EXPECT_EQ( several.back(), ( MeshElement{ b, 0 } ) );
    EXPECT_EQ( several.begin()->element_id, 7u );
    EXPECT_EQ( several.end() - several.begin(), 3 );
    EXPECT_EQ( several.begin()[2], ( MeshElement{ b, 0 } ) );
    EXPECT_EQ( *std::ranges::find( several, MeshElement{ b, 0 } ),
               ( MeshElement{ b, 0 } ) );
    // { a, 2 } belongs to key 4, so the search must stay within the list of key 3 and reach its
    // end.
    EXPECT_EQ( std::find( several.begin(), several.end(), MeshElement{ a, 2 } ),
               several.end() );
    // The parameter type forces the view to convert implicitly, as it would in a call to a
    // function written for plain lists.
    const auto copy = [](
                        const Elements& elements ) { return elements; };
    EXPECT_EQ( copy( several ), expected );
    const Elements single = mapping.in2out( 4 );
    EXPECT_EQ( single, ( Elements{ { a, 2 } } ) );
    for ( const auto& [in, outs] : mapping.in2out_map() )
    {
        // The lists met while iterating must equal those found by key.
        EXPECT_EQ( outs, mapping.in2out( in ) );
    }
    // The span owns nothing and the view it is made from is a temporary, so reading it in the next
    // statement requires the ids to live in the mapping itself.
    const absl::Span< const quarn::index_t > inputs =
      mapping.out2in( { a, 1 } );
    EXPECT_EQ( std::vector< quarn::index_t >( inputs.begin(), inputs.end() ),
               ( std::vector< quarn::index_t >{ 3, 5 } ) );
    expect_out_of_range( [&mapping] { (void) mapping.in2out( 6 ); } );
    // Mesh a has mapped outputs, but not at index 9, so a known mesh alone must not be enough.
    expect_out_of_range( [&mapping, &a] { (void) mapping.out2in( { a, 9 } ); } );
}

TEST( GenericMapping, reserved_output_group_reads_empty_until_mapped )
{
    using quarn::MeshElement;
    quarn::GenericMapping< MeshElement > mapping;
    const quarn::uuid a, b, c;
    // Done before anything is mapped, which gives b the first place in the output order.
    mapping.reserve_output_group( { b, 0 }, 10 );
    EXPECT_EQ( mapping.size_out(), 0u );
    EXPECT_FALSE( mapping.has_mapping_output( { b, 0 } ) );
    // Iteration has to skip a group that has room but no mapped element.
    EXPECT_TRUE( mapping.out2in_map().begin() == mapping.out2in_map().end() );
    mapping.map( { a, 0 }, { c, 0 } );
    mapping.map( { a, 1 }, { b, 3 } );
    // c already has its place from the first map call. Reserving now must neither move it nor lose
    // { c, 0 }.
    mapping.reserve_output_group( { c, 0 }, 4 );
    // Groups read in the order they were reserved or first mapped.
    std::vector< MeshElement > outputs;
    for ( const auto& [out, ins] : mapping.out2in_map() )
    {
        outputs.push_back( out );
        EXPECT_EQ( ins.size(), 1u );
    }
    // { b, 3 } comes first although it was mapped second, because b was reserved before c was
    // mapped.
    EXPECT_EQ( outputs,
               ( std::vector< MeshElement >{ { b, 3 }, { c, 0 } } ) );
    EXPECT_EQ( mapping.out2in( { b, 3 } ).front(), ( MeshElement{ a, 1 } ) );
}

namespace
{
    /// Plain lists in both directions, edited as a GenericMapping is.
    template< typename T1, typename T2 >
    struct ReferenceMapping
    {
        // Holds at most one entry per key and no empty list: map adds a key only when it is
        // missing, and remove drops emptied entries. Keys are found by linear search, which is
        // enough for the few used here.
        std::vector< std::pair< T1, std::vector< T2 > > > forward;
        std::vector< std::pair< T2, std::vector< T1 > > > reverse;

        // Returns null for a missing key. The pointer is valid only until an entry is added to or
        // removed from the outer vector.
        template< typename Key, typename Value >
        static std::vector< Value >* list(
          std::vector< std::pair< Key, std::vector< Value > > >& lists,
          const Key& key )
        {
            for ( auto& [k, values] : lists )
            {
                if ( k == key )
                {
                    return &values;
                }
            }
            return nullptr;
        }

        template< typename Key, typename Value >
        static void remove(
          std::vector< std::pair< Key, std::vector< Value > > >& lists,
          const Key& key,
          const Value& value )
        {
            auto* values = list( lists, key );
            if ( values == nullptr )
            {
                return;
            }
            const auto found =
              std::find( values->begin(), values->end(), value );
            if ( found != values->end() )
            {
                values->erase( found );
            }
            // Checks all entries, but only the list just shortened can be empty.
            std::erase_if(
              lists, []( const auto& entry ) { return entry.second.empty(); } );
        }

        void map( const T1& in, const T2& out )
        {
            // An existing pair returns early, before either direction is touched. The reverse side
            // therefore needs no duplicate check of its own.
            auto* outputs = list( forward, in );
            if ( outputs != nullptr &&
                 std::find( outputs->begin(), outputs->end(), out ) !=
                   outputs->end() )
            {
                return;
            }
            if ( outputs == nullptr )
            {
                forward.push_back( { in, {} } );
                // Taken after push_back, which may move the entries and leave older pointers
                // dangling.
                outputs = &forward.back().second;
            }
            outputs->push_back( out );
            auto* inputs = list( reverse, out );
            if ( inputs == nullptr )
            {
                reverse.push_back( { out, {} } );
                inputs = &reverse.back().second;
            }
            inputs->push_back( in );
        }

        void unmap( const T1& in, const T2& out )
        {
            remove( forward, in, out );
            remove( reverse, out, in );
        }

        void erase_in( const T1& in )
        {
            if ( const auto* outputs = list( forward, in ) )
            {
                // Loops over a copy, because unmap shortens the original list and erases its entry
                // once empty.
                for ( const auto out : std::vector< T2 >{ *outputs } )
                {
                    unmap( in, out );
                }
            }
        }

        void erase_out( const T2& out )
        {
            if ( const auto* inputs = list( reverse, out ) )
            {
                // A copy again, for the same reason as in erase_in.
                for ( const auto in : std::vector< T1 >{ *inputs } )
                {
                    unmap( in, out );
                }
            }
        }
    };

    // Compares in two passes: each reference list is looked up by key and read in order, then the
    // map is iterated and counted. The order of the keys themselves is not compared. A failed
    // assertion leaves only this helper, so the caller has to check for failures itself.
    template< typename Map, typename Lists >
    void expect_same_lists( const Map& map, const Lists& lists )
    {
        ASSERT_EQ( map.size(), lists.size() );
        for ( const auto& [key, values] : lists )
        {
            const auto found = map.find( key );
            ASSERT_NE( found, map.end() );
            // Read element by element into a plain vector, so the same comparison serves whatever
            // list type the map returns.
            std::vector< typename std::decay_t< decltype( values ) >::value_type >
              read;
            for ( const auto& value : found->second )
            {
                read.push_back( value );
            }
            EXPECT_EQ( read, values );
        }
        std::size_t nb_read{ 0 };
        for ( const auto& [key, values] : map )
        {
            // Checks the iterated list against the look-up. With the count below, this catches
            // keys that iteration repeats or misses.
            EXPECT_EQ( values, map.at( key ) );
            nb_read++;
        }
        EXPECT_EQ( nb_read, lists.size() );
    }

    /// Random edits, with few keys and outputs so that lists grow, shrink
    /// and empty often; the mapping and its copies read as the reference.
    template< typename T2, typename MakeOutput >
    void expect_random_edits_match( MakeOutput make_output )
    {
        using quarn::index_t;
        quarn::GenericMapping< index_t, T2 > mapping;
        ReferenceMapping< index_t, T2 > reference;
        // A fixed start makes each run perform the same edits, so a reported step can be
        // reproduced.
        std::uint32_t state{ 12345 };
        const auto next = [&state]( std::uint32_t bound )
        {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
            state = state * 1664525u + 1013904223u;
            // Drops the low 8 bits, since the lowest bits of such a generator repeat after short
            // cycles.
            return ( state >> 8 ) % bound;
        };
        const auto make_input = [&next]
        {
            // Mixes neighbouring indices, a gap and values at the far end of the range. The list
            // has eight entries to match the bound given to next.
            const std::array< index_t, 8 > inputs{
                0, 1, 2, 3, 40, 1u << 31, quarn::NO_ID - 1, quarn::NO_ID
            };
            return inputs[next( 8 )];
        };
        for ( index_t step = 0; step < 3000; step++ )
        {
            // Input and output are drawn in separate statements, which fixes the order of the
            // random draws.
            const auto in = make_input();
            const T2 out = make_output( next( 12 ) );
            // Values 3 to 5 go to the default case, so about half of the edits add a pair and the
            // other half remove.
            switch ( next( 6 ) )
            {
            case 0:
                mapping.unmap( in, out );
                reference.unmap( in, out );
                break;
            case 1:
                mapping.erase_in( in );
                reference.erase_in( in );
                break;
            case 2:
                mapping.erase_out( out );
                reference.erase_out( out );
                break;
            default:
                mapping.map( in, out );
                reference.map( in, out );
            }
            if ( step % 100 == 0 )
            {
                const auto copy = mapping;
                // 7 is not among the random inputs, so this always adds a new key and erase_in
                // takes it out again. The reference is not told, because the mapping must end up
                // as it was, while the copy must never see the key.
                mapping.map( 7, out );
                EXPECT_FALSE( copy.has_mapping_input( 7 ) );
                mapping.erase_in( 7 );
                EXPECT_TRUE( copy.in2out_map() == mapping.in2out_map() );
            }
            expect_same_lists( mapping.in2out_map(), reference.forward );
            expect_same_lists( mapping.out2in_map(), reference.reverse );
            // Stops at the first step that differs, which keeps the step number meaningful and
            // avoids a message for each later step.
            if ( ::testing::Test::HasFailure() )
            {
                FAIL() << "after step " << step;
            }
        }
    }
} // namespace

// Indices beyond 2^31 and NO_ID on both sides, elements of several meshes,
// lists made, shortened to one element and emptied in turn.
TEST( GenericMapping, random_edits_match_plain_lists )
{
    {
        // Names the run in failure messages, as both runs fail inside the same helper. The
        // enclosing block ends the trace.
        SCOPED_TRACE( "indices" );
        expect_random_edits_match< quarn::index_t >(
          []( std::uint32_t r )
          {
              const std::array< quarn::index_t, 4 > far{
                  1u << 31, quarn::NO_ID - 1, quarn::NO_ID, 5
              };
              // r runs from 0 to 11: values below 8 are used as they are, and 8 to 11 pick from
              // far, so r = 9 gives NO_ID - 1. The last entry repeats output 5.
              return r < 8 ? r : far[r - 8];
          } );
    }
    {
        SCOPED_TRACE( "mesh elements" );
        const std::array< quarn::uuid, 3 > meshes{};
        expect_random_edits_match< quarn::MeshElement >(
          [&meshes]( std::uint32_t r )
          {
              // Values 0 to 8 cover elements 0 to 2 of the three meshes, for example r = 7 gives
              // element 2 of mesh 1. Values 9 to 11 give NO_ID in each mesh in turn.
              return quarn::MeshElement{ meshes[r % 3],
                                         r < 9 ? r / 3 : quarn::NO_ID };
          } );
    }
}
