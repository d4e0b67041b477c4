/*
 * Checks the forbidden element lists against vertex merges, using small hand-numbered elements.
 * Each test builds its own lists and modifier, so none depends on another. Queries are mixed with
 * merges, additions and filters because the lists cache their updated elements between queries,
 * and a stale cache would show up as a wrong answer.
 */
#include <common/modifier/forbidden_elements.h>
#include <common/modifier/vertices_modifier.h>
#include <gtest/gtest.h>

namespace
{
    using quarn::index_t;

    TEST( ForbiddenElements, edges_follow_merged_vertices )
    {
        quarn::ForbiddenEdges edges;
        quarn::VerticesModifier modifier;
        EXPECT_TRUE( edges.empty() );
        EXPECT_FALSE( edges.is_forbidden( { 3, 5 }, modifier ) );
        edges.add( { 5, 3 } );
        edges.add( { 3, 5 } );
        edges.add( { 8, 9 } );
        EXPECT_FALSE( edges.empty() );
        // Vertex 5 becomes 7, so the stored { 3, 5 } now reads { 3, 7 }, and queries written with
        // 5 or with 7 both match it.
        modifier.set_updated_vertex( { 7, { 5 } } );
        EXPECT_TRUE( edges.is_forbidden( { 7, 3 }, modifier ) );
        EXPECT_TRUE( edges.is_forbidden( { 3, 5 }, modifier ) );
        EXPECT_FALSE( edges.is_forbidden( { 3, 8 }, modifier ) );

        // Filtering compares updated vertices: 5 now reads 7, so this call removes nothing, and
        // the later one with 7 removes the edge.
        edges.filter( 5, modifier );
        EXPECT_TRUE( edges.is_forbidden( { 3, 7 }, modifier ) );
        edges.filter( 7, modifier );
        EXPECT_FALSE( edges.is_forbidden( { 3, 7 }, modifier ) );
        EXPECT_TRUE( edges.is_forbidden( { 9, 8 }, modifier ) );
    }

    /// Queries between merges, additions and filters, and under another
    /// modifier, each see the list as it stands then.
    TEST( ForbiddenElements, queries_follow_later_merges_and_additions )
    {
        quarn::ForbiddenEdges edges;
        quarn::VerticesModifier modifier;
        edges.add( { 1, 2 } );
        // This query fills the cache before the merge, so the next answer is right only if the
        // merge makes the list update { 1, 2 } again.
        EXPECT_FALSE( edges.is_forbidden( { 3, 2 }, modifier ) );
        modifier.set_updated_vertex( { 3, { 1 } } );
        EXPECT_TRUE( edges.is_forbidden( { 3, 2 }, modifier ) );
        EXPECT_FALSE( edges.is_forbidden( { 3, 4 }, modifier ) );
        edges.add( { 4, 1 } );
        EXPECT_TRUE( edges.is_forbidden( { 3, 4 }, modifier ) );
        // Without merges { 1, 2 } stays as it is, so the answers cached for the first modifier
        // must not serve this one.
        const quarn::VerticesModifier other;
        EXPECT_FALSE( edges.is_forbidden( { 3, 2 }, other ) );
        EXPECT_TRUE( edges.is_forbidden( { 1, 2 }, other ) );
        EXPECT_TRUE( edges.is_forbidden( { 3, 2 }, modifier ) );
        // Both stored edges contain 1, which now reads 3, so the list ends up empty and the
        // remaining queries are false whatever the modifier holds.
        edges.filter( 3, modifier );
        EXPECT_FALSE( edges.is_forbidden( { 3, 2 }, modifier ) );
        modifier.clean_vertices_modifier();
        EXPECT_FALSE( edges.is_forbidden( { 3, 2 }, modifier ) );
    }

    TEST( ForbiddenElements, collapsed_edge_matches_only_its_merged_vertex )
    {
        quarn::ForbiddenEdges edges;
        quarn::VerticesModifier modifier;
        edges.add( { 1, 2 } );
        // Both ends become 4, so the stored edge reads { 4, 4 }. The edge { 4, 11 } shares a
        // vertex with it but does not match.
        modifier.set_updated_vertex( { 4, { 1, 2 } } );
        EXPECT_TRUE( edges.is_forbidden( { 4, 4 }, modifier ) );
        EXPECT_TRUE( edges.is_forbidden( { 1, 2 }, modifier ) );
        EXPECT_FALSE( edges.is_forbidden( { 4, 1 + 10 }, modifier ) );
    }

    TEST( ForbiddenElements, triangles_and_facets_normal_forms )
    {
        const quarn::VerticesModifier modifier;
        quarn::ForbiddenTriangles triangles;
        triangles.add( { 9, 2, 4 } );
        EXPECT_TRUE( triangles.is_forbidden( { 4, 9, 2 }, modifier ) );
        EXPECT_TRUE( triangles.is_forbidden( { 2, 4, 9 }, modifier ) );
        EXPECT_FALSE( triangles.is_forbidden( { 2, 4, 8 }, modifier ) );

        quarn::ForbiddenFacets facets;
        facets.add( { 4, 2, 9, 1 } );
        EXPECT_TRUE( facets.is_forbidden( { 1, 9, 2, 4 }, modifier ) );
        EXPECT_TRUE( facets.is_forbidden( { 1, 4, 2, 9 }, modifier ) );
        // This facet has the same vertices as the stored one but visits them in another order, so
        // it is a different cycle.
        EXPECT_FALSE( facets.is_forbidden( { 1, 2, 4, 9 }, modifier ) );
        facets.add( { 1, 2, 3, 4 } );
        EXPECT_TRUE( facets.is_forbidden( { 1, 4, 3, 2 }, modifier ) );
        EXPECT_FALSE( facets.is_forbidden( { 1, 3, 2, 4 }, modifier ) );
        EXPECT_TRUE( facets.is_forbidden( { 5, 7, 6 }, modifier ) == false );
        facets.add( { 7, 5, 6 } );
        EXPECT_TRUE( facets.is_forbidden( { 5, 6, 7 }, modifier ) );
    }

    TEST( ForbiddenElements, add_other_set_and_move )
    {
        quarn::ForbiddenEdges first;
        first.add( { 1, 2 } );
        quarn::ForbiddenEdges second;
        second.add( { 2, 1 } );
        second.add( { 3, 4 } );
        // { 2, 1 } equals the edge already in first, so joining the lists adds only { 3, 4 }.
        first.add( second );
        const quarn::VerticesModifier modifier;
        quarn::ForbiddenEdges moved{ std::move( first ) };
        EXPECT_TRUE( moved.is_forbidden( { 4, 3 }, modifier ) );
        EXPECT_TRUE( moved.is_forbidden( { 1, 2 }, modifier ) );
        moved.filter( 1, modifier );
        EXPECT_FALSE( moved.is_forbidden( { 1, 2 }, modifier ) );
        EXPECT_TRUE( moved.is_forbidden( { 3, 4 }, modifier ) );
        moved.filter( 3, modifier );
        EXPECT_TRUE( moved.empty() );
    }
} // namespace
