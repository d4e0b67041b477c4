/*
 * Checks the merge record through its public calls, then the two free functions on small lists.
 * The chain tests build merges one at a time, since the outcome depends on what was recorded
 * before each call. Expected values follow from always linking to the end of a chain and skipping
 * a vertex that is its own end.
 */
#include <common/modifier/vertices_modifier.h>
#include <gtest/gtest.h>

namespace
{
    using quarn::index_t;
    using quarn::MultiMapping;
    using quarn::NO_ID;

    TEST( VerticesModifier, follows_and_compresses_chains )
    {
        quarn::VerticesModifier modifier;
        EXPECT_EQ( modifier.updated_vertex( 7 ), 7 );
        modifier.set_updated_vertex( { 1, { 0 } } );
        modifier.set_updated_vertex( { 2, { 1 } } );
        modifier.set_updated_vertex( { 3, { 2 } } );
        // Asking for 1 first shortens the entries of 1 and 2, so the query for 0 then runs from 0
        // to 1 to 3.
        EXPECT_EQ( modifier.updated_vertex( 1 ), 3 );
        EXPECT_EQ( modifier.updated_vertex( 0 ), 3 );
        EXPECT_EQ( modifier.updated_vertex( 3 ), 3 );
        // A later merge of the chain's end is followed from every vertex.
        modifier.set_updated_vertex( { 4, { 3 } } );
        // The shortened entries still say 3, so this answer needs the new link from 3 to 4.
        EXPECT_EQ( modifier.updated_vertex( 0 ), 4 );
        EXPECT_EQ( modifier.updated_vertex( 1 ), 4 );
    }

    TEST( VerticesModifier, overwrites_and_cleans )
    {
        quarn::VerticesModifier modifier;
        modifier.set_updated_vertex( { 10, { 0 } } );
        modifier.set_updated_vertex( { 20, { 0, 1 } } );
        // Vertex 0 was recorded twice and the later record wins.
        EXPECT_EQ( modifier.updated_vertex( 0 ), 20 );
        EXPECT_EQ( modifier.updated_vertex( 1 ), 20 );
        EXPECT_EQ( modifier.updated_vertex( 10 ), 10 );

        quarn::VerticesModifier moved{ std::move( modifier ) };
        EXPECT_EQ( moved.updated_vertex( 1 ), 20 );
        moved.clean_vertices_modifier();
        EXPECT_EQ( moved.updated_vertex( 0 ), 0 );
        EXPECT_EQ( moved.updated_vertex( 1 ), 1 );
    }

    TEST( VerticesModifier, never_records_a_cycle )
    {
        quarn::VerticesModifier modifier;
        // New vertex among the old ones.
        modifier.set_updated_vertex( { 5, { 4, 5 } } );
        // Only 4 gets an entry here; 5 is its own chain end and is skipped.
        EXPECT_EQ( modifier.updated_vertex( 5 ), 5 );
        EXPECT_EQ( modifier.updated_vertex( 4 ), 5 );
        // Merging back into a vertex that was merged away.
        modifier.set_updated_vertex( { 4, { 5 } } );
        // Vertex 4 already leads to 5, so merging 5 into 4 resolves to 5 itself and adds nothing.
        EXPECT_EQ( modifier.updated_vertex( 4 ), 5 );
        EXPECT_EQ( modifier.updated_vertex( 5 ), 5 );
        modifier.set_updated_vertex( { 1, { 0 } } );
        modifier.set_updated_vertex( { 2, { 1 } } );
        modifier.set_updated_vertex( { 0, { 2 } } );
        // The chain from 0 ends at 2, so the last record finds its old vertex equal to the target
        // and leaves 2 as the end.
        EXPECT_EQ( modifier.updated_vertex( 0 ), 2 );
        EXPECT_EQ( modifier.updated_vertex( 1 ), 2 );
        EXPECT_EQ( modifier.updated_vertex( 2 ), 2 );
    }

    TEST( VerticesModifier, update_vertex_mappings )
    {
        using Mappings = std::vector< MultiMapping< index_t > >;
        const index_t x = 0, y = 1, z = 2, p = 3, q = 4, r = 5, n = 6, s = 7;
        // The entry for s shares x with the first one but stays as it is: only the new vertex is
        // matched, not the old ones.
        Mappings mappings{ { p, { x, y } }, { s, { x } }, { q, { z } } };
        quarn::update_vertex_mappings( mappings, { n, { p, q, r } } );
        const Mappings expected{ { n, { x, y, z } },
                                 { s, { x } },
                                 { n, { x, y, z } } };
        EXPECT_EQ( mappings, expected );

        // One list holds just the placeholder and the other is empty; both come out as a single
        // NO_ID.
        Mappings no_olds{ { p, { NO_ID } }, { q, {} } };
        quarn::update_vertex_mappings( no_olds, { n, { p, q } } );
        EXPECT_EQ( no_olds,
                   ( Mappings{ { n, { NO_ID } }, { n, { NO_ID } } } ) );

        Mappings untouched{ { p, { x } } };
        quarn::update_vertex_mappings( untouched, { n, { q } } );
        EXPECT_EQ( untouched, ( Mappings{ { p, { x } } } ) );
        Mappings empty;
        quarn::update_vertex_mappings( empty, { n, { q } } );
        EXPECT_TRUE( empty.empty() );
    }

    TEST( VerticesModifier, extract_mappings_from_split_info )
    {
        // Forty records exceed the 32 that the result array holds inline.
        std::vector< quarn::SplitInfo > infos;
        for ( index_t i = 0; i < 40; ++i )
        {
            infos.push_back( { i, 100 + i, 200 + i } );
        }
        const auto pairs = quarn::extract_mappings_from_split_info( infos );
        ASSERT_EQ( pairs.size(), 40 );
        for ( index_t i = 0; i < 40; ++i )
        {
            EXPECT_EQ( pairs[i], std::make_pair( i, 100 + i ) );
        }
        EXPECT_TRUE( quarn::extract_mappings_from_split_info( {} ).empty() );
    }
} // namespace
