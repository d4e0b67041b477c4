/*
 * Checks the tetrahedral solid on small meshes whose answers can be worked out by hand, and on
 * larger ones against a slower way to the same answer. The octahedron has four tetrahedra { 0, 1,
 * 2 + t, 2 + ( t + 1 ) % 4 } around the edge 0 1; the two-tetrahedron solid has { 0, 1, 2, 3 } and
 * { 1, 2, 3, 4 }. Many expectations fix the order of a walk, which depends on the tetrahedron
 * linked to the vertex. The move test flattens a solid's answers into one list to compare them
 * before and after.
 */
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/kernova_tetrahedral_solid.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/mesh/testing/solid_fixtures.h>
#include <numbers>
#include <numeric>

namespace quarn
{
    namespace
    {
        using Edge = std::array< index_t, 2 >;

        // A lone tetrahedron, made by removing the second of two. The flags hold one entry per
        // tetrahedron, true meaning delete. The vertices must go second: vertex 4 belongs only to
        // the deleted tetrahedron and is isolated only once that is gone.
        std::unique_ptr< TetrahedralSolid< 3 > > make_unit_tetrahedron()
        {
            auto solid = test::make_two_tetrahedra_solid();
            auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            builder->delete_polyhedra( { false, true } );
            builder->delete_isolated_vertices();
            return solid;
        }

        // Looks for rhs among the neighbours of lhs, in that direction only. A border facet gives
        // an empty optional, which never equals an index, so it needs no test of its own.
        bool share_facet( const TetrahedralSolid< 3 >& solid,
                          index_t lhs,
                          index_t rhs )
        {
            for ( local_index_t f = 0; f < 4; f++ )
            {
                if ( solid.polyhedron_adjacent( { lhs, f } ) == rhs )
                {
                    return true;
                }
            }
            return false;
        }
    } // namespace

    TEST( TetrahedralSolid, NamesAndFactories )
    {
        const auto solid = test::make_octahedron_solid();
        EXPECT_EQ( solid->type_name().get(), "TetrahedralSolid3D" );
        EXPECT_EQ( solid->impl_name().get(), "KernovaTetrahedralSolid3D" );
        EXPECT_EQ( solid->native_extension(), "kn_tso3d" );
        EXPECT_NE(
          dynamic_cast< const KernovaTetrahedralSolid< 3 >* >( solid.get() ),
          nullptr );
        const auto other =
          SolidMesh< 3 >::create( MeshImpl{ "KernovaTetrahedralSolid3D" } );
        EXPECT_EQ( other->nb_polyhedra(), 0 );
    }

    // Local numbering: facet f is opposite vertex f, its right-hand normal
    // points into the tetrahedron, and the 12 facet edges hold every edge
    // once in each direction.
    TEST( TetrahedralSolid, LocalNumberingConvention )
    {
        const auto solid = make_unit_tetrahedron();
        ASSERT_EQ( solid->nb_polyhedra(), 1 );
        // With a single tetrahedron, mesh vertex v is also local vertex v, so the lists returned
        // are the two local tables themselves.
        EXPECT_THAT(
          solid->polyhedron_facets_vertices( 0 ),
          ::testing::ElementsAre( PolyhedronFacetVertices{ 1, 3, 2 },
                                  PolyhedronFacetVertices{ 0, 2, 3 },
                                  PolyhedronFacetVertices{ 3, 1, 0 },
                                  PolyhedronFacetVertices{ 0, 1, 2 } ) );
        EXPECT_THAT( solid->polyhedron_edges_vertices( 0 ),
                     ::testing::ElementsAre( Edge{ 0, 1 },
                                             Edge{ 0, 2 },
                                             Edge{ 0, 3 },
                                             Edge{ 1, 2 },
                                             Edge{ 1, 3 },
                                             Edge{ 2, 3 } ) );
        // Counts the facet edges by direction: 4 facets of 3 edges make 12, twice the 6 edges. Two
        // facets that meet run along their common edge in opposite directions, so with a
        // consistent orientation no directed edge comes twice.
        absl::flat_hash_map< Edge, index_t > directed_edges;
        for ( local_index_t f = 0; f < 4; f++ )
        {
            const PolyhedronFacet facet{ 0, f };
            const auto normal = solid->polyhedron_facet_normal( facet );
            ASSERT_TRUE( normal.has_value() );
            EXPECT_NEAR( normal->length(), 1., 1e-12 );
            const Vector< 3 > inward{
                solid->polyhedron_facet_barycenter( facet ),
                solid->point( solid->polyhedron_vertex( { 0, f } ) )
            };
            EXPECT_GT( normal->dot( inward ), 0 ) << "facet " << int{ f };
            EXPECT_EQ( solid->triangle( facet ).normal(), normal );
            for ( local_index_t e = 0; e < 3; e++ )
            {
                directed_edges[solid->polyhedron_facet_edge_vertices(
                  { facet, e } )]++;
            }
            EXPECT_THAT( solid->polyhedron_vertex_facets( { 0, f } ),
                         ::testing::Not( ::testing::Contains( facet ) ) );
        }
        EXPECT_EQ( directed_edges.size(), 12 );
        for ( const auto& [edge, count] : directed_edges )
        {
            EXPECT_EQ( count, 1 );
            // The look-up respects the direction asked for: the facet edge found must run from the
            // first vertex to the second, not merely join them.
            const auto facet_edge =
              solid->polyhedron_facet_edge_from_vertices( edge );
            ASSERT_TRUE( facet_edge.has_value() );
            EXPECT_EQ(
              solid->polyhedron_facet_edge_vertices( facet_edge.value() ),
              edge );
        }
        // Facets 2 and 3 are opposite vertices 2 and 3 and so hold the edge 0 1; facets 0 and 1
        // each miss one of its ends. The edge is given as { 1, 0 }, so its direction must not
        // matter.
        EXPECT_THAT( solid->edge_incident_facets( 0, { 1, 0 } ),
                     ::testing::ElementsAre( PolyhedronFacet{ 0, 2 },
                                             PolyhedronFacet{ 0, 3 } ) );
        EXPECT_THAT( solid->opposite_edge_incident_facets( 0, { 1, 0 } ),
                     ::testing::ElementsAre( PolyhedronFacet{ 0, 0 },
                                             PolyhedronFacet{ 0, 1 } ) );
        EXPECT_THAT( solid->opposite_edge_vertices( 0, { 3, 1 } ),
                     ::testing::ElementsAre( 0, 2 ) );
        EXPECT_THROW( (void)solid->edge_incident_facets( 0, { 1, 4 } ),
                      KernovaException );
    }

    TEST( TetrahedralSolid, OctahedronAdjacency )
    {
        const auto solid = test::make_octahedron_solid();
        for ( index_t t = 0; t < 4; t++ )
        {
            // Facets 2 and 3 hold the edge 0 1 and lead around the ring, while facets 0 and 1 are
            // on the outside. Adding 3 steps back by one without a negative value: 0 gives 3.
            const auto next = ( t + 1 ) % 4;
            const auto previous = ( t + 3 ) % 4;
            EXPECT_EQ( solid->polyhedron_adjacent( { t, 2 } ), next );
            EXPECT_EQ( solid->polyhedron_adjacent( { t, 3 } ), previous );
            // Crossing facet 2 of tetrahedron 0 leads to { 0, 1, 3, 4 }. Its corner off the shared
            // facet is 4, at local vertex 3, hence facet 3.
            EXPECT_EQ( solid->polyhedron_adjacent_facet( { t, 2 } ),
                       ( PolyhedronFacet{ next, 3 } ) );
            EXPECT_TRUE( solid->is_polyhedron_facet_on_border( { t, 0 } ) );
            EXPECT_FALSE( solid->polyhedron_adjacent_facet( { t, 1 } ) );
        }
        for ( index_t v = 0; v < 6; v++ )
        {
            EXPECT_TRUE( solid->is_vertex_on_border( v ) );
        }
        // Edge 0 1 is inside, ringed by the four tetrahedra, and 2 0 is on the outside. Vertices 2
        // and 4 face each other across the ring and no tetrahedron joins them; the answer is then
        // false, not an exception.
        EXPECT_FALSE( solid->is_edge_on_border( { 0, 1 } ) );
        EXPECT_TRUE( solid->is_edge_on_border( { 2, 0 } ) );
        EXPECT_FALSE( solid->is_edge_on_border( { 2, 4 } ) );
    }

    TEST( TetrahedralSolid, AroundVertexBreadthFirst )
    {
        const auto solid = test::make_octahedron_solid();
        // The last tetrahedron created holds every vertex link.
        EXPECT_EQ( solid->polyhedron_around_vertex( 0 ),
                   ( PolyhedronVertex{ 3, 0 } ) );
        // Tetrahedron 3 is { 0, 1, 5, 2 }: its facet 2 leads to 0 and its facet 3 to 2. Both come
        // before 1, which is reached from 0.
        EXPECT_THAT( solid->polyhedra_around_vertex( 0 ),
                     ::testing::ElementsAre( PolyhedronVertex{ 3, 0 },
                                             PolyhedronVertex{ 0, 0 },
                                             PolyhedronVertex{ 2, 0 },
                                             PolyhedronVertex{ 1, 0 } ) );
        EXPECT_THAT( solid->polyhedra_around_vertex( 2 ),
                     ::testing::ElementsAre( PolyhedronVertex{ 3, 3 },
                                             PolyhedronVertex{ 0, 2 } ) );
        // The start is the given corner, not the one linked to the vertex, so the same two
        // tetrahedra come in the other order.
        EXPECT_THAT( solid->polyhedra_around_vertex( PolyhedronVertex{ 0, 2 } ),
                     ::testing::ElementsAre( PolyhedronVertex{ 0, 2 },
                                             PolyhedronVertex{ 3, 3 } ) );
        // Corners are taken tetrahedron by tetrahedron: { 0, 1, 5, 2 } gives 1, 5, 2, then { 0, 1,
        // 2, 3 } adds only 3 and { 0, 1, 4, 5 } adds 4.
        EXPECT_THAT( solid->vertices_around_vertex( 0 ),
                     ::testing::ElementsAre( 1, 5, 2, 3, 4 ) );
        EXPECT_THAT( solid->vertices_around_vertex( 2 ),
                     ::testing::ElementsAre( 0, 1, 5, 3 ) );

        const auto cube = test::make_cube_solid( 2 );
        // Two cubes per side make 3 points per side, so the middle point is 1 + 3 * 4 = 13. The
        // triangles facing it form a closed surface: with 14 vertices it has 2 * 14 - 4 = 24
        // triangles, one for each tetrahedron around the centre.
        const index_t center = 1 + 3 * ( 1 + 3 * 1 );
        EXPECT_FALSE( cube->is_vertex_on_border( center ) );
        EXPECT_EQ( cube->polyhedra_around_vertex( center ).size(), 24 );
        EXPECT_EQ( cube->vertices_around_vertex( center ).size(), 14 );
        EXPECT_TRUE( cube->is_vertex_on_border( 0 ) );
    }

    namespace
    {
        /// Two disjoint fans of 2 n tetrahedra, each around a centre (vertex 0
        /// of the fan) on a ring of n points between two apexes; the second
        /// fan's tetrahedra are numbered after the first's.
        std::unique_ptr< TetrahedralSolid< 3 > > make_two_fans( index_t n )
        {
            auto solid = TetrahedralSolid< 3 >::create();
            auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            for ( const double offset : { 0., 10. } )
            {
                // Vertices are numbered centre, top, bottom, then the ring, so a fan takes n + 3
                // of them and the second fan's centre is vertex n + 3.
                const auto centre =
                  builder->create_point( Point< 3 >{ { offset, 0, 0 } } );
                const auto top =
                  builder->create_point( Point< 3 >{ { offset, 0, 1 } } );
                const auto bottom =
                  builder->create_point( Point< 3 >{ { offset, 0, -1 } } );
                const auto first = solid->nb_vertices();
                for ( index_t i = 0; i < n; i++ )
                {
                    const auto angle = 2 * std::numbers::pi * i / n;
                    builder->create_point( Point< 3 >{
                      { offset + std::cos( angle ), std::sin( angle ), 0 } } );
                }
                for ( index_t i = 0; i < n; i++ )
                {
                    const auto a = first + i;
                    // The modulo joins the last ring point to the first; without it the fan would
                    // stay open and its centre would be on the border.
                    const auto b = first + ( i + 1 ) % n;
                    builder->create_tetrahedron( { centre, a, b, top } );
                    // a and b are swapped for the lower half: seen from the bottom apex the ring
                    // turns the other way, and the swap keeps the tetrahedron positive like the
                    // upper one.
                    builder->create_tetrahedron( { centre, b, a, bottom } );
                }
            }
            builder->compute_polyhedron_adjacencies();
            return solid;
        }
    } // namespace

    TEST( TetrahedralSolid, AroundVertexOfLargeStars )
    {
        // The fans are made through create() directly, so the library is initialised here first.
        KernovaMeshLibrary::initialize();
        // Stars on both sides of the sizes where the walk's record of
        // visited tetrahedra grows (64, 128 tetrahedra) and where the list
        // of neighbours is also kept in a set (32 vertices).
        for ( const index_t n : { 16, 29, 30, 32, 33, 40, 64, 65, 90, 300 } )
        {
            SCOPED_TRACE( n );
            // A star has 2 n tetrahedra and n + 2 neighbours. So n = 30 gives exactly 32
            // neighbours, the longest list still scanned, while n = 32 gives 64 tetrahedra and n =
            // 64 gives 128.
            const auto solid = make_two_fans( n );
            // The second fan is the one walked. Its tetrahedra run from 2 n to 4 n - 1, so a walk
            // that mixed up a place in its list with a tetrahedron's index would show.
            const index_t centre = n + 3;
            const auto around = solid->polyhedra_around_vertex( centre );
            ASSERT_EQ( around.size(), 2 * n );
            EXPECT_EQ( around.front(),
                       solid->polyhedron_around_vertex( centre ) );
            std::vector< index_t > tetrahedra;
            for ( const auto& corner : around )
            {
                EXPECT_EQ( solid->polyhedron_vertex( corner ), centre );
                tetrahedra.push_back( corner.polyhedron_id );
            }
            // This part checks which tetrahedra are found, not their order, so the indexes are
            // sorted and compared with the plain sequence from 2 n.
            std::sort( tetrahedra.begin(), tetrahedra.end() );
            std::vector< index_t > expected( 2 * n );
            std::iota( expected.begin(), expected.end(), 2 * n );
            EXPECT_EQ( tetrahedra, expected );
            EXPECT_FALSE( solid->is_vertex_on_border( centre ) );
            EXPECT_TRUE( solid->is_vertex_on_border( centre + 3 ) );
            // Each neighbour once, in the order the walk first meets it.
            std::vector< index_t > neighbours;
            for ( const auto& corner : around )
            {
                for ( const auto v :
                      solid->polyhedron_vertices( corner.polyhedron_id ) )
                {
                    if ( v != centre &&
                         std::find( neighbours.begin(), neighbours.end(), v ) ==
                           neighbours.end() )
                    {
                        neighbours.push_back( v );
                    }
                }
            }
            EXPECT_EQ( neighbours.size(), n + 2 );
            EXPECT_THAT( solid->vertices_around_vertex( centre ),
                         ::testing::ElementsAreArray( neighbours ) );
        }
    }

    TEST( TetrahedralSolid, AroundEdgeWalks )
    {
        auto solid = test::make_octahedron_solid();
        // Closed ring, from the link of the first vertex or a given start.
        EXPECT_THAT( solid->polyhedra_around_edge( Edge{ 0, 1 } ),
                     ::testing::ElementsAre( 3, 0, 1, 2 ) );
        EXPECT_THAT( solid->polyhedra_around_edge( Edge{ 1, 0 }, 1 ),
                     ::testing::ElementsAre( 1, 2, 3, 0 ) );
        EXPECT_EQ( solid->polyhedron_around_edge( { 0, 1 } ), 3 );
        // Border edge of two tetrahedra: one way to the border, then back.
        EXPECT_THAT( solid->polyhedra_around_edge( Edge{ 0, 2 } ),
                     ::testing::ElementsAre( 3, 0 ) );
        // From tetrahedron 0 the first way out, facet 1, is on the border, so 3 is found by the
        // second walk.
        EXPECT_THAT( solid->polyhedra_around_edge( Edge{ 2, 0 }, 0 ),
                     ::testing::ElementsAre( 0, 3 ) );
        // With no start named, an edge that is not in the solid gives an empty list; naming a
        // tetrahedron that lacks it is an error.
        EXPECT_TRUE( solid->polyhedra_around_edge( Edge{ 2, 4 } ).empty() );
        EXPECT_FALSE( solid->polyhedron_around_edge( { 2, 4 } ) );
        EXPECT_THROW( (void)solid->polyhedra_around_edge( Edge{ 2, 4 }, 0 ),
                      KernovaException );

        // Open ring of three: the walk turns back once, at the border.
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        // Tetrahedron 3 closed the ring between 2 and 0. As it is the last one, removing it leaves
        // the other numbers unchanged.
        builder->delete_polyhedra( { false, false, false, true } );
        const auto around = solid->polyhedra_around_edge( Edge{ 0, 1 }, 1 );
        EXPECT_THAT( around, ::testing::ElementsAre( 1, 2, 0 ) );
        // From 1 the walk reaches 2 and then the border, and 0 is found on the other side of 1. So
        // 2 and 0 follow each other in the list but share no facet.
        EXPECT_TRUE( share_facet( *solid, around[0], around[1] ) );
        EXPECT_FALSE( share_facet( *solid, around[1], around[2] ) );
        EXPECT_THAT( solid->polyhedra_around_edge( Edge{ 0, 1 }, 2 ),
                     ::testing::ElementsAre( 2, 1, 0 ) );
        EXPECT_TRUE( solid->is_edge_on_border( { 0, 1 } ) );
        const auto facet_edge =
          solid->polyhedron_facet_edge_from_vertices( { 1, 0 }, 2 );
        ASSERT_TRUE( facet_edge.has_value() );
        EXPECT_EQ( solid->polyhedra_around_edge( facet_edge.value() ),
                   solid->polyhedra_around_edge( Edge{ 0, 1 }, 2 ) );
    }

    TEST( TetrahedralSolid, EdgeAndFacetIndexesOnDemand )
    {
        const auto solid = make_unit_tetrahedron();
        // Runs the access and compares the whole message, so a change of its wording fails here
        // too. If nothing is thrown, ADD_FAILURE records it and the test goes on.
        const auto expect_disabled =
          [&]( const auto& access, const std::string& message )
        {
            try
            {
                access();
                ADD_FAILURE() << "no exception, expected: " << message;
            }
            catch ( const KernovaException& exception )
            {
                EXPECT_EQ( std::string{ exception.what() }, message );
            }
        };
        const auto edges = [&] { (void)solid->edges(); };
        const auto facets = [&] { (void)solid->facets(); };
        expect_disabled( edges,
                         "[SolidMesh::edges] Edges should be enabled before "
                         "accessing them" );
        expect_disabled( facets,
                         "[SolidMesh::facets] Facets should be enabled "
                         "before accessing them" );

        solid->enable_edges();
        solid->enable_facets();
        // The address is kept to check that enabling twice leaves the existing index in place
        // instead of making a new one.
        const auto* enabled_edges = &solid->edges();
        EXPECT_EQ( enabled_edges->nb_edges(), 6u );
        EXPECT_EQ( solid->facets().nb_facets(), 4u );
        solid->enable_edges();
        EXPECT_EQ( &solid->edges(), enabled_edges );

        solid->disable_edges();
        EXPECT_FALSE( solid->are_edges_enabled() );
        expect_disabled( edges,
                         "[SolidMesh::edges] Edges should be enabled before "
                         "accessing them" );
        EXPECT_TRUE( solid->are_facets_enabled() );
    }

    /// Every facet's and facet edge's look-up by vertices against the walk
    /// around the first vertex listing every tetrahedron: the facets with
    /// that vertex set in walk order, and the first tetrahedron holding the
    /// edge, with facets indexed or not.
    void expect_lookups_as_the_whole_walk( TetrahedralSolid< 3 >& solid )
    {
        // Unindexed comes first: the facets are not disabled again here, so the other order would
        // test the indexed way twice. The caller's solid is left with its facets enabled.
        for ( const bool indexed : { false, true } )
        {
            if ( indexed )
            {
                solid.enable_facets();
            }
            for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                for ( const local_index_t f : { 0, 1, 2, 3 } )
                {
                    const auto vertices =
                      solid.polyhedron_facet_vertices( { t, f } );
                    const auto star =
                      solid.polyhedra_around_vertex( vertices[0] );
                    absl::InlinedVector< PolyhedronFacet, 2 > facets;
                    for ( const auto& around : star )
                    {
                        for ( const auto& facet :
                              solid.polyhedron_vertex_facets( around ) )
                        {
                            auto found =
                              solid.polyhedron_facet_vertices( facet );
                            // Sorted copies are compared because two tetrahedra can list their
                            // common facet in different vertex orders. The original order is kept
                            // for the look-up itself.
                            std::sort( found.begin(), found.end() );
                            auto wanted = vertices;
                            std::sort( wanted.begin(), wanted.end() );
                            if ( found == wanted )
                            {
                                facets.push_back( facet );
                            }
                        }
                    }
                    EXPECT_EQ( solid.polyhedra_from_facet_vertices( vertices ),
                               facets )
                      << "tetrahedron " << t << " facet " << int{ f }
                      << ( indexed ? " indexed" : "" );
                    for ( const local_index_t e : { 0, 1, 2 } )
                    {
                        const Edge edge{ vertices[e], vertices[( e + 1 ) % 3] };
                        std::optional< PolyhedronFacetEdge > first;
                        for ( const auto& around :
                              solid.polyhedra_around_vertex( edge[0] ) )
                        {
                            first = solid.polyhedron_facet_edge_from_vertices(
                              edge, around.polyhedron_id );
                            if ( first )
                            {
                                break;
                            }
                        }
                        EXPECT_EQ(
                          solid.polyhedron_facet_edge_from_vertices( edge ),
                          first );
                    }
                }
            }
        }
    }

    TEST( TetrahedralSolid, LookupsByVerticesAsTheWalk )
    {
        // Inner facets on two tetrahedra; a vertex whose star splits in two
        // (the second cube's corner 7 reached only from one side); a facet
        // on three tetrahedra, the last one adjacent to the second only
        // and linked from the shared vertices, so that the walk lists it.
        expect_lookups_as_the_whole_walk( *test::make_cube_solid( 2 ) );
        {
            auto solid = test::make_cube_solid( 1 );
            auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            std::array< index_t, 8 > corners{};
            for ( index_t c = 0; c < 8; c++ )
            {
                // Corner 0 reuses vertex 7; the others are new points whose offsets from ( 1, 1, 1
                // ) are the bits of c, so c = 5 gives ( 2, 1, 2 ). Corners 2, 4, 5 and 6 stay
                // without a tetrahedron.
                corners[c] = c == 0 ? 7
                                    : builder->create_point( Point< 3 >{
                                        { 1. + ( c & 1 ),
                                          1. + ( ( c >> 1 ) & 1 ),
                                          1. + ( c >> 2 ) } } );
            }
            // No adjacency is computed after this one is added, so a walk around vertex 7 cannot
            // cross between it and the cube, although both hold the vertex.
            builder->create_tetrahedron(
              { corners[0], corners[1], corners[3], corners[7] } );
            expect_lookups_as_the_whole_walk( *solid );
        }
        {
            auto solid = test::make_two_tetrahedra_solid();
            auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            const auto apex =
              builder->create_point( Point< 3 >{ { -1, -1, -1 } } );
            const auto third = builder->create_tetrahedron( { 1, 2, 3, apex } );
            // The link is set by hand and in one direction: facet 3 of the third tetrahedron, with
            // vertices 1, 2 and 3, leads to tetrahedron 1, which still leads to 0. A walk from the
            // third meets 1 and then 0, which makes the 3 expected below.
            builder->set_polyhedron_adjacent( { third, 3 }, 1 );
            ASSERT_EQ( solid->polyhedra_around_vertex( 1 ).size(), 3u );
            expect_lookups_as_the_whole_walk( *solid );
        }
    }

    TEST( TetrahedralSolid, LookupsByVertices )
    {
        const auto solid = test::make_two_tetrahedra_solid();
        // Neither tetrahedron lists the facet in this vertex order, so the look-up must not depend
        // on it.
        const std::array< index_t, 3 > shared{ 3, 2, 1 };
        // Vertex 3 is linked to tetrahedron 1, found first.
        EXPECT_EQ( solid->polyhedron_facet_from_vertices( shared ),
                   ( PolyhedronFacet{ 1, 3 } ) );
        EXPECT_THAT( solid->polyhedra_from_facet_vertices( shared ),
                     ::testing::ElementsAre( PolyhedronFacet{ 1, 3 },
                                             PolyhedronFacet{ 0, 0 } ) );
        // These vertices exist but have no tetrahedron in common: 0 is only in the first and 4
        // only in the second.
        const std::array< index_t, 3 > absent{ 0, 1, 4 };
        EXPECT_FALSE( solid->polyhedron_facet_from_vertices( absent ) );
        EXPECT_TRUE( solid->polyhedra_from_facet_vertices( absent ).empty() );
        EXPECT_EQ( solid->vertex_in_polyhedron( 1, 4 ), 3 );
        EXPECT_FALSE( solid->vertex_in_polyhedron( 0, 4 ) );
        // The local numbers come in the order of the edge asked for: in { 1, 2, 3, 4 }, vertex 4
        // is local vertex 3 and vertex 2 is local vertex 1.
        EXPECT_EQ( solid->edge_vertices_in_polyhedron( 1, { 4, 2 } ),
                   ( std::array< local_index_t, 2 >{ 3, 1 } ) );
        EXPECT_FALSE( solid->polyhedron_facet_edge_from_vertices( { 0, 4 } ) );
        const auto facet_edge =
          solid->polyhedron_facet_edge_from_vertices( { 1, 2 }, 1 );
        ASSERT_TRUE( facet_edge.has_value() );
        EXPECT_EQ( facet_edge->polyhedron_facet.polyhedron_id, 1 );
        EXPECT_EQ( solid->polyhedron_facet_edge_vertices( facet_edge.value() ),
                   ( Edge{ 1, 2 } ) );
        // The pair need not be an edge of the solid: 0 and 4 share no tetrahedron, yet the
        // distance from ( 0, 0, 0 ) to ( 1, 1, 1 ) is given.
        EXPECT_NEAR( solid->edge_length( { 0, 4 } ), std::sqrt( 3. ), 1e-12 );
        EXPECT_EQ( solid->polyhedron_barycenter( 0 ),
                   ( Point< 3 >{ { 0.25, 0.25, 0.25 } } ) );
        EXPECT_EQ( solid->bounding_box().max(), ( Point< 3 >{ { 1, 1, 1 } } ) );
        EXPECT_EQ( solid->tetrahedron( 1 ).vertices()[3].get(),
                   solid->point( 4 ) );
    }
} // namespace quarn

namespace quarn
{
    namespace
    {
        /// Corners, adjacencies and the walks around every vertex and
        /// edge, read through the tetrahedral interface.
        std::vector< index_t > tetrahedral_solid_answers(
          const TetrahedralSolid< 3 >& solid )
        {
            // Values are appended in a fixed order, so two solids with the same corners,
            // adjacencies and walks give equal lists. A border facet is written as NO_ID, and the
            // border test of an edge as 0 or 1.
            std::vector< index_t > answers;
            for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                for ( local_index_t v = 0; v < 4; v++ )
                {
                    answers.push_back( solid.polyhedron_vertex( { t, v } ) );
                    answers.push_back(
                      solid.polyhedron_adjacent( { t, v } ).value_or( NO_ID ) );
                }
                for ( const auto& edge : solid.polyhedron_edges_vertices( t ) )
                {
                    for ( const auto around :
                          solid.polyhedra_around_edge( edge ) )
                    {
                        answers.push_back( around );
                    }
                    answers.push_back( solid.is_edge_on_border( edge ) );
                }
            }
            for ( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                for ( const auto& around : solid.polyhedra_around_vertex( v ) )
                {
                    answers.push_back( around.polyhedron_id );
                    answers.push_back( around.vertex_id );
                }
            }
            return answers;
        }
    } // namespace

    // The default solid reads its corners and adjacencies straight from its
    // own arrays: after a move they must be the new owner's, whatever
    // becomes of the source.
    TEST( TetrahedralSolid, MovedSolidReadsItsOwnArrays )
    {
        auto octahedron = test::make_octahedron_solid();
        const auto expected = tetrahedral_solid_answers( *octahedron );
        auto& source =
          dynamic_cast< KernovaTetrahedralSolid< 3 >& >( *octahedron );

        auto constructed =
          std::make_unique< KernovaTetrahedralSolid< 3 > >( std::move( source ) );
        // Destroys the moved-from solid, and with it the object that source refers to. A new owner
        // still reading through the old arrays would now be reading freed memory.
        octahedron.reset();
        EXPECT_EQ( tetrahedral_solid_answers( *constructed ), expected );

        // The target starts with another mesh, of two tetrahedra, so arrays left over from it
        // would give different answers.
        auto assigned = test::make_two_tetrahedra_solid();
        dynamic_cast< KernovaTetrahedralSolid< 3 >& >( *assigned ) =
          std::move( *constructed );
        EXPECT_EQ( tetrahedral_solid_answers( *assigned ), expected );

        // The emptied source is refilled: the target keeps its answers.
        auto builder = TetrahedralSolidBuilder< 3 >::create( *constructed );
        // Relies on the moved-from solid being empty but usable: the new vertices must be numbered
        // from 0 for the tetrahedron on the next line.
        builder->create_vertices( 4 );
        builder->create_tetrahedron( { 0, 1, 2, 3 } );
        EXPECT_EQ( constructed->polyhedron_vertex( { 0, 3 } ), 3 );
        EXPECT_EQ( tetrahedral_solid_answers( *assigned ), expected );
        // Destroying the former source must not take away anything that the target reads.
        constructed.reset();
        EXPECT_EQ( tetrahedral_solid_answers( *assigned ), expected );
    }
} // namespace quarn
