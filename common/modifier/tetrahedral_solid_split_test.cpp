/*
 * Splits tetrahedra, facets and edges of small solids, then checks the returned mappings and the
 * state of the solid. A test builds a fixture owning a solid and its builder, enables the edge and
 * facet indexes where it needs their ids, and creates the modifier on both. A split adds one
 * vertex and new tetrahedra, while the replaced ones stay in the solid as inactive until a clean
 * call, so their ids can still be queried. Mappings pair an old id with a new one, or NO_ID where
 * nothing is replaced. Volume over active tetrahedra has to survive the edits.
 */
#include <absl/types/span.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>

namespace
{
    using namespace quarn;
    using testing::ElementsAre;
    using testing::IsEmpty;

    // Mean of the given vertices, used as a split point because it lies strictly inside the
    // element they span. The list must not be empty, since its size is the divisor.
    Point< 3 > barycenter( const TetrahedralSolid< 3 >& solid,
                           std::initializer_list< index_t > vertices )
    {
        // The sum relies on a default point being the origin.
        Point< 3 > sum;
        for ( const auto v : vertices )
        {
            sum = sum + solid.point( v );
        }
        return sum / static_cast< double >( vertices.size() );
    }

    // A new vertex placed inside the split element only subdivides it, so the active volume has to
    // match the one before the edit up to rounding. A replaced tetrahedron left active, or a new
    // one missing, would change the sum.
    void expect_sound( const TetrahedralSolidModifier& modifier, double volume )
    {
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
        EXPECT_NEAR( test::active_volume( modifier ), volume, 1e-12 );
    }

    // With a single tetrahedron nothing outside can be relinked, so ids and counts are fully
    // predictable: vertices 0 to 3 make the new one 4, and tetrahedron 0 is kept, which makes the
    // new ones 1 to 4.
    TEST( TetrahedralSolidSplit, IsolatedTetrahedronGivesFourLinkedTetrahedra )
    {
        auto fixture = test::make_solid( { Point< 3 >{ { 0, 0, 0 } },
                                           Point< 3 >{ { 1, 0, 0 } },
                                           Point< 3 >{ { 0, 1, 0 } },
                                           Point< 3 >{ { 0, 0, 1 } } },
                                         { { 0, 1, 2, 3 } } );
        // The facet and edge mappings checked below carry ids from these two indexes, so both have
        // to exist before the split.
        fixture.solid->enable_edges();
        fixture.solid->enable_facets();
        TetrahedralSolidModifier modifier{ *fixture.solid, *fixture.builder };
        const auto info = modifier.split_tetrahedron(
          0, barycenter( *fixture.solid, { 0, 1, 2, 3 } ) );

        EXPECT_EQ( info.new_vertex, 4 );
        ASSERT_EQ( info.tetrahedra.size(), 4 );
        for ( const index_t i : { 0, 1, 2, 3 } )
        {
            // Tetrahedron 0 is the origin of the four new ones, and their order in the list
            // follows their ids: entry 2 is tetrahedron 3.
            EXPECT_EQ( info.tetrahedra[i], ( Mapping< index_t >{ i + 1, 0 } ) );
            // Facet 3 is the old outer facet, without neighbour.
            EXPECT_FALSE(
              fixture.solid->polyhedron_adjacent( { i + 1, 3 } ).has_value() );
        }
        // An inner facet joins the new vertex to one of the 6 old edges, and a new edge joins it
        // to one of the 4 old corners. The old outer facets and edges survive and are not listed.
        EXPECT_EQ( info.facets.size(), 6 );
        EXPECT_EQ( info.edges.size(), 4 );
        for ( const auto& mapping : info.facets )
        {
            EXPECT_EQ( mapping.old_element, NO_ID );
            EXPECT_TRUE( modifier.is_facet_active( mapping.new_element ) );
        }
        for ( const auto& mapping : info.edges )
        {
            EXPECT_EQ( mapping.old_element, NO_ID );
            EXPECT_THAT(
              fixture.solid->edges().edge_vertices( mapping.new_element ),
              testing::Contains( 4 ) );
        }
        EXPECT_FALSE( modifier.is_tetrahedron_active( 0 ) );
        // The corner tetrahedron of the unit cube has volume 1/6.
        expect_sound( modifier, 1. / 6 );
    }

    // The number of new tetrahedra depends on the sides of the facet: 3 on the border, 6 when a
    // neighbour shares it. The inner split runs on the result of the border split, so it also
    // covers a solid that already holds inactive tetrahedra.
    TEST( TetrahedralSolidSplit, FacetSplitsOneOrTwoSides )
    {
        auto fixture = test::make_two_tetrahedra();
        fixture.solid->enable_edges();
        fixture.solid->enable_facets();
        TetrahedralSolidModifier modifier{ *fixture.solid, *fixture.builder };
        const auto volume = test::active_volume( modifier );
        // This id is read before the border split and used after it. It stays good because
        // splitting {0, 2, 3} leaves {1, 2, 3} whole, held by one of the new tetrahedra.
        const auto shared =
          fixture.solid->facets().facet_from_vertices( { 1, 2, 3 } ).value();

        // Border facet of the first tetrahedron: three new tetrahedra whose
        // facet 3 stays on the border.
        const auto border = modifier.split_facet(
          PolyhedronFacet{ 0, 1 }, barycenter( *fixture.solid, { 0, 2, 3 } ) );
        EXPECT_EQ( border.tetrahedra.size(), 3 );
        for ( const auto& mapping : border.tetrahedra )
        {
            EXPECT_EQ( mapping.old_element, 0 );
            EXPECT_TRUE( fixture.solid->is_polyhedron_facet_on_border(
              { mapping.new_element, 3 } ) );
        }
        expect_sound( modifier, volume );

        // The inner facet {1, 2, 3}, by index: three tetrahedra per side,
        // new tetrahedron i of one side facing 2 - i of the other.
        const auto inner = modifier.split_facet(
          shared, barycenter( *fixture.solid, { 1, 2, 3 } ) );
        ASSERT_EQ( inner.tetrahedra.size(), 6 );
        EXPECT_THAT( inner.facet_vertices,
                     testing::ElementsAreArray(
                       fixture.solid->facets().facet_vertices( shared ) ) );
        for ( const index_t i : { 0, 1, 2 } )
        {
            // The first three entries belong to one side and the last three to the other, in
            // reverse: entry 0 faces entry 5, 1 faces 4 and 2 faces 3. A missing neighbour gives
            // an empty optional, which fails the comparison too.
            EXPECT_EQ( fixture.solid->polyhedron_adjacent(
                         { inner.tetrahedra[i].new_element, 3 } ),
                       inner.tetrahedra[3 + 2 - i].new_element );
        }
        EXPECT_FALSE( modifier.is_facet_active( shared ) );
        // Three sub-facets of the split facet, then the inner facets.
        ASSERT_GE( inner.facets.size(), 3 );
        // The sub-facets have to come first in the list, as this loop finds them by position. They
        // are the ones that carry the old facet id.
        for ( const index_t j : { 0, 1, 2 } )
        {
            EXPECT_EQ( inner.facets[j].old_element, shared );
        }
        expect_sound( modifier, volume );
    }

    /// Each neighbour of a new tetrahedron is active, holds their common
    /// facet and names it back; answers the number of such links.
    index_t expect_split_links_mirrored(
      const TetrahedralSolidModifier& modifier,
      absl::Span< const Mapping< index_t > > tetrahedra )
    {
        const auto& solid = modifier.solid();
        // Links are counted from the side of the given tetrahedra: one between two of them counts
        // twice, one to a tetrahedron outside the list counts once.
        index_t nb_links{ 0 };
        for ( const auto& mapping : tetrahedra )
        {
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                const PolyhedronFacet facet{ mapping.new_element, f };
                // A facet without neighbour is on the border and has nothing to mirror.
                if ( !solid.polyhedron_adjacent( facet ) )
                {
                    continue;
                }
                // The neighbour is known to exist here, so an empty result means that it does not
                // hold the three vertices of this facet. The failure is recorded without stopping,
                // and the link is left out of the count, so the callers' totals fail as well.
                const auto adjacent = solid.polyhedron_adjacent_facet( facet );
                if ( !adjacent )
                {
                    ADD_FAILURE() << "tetrahedron " << mapping.new_element
                                  << " is linked across its facet " << int( f )
                                  << " to a tetrahedron not holding it";
                    continue;
                }
                nb_links++;
                EXPECT_TRUE(
                  modifier.is_tetrahedron_active( adjacent->polyhedron_id ) );
                // Going back through the neighbour's own facet must lead to the starting
                // tetrahedron. This catches a neighbour that still names the replaced tetrahedron.
                EXPECT_EQ( solid.polyhedron_adjacent( *adjacent ),
                           mapping.new_element );
            }
        }
        return nb_links;
    }

    TEST( TetrahedralSolidSplit, FacetSplitBetweenTetrahedraSharingTwoFacets )
    {
        // Two tetrahedra on the same four vertices glued along the facets
        // {0, 1, 2} and {0, 1, 3}: the new tetrahedra across the second
        // facet face each other, not the replaced tetrahedra.
        auto fixture = test::make_solid( { Point< 3 >{ { 0, 0, 0 } },
                                           Point< 3 >{ { 1, 0, 0 } },
                                           Point< 3 >{ { 0, 1, 0 } },
                                           Point< 3 >{ { 0, 0, 1 } } },
                                         { { 0, 1, 2, 3 }, { 1, 0, 2, 3 } } );
        auto& builder = *fixture.builder;
        // Both tetrahedra have the same four vertices, so they could be matched on all four
        // facets. Clearing local facets 0 and 1 on both sides, those opposite vertices 0 and 1,
        // leaves the links across {0, 1, 2} and {0, 1, 3}.
        for ( const PolyhedronFacet facet : { PolyhedronFacet{ 0, 0 },
                                              PolyhedronFacet{ 0, 1 },
                                              PolyhedronFacet{ 1, 0 },
                                              PolyhedronFacet{ 1, 1 } } )
        {
            builder.unset_polyhedron_adjacent( facet );
        }
        TetrahedralSolidModifier modifier{ *fixture.solid, builder };
        const auto info = modifier.split_facet(
          PolyhedronFacet{ 0, 3 }, barycenter( *fixture.solid, { 0, 1, 2 } ) );
        ASSERT_EQ( info.tetrahedra.size(), 6 );
        // Two inner links and one across the split facet per tetrahedron,
        // and the two halves of the facet {0, 1, 3}.
        EXPECT_EQ( expect_split_links_mirrored( modifier, info.tetrahedra ),
                   6 * 3 + 2 );
    }

    TEST( TetrahedralSolidSplit, FacetSplitBetweenTetrahedraListingItAlike )
    {
        // The second tetrahedron lists the shared facet {1, 2, 3} in the
        // same order as the first (as an edit of turned-over tetrahedra can
        // leave them): each half of the facet still links the two new
        // tetrahedra holding it.
        auto fixture = test::make_solid( { Point< 3 >{ { 0, 0, 0 } },
                                           Point< 3 >{ { 1, 0, 0 } },
                                           Point< 3 >{ { 0, 1, 0 } },
                                           Point< 3 >{ { 0, 0, 1 } },
                                           Point< 3 >{ { 1, 1, 1 } } },
                                         { { 0, 1, 2, 3 }, { 2, 1, 3, 4 } } );
        TetrahedralSolidModifier modifier{ *fixture.solid, *fixture.builder };
        const auto info = modifier.split_facet(
          PolyhedronFacet{ 0, 0 }, barycenter( *fixture.solid, { 1, 2, 3 } ) );
        ASSERT_EQ( info.tetrahedra.size(), 6 );
        // The outer facets are on the border here, so a new tetrahedron has two links within its
        // side and one across the split facet: 18 in total.
        EXPECT_EQ( expect_split_links_mirrored( modifier, info.tetrahedra ),
                   6 * 3 );
    }

    TEST( TetrahedralSolidSplit, EdgeSplitNextToABrokenLinkIsRefused )
    {
        // Tetrahedron 0 of the ring around {0, 1} names tetrahedron 5 across
        // its facet {1, 2, 3}, which 5 does not hold: the split is refused
        // before any tetrahedron changes.
        auto fixture = test::make_solid( { Point< 3 >{ { 0, 0, -1 } },
                                           Point< 3 >{ { 0, 0, 1 } },
                                           Point< 3 >{ { 1, 0, 0 } },
                                           Point< 3 >{ { 0, 1, 0 } },
                                           Point< 3 >{ { -1, 0, 0 } },
                                           Point< 3 >{ { 0, -1, 0 } },
                                           Point< 3 >{ { 1, 1, 1 } },
                                           Point< 3 >{ { -1, 1, -1 } } },
                                         { { 0, 1, 2, 3 },
                                           { 0, 1, 3, 4 },
                                           { 0, 1, 4, 5 },
                                           { 0, 1, 5, 2 },
                                           { 1, 2, 3, 6 },
                                           { 0, 3, 4, 7 } } );
        // Local facet 0 of tetrahedron 0 is {1, 2, 3}, really shared with tetrahedron 4. Only this
        // direction is redirected: tetrahedron 5 has vertices 0, 3, 4 and 7, and tetrahedron 4
        // still names 0 across its facet 3.
        fixture.builder->set_polyhedron_adjacent( { 0, 0 }, 5 );
        TetrahedralSolidModifier modifier{ *fixture.solid, *fixture.builder };
        // The edge index is not enabled in this test, so the edge is found through a tetrahedron
        // that holds it.
        const auto edge =
          fixture.solid->polyhedron_facet_edge_from_vertices( { 0, 1 } ).value();
        const auto nb_tetrahedra = fixture.solid->nb_polyhedra();
        EXPECT_THROW( modifier.split_edge(
                        edge, barycenter( *fixture.solid, { 0, 1 } ) ),
                      KernovaException );
        // An unchanged count shows that no new tetrahedron was left behind, and the loop that no
        // old one was switched off before the exception.
        EXPECT_EQ( fixture.solid->nb_polyhedra(), nb_tetrahedra );
        for ( index_t t = 0; t < nb_tetrahedra; t++ )
        {
            EXPECT_TRUE( modifier.is_tetrahedron_active( t ) );
        }
        // The outer neighbour must still point at tetrahedron 0, not at a half that was never
        // kept.
        EXPECT_EQ( fixture.solid->polyhedron_adjacent( { 4, 3 } ), 0 );
    }

    // Covers an edge closed by a full ring of tetrahedra, then one on the border. A split cuts the
    // tetrahedra around the edge in two, one half per end vertex, and the info keeps the two
    // halves apart as start and end side.
    TEST( TetrahedralSolidSplit, EdgeSplitRecordsBothSides )
    {
        auto fixture = test::make_octahedron();
        fixture.solid->enable_edges();
        fixture.solid->enable_facets();
        TetrahedralSolidModifier modifier{ *fixture.solid, *fixture.builder };
        const auto volume = test::active_volume( modifier );
        const auto axis =
          fixture.solid->edges().edge_from_vertices( { 0, 1 } ).value();

        // The edge is given from 1 to 0, against the order used for the axis lookup, and the sides
        // must follow the given order: the start side is the one at vertex 1. The point is off the
        // middle, but still on the axis between both ends.
        const auto inner =
          modifier.split_edge( test::facet_edge( *fixture.solid, 1, 0 ),
                               Point< 3 >{ { 0, 0, 0.2 } } );
        EXPECT_EQ( inner.edge_vertices, ( std::array< index_t, 2 >{ 1, 0 } ) );
        EXPECT_EQ( inner.start_side.tetrahedra.size(), 4 );
        EXPECT_EQ( inner.end_side.tetrahedra.size(), 4 );
        ASSERT_EQ( inner.start_side.edges.size(), 1 );
        EXPECT_EQ( inner.start_side.edges[0].old_element, axis );
        EXPECT_EQ( inner.end_side.edges.size(), 1 );
        // Around a closed ring of 4 tetrahedra there are 4 ring vertices, hence 4 new edges from
        // the new vertex. The 4 new facets separate the two halves of the old tetrahedra.
        EXPECT_EQ( inner.new_edges.size(), 4 );
        EXPECT_EQ( inner.new_facets.size(), 4 );
        EXPECT_EQ( inner.start_side.facets.size(), 4 );
        for ( const auto& mapping : inner.start_side.facets )
        {
            // The old facets around the axis are cut in two and no active tetrahedron may use them
            // any more.
            EXPECT_FALSE( modifier.is_facet_active( mapping.old_element ) );
        }
        for ( const auto& mapping : inner.start_side.tetrahedra )
        {
            EXPECT_TRUE( fixture.solid->vertex_in_polyhedron(
              mapping.new_element, inner.edge_vertices[0] ) );
        }
        expect_sound( modifier, volume );

        // A border edge, now with two tetrahedra: n + 1 new edges.
        const auto border_edge =
          fixture.solid->edges().edge_from_vertices( { 2, 3 } ).value();
        const auto border = modifier.split_edge(
          border_edge, barycenter( *fixture.solid, { 2, 3 } ) );
        EXPECT_EQ( border.start_side.tetrahedra.size(), 2 );
        // An open fan of 2 tetrahedra has 3 outer vertices around the edge, one more than a closed
        // ring of 2 would have.
        EXPECT_EQ( border.new_edges.size(), 3 );
        expect_sound( modifier, volume );

        // Flattening merges both sides with the new elements: 2 + 2 tetrahedra, and 3 new edges
        // plus the two halves of the old edge.
        const TetrahedralSolidModifier::SolidSplitInfo flattened{
            TetrahedralSolidModifier::SolidSplitEdgeInfo{ border }
        };
        EXPECT_EQ( flattened.tetrahedra.size(), 4 );
        EXPECT_EQ( flattened.edges.size(), 5 );
    }

    // Facet and edge ids exist only with their indexes. Without them the splits must still work,
    // leaving those lists empty.
    TEST( TetrahedralSolidSplit, SplitsWithoutIndexesLeaveEmptyLists )
    {
        auto fixture = test::make_two_tetrahedra();
        TetrahedralSolidModifier modifier{ *fixture.solid, *fixture.builder };
        const auto facet = modifier.split_facet(
          PolyhedronFacet{ 0, 0 }, barycenter( *fixture.solid, { 1, 2, 3 } ) );
        EXPECT_THAT( facet.facets, IsEmpty() );
        EXPECT_THAT( facet.edges, IsEmpty() );
        // The edge is looked up after the facet split, which keeps {0, 1} whole but replaces
        // tetrahedron 0 that held it.
        const auto edge =
          modifier.split_edge( test::facet_edge( *fixture.solid, 0, 1 ),
                               barycenter( *fixture.solid, { 0, 1 } ) );
        EXPECT_THAT( edge.new_edges, IsEmpty() );
        EXPECT_THAT( edge.start_side.facets, IsEmpty() );
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
    }

    TEST( TetrahedralSolidSplit, AttributesFollowTheSplit )
    {
        auto fixture = test::make_two_tetrahedra();
        auto& solid = *fixture.solid;
        // The two attributes differ in their flags: region is expected to be copied to the new
        // tetrahedra, height to be interpolated at the new vertex. Both are created before the
        // split, so that it finds them to carry over.
        auto region = solid.polyhedron_attribute_manager()
                        .find_or_create_attribute< VariableAttribute, int >(
                          "region", 0, AttributeProperties{ true, false } );
        // A value other than the default 0, so that a new tetrahedron that received nothing is
        // noticed.
        region->set_value( 1, 7 );
        auto height = solid.vertex_attribute_manager()
                        .find_or_create_attribute< VariableAttribute, double >(
                          "height", 0, AttributeProperties{ false, true } );
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            // Height equals the z coordinate, a linear function, so the interpolated value at a
            // new vertex has to equal the z of the split point: 0.25 for the point (0, 0, 0.25)
            // below.
            height->set_value( v, solid.point( v ).value( 2 ) );
        }
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        const auto info =
          modifier.split_tetrahedron( 1, barycenter( solid, { 1, 2, 3, 4 } ) );
        for ( const auto& mapping : info.tetrahedra )
        {
            EXPECT_EQ( region->value( mapping.new_element ), 7 );
        }
        EXPECT_NEAR( height->value( info.new_vertex ), 0.5, 1e-12 );
        const auto edge = modifier.split_edge( test::facet_edge( solid, 0, 3 ),
                                               Point< 3 >{ { 0, 0, 0.25 } } );
        EXPECT_NEAR( height->value( edge.new_vertex ), 0.25, 1e-12 );
    }

    // Chains splits of the three kinds on one solid, so that later ones work on tetrahedra made by
    // earlier ones.
    TEST( TetrahedralSolidSplit, EveryEditKeepsTheSolidSound )
    {
        auto fixture = test::make_cube( 2 );
        auto& solid = *fixture.solid;
        solid.enable_edges();
        solid.enable_facets();
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        const auto volume = test::active_volume( modifier );
        for ( index_t step = 0; step < 12; step++ )
        {
            // Spreads the edits over the solid. The modulus grows with the splits, so the sequence
            // reaches new tetrahedra as well as replaced ones, which are skipped.
            const auto t = ( 7 * step + 3 ) % solid.nb_polyhedra();
            if ( !modifier.is_tetrahedron_active( t ) )
            {
                continue;
            }
            const auto vertices = solid.polyhedron_vertices( t );
            const std::array< index_t, 2 > edge{ vertices[1], vertices[2] };
            // As 3 and 4 have no common factor, the facet steps 1, 4, 7 and 10 go through the
            // local facets 1, 0, 3 and 2.
            const PolyhedronFacet facet{
                t, static_cast< local_index_t >( step % 4 )
            };
            switch ( step % 3 )
            {
                case 0:
                    modifier.split_tetrahedron(
                      t, solid.polyhedron_barycenter( t ) );
                    break;
                case 1:
                    ASSERT_TRUE( is_split_facet_valid(
                      solid,
                      facet,
                      solid.polyhedron_facet_barycenter( facet ) ) );
                    modifier.split_facet(
                      facet, solid.polyhedron_facet_barycenter( facet ) );
                    break;
                default:
                    // The declaration is allowed without braces because this is the last label: a
                    // label after it would jump past the initialisation, which C++ forbids.
                    const auto index =
                      solid.edges().edge_from_vertices( edge ).value();
                    ASSERT_TRUE( is_split_edge_valid(
                      solid, index, solid.edge_barycenter( edge ) ) );
                    modifier.split_edge( index, solid.edge_barycenter( edge ) );
            }
            // Adds the step number to failures reported by the checks below.
            SCOPED_TRACE( step );
            expect_sound( modifier, volume );
        }
        // Cleaning removes what the splits left inactive, so problems and volume are checked once
        // more on the solid that remains.
        modifier.clean();
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
        EXPECT_NEAR( test::active_volume( modifier ), volume, 1e-12 );
    }

    // A facet or edge id can outlive the tetrahedra that used it. Splitting such an element must
    // raise an exception naming the operation and the id.
    TEST( TetrahedralSolidSplit, SplitsOfElementsWithoutTetrahedraRaise )
    {
        auto fixture = test::make_two_tetrahedra();
        fixture.solid->enable_edges();
        fixture.solid->enable_facets();
        TetrahedralSolidModifier modifier{ *fixture.solid, *fixture.builder };
        // Both ids are taken before the edits and reused after the tetrahedra are cleaned, which
        // works because clean_tetrahedra leaves the facet and edge indexes as they are.
        const auto facet =
          fixture.solid->facets().facet_from_vertices( { 1, 2, 3 } ).value();
        const auto edge =
          fixture.solid->edges().edge_from_vertices( { 1, 2 } ).value();
        modifier.split_facet( facet,
                              barycenter( *fixture.solid, { 1, 2, 3 } ) );
        modifier.split_edge( edge, barycenter( *fixture.solid, { 1, 2 } ) );
        // Deleting the replaced tetrahedra leaves the old facet and edge in
        // the indexes, used by no tetrahedron.
        modifier.clean_tetrahedra();
        // Taken after the two successful splits, which added a vertex each.
        const auto nb_vertices = fixture.solid->nb_vertices();
        // A catch block is used to compare the exact message. Reaching the line after the call
        // means that nothing was thrown, and the default point is never used, as the id is refused
        // first.
        try
        {
            modifier.split_facet( facet, Point< 3 >{} );
            ADD_FAILURE();
        }
        catch ( const KernovaException& e )
        {
            EXPECT_EQ( std::string{ e.what() },
                       "[TetrahedralSolidModifier::split_facet] Facet " +
                         std::to_string( facet ) + " is inactive" );
        }
        try
        {
            modifier.split_edge( edge, Point< 3 >{} );
            ADD_FAILURE();
        }
        catch ( const KernovaException& e )
        {
            EXPECT_EQ( std::string{ e.what() },
                       "[TetrahedralSolidModifier::split_edge] Edge " +
                         std::to_string( edge ) + " is inactive" );
        }
        // Both are refused before any vertex is created.
        EXPECT_EQ( fixture.solid->nb_vertices(), nb_vertices );
    }
} // namespace
