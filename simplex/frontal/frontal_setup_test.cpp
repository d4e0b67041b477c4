/*
 * Covers the steps that ready a surface for the front. Preparation splits locked pinched vertices,
 * collapses edges of at most 1e-6 where that is allowed, and gives the locked vertices their
 * output vertices. The queue is then filled with macro edges running along the border between
 * macro vertices, or seeded from one triangle when the border offers none. The order is fixed:
 * prepare_background_surface, initialize_attributes, initialize_queue, the last refusing to run
 * early or twice. One further test runs a whole remeshing on a very thin surface to confirm that
 * locked vertices survive it.
 */
#include <functional>
#include <gtest/gtest.h>
#include <simplex/frontal/testing/frontal_fixtures.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolygonEdge;
    namespace frontal = quarn::frontal_testing;

    /// One preparation: a surface, its locked vertices and what must follow.
    struct PreparationCase
    {
        std::string name;
        std::vector< std::array< double, 2 > > points;
        std::vector< std::array< index_t, 3 > > triangles;
        std::vector< index_t > locked;
        index_t nb_new_vertices;
        index_t nb_active;
        index_t nb_output_vertices;
        /// Further checks on the prepared fixture.
        std::function< void( frontal::FrontalFixture< 3 >& ) > check;
    };

    // Counts through the modifier because edited triangles stay in the surface as inactive
    // entries; nb_polygons would include those replaced or collapsed.
    index_t setup_test_active( frontal::FrontalFixture< 3 >& fixture )
    {
        index_t count = 0;
        for ( index_t t = 0; t < fixture.surface->nb_polygons(); ++t )
        {
            count += fixture.modifier->is_triangle_active( t ) ? 1 : 0;
        }
        return count;
    }

    /// Every active triangle corner at the origin has output vertex 0.
    void setup_test_origin_has_output( frontal::FrontalFixture< 3 >& fixture )
    {
        const auto& surface = *fixture.surface;
        index_t nb_seen = 0;
        for ( index_t t = 0; t < surface.nb_polygons(); ++t )
        {
            if ( !fixture.modifier->is_triangle_active( t ) )
            {
                continue;
            }
            for ( const auto vertex : surface.polygon_vertices( t ) )
            {
                // The comparison with 0 is exact on purpose: after a collapse, the merged vertex
                // must sit precisely on the locked point, not at the middle of an edge 1e-7 long.
                if ( surface.point( vertex ).value( 0 ) == 0 &&
                     surface.point( vertex ).value( 1 ) == 0 )
                {
                    ++nb_seen;
                    EXPECT_EQ( fixture.impl().vertex_info->value( vertex ), 0 )
                      << "triangle " << t;
                }
            }
        }
        // One corner in each of the two remaining triangles. Without this count the check would
        // pass if no corner lay at the origin at all.
        EXPECT_EQ( nb_seen, 2 );
    }

    TEST( FrontalPreparation, splits_collapses_and_registers )
    {
        // Two fans meeting only at the origin (vertex 0), each with a short
        // edge from the origin.
        const std::vector< std::array< double, 2 > > two_fans{
            { 0, 0 },    { 1e-7, 0 }, { 1, 1 },  { -1e-7, 0 },
            { -1, -1 },  { 0, 1 },    { 0, -1 }
        };
        // Triangles (0, 1, 2) and (0, 3, 4) hold the short edges and vanish when these collapse,
        // leaving one triangle per fan.
        const std::vector< std::array< index_t, 3 > > two_fan_triangles{
            { 0, 1, 2 }, { 0, 2, 5 }, { 0, 3, 4 }, { 0, 4, 6 }
        };
        // Vertices 0 and 1 are 1e-7 apart, and their edge is shared by two triangles. A collapse
        // removes both and leaves (0, 2, 4) and (1, 5, 2) on the merged vertex.
        const std::vector< std::array< double, 2 > > short_pair{
            { 0, 0 }, { 1e-7, 0 }, { 0.5, 1 }, { 0.5, -1 }, { -1, 0.5 }, { 1, 0 }
        };
        const std::vector< std::array< index_t, 3 > > short_pair_triangles{
            { 0, 1, 2 }, { 1, 0, 3 }, { 0, 2, 4 }, { 1, 5, 2 }
        };
        // Some rows differ in one aspect to isolate a rule. Locking 1 alone allows the short edge
        // to collapse, whereas locking 0 and 1 keeps it, as one vertex cannot hold two locked
        // points. With the two fans, a lock on 0 brings one split and two collapses, hence 3 new
        // vertices; without the lock the pinched vertex is neither split nor collapsed. The kept
        // waist is exactly 1e-6 long, a length that collapses elsewhere, so topology is what
        // protects it.
        const std::vector< PreparationCase > cases{
            { "untouched", { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } },
              { { 0, 1, 3 }, { 0, 3, 2 } }, {}, 0, 2, 0, {} },
            { "three short edges, one collapse per sweep",
              { { 0, 0 }, { 0.8e-6, 0 }, { 0.5e-6, 0.8e-6 }, { 1, 0.5 },
                { -1, 1 }, { 0.5, 2 } },
              { { 0, 1, 2 }, { 1, 3, 2 }, { 0, 2, 4 }, { 2, 3, 5 }, { 2, 5, 4 } },
              {}, 2, 2,
              0,
              []( frontal::FrontalFixture< 3 >& fixture )
              {
                  // Vertices 0, 1 and 2 lie within 1e-6 of one another. Two collapses merge them,
                  // each appending a vertex, and the modifier's renumbering must then lead all
                  // three to the same one.
                  const auto& modifier = *fixture.modifier;
                  EXPECT_EQ( modifier.updated_vertex( 0 ),
                             modifier.updated_vertex( 2 ) );
                  EXPECT_EQ( modifier.updated_vertex( 1 ),
                             modifier.updated_vertex( 2 ) );
              } },
            { "1e-6 collapsed, 1.1e-6 kept",
              { { 0, 0 }, { 1e-6, 0 }, { 0, 1 }, { 5, 0 }, { 5 + 1.1e-6, 0 },
                { 5, 1 } },
              { { 0, 1, 2 }, { 3, 4, 5 } }, {}, 1, 1, 0, {} },
            { "locked pinched vertex", two_fans,
              { { 0, 2, 5 }, { 0, 4, 6 } },
              { 0 }, 1, 2, 1,
              []( frontal::FrontalFixture< 3 >& fixture )
              {
                  // The split gives one fan a copy of vertex 0, numbered 7 after the original 0 to
                  // 6. Both background vertices share output 0, so the output stays joined at the
                  // point where the background is now separate.
                  EXPECT_EQ( fixture.impl().vertex_info->value( 0 ), 0 );
                  EXPECT_EQ( fixture.impl().vertex_info->value( 7 ), 0 );
                  EXPECT_EQ( fixture.remesher->mapping().front().vertex, 0 );
                  EXPECT_TRUE( fixture.remesher->mapping().front().locked );
              } },
            { "locked vertex collapsed", short_pair, short_pair_triangles,
              { 1 }, 1, 2, 1,
              []( frontal::FrontalFixture< 3 >& fixture )
              {
                  // Its output is on the merged vertex, its origin names
                  // the locked vertex itself.
                  EXPECT_EQ( fixture.remesher->mapping().front().vertex, 1 );
                  // The collapse appends the merged vertex as 6, after the original 0 to 5.
                  EXPECT_EQ( fixture.impl().vertex_info->value( 6 ), 0 );
                  // The locked vertex keeps its point, the free one goes.
                  const auto& point = fixture.remesher->remeshed().point( 0 );
                  EXPECT_EQ( point.value( 0 ), 1e-7 );
                  EXPECT_EQ( point.value( 1 ), 0 );
              } },
            { "two locked vertices kept", short_pair, short_pair_triangles,
              { 0, 1 }, 0, 4, 2, {} },
            { "no polygon", { { 0, 0 }, { 1, 0 } }, {}, { 1, 0 }, 0, 0, 2,
              []( frontal::FrontalFixture< 3 >& fixture )
              {
                  // Outputs follow the order of the locked list, { 1, 0 }, rather than the vertex
                  // indices.
                  EXPECT_EQ( fixture.remesher->mapping().front().vertex, 1 );
              } },
            { "split copy collapsed", two_fans, two_fan_triangles, { 0 }, 3, 2, 1,
              setup_test_origin_has_output },
            { "free pinched vertex", two_fans, two_fan_triangles, {}, 0, 4, 0,
              {} },
            // An hourglass whose waist, from 2 to 3, is an inner edge 1e-6
            // long between two border vertices: merged, they would pinch it.
            { "waist between two border vertices kept",
              { { 0, 1 }, { 0, -1 }, { 0.5, 5e-7 }, { 0.5, -5e-7 }, { 1, 1 },
                { 1, -1 } },
              { { 0, 1, 3 }, { 0, 3, 2 }, { 2, 3, 5 }, { 2, 5, 4 } }, {}, 0, 4,
              0, {} },
            // The edge from 0 to 1, 1e-8 long, whose ends both hold vertex 2
            // of three triangles and vertex 3: merged, they would fold
            // (2, 3, 1) onto (0, 3, 2) as two triangles on the same corners.
            { "fold of a vertex of three triangles kept",
              { { 0, 0 }, { 0, 1e-8 }, { 0.5, 5e-9 }, { 1, 5e-9 }, { -1, 5e-9 } },
              { { 0, 2, 1 }, { 2, 3, 1 }, { 0, 3, 2 }, { 0, 1, 4 } }, {}, 0, 4,
              0, {} },
            // The edge from 1 to 2, 1e-6 long, has an ear on the border,
            // whose third vertex (0) is locked: the collapse would drop it.
            { "ear of a locked vertex kept",
              { { 0, 0 }, { 1, -5e-7 }, { 1, 5e-7 }, { 2, 0 }, { 1.5, 1 } },
              { { 0, 1, 2 }, { 2, 1, 3 }, { 2, 3, 4 } }, { 0 }, 0, 3, 1, {} },
        };
        for ( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            frontal::FrontalFixture< 3 > fixture{
                quarn::modifier_testing::make_surface< 3 >( c.points, c.triangles ),
                1, c.locked, false
            };
            // Read before preparation so that the difference below counts only appended vertices.
            const auto nb_vertices = fixture.surface->nb_vertices();
            fixture.impl().prepare_background_surface();
            EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
            EXPECT_EQ( fixture.surface->nb_vertices() - nb_vertices,
                       c.nb_new_vertices );
            EXPECT_EQ( setup_test_active( fixture ), c.nb_active );
            EXPECT_EQ( fixture.remesher->remeshed().nb_vertices(),
                       c.nb_output_vertices );
            if ( c.check )
            {
                c.check( fixture );
            }
        }
    }

    // D and E are closer than the 1e-6 collapse length, yet both are locked, so their edge has to
    // remain. Only B is free to disappear, and the result is two thin triangles on either side of
    // D E.
    TEST( FrontalPreparation, sliver_between_two_lines_keeps_their_vertices )
    {
        // A sliver 3.5e-4 long between two lines from A (0) to C (3): A B D C
        // and A E C, their middle vertices D (2) and E (4) locked 6e-7 apart.
        frontal::FrontalFixture< 3 > fixture{
            quarn::modifier_testing::make_surface< 3 >(
              { { 0, 0 }, { 1e-4, 2e-7 }, { 1.75e-4, 3e-7 }, { 3.5e-4, 0 },
                { 1.75e-4, -3e-7 } },
              { { 0, 4, 1 }, { 3, 2, 4 }, { 2, 1, 4 } } ),
            0.05, { 0, 3, 2, 4 }, false
        };
        const auto result = fixture.remesher->remesh();
        std::vector< index_t > output_of( 5, NO_ID );
        for ( index_t v = 0; v < result.mapping.size(); ++v )
        {
            const auto vertex = result.mapping[v].vertex;
            // Indices from 5 up would name vertices appended during the run, which have no entry
            // among the five input ones.
            if ( vertex < output_of.size() )
            {
                output_of[vertex] = v;
            }
        }
        for ( const index_t locked : { 0, 3, 2, 4 } )
        {
            EXPECT_NE( output_of[locked], NO_ID ) << "vertex " << locked;
        }
        double area = 0;
        for ( index_t t = 0; t < result.remeshed->nb_polygons(); ++t )
        {
            const auto vertices = result.remeshed->polygon_vertices( t );
            const auto& a = result.remeshed->point( vertices[0] );
            const auto& b = result.remeshed->point( vertices[1] );
            const auto& c = result.remeshed->point( vertices[2] );
            // Twice the area, positive when the corners run counter-clockwise. Testing each
            // triangle matters because a flipped one could be hidden in a sum that still looks
            // right.
            const auto signed_area =
              ( b.value( 0 ) - a.value( 0 ) ) * ( c.value( 1 ) - a.value( 1 ) ) -
              ( b.value( 1 ) - a.value( 1 ) ) * ( c.value( 0 ) - a.value( 0 ) );
            EXPECT_GT( signed_area, 0 ) << "triangle " << t;
            area += signed_area / 2;
        }
        // A D E and D C E: B lies within 2e-7 of the chord A D.
        EXPECT_TRUE( result.remaining.empty() );
        EXPECT_EQ( result.remeshed->nb_polygons(), 2 );
        // The diagonals of A E C D measure 3.5e-4 and 6e-7, and half their product is 1.05e-10.
        // The input with B covers 1.075e-10, so the tolerance of 1e-16 clearly tells the two
        // apart.
        EXPECT_NEAR( area, 1.05e-10, 1e-16 );
    }

    // Checks the call order through the error messages, then the state of a filled queue. The
    // refused calls change nothing that the later valid one depends on, so a single fixture serves
    // throughout. The bound on queue steps takes the square's area, 1, over that of an equilateral
    // triangle of side 1, sqrt(3) / 4, which gives about 1016 + 230.9 = 1246.9.
    template< index_t D >
    void check_initialize_queue_on_square()
    {
        // Unit square, corners locked: one border macro edge per side.
        frontal::FrontalFixture< D > fixture{
            quarn::modifier_testing::make_grid< D >( 1, 1 ), 1, { 0, 1, 2, 3 }, false
        };
        auto& impl = fixture.impl();
        EXPECT_EQ( frontal::error_message( [&] { impl.initialize_queue(); } ),
                   "[Frontal::initialize_queue] prepare_background_surface "
                   "must run first" );
        impl.prepare_background_surface();
        EXPECT_EQ( frontal::error_message( [&] { impl.initialize_queue(); } ),
                   "[Frontal::initialize_queue] initialize_attributes must run "
                   "first" );
        impl.initialize_attributes();
        impl.initialize_queue();
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
        ASSERT_EQ( impl.nb_macro_edges(), 4 );
        EXPECT_EQ( impl.queue.size(), 4 );
        EXPECT_EQ( fixture.remesher->remeshed().nb_vertices(), 4 );
        // Border macro edges come with the output vertices of their ends but no triangle: the
        // front has yet to build on them.
        EXPECT_EQ( fixture.remesher->remeshed().nb_polygons(), 0 );
        for ( index_t m = 0; m < 4; ++m )
        {
            const auto [from, to] = impl.macro_edge_ends[m];
            const auto edge = fixture.surface->polygon_edge_from_vertices( from, to );
            ASSERT_TRUE( edge );
            // The direction from one end to the other matters: looked up that way, the pair has to
            // name an edge of a triangle, and one with no neighbour across it.
            EXPECT_TRUE( fixture.surface->is_edge_on_border( edge.value() ) );
            EXPECT_EQ( impl.macro_edges( edge.value() ),
                       quarn::internal::MacroEdgeList{ m } );
            // Nothing lies on either side of a border macro edge yet, in contrast with a seeded
            // one, whose first triangle is already set.
            EXPECT_EQ( impl.macro_edge_triangles[m],
                       std::make_pair( NO_ID, NO_ID ) );
        }
        // 1000 + 4 x 4 border macro edges + 100 x (1 / (sqrt(3) / 4)).
        EXPECT_NEAR( impl.max_queue_steps, 1016 + 400 / std::sqrt( 3. ), 1e-9 );
        EXPECT_EQ( frontal::error_message( [&] { impl.initialize_queue(); } ),
                   "[Frontal::initialize_queue] The queue is initialised "
                   "already" );
    }

    TEST( FrontalInitializeQueue, border_macro_edges_between_locked_corners )
    {
        check_initialize_queue_on_square< 2 >();
        check_initialize_queue_on_square< 3 >();
    }

    TEST( FrontalInitializeQueue, seeds_a_surface_without_border_macro_vertex )
    {
        // A closed tetrahedron, and a square whose border has no lock.
        auto tetrahedron = quarn::modifier_testing::make_surface< 3 >(
          { { 0, 0 }, { 1, 0 }, { 0, 1 } }, {} );
        tetrahedron.builder->create_point( quarn::Point< 3 >{ { 0, 0, 1 } } );
        for ( const auto& triangle : std::vector< std::array< index_t, 3 > >{
                { 0, 2, 1 }, { 0, 1, 3 }, { 1, 2, 3 }, { 0, 3, 2 } } )
        {
            tetrahedron.builder->create_triangle( triangle );
        }
        // The triangles were added one by one through the builder, so the adjacencies must be
        // computed here; without them the tetrahedron's edges would have no neighbours and count
        // as border.
        tetrahedron.builder->compute_polygon_adjacencies();
        std::vector< frontal::FrontalFixture< 3 > > fixtures;
        fixtures.emplace_back( std::move( tetrahedron ), 1,
                               std::vector< index_t >{}, false );
        // Vertex 4 is the centre of the 2 x 2 grid. It is locked but not on the border, so it
        // gives no border stretch to start from.
        fixtures.emplace_back( quarn::modifier_testing::make_grid< 3 >( 2, 2 ), 1,
                               std::vector< index_t >{ 4 }, false );
        // Both surfaces take the same path: triangle 0 is copied to the output as triangle 0, and
        // its three sides become the first macro edges.
        for ( auto& fixture : fixtures )
        {
            auto& impl = fixture.impl();
            impl.prepare_background_surface();
            impl.initialize_attributes();
            impl.initialize_queue();
            EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
            const auto seed = fixture.surface->polygon_vertices( 0 );
            ASSERT_EQ( impl.nb_macro_edges(), 3 );
            for ( const quarn::local_index_t v : { 0, 1, 2 } )
            {
                // The ends are reversed with respect to triangle 0, from corner v + 1 to corner v.
                // The front grows outward, and a neighbour across the side sees it in that
                // direction.
                EXPECT_EQ( impl.macro_edge_ends[v],
                           std::make_pair( seed[( v + 1 ) % 3], seed[v] ) );
                // The seed is the first triangle of each of its macro edges, and the second is
                // open for what will be built beyond.
                EXPECT_EQ( impl.macro_edge_triangles[v],
                           std::make_pair( index_t{ 0 }, NO_ID ) );
                EXPECT_EQ( impl.macro_edges( { 0, v } ),
                           quarn::internal::MacroEdgeList{ v } );
            }
            // The background triangle is painted with the output triangle that covers it, here
            // index 0 in both meshes.
            EXPECT_EQ( impl.triangle_info->value( 0 ), 0 );
            EXPECT_EQ( fixture.remesher->remeshed().nb_polygons(), 1 );
        }
        // No border edge of the grid carries a macro edge.
        auto& grid = fixtures.back();
        // Starts at 1 because triangle 0 is the seed and carries the three macro edges on its own
        // sides.
        for ( index_t t = 1; t < grid.surface->nb_polygons(); ++t )
        {
            for ( const quarn::local_index_t e : { 0, 1, 2 } )
            {
                EXPECT_TRUE( grid.impl().macro_edges( { t, e } ).empty() );
            }
        }
    }

    TEST( FrontalInitializeQueue, refuses_long_stretches_and_lone_macro_vertices )
    {
        // A stretch between two macro vertices may hold 10000 surface edges and no more. Bottom
        // and top have `length` edges each and the two ends have one, which makes four macro edges
        // when accepted.
        for ( const index_t length : { 10000, 10001 } )
        {
            // A strip whose locked corners leave stretches of `length` and 1.
            frontal::FrontalFixture< 2 > fixture{
                quarn::modifier_testing::make_grid< 2 >( length, 1 ), 1,
                { 0, length, length + 1, 2 * length + 1 }, false
            };
            auto& impl = fixture.impl();
            impl.prepare_background_surface();
            impl.initialize_attributes();
            const auto error = frontal::error_message( [&] { impl.initialize_queue(); } );
            if ( length == 10000 )
            {
                EXPECT_EQ( error, "" );
                EXPECT_EQ( impl.nb_macro_edges(), 4 );
            }
            else
            {
                EXPECT_EQ( error,
                           "[Frontal::initialize_queue] macro edge too long" );
                // The short ends would have been acceptable, but the refusal leaves no macro edge
                // behind, not even for them.
                EXPECT_EQ( impl.nb_macro_edges(), 0 );
            }
        }
        // Vertex 1 is the middle of the bottom side and the single lock on a border loop of eight
        // vertices, so following the border from it leads back to itself.
        frontal::FrontalFixture< 2 > lone{
            quarn::modifier_testing::make_grid< 2 >( 2, 2 ), 1, { 1 }, false
        };
        auto& impl = lone.impl();
        impl.prepare_background_surface();
        impl.initialize_attributes();
        EXPECT_EQ( frontal::error_message( [&] { impl.initialize_queue(); } ),
                   "[Frontal::initialize_queue] The border loop through vertex 1 "
                   "holds no other macro vertex: a macro edge from a vertex to "
                   "itself cannot be walked" );
        // A refused border leaves the table and the queue empty, and no seed triangle is used in
        // its place.
        EXPECT_EQ( impl.nb_macro_edges(), 0 );
        EXPECT_TRUE( impl.queue.empty() );
    }
} // namespace
