/*
 * Checks the vertex-set index against a plain ordered map and against small cases worked out by
 * hand. The facet traits below let an entry have more vertices than the three of its key, so both
 * the slot-only comparison and the full one are exercised. Entry numbers follow the order of first
 * insertion, which is why the tests can state them as constants. The random test has a fixed seed
 * and repeats the same draws on a given standard library.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/detail/element_index.h>
#include <map>
#include <random>
#include <vector>

namespace quarn
{
    namespace
    {
        /// Facets of any size, keyed by their three smallest vertices.
        struct ElementIndexTestFacets
        {
            using Entry = std::vector< index_t >;
            static constexpr std::size_t KEY_SIZE = 3;

            static absl::Span< const index_t > vertices( const Entry& entry )
            {
                // The span points into the entry's own storage and is valid only as long as that
                // vector is neither changed nor destroyed.
                return entry;
            }
        };

        using ElementIndexTestIndex =
          detail::ElementIndex< ElementIndexTestFacets >;

        // Called by the index only for a vertex set it does not hold yet. The order given is kept,
        // so stored entries must be sorted before they are compared.
        std::vector< index_t > element_index_test_make(
          absl::Span< const index_t > vertices )
        {
            return { vertices.begin(), vertices.end() };
        }

        std::vector< index_t > element_index_test_sorted(
          std::vector< index_t > vertices )
        {
            std::sort( vertices.begin(), vertices.end() );
            return vertices;
        }
    } // namespace

    // Random triangles and polygons over few vertices (many sharing their
    // three smallest vertices), added across several growths of the table:
    // entries are numbered by first appearance and found in any vertex order.
    TEST( ElementIndex, AnswersAsAnOrderedMapOfVertexSets )
    {
        std::mt19937 random{ 3 };
        // 41 vertices make 10660 possible triangles, so 20000 draws yield many repeats as well as
        // enough distinct sets to outgrow the initial 8 slots many times.
        std::uniform_int_distribution< index_t > vertex{ 0, 40 };
        std::uniform_int_distribution< int > extra{ 0, 2 };
        ElementIndexTestIndex index;
        std::map< std::vector< index_t >, index_t > expected;
        std::map< std::vector< index_t >, index_t > expected_uses;
        for ( int i = 0; i < 20000; i++ )
        {
            std::vector< index_t > vertices;
            // Two draws in three leave the size at 3; the others add 0, 1 or 2. Sizes 4 and 5 thus
            // come up about once in nine each.
            const auto size = 3 + ( extra( random ) == 0 ? extra( random ) : 0 );
            while ( vertices.size() < static_cast< std::size_t >( size ) )
            {
                const auto v = vertex( random );
                // Repeated vertices are drawn again because the index expects distinct vertices in
                // a list.
                if ( std::find( vertices.begin(), vertices.end(), v ) ==
                     vertices.end() )
                {
                    vertices.push_back( v );
                }
            }
            const auto sorted = element_index_test_sorted( vertices );
            // Read before the insertion, so a new set gets the number of sets seen so far, as in
            // the index. For a known set try_emplace keeps the old number.
            const auto next = static_cast< index_t >( expected.size() );
            const auto [found, inserted] = expected.try_emplace( sorted, next );
            expected_uses[sorted]++;
            EXPECT_EQ(
              index.add_use( vertices, &element_index_test_make ), found->second );
        }
        ASSERT_EQ( index.size(), expected.size() );
        for ( const auto& [sorted, id] : expected )
        {
            auto shuffled = sorted;
            std::shuffle( shuffled.begin(), shuffled.end(), random );
            EXPECT_EQ( index.find( shuffled ), id );
            EXPECT_EQ( element_index_test_sorted( index.entry( id ) ), sorted );
            EXPECT_EQ( index.nb_uses( id ), expected_uses[sorted] );
        }
        // No drawn list has more than five vertices, so these eight cannot match, even if entries
        // share the key { 0, 1, 2 }.
        const std::vector< index_t > missing{ 0, 1, 2, 3, 4, 5, 6, 7 };
        EXPECT_FALSE( index.find( missing ) );
        // Below KEY_SIZE there is no key to build: find answers with nothing, while add_use throws
        // before touching the table.
        const std::vector< index_t > too_short{ 1, 2 };
        EXPECT_FALSE( index.find( too_short ) );
        EXPECT_THROW( index.add_use( too_short, &element_index_test_make ),
                      KernovaException );
    }

    // Polygons sharing their three smallest vertices are told apart by their
    // other vertices, with or without the grouped probes.
    TEST( ElementIndex, PolygonsSharingTheirKeyStayApart )
    {
        ElementIndexTestIndex one_by_one;
        ElementIndexTestIndex grouped;
        // Two vertex sets, twice each in different orders: { 1, 2, 3 } becomes entry 0 and { 1, 2,
        // 4 } entry 1, both with two uses.
        const std::array< std::array< index_t, 3 >, 4 > triangles{
            { { 3, 1, 2 }, { 2, 3, 1 }, { 1, 2, 4 }, { 4, 2, 1 } }
        };
        grouped.add_uses( triangles, &element_index_test_make );
        for ( const auto& triangle : triangles )
        {
            one_by_one.add_use( triangle, &element_index_test_make );
        }
        // All four have the key { 1, 2, 3 } of entry 0, but the MORE bit separates them from that
        // triangle. They become entries 2, 3 and 4, the last two lists being one set.
        const std::vector< std::vector< index_t > > polygons{
            { 1, 2, 3, 9 }, { 9, 3, 2, 1, 8 }, { 8, 1, 2, 3 }, { 3, 8, 2, 1 }
        };
        for ( auto* index : { &one_by_one, &grouped } )
        {
            for ( const auto& polygon : polygons )
            {
                index->add_use( polygon, &element_index_test_make );
            }
            // { 1, 2, 3, 7 } and { 1, 2, 3, 8, 7 } meet slots with their key and fail only in the
            // full comparison; { 1, 2, 9 } has a key that is not in the table.
            const std::vector< std::pair< std::vector< index_t >, index_t > >
              cases{ { { 1, 2, 3 }, 0 },     { { 2, 1, 4 }, 1 },
                     { { 9, 1, 2, 3 }, 2 },  { { 1, 2, 3, 8, 9 }, 3 },
                     { { 2, 3, 8, 1 }, 4 },  { { 1, 2, 3, 7 }, NO_ID },
                     { { 1, 2, 9 }, NO_ID }, { { 1, 2, 3, 8, 7 }, NO_ID } };
            for ( const auto& [vertices, id] : cases )
            {
                EXPECT_EQ( index->find( vertices ).value_or( NO_ID ), id );
            }
            EXPECT_EQ( index->nb_uses( 0 ), 2 );
            EXPECT_EQ( index->nb_uses( 4 ), 2 );
        }
        const std::array< std::array< index_t, 3 >, 2 > removed{
            { { 2, 1, 3 }, { 1, 4, 2 } }
        };
        grouped.remove_uses( removed );
        EXPECT_EQ( grouped.nb_uses( 0 ), 1 );
        EXPECT_EQ( grouped.nb_uses( 1 ), 1 );
        // The probe ends at a free slot, which remove_uses reports by throwing before any counter
        // changes.
        const std::array< std::array< index_t, 3 >, 1 > unknown{ { { 5, 6, 7 } } };
        EXPECT_THROW( grouped.remove_uses( unknown ), KernovaException );
    }

    // A renumbering that makes two entries one vertex set finds the first;
    // entries holding a removed vertex are kept but not found; deleting
    // entries keeps the others findable under their new indices.
    TEST( ElementIndex, RenumberingAndDeletionKeepAnswers )
    {
        ElementIndexTestIndex index;
        const std::vector< std::vector< index_t > > facets{
            { 0, 1, 2 }, { 0, 1, 3 }, { 1, 3, 4 }, { 2, 3, 5 }
        };
        for ( const auto& facet : facets )
        {
            index.add_use( facet, &element_index_test_make );
        }
        // 3 merges into 2, 5 is removed.
        const std::vector< index_t > old2new{ 0, 1, 2, 2, 4, NO_ID };
        index.update_entries(
          [&old2new]( std::vector< index_t >& entry )
          {
              for ( auto& vertex : entry )
              {
                  vertex = old2new[vertex];
              }
          } );
        // Renumbering never drops or merges entries, so indices held elsewhere stay valid.
        ASSERT_EQ( index.size(), 4 );
        const std::vector< std::pair< std::vector< index_t >, index_t > >
          renumbered{ { { 2, 0, 1 }, 0 },
                      { { 4, 2, 1 }, 2 },
                      { { 1, 3, 4 }, NO_ID },
                      { { 2, 3, 5 }, NO_ID } };
        for ( const auto& [vertices, id] : renumbered )
        {
            EXPECT_EQ( index.find( vertices ).value_or( NO_ID ), id );
        }
        // Removing entry 0 leaves its twin, old entry 1, as the first of { 0, 1, 2 }. The lookup
        // is rebuilt, so that set is now found as entry 0, and { 1, 2, 4 } moves from 2 to 1.
        const auto kept = index.delete_entries( { true, false, false, false } );
        EXPECT_EQ( kept, ( std::vector< index_t >{ NO_ID, 0, 1, 2 } ) );
        EXPECT_EQ( index.find( std::vector< index_t >{ 1, 2, 0 } ), 0 );
        EXPECT_EQ( index.find( std::vector< index_t >{ 1, 2, 4 } ), 1 );
    }
} // namespace quarn
