/*
 * Tests cutting a tetrahedral solid along a path, from cuts that edit nothing to random series and
 * concurrent runs, and the composition of the mappings such cuts report. A test records the
 * tetrahedron count and volume before cutting, cuts, then hands the result to two checks: one on
 * the whole solid and its tetrahedron origins, one on the chain of edges left along the segment.
 * When one solid is cut several times, the tetrahedron mappings must be accumulated from the first
 * cut on, including those carried by a raised exception, because origins are traced back to the
 * recorded state.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <common/cutter/mapping_chains.h>
#include <common/cutter/solid_cut_path.h>
#include <common/cutter/testing/cut_solids.h>
#include <gtest/gtest.h>
#include <kernova/async/task.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <set>

namespace
{
    using quarn::CutPathException;
    using quarn::GeometricSolidPath;
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::Point;
    using quarn::POSITION;
    using quarn::SolidCutPathInfo;
    using quarn::SolidPath;
    using quarn::cutter_testing::CutSolid;

    // State of a solid that later checks compare against. It reads the solid when constructed, so
    // it must be built before the first cut; with several cuts in a row, one instance serves them
    // all.
    struct Input
    {
        explicit Input( const CutSolid& cut )
          : nb_tetrahedra( cut.solid.nb_polyhedra() )
          , volume( quarn::test::active_volume( *cut.modifier ) )
        {
        }

        // Separates input tetrahedra from created ones: an index below it is an input tetrahedron,
        // an index from it upwards was added by a cut.
        index_t nb_tetrahedra;
        double volume;
    };

    /// A sound solid of positive tetrahedra filling the input volume, whose
    /// new tetrahedra lead back to input ones through the mappings.
    void check_solid(
      const CutSolid& cut,
      const Input& input,
      const std::vector< quarn::Mapping< index_t > >& tetrahedra )
    {
        const auto problems = quarn::test::solid_problems( *cut.modifier );
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE( problems.empty() ) << problems.front();
        EXPECT_NEAR(
          quarn::test::active_volume( *cut.modifier ), input.volume, 1e-9 );
        absl::flat_hash_map< index_t, index_t > origin;
        for ( const auto& mapping : tetrahedra )
        {
            // If a tetrahedron is listed twice, the first origin is kept.
            origin.try_emplace( mapping.new_element, mapping.old_element );
        }
        // Created tetrahedra are appended after the input ones. Those replaced by a later split or
        // collapse keep their index but are inactive, and need no origin here.
        for ( index_t t = input.nb_tetrahedra; t < cut.solid.nb_polyhedra();
              ++t )
        {
            if ( !cut.modifier->is_tetrahedron_active( t ) )
            {
                continue;
            }
            auto current = t;
            // An origin may itself have been created by an earlier split, so the links are
            // followed down to an input tetrahedron. With 2 input tetrahedra and mappings {7, 3}
            // and {3, 1}, 7 leads to 3, then to 1, which is below 2 and stops the walk. The step
            // limit turns a cycle in the mappings into a failed expectation below instead of an
            // endless loop.
            for ( int step = 0; current >= input.nb_tetrahedra && step < 1000;
                  ++step )
            {
                const auto found = origin.find( current );
                // A missing link ends this function only, not the calling test, which carries on
                // with its next statement.
                ASSERT_NE( found, origin.end() ) << "tetrahedron " << t;
                current = found->second;
            }
            EXPECT_LT( current, input.nb_tetrahedra );
        }
    }

    /// The cut vertices form a chain of path edges from begin to end,
    /// within 1e-6 of the segment, each edge aligned as listed.
    void check_chain( const CutSolid& cut,
                      const Point< 3 >& begin,
                      const Point< 3 >& end,
                      const SolidCutPathInfo& info )
    {
        const auto& solid = cut.solid;
        const quarn::Segment< 3 > segment{ begin, end };
        const auto& vertices = info.vertices;
        // Guards the front() and back() calls below, and keeps the size minus one at the end from
        // wrapping around.
        ASSERT_GE( vertices.size(), 1 );
        EXPECT_LE( quarn::point_point_distance(
                     solid.point( vertices.front().new_element ), begin ),
                   1e-6 );
        EXPECT_LE( quarn::point_point_distance(
                     solid.point( vertices.back().new_element ), end ),
                   1e-6 );
        absl::flat_hash_map< index_t, bool > path_edges;
        for ( const auto& edge : info.path_edges )
        {
            // The insertion fails when an edge is already present, so this also checks that no
            // edge is listed twice.
            EXPECT_TRUE( path_edges.emplace( edge.edge, edge.aligned ).second );
            // A collapse merging two entries lists each origin once.
            const absl::flat_hash_set< index_t > origins{
                edge.old_edges.begin(), edge.old_edges.end()
            };
            EXPECT_EQ( origins.size(), edge.old_edges.size() ) << edge.edge;
        }
        for ( std::size_t v = 0; v < vertices.size(); ++v )
        {
            const auto vertex = vertices[v].new_element;
            // A refused split leaves NO_ID here, which must stop the check before it is used to
            // look up a point.
            ASSERT_NE( vertex, NO_ID );
            EXPECT_LE(
              quarn::point_segment_distance( solid.point( vertex ), segment ),
              1e-6 );
            if ( v == 0 )
            {
                continue;
            }
            const auto previous = vertices[v - 1].new_element;
            // The edge is looked up in the solid itself, so the chain is checked against the mesh
            // and not only against what the cut reported.
            const auto edge =
              solid.edges().edge_from_vertices( { previous, vertex } );
            ASSERT_TRUE( edge ) << previous << " " << vertex;
            const auto found = path_edges.find( edge.value() );
            ASSERT_NE( found, path_edges.end() ) << edge.value();
            // An edge stores its two vertices in its own order, which may oppose the direction of
            // the path; the flag must be true exactly when the stored first vertex is the one
            // reached earlier.
            EXPECT_EQ( found->second,
                       solid.edges().edge_vertices( edge.value() )[0] ==
                         previous );
        }
        // The loop proves that each consecutive pair has its edge; the count then catches extra
        // edges that belong to no pair. A single vertex gives zero edges.
        EXPECT_EQ( info.path_edges.size(), vertices.size() - 1 );
        // Listed by edge, the same in every process.
        const auto by_edge = []( const auto& a, const auto& b )
        { return a.edge < b.edge; };
        EXPECT_TRUE( std::is_sorted(
          info.path_edges.begin(), info.path_edges.end(), by_edge ) );
        const auto by_new = []( const auto& a, const auto& b )
        { return a.new_element < b.new_element; };
        EXPECT_TRUE(
          std::is_sorted( info.edges.begin(), info.edges.end(), by_new ) );
    }

    /// Cuts from begin to end, checks the chain and appends the
    /// tetrahedron mappings.
    void cut_and_check_chain(
      CutSolid& cut,
      index_t begin,
      index_t end,
      std::vector< quarn::Mapping< index_t > >& tetrahedra )
    {
        // Both points are copied before the cut, so the chain is measured against the requested
        // segment whatever the edits do to the stored vertices.
        const auto begin_point = cut.solid.point( begin );
        const auto end_point = cut.solid.point( end );
        // A CutPathException leaves from here before the mappings are appended. A caller that
        // catches it and goes on checking the same solid must append those of the exception
        // itself, otherwise the new tetrahedra have no known origin.
        const auto info =
          quarn::cut_along_path( cut.solid, *cut.modifier, begin, end );
        check_chain( cut, begin_point, end_point, info );
        tetrahedra.insert(
          tetrahedra.end(), info.tetrahedra.begin(), info.tetrahedra.end() );
    }

    // Five vertices and two tetrahedra sharing the facet of vertices 1, 2 and 3, with 0 and 4 on
    // either side. Going from 0 to 4 therefore crosses exactly that facet.
    CutSolid two_tetrahedra()
    {
        return CutSolid{ quarn::test::make_two_tetrahedra() };
    }

    // A path of one vertex gives one record and no edge; a path along an existing edge reports
    // that edge and changes nothing.
    TEST( CutAlongPath, short_paths_edit_nothing )
    {
        auto cut = two_tetrahedra();
        const auto one =
          quarn::cut_along_path( cut.solid, *cut.modifier, 2, 2 );
        ASSERT_EQ( one.vertices.size(), 1 );
        EXPECT_EQ( one.vertices.front(),
                   ( quarn::MultiMapping< index_t >{ 2, { 2 } } ) );
        EXPECT_TRUE( one.path_edges.empty() && one.edges.empty() &&
                     one.facets.empty() && one.tetrahedra.empty() );

        // The path goes from 3 to 0 while the edge stores 0 first, hence the false alignment. The
        // edge is untouched, so it is listed as its own origin.
        const auto two =
          quarn::cut_along_path( cut.solid, *cut.modifier, 3, 0 );
        ASSERT_EQ( two.path_edges.size(), 1 );
        const auto edge = cut.solid.edges().edge_from_vertices( { 0, 3 } );
        EXPECT_EQ( two.path_edges.front().edge, edge.value() );
        EXPECT_EQ( two.path_edges.front().old_edges.front(), edge.value() );
        EXPECT_FALSE( two.path_edges.front().aligned );
        EXPECT_EQ( cut.solid.nb_polyhedra(), 2 );
        EXPECT_EQ( cut.solid.nb_vertices(), 5 );
    }

    TEST( CutAlongPath, across_one_facet )
    {
        auto cut = two_tetrahedra();
        const Input input{ cut };
        const auto info =
          quarn::cut_along_path( cut.solid, *cut.modifier, 0, 4 );
        ASSERT_EQ( info.vertices.size(), 3 );
        const auto created = info.vertices[1].new_element;
        // The input vertices are 0 to 4, so the vertex made by the split takes the next index, 5.
        EXPECT_EQ( created, 5 );
        EXPECT_EQ( info.vertices[1].old_elements.front(), NO_ID );
        // Splitting the shared facet at an inner point replaces each of its two tetrahedra by
        // three, so 2 x 3 = 6. Vertex 5 gets five edges: those to 0 and 4 form the chain, and the
        // other three are reported apart.
        EXPECT_EQ( info.tetrahedra.size(), 6 );
        EXPECT_EQ( info.path_edges.size(), 2 );
        // The split's other edges join the created vertex to 1, 2 and 3.
        EXPECT_EQ( info.edges.size(), 3 );
        for ( const auto& edge : info.edges )
        {
            const auto& vertices =
              cut.solid.edges().edge_vertices( edge.new_element );
            EXPECT_EQ( vertices[1], created );
            EXPECT_EQ( edge.old_elements.front(), NO_ID );
        }
        check_solid( cut, input, info.tetrahedra );
        check_chain( cut, cut.solid.point( 0 ), cut.solid.point( 4 ), info );
    }

    // The record names a valid facet but a point far outside it, so the failure comes from the
    // split itself and not from the check of the records.
    TEST( CutAlongPath, refused_facet_split )
    {
        auto cut = two_tetrahedra();
        const Input input{ cut };
        const SolidPath facet{ cut.solid, { 0, 0 }, POSITION::inside };
        const std::vector< GeometricSolidPath > cuts{
            { SolidPath{ 0 }, cut.solid.point( 0 ) },
            { facet, Point< 3 >{ { 2, 2, 2 } } },
            { SolidPath{ 4 }, cut.solid.point( 4 ) }
        };
        try
        {
            quarn::cut_along_path( cut.solid, *cut.modifier, cuts );
            // Reached only if nothing was raised; it records the failure and returns from the test
            // without entering the handler.
            FAIL() << "the refused split should raise";
        }
        catch ( const CutPathException& exception )
        {
            EXPECT_STREQ( exception.what(),
                          "Invalid cut to do in cut_along_path" );
            ASSERT_EQ( exception.invalid_facet_splits.size(), 1 );
            EXPECT_EQ( exception.invalid_facet_splits.front().path_index, 1 );
            EXPECT_EQ( exception.invalid_facet_splits.front().facet,
                       facet.facet );
            EXPECT_TRUE( exception.invalid_edge_splits.empty() );
            // Neither pair, 0 with the refused record nor the refused record with 4, counts as a
            // missing edge: one side has no vertex to join.
            EXPECT_TRUE( exception.missing_edges.empty() );
            const auto& info = exception.info;
            ASSERT_EQ( info.vertices.size(), 3 );
            EXPECT_EQ( info.vertices[1],
                       ( quarn::MultiMapping< index_t >{ NO_ID, { NO_ID } } ) );
            EXPECT_TRUE( info.path_edges.empty() );
        }
        // With no mappings given, an active new tetrahedron would fail the check, so this also
        // shows that the refused split added none.
        check_solid( cut, input, {} );
    }

    // The calls share one solid, so their order matters: the cases expected to leave it unchanged
    // come first, and the one whose split stays comes last.
    TEST( CutAlongPath, bad_records )
    {
        auto cut = two_tetrahedra();
        const SolidPath facet{ cut.solid, { 0, 0 }, POSITION::inside };
        const Point< 3 > centroid{ { 1. / 3, 1. / 3, 1. / 3 } };
        const auto message =
          [&cut]( const std::vector< GeometricSolidPath >& cuts )
        {
            return quarn::cutter_testing::failure_message(
              [&]
              { quarn::cut_along_path( cut.solid, *cut.modifier, cuts ); } );
        };
        EXPECT_EQ( message( {} ),
                   "[cut_along_path] The cut records should not be empty" );
        EXPECT_NE( message( { { SolidPath{ 0 }, centroid },
                              { SolidPath{ 99 }, centroid } } ),
                   "" );
        EXPECT_EQ( cut.solid.nb_vertices(), 5 );

        // The second solid has the same mesh as the first, so only its not being the modifier's
        // own can cause the refusal.
        auto other = two_tetrahedra();
        EXPECT_THROW( quarn::cut_along_path( other.solid, *cut.modifier, 0, 4 ),
                      quarn::KernovaException );

        // The first-record check comes after the splits, which stay.
        EXPECT_EQ( message( { { facet, centroid },
                              { SolidPath{ 4 }, cut.solid.point( 4 ) },
                              { SolidPath{ 4 }, cut.solid.point( 4 ) } } ),
                   "[CutAlongPath3D::perform_vertex_path_splits] First path "
                   "split should be a vertex (should be begin)" );
        // The five input vertices plus the one made by splitting the facet.
        EXPECT_EQ( cut.solid.nb_vertices(), 6 );
    }

    /// make_cube( 1 ) with vertex 6 = (0, 1, 1) raised by 2e-7: the segment
    /// from vertex 1 = (1, 0, 0) to it passes 1e-7 from the cube's diagonal
    /// edge and crosses two facets around it 2e-7 apart.
    CutSolid grazed_diagonal()
    {
        // The solid is rebuilt from the cube's points and tetrahedra in the same order, so vertex
        // numbers and connectivity are unchanged and only the height of vertex 6 differs.
        auto cube = quarn::test::make_cube( 1 );
        std::vector< Point< 3 > > points;
        for ( index_t v = 0; v < cube.solid->nb_vertices(); ++v )
        {
            points.push_back( cube.solid->point( v ) );
        }
        points[6] = Point< 3 >{ { 0, 1, 1 + 2e-7 } };
        std::vector< std::array< index_t, 4 > > tetrahedra;
        for ( index_t t = 0; t < cube.solid->nb_polyhedra(); ++t )
        {
            const auto vertices = cube.solid->polyhedron_vertices( t );
            tetrahedra.push_back(
              { vertices[0], vertices[1], vertices[2], vertices[3] } );
        }
        return CutSolid{ quarn::test::make_solid( points, tetrahedra ) };
    }

    TEST( CutAlongPath, coincident_crossings_collapse )
    {
        auto cut = grazed_diagonal();
        const Input input{ cut };
        const auto path =
          quarn::SolidPathFinder{ cut.solid, 1, 6 }.find_path().value();
        // Vertex 1, the two grazed facets and vertex 6.
        ASSERT_EQ( path.size(), 4 );
        // determine_cuts takes both crossings for the diagonal itself; the
        // records of the two facets test the collapse of their split
        // vertices.
        EXPECT_EQ( quarn::determine_cuts( cut.solid, path ).size(), 3 );
        const quarn::Segment< 3 > segment{ cut.solid.point( 1 ),
                                           cut.solid.point( 6 ) };
        std::vector< GeometricSolidPath > cuts;
        for ( const auto& element : path )
        {
            if ( element.is_vertex() )
            {
                cuts.push_back(
                  { element, cut.solid.point( element.vertex ) } );
                continue;
            }
            ASSERT_TRUE( element.is_facet() );
            // Each crossing is computed on its own facet, which keeps two distinct points about
            // 2e-7 apart. Their split vertices are then close enough to be collapsed.
            cuts.push_back( { element,
                              quarn::segment_triangle_intersection(
                                segment, cut.solid.triangle( element.facet ) )
                                .result.value() } );
        }
        const auto info =
          quarn::cut_along_path( cut.solid, *cut.modifier, cuts );
        // Four records leave three entries, since the two split vertices become one.
        EXPECT_EQ( info.vertices.size(), 3 );
        EXPECT_TRUE( info.degenerated_edges.empty() );
        for ( const auto& facet : info.facets )
        {
            EXPECT_TRUE( cut.modifier->is_facet_active( facet.new_element ) );
        }
        for ( const auto& tetrahedron : info.tetrahedra )
        {
            EXPECT_TRUE(
              cut.modifier->is_tetrahedron_active( tetrahedron.new_element ) );
            // After a collapse the origins are already composed down to input tetrahedra, with no
            // intermediate ones left to follow.
            EXPECT_LT( tetrahedron.old_element, input.nb_tetrahedra );
        }
        check_solid( cut, input, info.tetrahedra );
        check_chain( cut, cut.solid.point( 1 ), cut.solid.point( 6 ), info );
    }

    // The cuts are made one after another in the same solid, so later ones meet the vertices and
    // edges left by earlier ones. The generator has a fixed seed, so a failing series can be run
    // again.
    TEST( CutAlongPath, random_cuts_of_a_jittered_cube )
    {
        constexpr index_t SIZE = 4;
        auto cut = quarn::cutter_testing::make_cut_cube( SIZE );
        const Input input{ cut };
        std::vector< quarn::Mapping< index_t > > tetrahedra;
        std::mt19937 random{ 5 };
        int nb_cut{ 0 };
        for ( int c = 0; c < 30; ++c )
        {
            const auto [begin, end] =
              quarn::cutter_testing::random_cube_pair( cut, SIZE, 3, random );
            SCOPED_TRACE( std::to_string( begin ) + " " +
                          std::to_string( end ) );
            try
            {
                cut_and_check_chain( cut, begin, end, tetrahedra );
                ++nb_cut;
            }
            catch ( const CutPathException& exception )
            {
                // The edits made before a refusal stay in the solid, so their mappings are needed
                // for the checks of this and later cuts.
                tetrahedra.insert( tetrahedra.end(),
                                   exception.info.tetrahedra.begin(),
                                   exception.info.tetrahedra.end() );
            }
            check_solid( cut, input, tetrahedra );
        }
        // Up to five of the thirty cuts may be refused; more would mean that refusals have become
        // common, even with the solid still sound.
        EXPECT_GE( nb_cut, 25 );
    }

    /// A second cut whose segment runs, in exact terms, through a chain
    /// edge of the first one: the chain vertices were rounded off that
    /// segment, which meets a facet beside the edge instead.
    TEST( CutAlongPath, segment_through_an_earlier_chain_edge )
    {
        // Two cuts each, as corner coordinates of the unjittered cube.
        const std::array< std::array< index_t, 12 >, 2 > cases{ {
          { 0, 2, 1, 2, 1, 1, 1, 1, 2, 3, 3, 0 },
          { 3, 1, 2, 2, 2, 0, 3, 1, 0, 0, 2, 1 },
        } };
        for ( const auto& cuts : cases )
        {
            auto cut = quarn::cutter_testing::make_cut_cube( 3, 0 );
            const Input input{ cut };
            std::vector< quarn::Mapping< index_t > > tetrahedra;
            // The offset of each cut's six coordinates. In the first case, offset 0 cuts from (0,
            // 2, 1) to (2, 1, 1) and offset 6 from (1, 1, 2) to (3, 3, 0), in the same solid.
            // Exceptions are not caught here, so a refused cut fails the test.
            for ( const std::size_t c : { 0, 6 } )
            {
                const auto begin = quarn::test::cube_vertex(
                  3, cuts[c], cuts[c + 1], cuts[c + 2] );
                const auto end = quarn::test::cube_vertex(
                  3, cuts[c + 3], cuts[c + 4], cuts[c + 5] );
                SCOPED_TRACE( std::to_string( begin ) + " " +
                              std::to_string( end ) );
                cut_and_check_chain( cut, begin, end, tetrahedra );
                check_solid( cut, input, tetrahedra );
            }
        }
    }

    TEST( CutAlongPath, concurrent_solids_cut_as_one_after_the_other )
    {
        constexpr index_t SIZE = 4;
        constexpr int NB_SOLIDS = 4;
        // Each run owns its generator, so its cuts depend only on its solid and seed and not on
        // how threads interleave. A refused cut is ignored because the edits it leaves are part of
        // the result to compare.
        const auto run = []( CutSolid& cut, unsigned seed )
        {
            std::mt19937 random{ seed };
            for ( int c = 0; c < 8; ++c )
            {
                const auto [begin, end] =
                  quarn::cutter_testing::random_cube_pair( cut, SIZE, 3, random );
                try
                {
                    quarn::cut_along_path(
                      cut.solid, *cut.modifier, begin, end );
                }
                catch ( const CutPathException& )
                {
                }
            }
        };
        const auto [sequential, concurrent] =
          quarn::cutter_testing::sequential_and_concurrent_runs( SIZE, NB_SOLIDS, run );
        // A difference would mean that cutting one solid depends on work done on another at the
        // same time.
        EXPECT_EQ( sequential, concurrent );
    }

    TEST( ComposeMultiMappings, chains_and_cycles )
    {
        using Mappings = std::vector< quarn::MultiMapping< index_t > >;
        // 8 comes from 7 and 2, 7 from 5, and 5 from 1, so only 8 remains, with origins 1 and 2.
        // The intermediate 5 and 7 disappear, and NO_ID is dropped because real origins exist.
        Mappings chain{ { 5, { 1 } }, { 7, { 5, NO_ID } }, { 8, { 7, 2 } } };
        quarn::compose_multi_mappings( chain );
        EXPECT_EQ( chain, ( Mappings{ { 8, { 1, 2 } } } ) );
        // An element that is its own origin is kept and not followed, and NO_ID stays when it is
        // the sole origin. The result is sorted by new element, so 4 comes before 6.
        Mappings none{ { 6, { 6 } }, { 4, { NO_ID } } };
        quarn::compose_multi_mappings( none );
        EXPECT_EQ( none, ( Mappings{ { 4, { NO_ID } }, { 6, { 6 } } } ) );
        // Entries that lead to each other must not make the composition run forever; beyond the
        // size, the content is left open.
        Mappings cycle{ { 1, { 2 } }, { 2, { 1 } } };
        quarn::compose_multi_mappings( cycle );
        EXPECT_LE( cycle.size(), 2 );

        // Adding does not compose: the pair {3, 2} extends the entry of 3, while {4, 3} opens a
        // new entry that keeps 3 as its origin although 3 has origins of its own.
        Mappings added{ { 3, { 1 } } };
        const std::vector< quarn::Mapping< index_t > > additions{ { 3, 2 },
                                                                  { 4, 3 } };
        quarn::add_to_multi_mappings( added, additions );
        EXPECT_EQ( added, ( Mappings{ { 3, { 1, 2 } }, { 4, { 3 } } } ) );
    }
} // namespace
