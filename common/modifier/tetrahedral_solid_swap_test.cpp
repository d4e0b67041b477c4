/*
 * Tests the edge swap, the facet swap and the two adjacency removals of TetrahedralSolidModifier
 * on small solids. The tests build a fixture, give its solid and builder to a modifier, run the
 * edit, and read the result through the solid, the active tags and the returned info. Swaps that
 * must keep the shape also compare the active volume before and after. One exhaustive test tries
 * the valid swaps of a jittered cube, each on a fresh copy. Refused edits are matched on their
 * exact message.
 */
#include <algorithm>
#include <common/modifier/testing/solid_fixtures.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>

namespace
{
    using namespace quarn;
    using testing::IsEmpty;

    // Runs edit and expects a KernovaException whose text equals message exactly. An edit that
    // returns normally is recorded as a failure without stopping the test, and an exception of
    // another type is not caught here.
    template< typename Edit >
    void expect_raises( Edit&& edit, const char* message )
    {
        try
        {
            edit();
            ADD_FAILURE() << "no exception, expected: " << message;
        }
        catch ( const KernovaException& e )
        {
            EXPECT_STREQ( e.what(), message );
        }
    }

    // A closed ring of three vertices leaves one fan position, so three tetrahedra become 2 * (3 -
    // 2) = 2, which share the triangle of the ring.
    TEST( TetrahedralSolidSwap, EdgeWithThreeTetrahedraBecomesTwo )
    {
        auto fixture = test::make_bipyramid();
        const auto& solid = *fixture.solid;
        // swap_edge updates facet tags only when facets are enabled, and the tags are checked
        // further down.
        solid.enable_facets();
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        const auto volume = test::active_volume( modifier );
        const auto info =
          modifier.swap_edge( test::facet_edge( solid, 0, 1 ), 3 );

        // Fatal on failure, because later lines index new_tetrahedra[0] and [1].
        ASSERT_EQ( info.new_tetrahedra.size(), 2 );
        EXPECT_EQ( info.removed_tetrahedra.size(), 3 );
        EXPECT_EQ( info.new_facets.size(), 2 );
        // Each old tetrahedron has two outer facets, 3 * 2 = 6, and each of them reappears on a
        // new tetrahedron.
        EXPECT_EQ( info.facet_mappings.size(), 6 );
        EXPECT_EQ( info.removed_facets.size(), 6 );
        EXPECT_EQ( info.edge_vertices, ( std::array< index_t, 2 >{ 0, 1 } ) );
        // The ring read from the apex is (3, 4, 2).
        EXPECT_THAT( solid.polyhedron_vertices( info.new_tetrahedra[0] ),
                     testing::ElementsAre( 3, 4, 2, 1 ) );
        EXPECT_THAT( solid.polyhedron_vertices( info.new_tetrahedra[1] ),
                     testing::ElementsAre( 0, 3, 4, 2 ) );
        // Facet 3 of the first and facet 0 of the second are both (3, 4, 2), so each must name the
        // other.
        EXPECT_EQ( solid.polyhedron_adjacent( { info.new_tetrahedra[0], 3 } ),
                   info.new_tetrahedra[1] );
        EXPECT_EQ( solid.polyhedron_adjacent( { info.new_tetrahedra[1], 0 } ),
                   info.new_tetrahedra[0] );
        // The vertices are compared without order, since a new facet may list them differently.
        // Reading old_element also relies on removed tetrahedra keeping their vertices.
        for ( const auto& mapping : info.facet_mappings )
        {
            EXPECT_THAT(
              solid.polyhedron_facet_vertices( mapping.new_element ),
              testing::UnorderedElementsAreArray(
                solid.polyhedron_facet_vertices( mapping.old_element ) ) );
        }
        const auto& facets = solid.facets();
        // The three facets through the edge, one per ring vertex, must go away with it.
        for ( const index_t r : { 2, 3, 4 } )
        {
            EXPECT_FALSE( modifier.is_facet_active(
              facets.facet_from_vertices( { 0, 1, r } ).value() ) );
        }
        EXPECT_TRUE( modifier.is_facet_active(
          facets.facet_from_vertices( { 2, 3, 4 } ).value() ) );
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
        // The same region is only cut up differently, so the volume may differ by rounding alone.
        EXPECT_NEAR( test::active_volume( modifier ), volume, 1e-12 );
    }

    // A ring of four vertices gives two fan positions and 2 * (4 - 2) = 4 tetrahedra.
    TEST( TetrahedralSolidSwap, EdgeWithFourTetrahedraBecomesFour )
    {
        auto fixture = test::make_octahedron();
        TetrahedralSolidModifier modifier{ *fixture.solid, *fixture.builder };
        const auto volume = test::active_volume( modifier );
        const auto info =
          modifier.swap_edge( test::facet_edge( *fixture.solid, 0, 1 ), 2 );
        EXPECT_EQ( info.new_tetrahedra.size(), 4 );
        // Each of the two fans adds its inner triangle from both halves, and the contact between
        // the fans adds two triangles from both sides: 2 * 2 + 4 = 8.
        EXPECT_EQ( info.new_facets.size(), 8 );
        EXPECT_EQ( info.facet_mappings.size(), 8 );
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
        EXPECT_NEAR( test::active_volume( modifier ), volume, 1e-12 );
    }

    // Swaps facet {1, 2, 3} for an edge between vertices 0 and 4, then swaps that edge away again.
    // Using one modifier for both shows that the second edit copes with the inactive tetrahedra
    // left by the first.
    TEST( TetrahedralSolidSwap, FacetSwapAndItsInverse )
    {
        auto fixture = test::make_two_tetrahedra();
        const auto& solid = *fixture.solid;
        solid.enable_facets();
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        const auto volume = test::active_volume( modifier );
        const auto swapped =
          solid.facets().facet_from_vertices( { 1, 2, 3 } ).value();
        ASSERT_TRUE( is_swap_facet_valid( solid, { 0, 0 } ) );
        const auto info = modifier.swap_facet( { 0, 0 } );

        EXPECT_EQ( info.removed_tetrahedra,
                   ( std::array< index_t, 2 >{ 0, 1 } ) );
        EXPECT_EQ( info.apexes, ( std::array< index_t, 2 >{ 0, 4 } ) );
        for ( const auto t : info.new_tetrahedra )
        {
            EXPECT_TRUE( solid.vertex_in_polyhedron( t, 0 ) );
            EXPECT_TRUE( solid.vertex_in_polyhedron( t, 4 ) );
            // Ordered pairs test each contact from both sides: a new tetrahedron must list one new
            // facet towards each of the other two.
            for ( const auto other : info.new_tetrahedra )
            {
                if ( other == t )
                {
                    continue;
                }
                const auto shared = std::count_if(
                  info.new_facets.begin(),
                  info.new_facets.end(),
                  [&]( const PolyhedronFacet& f ) {
                      return f.polyhedron_id == t &&
                             solid.polyhedron_adjacent( f ) == other;
                  } );
                EXPECT_EQ( shared, 1 );
            }
        }
        EXPECT_FALSE( modifier.is_facet_active( swapped ) );
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
        EXPECT_NEAR( test::active_volume( modifier ), volume, 1e-12 );

        // Back from three to two around the new edge {4, 0}.
        const auto edge = test::facet_edge( solid, 4, 0 );
        const auto ring =
          internal::one_ring_vertices(
            solid, { 4, 0 }, solid.polyhedra_around_edge( edge ) )
            .vertices;
        // The three new tetrahedra close up around the edge, so the ring is the former facet's
        // three vertices.
        ASSERT_EQ( ring.size(), 3 );
        index_t nb_swaps{ 0 };
        // With three ring vertices, any apex yields the same single triangle, so the first one
        // accepted will do.
        for ( const auto apex : ring )
        {
            if ( is_swap_edge_valid( solid, edge, apex ) )
            {
                modifier.swap_edge( edge, apex );
                nb_swaps++;
                // The swap has made the tetrahedra around edge inactive, so edge must not be used
                // for another try.
                break;
            }
        }
        // Without this, a run where no apex was accepted would pass the checks below on an
        // unchanged solid.
        EXPECT_EQ( nb_swaps, 1 );
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
        EXPECT_NEAR( test::active_volume( modifier ), volume, 1e-12 );
    }

    // Tries each edge with each of its ring vertices as apex, then each facet, and keeps the swaps
    // that the validity functions accept. The reference cube is only queried. Its ids are applied
    // to newly built cubes, so make_cube must give the same solid for the same arguments.
    TEST( TetrahedralSolidSwap, EveryValidSwapKeepsTheSolidSound )
    {
        const index_t n = 2;
        const double jitter = 0.15;
        const auto reference = test::make_cube( n, jitter );
        const auto& solid = *reference.solid;
        index_t nb_edge_swaps{ 0 };
        index_t nb_border_swaps{ 0 };
        index_t nb_facet_swaps{ 0 };
        test::for_each_edge(
          solid,
          [&]( const std::array< index_t, 2 >& edge_vertices )
          {
              const auto edge =
                test::facet_edge( solid, edge_vertices[0], edge_vertices[1] );
              const auto ring = internal::one_ring_vertices(
                solid, edge_vertices, solid.polyhedra_around_edge( edge ) );
              for ( const auto apex : ring.vertices )
              {
                  if ( !is_swap_edge_valid( solid, edge, apex ) )
                  {
                      continue;
                  }
                  // A fresh cube per swap keeps each result independent of the swaps tried before
                  // it.
                  auto fixture = test::make_cube( n, jitter );
                  fixture.solid->enable_facets();
                  TetrahedralSolidModifier modifier{ *fixture.solid,
                                                     *fixture.builder };
                  const auto info = modifier.swap_edge( edge, apex );
                  // Names the case in failures reported below; the loop would otherwise not tell
                  // which swap broke.
                  SCOPED_TRACE( testing::Message()
                                << "edge " << edge_vertices[0] << " "
                                << edge_vertices[1] << " apex " << apex );
                  EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
                  // A ring of 5 vertices, for example, must give 6 tetrahedra.
                  EXPECT_EQ( info.new_tetrahedra.size(),
                             2 * ( ring.vertices.size() - 2 ) );
                  if ( ring.closed )
                  {
                      // Around a closed ring the outline cannot change, so the cube of side 2 must
                      // keep its volume of 8.
                      EXPECT_NEAR(
                        test::active_volume( modifier ), n * n * n, 1e-12 );
                      nb_edge_swaps++;
                  }
                  else
                  {
                      // A border edge swap may cut or fill the border.
                      nb_border_swaps++;
                  }
              }
          } );
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                if ( !is_swap_facet_valid( solid, { t, f } ) )
                {
                    continue;
                }
                auto fixture = test::make_cube( n, jitter );
                fixture.solid->enable_facets();
                TetrahedralSolidModifier modifier{ *fixture.solid,
                                                   *fixture.builder };
                modifier.swap_facet( { t, f } );
                SCOPED_TRACE( testing::Message() << "facet " << t << " " << f );
                EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
                // The three new tetrahedra fill the space of the two old ones, so the volume is
                // checked here without any condition on the border.
                EXPECT_NEAR(
                  test::active_volume( modifier ), n * n * n, 1e-12 );
                nb_facet_swaps++;
            }
        }
        // The counters keep the test from passing with nothing tried, should no swap of some kind
        // be valid.
        EXPECT_GT( nb_edge_swaps, 0 );
        EXPECT_GT( nb_border_swaps, 0 );
        EXPECT_GT( nb_facet_swaps, 0 );
    }

    TEST( TetrahedralSolidSwap, BorderEdgeWithTheApexInsideTheRing )
    {
        // Two tetrahedra around the border edge {0, 1} of the octahedron
        // quarter: swapping around the middle ring vertex fills the gap
        // between the edge's border facets.
        auto fixture = test::make_solid( { Point< 3 >{ { 0, 0, -1 } },
                                           Point< 3 >{ { 0, 0, 1 } },
                                           Point< 3 >{ { 1, 0, 0 } },
                                           Point< 3 >{ { 0.2, 1, 0 } },
                                           Point< 3 >{ { -1, -0.4, 0 } } },
                                         { { 0, 1, 2, 3 }, { 0, 1, 3, 4 } } );
        const auto& solid = *fixture.solid;
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        const auto edge = test::facet_edge( solid, 0, 1 );
        const auto ring = internal::one_ring_vertices(
          solid, { 0, 1 }, solid.polyhedra_around_edge( edge ) );
        // Two tetrahedra around an edge give three ring vertices only when the ring is open.
        // Vertex 3, which both tetrahedra hold, is the middle one.
        ASSERT_FALSE( ring.closed );
        ASSERT_THAT( ring.vertices, testing::ElementsAre( 2, 3, 4 ) );
        ASSERT_TRUE( is_swap_edge_valid( solid, edge, 3 ) );
        // In the ring (2, 3, 4), index 0 is before_apex, index 1 is the apex, and index 2 wraps
        // around to the pair (4, 2), which no old tetrahedron holds.
        const auto info = modifier.swap_edge( edge, 3 );
        ASSERT_EQ( info.new_tetrahedra.size(), 2 );
        // The closing pair (4, 2) gets the fan; its outer facets are new
        // border.
        EXPECT_THAT( solid.polyhedron_vertices( info.new_tetrahedra[0] ),
                     testing::ElementsAre( 3, 4, 2, 1 ) );
        // Facet 0 of the first tetrahedron is (4, 2, 1) and facet 1 of the second is (0, 4, 2). No
        // old facet matches them, so no neighbour may be set.
        EXPECT_FALSE(
          solid.polyhedron_adjacent( { info.new_tetrahedra[0], 0 } ) );
        EXPECT_FALSE(
          solid.polyhedron_adjacent( { info.new_tetrahedra[1], 1 } ) );
        // The volume is not compared, since filling the gap adds to it.
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
    }

    TEST( TetrahedralSolidSwap, BorderEdgeSeenFromAFlatTetrahedron )
    {
        // Seen from the flat middle tetrahedron, the ring lost the vertex of
        // the first tetrahedron and the swap towards it was refused.
        auto fixture = test::make_open_fan_with_a_flat_middle();
        const auto& solid = *fixture.solid;
        solid.enable_facets();
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        const auto volume = test::active_volume( modifier );
        // The edge is taken from tetrahedron 1 explicitly. Others hold it too, but the middle one
        // has a neighbour on each side, so the ring has to be gathered in both directions.
        const auto edge =
          solid.polyhedron_facet_edge_from_vertices( { 0, 1 }, 1 ).value();
        ASSERT_TRUE( is_swap_edge_valid( solid, edge, 2 ) );
        const auto info = modifier.swap_edge( edge, 2 );
        // Three tetrahedra in an open fan have four ring vertices, hence 2 * (4 - 2) = 4 new
        // tetrahedra.
        EXPECT_EQ( info.new_tetrahedra.size(), 4 );
        EXPECT_EQ( info.removed_tetrahedra.size(), 3 );
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
        EXPECT_NEAR( test::active_volume( modifier ), volume, 1e-12 );
    }

    // The refusals must come before anything is created, which the counts at the end confirm.
    TEST( TetrahedralSolidSwap, SwapsRefuseWhatTheyCannotBuild )
    {
        auto fixture = test::make_octahedron();
        const auto& solid = *fixture.solid;
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        const auto axis = test::facet_edge( solid, 0, 1 );
        // Vertex 0 is an end of the axis and so cannot be in the ring around it.
        expect_raises( [&] { modifier.swap_edge( axis, 0 ); },
                       "[DoSwapEdge] Given apex is not in the one ring "
                       "vertices" );
        // Edge {2, 3} lies in a single tetrahedron, whose other two vertices form a ring of two.
        // Vertex 0 is one of them, so it is the ring's size that is refused, not the apex.
        expect_raises(
          [&] { modifier.swap_edge( test::facet_edge( solid, 2, 3 ), 0 ); },
          "[DoSwapEdge] The number of vertices in the one ring "
          "should be at least 3." );
        expect_raises(
          [&] {
              modifier.swap_facet( { 0, 0 } );
          },
          "[SwapFacet] Facet should have an adjacent tetrahedron" );
        // The free function must refuse the same border facet with the same text; the cast
        // discards its result.
        expect_raises(
          [&] {
              static_cast< void >(
                tetrahedra_after_swap_facet( solid, { 0, 0 } ) );
          },
          "[SwapFacet] Facet should have an adjacent tetrahedron" );
        EXPECT_EQ( solid.nb_polyhedra(), 4 );
        EXPECT_EQ( solid.nb_vertices(), 6 );
    }

    // Collects broken mesh invariants over the active tetrahedra. The predicate is needed because
    // removed tetrahedra stay in the solid and are only tagged inactive.
    std::vector< std::string > problems(
      const TetrahedralSolidModifier& modifier )
    {
        std::vector< std::string > found;
        detail::check_mesh_invariants(
          modifier.solid(),
          [&modifier]( index_t t )
          { return modifier.is_tetrahedron_active( t ); },
          &found );
        return found;
    }

    TEST( TetrahedralSolidSwap, DoubleAdjacencyRemovalGluesTheOuterNeighbours )
    {
        auto fixture = test::make_double_adjacency();
        const auto& solid = *fixture.solid;
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        ASSERT_THAT( problems( modifier ), IsEmpty() );
        // Taking the edge from tetrahedron 4 makes 4 the first one removed and 5, its neighbour
        // across both facets, the second.
        const auto info = modifier.remove_double_adjacency(
          solid.polyhedron_facet_edge_from_vertices( { 0, 1 }, 4 ).value() );
        EXPECT_EQ( info.removed_tetrahedra,
                   ( std::array< index_t, 2 >{ 4, 5 } ) );
        // Tetrahedra 0 and 1 lay outside one pair of matching facets, 2 and 3 outside the other,
        // so the members of each couple must now name each other.
        EXPECT_EQ( solid.polyhedron_adjacent( { 0, 3 } ), 1 );
        EXPECT_EQ( solid.polyhedron_adjacent( { 1, 3 } ), 0 );
        EXPECT_EQ( solid.polyhedron_adjacent( { 2, 3 } ), 3 );
        EXPECT_EQ( solid.polyhedron_adjacent( { 3, 3 } ), 2 );
        EXPECT_THAT( problems( modifier ), IsEmpty() );
    }

    TEST( TetrahedralSolidSwap, TripleAdjacencyRemovalGluesTheOuterNeighbours )
    {
        // Two tetrahedra on the vertices 0 to 3 sharing the three facets
        // around 3, with outer neighbours on {0, 1, 2}.
        auto fixture = test::make_solid(
          { Point< 3 >{ { 0, 0, 0 } },
            Point< 3 >{ { 1, 0, 0 } },
            Point< 3 >{ { 0, 1, 0 } },
            Point< 3 >{ { 0, 0, 1 } },
            Point< 3 >{ { 0, 0, -1 } },
            Point< 3 >{ { 0, 0, -2 } } },
          { { 0, 1, 2, 4 }, { 0, 1, 2, 5 }, { 0, 1, 2, 3 }, { 0, 2, 1, 3 } } );
        auto& builder = *fixture.builder;
        // The adjacencies are set by hand because facet {0, 1, 2} belongs to all four tetrahedra,
        // and its vertices alone do not tell which of them are neighbours.
        for ( const local_index_t f : { 0, 1, 2 } )
        {
            builder.set_polyhedron_adjacent( { 2, f }, 3 );
        }
        builder.set_polyhedron_adjacent( { 3, 0 }, 2 );
        builder.set_polyhedron_adjacent( { 3, 1 }, 2 );
        builder.set_polyhedron_adjacent( { 3, 2 }, 2 );
        // The neighbours form the chain 0, 2, 3, 1. Each tetrahedron to be removed has its outer
        // neighbour across facet 3, opposite vertex 3.
        builder.set_polyhedron_adjacent( { 2, 3 }, 0 );
        builder.set_polyhedron_adjacent( { 0, 3 }, 2 );
        builder.set_polyhedron_adjacent( { 3, 3 }, 1 );
        builder.set_polyhedron_adjacent( { 1, 3 }, 3 );
        const auto& solid = *fixture.solid;
        TetrahedralSolidModifier modifier{ solid, builder };
        ASSERT_THAT( problems( modifier ), IsEmpty() );
        const auto info = modifier.remove_triple_adjacency( { 2, 3 } );
        // The order depends on the walk around the vertex, so the test does not fix it.
        EXPECT_THAT( info.removed_tetrahedra,
                     testing::UnorderedElementsAre( 2, 3 ) );
        EXPECT_EQ( solid.polyhedron_adjacent( { 0, 3 } ), 1 );
        EXPECT_EQ( solid.polyhedron_adjacent( { 1, 3 } ), 0 );
        // Vertex 3 belonged only to the two removed tetrahedra, so its link must be cleared.
        EXPECT_TRUE( solid.is_vertex_isolated( 3 ) );
        EXPECT_THAT( problems( modifier ), IsEmpty() );
    }

    // The two tetrahedra of this fixture share a facet but differ in their fourth vertex, so
    // neither removal applies.
    TEST( TetrahedralSolidSwap, AdjacencyRemovalsNeedTheirTetrahedra )
    {
        auto fixture = test::make_two_tetrahedra();
        const auto& solid = *fixture.solid;
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        // The expected text names the public method and differs from the one thrown in Impl, so
        // the refusal has to come ahead of the check there.
        expect_raises(
          [&]
          {
              modifier.remove_double_adjacency(
                solid.polyhedron_facet_edge_from_vertices( { 0, 1 } ).value() );
          },
          "[TetrahedralSolidModifier::remove_double_adjacency] Tetrahedron 0 "
          "does not share the two facets containing the edge with one other "
          "tetrahedron on the same four vertices" );
        // Vertex 0 belongs to tetrahedron 0 alone, so no second tetrahedron encloses it.
        expect_raises(
          [&] {
              modifier.remove_triple_adjacency( { 0, 0 } );
          },
          "[TetrahedralSolidModifier::remove_triple_adjacency] Vertex 0 is not "
          "inside exactly two tetrahedra sharing its three facets on the same "
          "four vertices" );
        // A refused removal must leave both tetrahedra tagged active.
        EXPECT_TRUE( modifier.is_tetrahedron_active( 0 ) );
        EXPECT_TRUE( modifier.is_tetrahedron_active( 1 ) );
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
    }
} // namespace
