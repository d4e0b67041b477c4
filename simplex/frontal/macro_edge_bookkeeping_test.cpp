/*
 * Exercises the records a frontal remesher keeps about macro edges: the lists of indices stored on
 * surface polygon edges, and the table of recorded ends and output triangles per index. Tests
 * build a small grid fixture, lay macro edges along vertex chains, then query or edit the records
 * through the fixture's implementation object. Some tests also change the mesh, and then the lists
 * have to be carried over to the new polygon edges before the next walk. A macro edge counts as
 * open while the second triangle of its table entry is NO_ID, so several tests write to that entry
 * directly to close one. Many scenarios end with an invariant check on the whole front, which the
 * hand-made edits must still satisfy.
 */
#include <gtest/gtest.h>
#include <optional>
#include <simplex/frontal/testing/frontal_fixtures.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolygonEdge;
    namespace frontal = quarn::frontal_testing;

    // Unit square (make_grid(1, 1)): vertices 0 (0, 0), 1 (1, 0), 2 (0, 1),
    // 3 (1, 1); triangles 0 = (0, 1, 3) and 1 = (0, 3, 2); the diagonal is
    // polygon edge (0, 2) from 3 to 0 and its twin (1, 0) from 0 to 3.
    const PolygonEdge BOOKKEEPING_DIAGONAL_DOWN{ 0, 2 };
    const PolygonEdge BOOKKEEPING_DIAGONAL_UP{ 1, 0 };

    // Two triangles sharing one diagonal: the smallest surface with both an inner edge, where each
    // direction has its own polygon edge, and border edges, which have a polygon edge on one side
    // only.
    template< index_t D >
    frontal::FrontalFixture< D > bookkeeping_square()
    {
        return frontal::FrontalFixture< D >{ quarn::modifier_testing::make_grid< D >(
          1, 1 ) };
    }

    // Sixteen vertices, enough for chains of several polygon edges and for corners where macro
    // edges can branch. Vertex (i, j) has index i + 4 j, so 5 is (1, 1) and lies straight above 1.
    template< index_t D >
    frontal::FrontalFixture< D > bookkeeping_grid()
    {
        return frontal::FrontalFixture< D >{ quarn::modifier_testing::make_grid< D >(
          3, 3 ) };
    }

    // Each block lays its own macro edges on a new fixture, because closing one by hand or adding
    // an index past the table would change the answers of the next block.
    template< index_t D >
    void check_bookkeeping_last_macro_edge()
    {
        {
            SCOPED_TRACE( "one open edge of its own, whatever its twin holds" );
            auto fixture = bookkeeping_square< D >();
            auto& impl = fixture.impl();
            const auto up = fixture.lay( { 0, 3 } );
            const auto down = fixture.lay( { 3, 0 } );
            const auto other = fixture.lay( { 3, 0 } );
            // Any second triangle other than NO_ID closes the entry; the value 0 has no further
            // role here. It leaves down as the single open index on 3 -> 0, although other was
            // laid later.
            impl.macro_edge_triangles[other].second = 0;
            EXPECT_EQ( impl.last_macro_edge_id( BOOKKEEPING_DIAGONAL_UP ), up );
            EXPECT_EQ( impl.last_macro_edge_id( BOOKKEEPING_DIAGONAL_DOWN ),
                       down );
            // Unlike last_macro_edge_id, this query counts both sides of the diagonal. Up and down
            // are both open, so there is no single answer and it returns nullopt; excluding up
            // leaves down.
            EXPECT_EQ( impl.last_active_macro_edge_id( BOOKKEEPING_DIAGONAL_UP,
                                                       NO_ID ),
                       std::nullopt );
            EXPECT_EQ(
              impl.last_active_macro_edge_id( BOOKKEEPING_DIAGONAL_UP, up ),
              down );
            // With down closed as well, the side 3 -> 0 has no open index of its own. The
            // two-sided query now finds up alone, and last_macro_edge_id falls back to the twin's
            // list and also gives up.
            impl.macro_edge_triangles[down].second = 0;
            EXPECT_EQ( impl.last_active_macro_edge_id( BOOKKEEPING_DIAGONAL_UP,
                                                       NO_ID ),
                       up );
            EXPECT_EQ( impl.last_macro_edge_id( BOOKKEEPING_DIAGONAL_DOWN ),
                       up );
            // An index past the table: open for the lists, out of range for
            // the bounds-tested query unless excluded.
            impl.add_macro_edge_info( BOOKKEEPING_DIAGONAL_DOWN, 7 );
            EXPECT_EQ( impl.last_macro_edge_id( BOOKKEEPING_DIAGONAL_DOWN ), 7 );
            // The active list covers the edge's own side only, while all_macro_edges also takes in
            // the twin. Both leave out the closed down and other, hence { 7 } against { up, 7 }.
            EXPECT_EQ( impl.active_macro_edges( BOOKKEEPING_DIAGONAL_DOWN ),
                       quarn::internal::MacroEdgeIndices{ 7 } );
            EXPECT_EQ( impl.all_macro_edges( BOOKKEEPING_DIAGONAL_DOWN ),
                       ( quarn::internal::MacroEdgeIndices{ up, 7 } ) );
            EXPECT_THROW( (void) impl.last_active_macro_edge_id(
                            BOOKKEEPING_DIAGONAL_UP, NO_ID ),
                          std::out_of_range );
            // The excluded index is skipped before its table entry is read, so 7 causes no throw
            // here and up is the one left.
            EXPECT_EQ(
              impl.last_active_macro_edge_id( BOOKKEEPING_DIAGONAL_UP, 7 ), up );
        }
        {
            SCOPED_TRACE( "the twin's largest open one, or none" );
            auto fixture = bookkeeping_square< D >();
            auto& impl = fixture.impl();
            const auto first = fixture.lay( { 0, 3 } );
            const auto second = fixture.lay( { 0, 3 } );
            const auto third = fixture.lay( { 0, 3 } );
            // Nothing was laid on 3 -> 0 itself, so the answer comes from the twin. Here several
            // open indices are no obstacle: the largest wins, and closing them one by one moves
            // the answer from third to second to NO_ID.
            EXPECT_EQ( impl.last_macro_edge_id( BOOKKEEPING_DIAGONAL_DOWN ),
                       third );
            impl.macro_edge_triangles[third].second = 0;
            EXPECT_EQ( impl.last_macro_edge_id( BOOKKEEPING_DIAGONAL_DOWN ),
                       second );
            impl.macro_edge_triangles[second].second = 0;
            impl.macro_edge_triangles[first].second = 0;
            EXPECT_EQ( impl.last_macro_edge_id( BOOKKEEPING_DIAGONAL_DOWN ),
                       NO_ID );
            // Without an index, the question is whether an open macro edge lies on the edge or its
            // twin. With an index, it is plain membership in the list, so the closed first still
            // counts.
            EXPECT_FALSE( impl.is_edge_on_macro_edge( BOOKKEEPING_DIAGONAL_DOWN ) );
            EXPECT_TRUE( impl.is_edge_on_macro_edge( first,
                                                     BOOKKEEPING_DIAGONAL_UP ) );
            EXPECT_EQ( impl.last_macro_edge_id( { 0, 0 } ), NO_ID );
        }
        {
            SCOPED_TRACE( "two open edges: the one walking to its end" );
            // 3 x 3 grid: vertex (i, j) is i + 4 j; edge 0 -> 1 is (0, 0).
            auto fixture = bookkeeping_grid< D >();
            auto& impl = fixture.impl();
            const auto along = fixture.lay( { 0, 1, 2 } );
            // The bottom edge 0 -> 1 is on the border and has no twin, so a chain passing 1 -> 0
            // is stored on the same polygon edge (0, 0). That is how two opposite walks end up in
            // one list.
            const auto back = fixture.lay( { 5, 1, 0 } );
            // Makes the next check meaningful: back has the larger index, so picking along shows
            // that direction counts before size.
            ASSERT_LT( along, back );
            EXPECT_EQ( impl.last_macro_edge_id( { 0, 0 } ), along );
            // Both along and ahead now pass 0 -> 1 on the way to their recorded ends, 2 and 5.
            // Among those the largest index is taken, which is ahead.
            const auto ahead = fixture.lay( { 0, 1, 5 } );
            EXPECT_EQ( impl.last_macro_edge_id( { 0, 0 } ), ahead );
            EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
            // None reaches its recorded end: unsettled, NO_ID.
            auto unsettled = bookkeeping_grid< D >();
            // Both chains end at 0 and so cross this edge as 1 -> 0, against its own direction.
            // Neither qualifies, and the larger index is not used as a fallback.
            unsettled.lay( { 5, 1, 0 } );
            unsettled.lay( { 2, 1, 0 } );
            EXPECT_EQ( unsettled.impl().last_macro_edge_id( { 0, 0 } ), NO_ID );
        }
    }

    TEST( MacroEdgeBookkeeping, last_macro_edge_id )
    {
        check_bookkeeping_last_macro_edge< 2 >();
        check_bookkeeping_last_macro_edge< 3 >();
    }

    // Turns a path into the vertices it passes, n edges giving n + 1 vertices, and checks on the
    // way that each edge starts where the last one ended. The path must not be empty, since its
    // front is read first.
    template< index_t D >
    std::vector< index_t > bookkeeping_walk(
      const frontal::FrontalFixture< D >& fixture,
      const std::vector< quarn::internal::OrientedPolygonEdge >& path )
    {
        std::vector< index_t > vertices{ path.front().tail(
          *fixture.surface ) };
        for ( const auto& edge : path )
        {
            EXPECT_EQ( edge.tail( *fixture.surface ), vertices.back() );
            // The start corner belongs to vertex 0 of the polygon edge, not to the tail of the
            // walk. On a border edge walked backward, such as 1 -> 0 stored as 0 -> 1, the two
            // differ.
            EXPECT_EQ( fixture.surface->polygon_vertex( edge.start ),
                       fixture.surface->polygon_edge_vertex( edge.edge, 0 ) );
            vertices.push_back( edge.head( *fixture.surface ) );
        }
        return vertices;
    }

    // One macro edge along the bottom is followed through two splits and a collapse. The steps
    // build on each other: middle, created by the second split, is still expected in the walk
    // after the collapse.
    template< index_t D >
    void check_bookkeeping_paths()
    {
        auto fixture = bookkeeping_grid< D >();
        auto& impl = fixture.impl();
        const auto bottom = fixture.lay( { 0, 1, 2, 3 } );
        EXPECT_EQ( bookkeeping_walk( fixture, impl.macro_edge_path( 0, 3, bottom ) ),
                   ( std::vector< index_t >{ 0, 1, 2, 3 } ) );
        EXPECT_EQ( bookkeeping_walk( fixture, impl.macro_edge_path( 3, 0, bottom ) ),
                   ( std::vector< index_t >{ 3, 2, 1, 0 } ) );
        const auto info = impl.macro_edges_info( 0, 3, bottom );
        // The macro edge already existed, so the info only reports its polygon edges, in walking
        // order, and created stays false.
        EXPECT_FALSE( info.created );
        EXPECT_EQ( info.polygon_edges, fixture.chain_edges( { 0, 1, 2, 3 } ) );

        // Splits the edge from a to b at (x, y) and carries the lists.
        const auto split_and_carry = [&fixture, &impl]( index_t a, index_t b,
                                                        double x, double y )
        {
            const auto split = fixture.modifier->split_edge(
              fixture.chain_edges( { a, b } ).front(),
              quarn::modifier_testing::planar< D >( x, y ) );
            // Both sides of the split are carried, and the outer edges as well as the split ones.
            // Splitting 1 -> 5 leaves 0 -> 1 whole but gives it a new triangle and so a new
            // polygon edge; without the outer edges, bottom would be missing there.
            for ( const auto* side : { &split.start_side, &split.end_side } )
            {
                impl.update_polygon_edges_info( side->split_polygon_edges );
                impl.update_polygon_edges_info( side->outer_polygon_edges );
            }
            return split.new_vertex;
        };
        // Split 1 -> 5 beside the walk: the triangle of 0 -> 1 is replaced,
        // the walk both ways goes through its successor.
        split_and_carry( 1, 5, 1, 0.5 );
        EXPECT_EQ( bookkeeping_walk( fixture, impl.macro_edge_path( 3, 0, bottom ) ),
                   ( std::vector< index_t >{ 3, 2, 1, 0 } ) );
        EXPECT_EQ( bookkeeping_walk( fixture, impl.macro_edge_path( 0, 3, bottom ) ),
                   ( std::vector< index_t >{ 0, 1, 2, 3 } ) );
        // The vertices alone would not reveal a walk over stale polygon edges, since a replaced
        // triangle can still name the same vertices. Each edge must therefore belong to an active
        // triangle.
        for ( const auto& oriented : impl.macro_edge_path( 0, 3, bottom ) )
        {
            EXPECT_TRUE(
              fixture.modifier->is_triangle_active( oriented.edge.polygon_id ) );
        }

        // Split 1 -> 2 and carry the lists: one polygon edge more.
        const auto middle = split_and_carry( 1, 2, 1.5, 0 );
        EXPECT_EQ( bookkeeping_walk( fixture, impl.macro_edge_path( 0, 3, bottom ) ),
                   ( std::vector< index_t >{ 0, 1, middle, 2, 3 } ) );
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );

        // Collapse the end 3 onto its neighbour: the survivor ends the walk.
        const auto collapse = fixture.modifier->collapse_edge(
          fixture.chain_edges( { 2, 3 } ).front(),
          quarn::modifier_testing::planar< D >( 3, 0 ) );
        // The lists move to the new polygon edges first, then vertex 3 is mapped to the survivor.
        // The walk below needs both: the lists to find its edges and the mapping to know where it
        // ends.
        impl.update_polygon_edges_info( collapse.polygon_edges );
        const auto survivor = fixture.modifier->updated_vertex( 3 );
        impl.update_vertex( 3, std::vector< index_t >{ survivor } );
        EXPECT_EQ( impl.macro_edge_vertices( bottom ),
                   ( std::pair< index_t, index_t >{ 0, survivor } ) );
        // The table keeps the end as it was recorded, 3, while macro_edge_vertices answers with
        // the current vertex. Code that compares against mesh vertices has to use the latter.
        EXPECT_EQ( impl.macro_edge_ends[bottom],
                   ( std::pair< index_t, index_t >{ 0, 3 } ) );
        EXPECT_EQ(
          bookkeeping_walk( fixture, impl.macro_edge_path( 0, survivor, bottom ) ),
          ( std::vector< index_t >{ 0, 1, middle, survivor } ) );
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );

        // The walk's refusals.
        EXPECT_EQ( frontal::error_message(
                     [&] { (void) impl.macro_edge_path( 5, 0, bottom ); } ),
                   "[find_first_edge] Should find one edge, found 0" );
        EXPECT_THROW( (void) impl.macro_edge_path( 0, 5, bottom ),
                      std::bad_optional_access );
        auto branched = bookkeeping_grid< D >();
        const auto fork = branched.lay( { 0, 1, 2 } );
        // Adding 1 -> 5 to the chain 0, 1, 2 gives vertex 1 three polygon edges with the same
        // index: 0 -> 1, 1 -> 2 and 1 -> 5. A walk can only go on where there are exactly two, the
        // one it came by and the next.
        branched.impl().update_macro_edge( branched.chain_edges( { 1, 5 } ),
                                           fork );
        EXPECT_EQ(
          frontal::error_message(
            [&] { (void) branched.impl().macro_edge_path( 0, 2, fork ); } ),
          "[FrontalRemesher::find_next_edge_on_macro_edge] Should have only "
          "two PolygonEdges on macro edge, found 3" );
        EXPECT_THROW( (void) impl.macro_edge_vertices( 9 ), std::out_of_range );
    }

    TEST( MacroEdgeBookkeeping, macro_edge_path )
    {
        check_bookkeeping_paths< 2 >();
        check_bookkeeping_paths< 3 >();
    }

    TEST( MacroEdgeBookkeeping, lists_follow_edits_and_removals )
    {
        auto fixture = bookkeeping_grid< 3 >();
        auto& impl = fixture.impl();
        const PolygonEdge first{ 0, 0 };
        // The arguments are the new edge, then the old one. Updating an edge from itself, or from
        // a default edge that stands for none, must change nothing, both while the list is empty
        // and once it holds 4.
        impl.update_polygon_edge_info( first, first );
        impl.update_polygon_edge_info( first, PolygonEdge{} );
        impl.add_macro_edge_info( first, 4 );
        impl.update_polygon_edge_info( first, first );
        impl.update_polygon_edge_info( first, PolygonEdge{} );
        EXPECT_EQ( impl.macro_edges( first ),
                   quarn::internal::MacroEdgeList{ 4 } );
        // Entries are appended without a check for duplicates and the old edge keeps its list, so
        // carrying the same edge twice gives { 4, 4 }. Callers must carry each replaced edge once.
        impl.update_polygon_edge_info( { 0, 1 }, first );
        impl.update_polygon_edge_info( { 0, 1 }, first );
        EXPECT_EQ( impl.macro_edges( { 0, 1 } ),
                   ( quarn::internal::MacroEdgeList{ 4, 4 } ) );
        EXPECT_EQ( impl.macro_edges( first ),
                   quarn::internal::MacroEdgeList{ 4 } );

        // A cut macro edge (index past the table) laid twice on 0 -> 1 is
        // removed once from each polygon edge of its walk.
        auto cut = bookkeeping_grid< 3 >();
        auto& cut_impl = cut.impl();
        const auto kept = cut.lay( { 0, 1 } );
        const auto id = cut.lay( { 0, 1, 2 }, NO_ID, false );
        // The list on 0 -> 1 is now { kept, id, id }. Removing the walk from 0 to 2 takes one id
        // from 0 -> 1 and the only one from 1 -> 2; the walk from 0 to 1 then takes the last, and
        // kept is untouched throughout.
        cut_impl.add_macro_edge_info( first, id );
        using Info = frontal::RemesherImpl< 3 >::MacroEdgesInfo;
        cut_impl.remove_macro_edge( Info{ id, 0, 2 } );
        EXPECT_EQ( cut_impl.macro_edges( first ),
                   ( quarn::internal::MacroEdgeList{ kept, id } ) );
        EXPECT_TRUE(
          cut_impl.macro_edges( cut.chain_edges( { 1, 2 } ).front() ).empty() );
        cut_impl.remove_macro_edge( Info{ id, 0, 1 } );
        EXPECT_EQ( cut_impl.macro_edges( first ),
                   quarn::internal::MacroEdgeList{ kept } );
        EXPECT_TRUE( frontal::check_front_invariants( *cut.remesher ) );
    }

    // The keys work by parity: a polygon edge met an odd number of times is part of the boundary,
    // one met an even number of times cancels out. This lets walks that share a side be added in
    // turn.
    TEST( MacroEdgeBookkeeping, macro_polygon_edges_toggle )
    {
        auto fixture = bookkeeping_square< 3 >();
        auto& impl = fixture.impl();
        const auto bottom = fixture.lay( { 0, 1 } );
        const auto right = fixture.lay( { 1, 3 } );
        const auto diagonal = fixture.lay( { 3, 0 }, 0 );
        using Impl = frontal::RemesherImpl< 3 >;
        Impl::MacroPolygonEdges keys;
        impl.add_macro_edges( 0, 1, bottom, keys );
        impl.add_macro_edges( 1, 3, right, keys );
        impl.add_macro_edges( 3, 0, diagonal, keys );
        const auto boundary = Impl::boundary_keys( keys );
        // Stops the test here on a wrong count, because the loop below indexes met with the same
        // k.
        ASSERT_EQ( boundary.size(), 3 );
        // In the order met: bottom, right, diagonal.
        const std::vector< std::array< index_t, 2 > > met{ { 0, 1 },
                                                           { 1, 3 },
                                                           { 0, 3 } };
        for ( std::size_t k = 0; k < boundary.size(); ++k )
        {
            const auto& key = boundary[k];
            EXPECT_EQ( key.vertices, met[k] );
            const bool is_diagonal = k == 2;
            // A key describes the side opposite the walk. The bottom and right edges, walked
            // forward, have no triangle there and are marked as border; the diagonal, walked 3 ->
            // 0 on triangle 0, gives the twin (1, 0) in triangle 1. Its vertices are stored in
            // increasing order, { 0, 3 }.
            EXPECT_EQ( key.border, !is_diagonal );
            if ( is_diagonal )
            {
                EXPECT_EQ( key.edge, BOOKKEEPING_DIAGONAL_UP );
            }
        }
        // Walked twice, the right side bounds nothing; a third time, it is
        // kept at its first place.
        impl.add_macro_edges( 1, 3, right, keys );
        const auto twice = Impl::boundary_keys( keys );
        ASSERT_EQ( twice.size(), 2 );
        EXPECT_EQ( twice[0].vertices, met[0] );
        EXPECT_EQ( twice[1].vertices, met[2] );
        // Three meetings are odd again, so the key returns between the bottom and the diagonal,
        // not at the end. The order of the boundary thus depends on the first meeting only.
        impl.add_macro_edges( 1, 3, right, keys );
        const auto thrice = Impl::boundary_keys( keys );
        ASSERT_EQ( thrice.size(), 3 );
        EXPECT_EQ( thrice[1].vertices, met[1] );
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
    }

    TEST( MacroEdgeBookkeeping, paint_through_border_keys )
    {
        // The sides 0 -> 1 and 1 -> 3 walk border edges forward: the
        // painted side is off the surface, so their triangle 0 is only
        // marked; the diagonal walked 3 -> 0 paints triangle 1.
        auto fixture = bookkeeping_square< 3 >();
        auto& impl = fixture.impl();
        const auto bottom = fixture.lay( { 0, 1 } );
        const auto right = fixture.lay( { 1, 3 } );
        const auto diagonal = fixture.lay( { 3, 0 }, 0 );
        using Info = frontal::RemesherImpl< 3 >::MacroEdgesInfo;
        // The front runs from 0 to 3 and closes the loop made by the two sides 0 -> 1 and 1 -> 3.
        // Its id has to be set by hand to tie it to the diagonal already laid.
        frontal::MacroEdge< 3 > front{
            *fixture.remesher, 0, 3, frontal::BORDER_TYPE< 3 >::internal
        };
        front.id = diagonal;
        EXPECT_EQ( impl.paint_macro_triangle(
                     Info{ bottom, 0, 1 }, Info{ right, 1, 3 }, front ),
                   std::vector< index_t >{ 1 } );
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
    }

    TEST( MacroEdgeBookkeeping, macro_edges_from_vertices )
    {
        auto fixture = bookkeeping_square< 2 >();
        auto& impl = fixture.impl();
        fixture.lay( { 0, 1 } );
        const auto diagonal = fixture.lay( { 3, 0 }, 0 );
        // The plain lookup accepts the ends in either order, while the oriented one matches only
        // the direction laid, 3 -> 0.
        EXPECT_EQ( impl.macro_edge_from_vertices( 0, 3 ), diagonal );
        EXPECT_EQ( impl.macro_edge_from_oriented_vertices( 3, 0 ), diagonal );
        EXPECT_EQ( impl.macro_edge_from_oriented_vertices( 0, 3 ), std::nullopt );
        EXPECT_EQ( impl.macro_edge_from_vertices( 1, 2 ), std::nullopt );
        EXPECT_EQ( impl.macro_edges_around_vertex( 3 ).size(), 1 );
        // Both surface triangles touch the diagonal, but just the one across from the walk 3 -> 0
        // counts. This is the same side that painting fills.
        EXPECT_TRUE( impl.is_macro_triangle_on_macro_edge(
          std::vector< index_t >{ 1 }, diagonal ) );
        EXPECT_FALSE( impl.is_macro_triangle_on_macro_edge(
          std::vector< index_t >{ 0 }, diagonal ) );
        // The index 0 is the first macro edge laid, the one along the border edge 0 -> 1.
        EXPECT_TRUE( impl.is_macro_edge_on_boder( 0 ) );
        EXPECT_FALSE( impl.is_macro_edge_on_boder( diagonal ) );
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
    }

    // The walks turn around vertices without a list: the same corners in
    // the same order as the mesh lists them, on border and inner vertices,
    // after splits have moved the links.
    TEST( MacroEdgeBookkeeping, corners_around_as_the_mesh_lists_them )
    {
        auto fixture = bookkeeping_grid< 3 >();
        auto& impl = fixture.impl();
        const auto& mesh = *fixture.surface;
        // Unit squares over [0, 3]^2: triangle 8 = (5, 6, 10), triangle 2 =
        // (1, 2, 6), triangle 0 = (0, 1, 5) on the border.
        impl.modifier.split_edge( { 8, 0 }, quarn::Point< 3 >{ { 1.5, 1, 0 } } );
        impl.modifier.split_triangle( 2, quarn::Point< 3 >{ { 1.7, 0.3, 0 } } );
        impl.modifier.split_triangle( 0, quarn::Point< 3 >{ { 0.7, 0.3, 0 } } );
        for ( index_t v = 0; v < mesh.nb_vertices(); ++v )
        {
            const auto listed = mesh.polygons_around_vertex( v );
            std::vector< quarn::PolygonVertex > walked;
            impl.for_each_corner_around(
              v, [&walked]( const quarn::PolygonVertex& corner )
              { walked.push_back( corner ); } );
            // Compares order as well as content, so the turn must also begin at the same corner as
            // the mesh's own list, for the vertices the splits added too.
            EXPECT_EQ( walked, std::vector< quarn::PolygonVertex >(
                                 listed.begin(), listed.end() ) )
              << "vertex " << v;
        }
    }

    TEST( MacroEdgeBookkeeping, output_triangles_become_adjacent )
    {
        auto fixture = bookkeeping_square< 3 >();
        auto& impl = fixture.impl();
        auto& output = fixture.remesher->remeshed_builder();
        // Output vertices are numbered in the order they are added, so surface vertex 3 becomes
        // output vertex 2. Vertex 2 is left out on purpose: the first call below must refuse a
        // vertex that has no output point yet.
        for ( const index_t v : { 0, 1, 3 } )
        {
            impl.add_remeshed_point( v, false );
        }
        // Output vertices 0, 1, 2 stand for 0, 1, 3; f = (0, 1, 3).
        const auto f = output.create_triangle( { 0, 1, 2 } );
        const auto border = fixture.lay( { 0, 1 } );
        const auto diagonal = fixture.lay( { 0, 3 }, f );
        EXPECT_EQ( frontal::error_message( [&] {
                       impl.set_macro_edge_adjacency( 2, 0, f, diagonal );
                   } ),
                   "Macro vertex info not correctly tranfered" );
        impl.add_remeshed_point( 2, false );
        // In surface vertices t is (0, 3, 2). Its edge 0 runs 0 -> 3 and f's edge 2 runs 3 -> 0,
        // so the two can be glued along the diagonal.
        const auto t = output.create_triangle( { 0, 2, 3 } );
        // This macro edge was laid without a first triangle, so there is nothing to connect to and
        // t stays open at its edge 0.
        impl.set_macro_edge_adjacency( 1, 0, t, border );
        EXPECT_EQ( fixture.remesher->remeshed().polygon_adjacent( { t, 0 } ),
                   std::nullopt );
        // For the ends (3, 0) the given triangle must hold the edge as 0 -> 3. f holds it as 3 ->
        // 0 and is refused, t is accepted, and the link is then set on both triangles.
        EXPECT_EQ( frontal::error_message( [&] {
                       impl.set_macro_edge_adjacency( 3, 0, f, diagonal );
                   } ),
                   "first adjacency not set" );
        impl.set_macro_edge_adjacency( 3, 0, t, diagonal );
        EXPECT_EQ( fixture.remesher->remeshed().polygon_adjacent( { t, 0 } ), f );
        EXPECT_EQ( fixture.remesher->remeshed().polygon_adjacent( { f, 2 } ), t );
        // Setting the adjacency does not close the macro edge; its second triangle is recorded
        // separately, before the front is checked.
        impl.macro_edge_triangles[diagonal].second = t;
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
        // A macro edge whose first triangle lacks the edge: the first
        // adjacency stays set.
        const auto wrong = fixture.lay( { 0, 3 }, t, true );
        EXPECT_EQ( frontal::error_message( [&] {
                       impl.set_macro_edge_adjacency( 3, 0, t, wrong );
                   } ),
                   "second adjacency not set" );
        // The first link goes from t to the macro edge's first triangle, here t itself, and
        // replaces the earlier link to f. The failure comes only afterwards, when 3 -> 0 is looked
        // for in t, so a throw does not undo the first half.
        EXPECT_EQ( fixture.remesher->remeshed().polygon_adjacent( { t, 0 } ), t );
        EXPECT_THROW( impl.set_macro_edge_adjacency( 3, 0, t, 40 ),
                      std::out_of_range );
    }

    TEST( MacroEdgeBookkeeping, split_points_along_cuts )
    {
        using Cut = quarn::GeometricSurfacePath< 2 >;
        using Impl = frontal::RemesherImpl< 2 >;
        const auto cut = []( double x, double y )
        {
            return Cut{ quarn::SurfacePath{ 0 }, quarn::Point< 2 >{ { x, y } } };
        };
        struct Case
        {
            std::vector< Cut > cuts;
            quarn::Point< 2 > point;
            index_t index;
            double target_length;
        };
        // The split point lies halfway along the polyline, the index is that of the cut ending its
        // segment, and the target length is half the total. In the last case the lengths are 1 and
        // 3, half of 4 is 2, so the point is 1 past the corner, at (1, 1), before cut 2. A single
        // cut has no length and gives a default point, index 0 and length 0.
        const std::vector< Case > cases{
            { { cut( 0, 0 ), cut( 2, 0 ) }, quarn::Point< 2 >{ { 1, 0 } }, 1, 1 },
            { { cut( 5, 5 ) }, quarn::Point< 2 >{}, 0, 0 },
            { { cut( 0, 0 ), cut( 1, 0 ), cut( 1, 3 ) },
              quarn::Point< 2 >{ { 1, 1 } }, 2, 2 },
        };
        for ( const auto& c : cases )
        {
            const auto [point, index] = Impl::optimal_split_point( c.cuts );
            EXPECT_NEAR( point.value( 0 ), c.point.value( 0 ), 1e-12 );
            EXPECT_NEAR( point.value( 1 ), c.point.value( 1 ), 1e-12 );
            EXPECT_EQ( index, c.index );
            EXPECT_DOUBLE_EQ( Impl::target_length( c.cuts ), c.target_length );
        }
    }

    TEST( MacroEdgeBookkeeping, snapping_on_corners )
    {
        auto fixture = bookkeeping_square< 3 >();
        auto& impl = fixture.impl();
        const auto right = fixture.lay( { 1, 3 } );
        // Corner 3 seen from triangle 1 meets only free edges; seen from
        // triangle 0 its incoming edge 1 -> 3 carries the macro edge.
        EXPECT_EQ( impl.snap_on_vertex( 1, 1 ), NO_ID );
        EXPECT_EQ( impl.snap_on_vertex( 0, 2 ), right );
        // Corner 1 of triangle 0 is vertex 1, where the macro edge leaves along 1 -> 3; an
        // outgoing edge counts just as an incoming one does.
        EXPECT_EQ( impl.snap_on_vertex( 0, 1 ), right );
        EXPECT_EQ( impl.snap_on_edge( 0, 1 ), right );
        EXPECT_EQ( impl.snap_on_edge( 0, 0 ), NO_ID );
        // The point is 1e-7 away from vertex 1, so it is moved onto the vertex itself and not
        // merely onto the nearest place of an edge. The point (0.5, 0.2) below is well inside
        // triangle 0 and is left alone.
        const auto snapped = fixture.remesher->should_snap_on_macro_edge(
          0, quarn::Point< 3 >{ { 1, 1e-7, 0 } } );
        ASSERT_TRUE( snapped.has_value() );
        EXPECT_EQ( snapped->first, right );
        EXPECT_EQ( snapped->second, ( quarn::Point< 3 >{ { 1, 0, 0 } } ) );
        EXPECT_FALSE( fixture.remesher
                        ->should_snap_on_macro_edge(
                          0, quarn::Point< 3 >{ { 0.5, 0.2, 0 } } )
                        .has_value() );
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
    }
} // namespace
