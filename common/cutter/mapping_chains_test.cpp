/*
 * Checks that chains of element mappings shorten to the expected origins, that results come out in
 * a fixed order, and that loops are removed from paths of keyed records. One table of chain cases
 * runs through both overloads of resolve_mapping_chains, with several values of the first new
 * element, so the same expectations cover the quick route and the table behind it. Mappings are
 * turned into pairs before comparing, either in their own order or sorted, depending on whether
 * the order is part of what is tested.
 */
#include <algorithm>
#include <common/cutter/detail/path_loops.h>
#include <common/cutter/mapping_chains.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace
{
    using quarn::index_t;
    using ChainMappings = std::vector< quarn::Mapping< index_t > >;

    // Keeps the order of the mappings, so comparing the result also checks how they are listed.
    std::vector< std::pair< index_t, index_t > > pairs(
      const ChainMappings& mappings )
    {
        std::vector< std::pair< index_t, index_t > > result;
        for ( const auto& mapping : mappings )
        {
            result.emplace_back( mapping.new_element, mapping.old_element );
        }
        return result;
    }

    // Drops the order, for comparisons where only the content counts.
    std::vector< std::pair< index_t, index_t > > sorted(
      const ChainMappings& mappings )
    {
        auto result = pairs( mappings );
        std::sort( result.begin(), result.end() );
        return result;
    }

    TEST( MappingChains, resolve_mapping_chains )
    {
        struct Case
        {
            std::string name;
            ChainMappings mappings;
            std::vector< std::pair< index_t, index_t > > resolved;
        };
        // The order of the input matters. In edit order, 7 already leads to 1 when 9 is resolved,
        // so 5 is never passed and stays a key. In reverse order the walk for 9 passes 5, which is
        // dropped from the result. In the cycle, 2 and 3 are both passed, which leaves only 1.
        const std::vector< Case > cases{
            { "a chain of two",
              { { 5, 1 }, { 7, 5 } },
              { { 5, 1 }, { 7, 1 } } },
            { "the first pair wins", { { 5, 1 }, { 5, 2 } }, { { 5, 1 } } },
            { "a chain of three in edit order",
              { { 5, 1 }, { 7, 5 }, { 9, 7 } },
              { { 5, 1 }, { 7, 1 }, { 9, 1 } } },
            { "a chain of three drops what it reaches",
              { { 9, 7 }, { 7, 5 }, { 5, 1 } },
              { { 7, 1 }, { 9, 1 } } },
            { "splits of a split",
              { { 3, 0 }, { 4, 0 }, { 5, 3 }, { 6, 3 } },
              { { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 0 } } },
            { "a cycle ends", { { 1, 2 }, { 2, 3 }, { 3, 2 } }, { { 1, 3 } } },
            { "splits in a row in edit order",
              { { 4, 0 }, { 5, 2 }, { 6, 4 }, { 7, 4 }, { 8, 6 }, { 9, 5 } },
              { { 4, 0 }, { 5, 2 }, { 6, 0 }, { 7, 0 }, { 8, 0 }, { 9, 2 } } },
            { "splits of one edit listed out of order",
              { { 5, 2 }, { 4, 0 }, { 7, 4 }, { 6, 4 } },
              { { 4, 0 }, { 5, 2 }, { 6, 0 }, { 7, 0 } } },
            { "a split listed before the one it splits",
              { { 4, 5 }, { 5, 1 } },
              { { 4, 1 }, { 5, 1 } } },
            { "empty", {}, {} },
        };
        for ( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            // A fresh copy for each call, as the mappings are resolved in place.
            auto mappings = c.mappings;
            quarn::resolve_mapping_chains( mappings );
            EXPECT_EQ( pairs( mappings ), c.resolved );
            // Elements from 4 on kept in slots, the others listed apart.
            for ( const index_t first_new : { 0u, 4u, 100u } )
            {
                // The value 4 lets the quick route take the two cases whose new elements run in a
                // row from 4. The case {4, 5}, {5, 1} also forms a row, but names 5 before its
                // origin is known and falls back to the table. With 0, old elements count as new
                // ones too, and with 100 the new elements of these cases all lie below the limit.
                auto in_slots = c.mappings;
                quarn::resolve_mapping_chains( in_slots, first_new );
                EXPECT_EQ( sorted( in_slots ), c.resolved ) << first_new;
                // When some new elements lie below `first_new` they are listed apart, so the
                // overall order is checked only if none does. The empty case passes this condition
                // as well.
                if ( std::all_of( c.mappings.begin(), c.mappings.end(),
                       [first_new]( const quarn::Mapping< index_t >& m )
                       { return m.new_element >= first_new; } ) )
                {
                    // Slots only: listed by new element.
                    EXPECT_EQ( pairs( in_slots ), sorted( in_slots ) )
                      << first_new;
                }
            }
        }
        const std::vector< quarn::MultiMapping< index_t > > multi{
            { 3, { 1, 2 } }, { 4, { quarn::NO_ID } }
        };
        EXPECT_EQ( quarn::copy_indexed_inlined_vectors( multi ), multi );
    }

    // The results come sorted by new element, not in the order of a hash
    // table (whose seed differs between processes).
    TEST( MappingChains, ResultsAreSortedByNewElement )
    {
        ChainMappings chains;
        std::vector< quarn::MultiMapping< index_t > > multi;
        for ( index_t i = 0; i < 300; i++ )
        {
            // 7919 shares no factor with 1000, so the 300 elements are distinct, and they come out
            // of order: 1000, 1919, 1838 and so on. The old elements, below 300 or from 5000 on,
            // never match a new one, so no chain forms and all 300 entries must survive.
            const auto element = ( i * 7919 ) % 1000 + 1000;
            chains.push_back( { element, i } );
            multi.push_back( { element, { i, i + 5000 } } );
        }
        quarn::resolve_mapping_chains( chains );
        EXPECT_EQ( pairs( chains ), sorted( chains ) );
        quarn::compose_multi_mappings( multi );
        ASSERT_EQ( multi.size(), 300 );
        EXPECT_TRUE( std::is_sorted(
          multi.begin(), multi.end(),
          []( const auto& a, const auto& b )
          { return a.new_element < b.new_element; } ) );
    }

    TEST( MappingChains, path_loops )
    {
        // Records A B C B D keep A B D; a closed path A B A keeps everything
        // when asked to.
        const auto remove =
          []( std::string keys, quarn::detail::PathLoopOptions options )
        {
            std::vector< std::pair< std::size_t, std::size_t > > loops;
            const auto flags = quarn::detail::flag_path_loops< char >(
              keys.size(),
              [&keys]( std::size_t k ) -> std::optional< char >
              {
                  // A dash stands for a record without a key.
                  if ( keys[k] == '-' )
                  {
                      return std::nullopt;
                  }
                  return keys[k];
              },
              [&loops]( std::size_t i, std::size_t j )
              { loops.emplace_back( i, j ); },
              options );
            std::vector< char > kept( keys.begin(), keys.end() );
            quarn::detail::erase_flagged( kept, flags );
            return std::make_pair( std::string( kept.begin(), kept.end() ),
                                   loops );
        };
        using Loops = std::vector< std::pair< std::size_t, std::size_t > >;
        // B occurs at positions 1 and 3, so the loop is reported as {1, 3} and one B is left.
        EXPECT_EQ( remove( "ABCBD", {} ),
                   std::make_pair( std::string{ "ABD" }, Loops{ { 1, 3 } } ) );
        // The record without a key lies inside the loop from B to B and goes with it. The loop
        // from A at 0 to A at 5 is reported second and encloses the first, leaving only A and D.
        EXPECT_EQ(
          remove( "AB-BCAD", {} ),
          std::make_pair( std::string{ "AD" }, Loops{ { 1, 3 }, { 0, 5 } } ) );
        EXPECT_EQ( remove( "A-A", {} ),
                   std::make_pair( std::string{ "A" }, Loops{ { 0, 2 } } ) );
        // The path starts and ends with the same key, and with the option set it is kept whole and
        // no loop is reported.
        EXPECT_EQ( remove( "ABCA", { true } ),
                   std::make_pair( std::string{ "ABCA" }, Loops{} ) );
        // The inner repeat B C B is kept as well when the whole path is closed.
        EXPECT_EQ( remove( "ABCBA", { true } ).first, "ABCBA" );
        // Without the option the same closed path shrinks to a single record.
        EXPECT_EQ( remove( "ABCA", {} ).first, "A" );
    }
} // namespace
