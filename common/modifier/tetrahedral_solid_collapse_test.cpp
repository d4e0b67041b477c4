/*
 * Tests the edge collapse and its predicates on small solids: cubes cut into tetrahedra, an
 * octahedron and a few hand-made meshes. The collapse tests note volumes, neighbours or fans
 * first, since the solid is changed in place, then check the returned record against the solid
 * seen through the modifier. The remaining tests call the border predicates directly, without any
 * modifier.
 */
#include <algorithm>
#include <array>
#include <common/modifier/testing/solid_fixtures.h>
#include <common/modifier/tetrahedral_solid_collapse_border.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <utility>
#include <vector>

namespace
{
    using namespace quarn;
    using testing::IsEmpty;

    // Walks over all tetrahedra, removed ones included. Those stay in the solid with their old
    // vertices until the modifier is cleaned, so the activity test is what excludes them.
    bool is_used_by_active_tetrahedron(
      const TetrahedralSolidModifier& modifier,
      index_t vertex )
    {
        const auto& solid = modifier.solid();
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            if ( modifier.is_tetrahedron_active( t ) &&
                 solid.vertex_in_polyhedron( t, vertex ) )
            {
                return true;
            }
        }
        return false;
    }

    // Both ends lie inside the cube, so the collapse must leave the outer surface and the volume
    // as they are, with every kind of record filled.
    TEST( TetrahedralSolidCollapse, InnerEdgeOfABall )
    {
        auto fixture = test::make_cube( 3 );
        const auto& solid = *fixture.solid;
        // Without edges and facets enabled the collapse would leave info.edges and info.facets
        // empty.
        solid.enable_edges();
        solid.enable_facets();
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        const auto volume = test::active_volume( modifier );
        const auto a = test::cube_vertex( 3, 1, 1, 1 );
        const auto b = test::cube_vertex( 3, 2, 1, 1 );
        const auto edge = test::facet_edge( solid, a, b );
        // Has to be read before the collapse, while the edge still exists. The removed tetrahedra
        // are later expected in exactly this order.
        const auto around = solid.polyhedra_around_edge( edge );
        const auto middle = solid.edge_barycenter( { a, b } );
        // Each end counts the other as a neighbour, so 2 is subtracted to leave out the collapsed
        // edge. A ring vertex is rightly counted twice, having one old edge to each end.
        const auto nb_old_edges = solid.vertices_around_vertex( a ).size() +
                                  solid.vertices_around_vertex( b ).size() - 2;
        ASSERT_TRUE( is_collapse_edge_valid( solid, edge, middle ) );
        ASSERT_FALSE( is_collapse_edge_border_conflicting( solid, edge ) );

        const auto info = modifier.collapse_edge( edge, middle );
        const auto v = info.vertex_mapping.new_element;
        EXPECT_THAT( info.vertex_mapping.old_elements,
                     testing::ElementsAre( a, b ) );
        EXPECT_THAT( info.removed_tetrahedra,
                     testing::ElementsAreArray( around ) );
        for ( const auto t : info.modified_tetrahedra )
        {
            EXPECT_TRUE( modifier.is_tetrahedron_active( t ) );
            EXPECT_TRUE( solid.vertex_in_polyhedron( t, v ) );
        }
        // The old ends may still be vertices of removed tetrahedra, but no active one may refer to
        // them.
        EXPECT_FALSE( is_used_by_active_tetrahedron( modifier, a ) );
        EXPECT_FALSE( is_used_by_active_tetrahedron( modifier, b ) );
        EXPECT_EQ( modifier.updated_vertex( a ), v );
        EXPECT_EQ( modifier.updated_vertex( b ), v );
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
        EXPECT_NEAR( test::active_volume( modifier ), volume, 1e-12 );

        // Every old edge of a or b has an entry; a ring vertex of the edge
        // gives two entries with the same new edge.
        const auto& edges = solid.edges();
        const auto ring_vertex = test::cube_vertex( 3, 2, 2, 1 );
        // The vertex (2, 2, 1) is joined to both ends, so its two old edges fall onto this single
        // new one.
        const auto merged = edges.edge_from_vertices( { v, ring_vertex } );
        ASSERT_TRUE( merged );
        EXPECT_EQ( std::count_if( info.edges.begin(),
                                  info.edges.end(),
                                  [&merged]( const Mapping< index_t >& m )
                                  { return m.new_element == *merged; } ),
                   2 );
        EXPECT_EQ( info.edges.size(), nb_old_edges );
        // Listed by old edge, the same in every process (users copy the
        // records in this order).
        EXPECT_TRUE( std::is_sorted( info.edges.begin(), info.edges.end(),
                                     []( const Mapping< index_t >& x,
                                         const Mapping< index_t >& y )
                                     { return x.old_element < y.old_element; } ) );
        // Covers the facets of re-pointed tetrahedra as well as the merged facets of removed ones:
        // in both cases the old facet must be retired.
        for ( const auto& mapping : info.facets )
        {
            EXPECT_NE( mapping.new_element, NO_ID );
            EXPECT_FALSE( modifier.is_facet_active( mapping.old_element ) );
        }

        // Cleaning drops the unused vertex a, hence NO_ID. It also forgets the recorded
        // replacement, so index a no longer leads to v.
        const auto mappings = modifier.clean();
        EXPECT_EQ( mappings.vertices[a], NO_ID );
        EXPECT_EQ( modifier.updated_vertex( a ), a );
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
        EXPECT_NEAR( test::active_volume( modifier ), volume, 1e-12 );
    }

    TEST( TetrahedralSolidCollapse, EdgeWithOneEndOnTheBorder )
    {
        auto fixture = test::make_cube( 2 );
        const auto& solid = *fixture.solid;
        solid.enable_facets();
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        // a lies in the face z = 0, b at the centre: collapsing b onto a
        // brings the neighbours of the removed tetrahedra to the border.
        const auto a = test::cube_vertex( 2, 1, 1, 0 );
        const auto b = test::cube_vertex( 2, 1, 1, 1 );
        const auto edge = test::facet_edge( solid, a, b );
        // Index 0 asks about a collapse onto the first end of the edge, which is a, matching the
        // point used below.
        ASSERT_TRUE(
          is_collapse_edge_valid( solid, edge, local_index_t{ 0 } ) );
        const auto around = solid.polyhedra_around_edge( edge );
        const auto info = modifier.collapse_edge( edge, solid.point( a ) );
        const auto v = info.vertex_mapping.new_element;
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
        EXPECT_TRUE( solid.is_vertex_on_border( v ) );
        // The cube has 2 cells of unit size along each side, so its volume is 2 * 2 * 2 = 8,
        // whatever was collapsed.
        EXPECT_NEAR( test::active_volume( modifier ), 8, 1e-12 );

        // Each removed tetrahedron with a border facet gives two entries of
        // the merged facet, which is now on the border.
        index_t nb_border_tetrahedra{ 0 };
        // The removed tetrahedra can still be questioned after the collapse, because they keep
        // their own vertices and adjacencies.
        for ( const auto t : around )
        {
            const auto local = solid.edge_vertices_in_polyhedron( t, { a, b } );
            // The facet opposite b holds a. Only where it is on the border does the removal expose
            // a facet of the tetrahedron behind it.
            const PolyhedronFacet opposite_b{ t, local.value()[1] };
            if ( !solid.is_polyhedron_facet_on_border( opposite_b ) )
            {
                continue;
            }
            nb_border_tetrahedra++;
            const auto old_facet =
              solid.facets()
                .facet_from_vertices(
                  solid.polyhedron_facet_vertices( opposite_b ) )
                .value();
            // The facet appears in the list under its old index, although it is no longer active.
            const auto entry =
              std::find_if( info.facets.begin(),
                            info.facets.end(),
                            [old_facet]( const Mapping< index_t >& m )
                            { return m.old_element == old_facet; } );
            ASSERT_NE( entry, info.facets.end() );
            const auto& merged =
              solid.facets().facet_vertices( entry->new_element );
            // Looking the merged facet up by its vertices gives the tetrahedron that now holds it,
            // which must be a surviving one.
            const auto facet =
              solid.polyhedron_facet_from_vertices( merged ).value();
            EXPECT_TRUE(
              modifier.is_tetrahedron_active( facet.polyhedron_id ) );
            EXPECT_TRUE( solid.is_polyhedron_facet_on_border( facet ) );
        }
        // Guards against the loop passing without having checked a single tetrahedron.
        EXPECT_GT( nb_border_tetrahedra, 0 );
    }

    // Runs the walk on hand-written sequences, so that each rule is tested without building a
    // solid.
    TEST( TetrahedralSolidCollapse, BorderFacetConflicts )
    {
        using Pair = std::pair< bool, bool >;
        // The first flag is for the facet opposite a and the second for the one opposite b, giving
        // one value for each of the four classes.
        const Pair n{ false, false };
        const Pair a{ true, false };
        const Pair b{ false, true };
        const Pair x{ true, true };
        struct Case
        {
            std::vector< Pair > walk;
            bool is_edge_on_border;
            bool conflict;
        };
        // X, N appears with both edge flags, as only the closing rule separates them. N, X, N
        // conflicts on leaving X, having started off it, while A, N, B passes because N lies
        // between the two.
        const std::vector< Case > cases{
            { { n, a, b }, false, true },    { { a, n, b }, false, false },
            { { n, x, n }, false, true },    { { x, n }, false, true },
            { { x, n }, true, false },       { { n, x }, false, false },
            { { x, n, x }, false, false },   { { x, n, x, n }, true, true },
            { { a, b, a }, true, true },     { {}, false, false },
            { { n, n, a, a }, false, false }
        };
        for ( const auto& c : cases )
        {
            EXPECT_EQ( has_border_facet_conflict( c.walk, c.is_edge_on_border ),
                       c.conflict )
              << testing::PrintToString( c.walk ) << " " << c.is_edge_on_border;
        }
    }

    TEST( TetrahedralSolidCollapse, BorderFacetsOfAnEdge )
    {
        auto fixture = test::make_octahedron();
        const auto& solid = *fixture.solid;
        // Both ends of the axis lie on the border; every tetrahedron has its
        // two outer facets there.
        const auto axis =
          collapse_edge_border_facets( solid, test::facet_edge( solid, 0, 1 ) );
        ASSERT_TRUE( axis );
        EXPECT_FALSE( axis->is_edge_on_border );
        EXPECT_EQ( axis->tetrahedra.size(), 4 );
        for ( const auto& facets : axis->tetrahedra )
        {
            // Both flags are set for all four tetrahedra, so the whole walk is of class X even
            // though the edge itself is inside.
            EXPECT_TRUE( facets.first && facets.second );
        }

        auto cube = test::make_cube( 3 );
        // Tests for the absence of a result, not for flags that are false: neither end is on the
        // border, so no walk is made.
        EXPECT_FALSE( collapse_edge_border_facets(
          *cube.solid,
          test::facet_edge( *cube.solid,
                            test::cube_vertex( 3, 1, 1, 1 ),
                            test::cube_vertex( 3, 2, 1, 1 ) ) ) );
    }
    TEST( TetrahedralSolidCollapse, JoinsBorderFacetsMadeIdentical )
    {
        // Edge {0, 1} of tetrahedron 0; tetrahedron 1 holds border facet
        // {0, 2, 4} and tetrahedron 3 border facet {1, 2, 4}: both become
        // the new vertex's facet with 2 and 4, joined by the collapse.
        auto fixture = test::make_solid(
          { Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 1, 0, 0 } },
            Point< 3 >{ { 0, 1, 0 } }, Point< 3 >{ { 0, 0, 1 } },
            Point< 3 >{ { -1, 1, 1 } }, Point< 3 >{ { 2, 1, 1 } } },
          { { 0, 1, 2, 3 }, { 0, 2, 3, 4 }, { 1, 2, 3, 5 }, { 1, 2, 5, 4 } } );
        const auto& solid = *fixture.solid;
        // Local facet 2 is opposite vertex 3 in tetrahedron 1, 5 in 3.
        const PolyhedronFacet first{ 1, 2 };
        const PolyhedronFacet second{ 3, 2 };
        ASSERT_TRUE( solid.is_polyhedron_facet_on_border( first ) );
        ASSERT_TRUE( solid.is_polyhedron_facet_on_border( second ) );
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };

        // Tetrahedron 0 is the only one removed. Its neighbours 1 and 2 are joined directly, while
        // 1 and 3 meet only through facets that were on the border until now.
        const auto info = modifier.collapse_edge(
          test::facet_edge( solid, 0, 1 ), solid.point( 0 ) );
        const auto v = info.vertex_mapping.new_element;
        ASSERT_TRUE( solid.vertex_in_polyhedron( 1, v ) );
        ASSERT_TRUE( solid.vertex_in_polyhedron( 3, v ) );
        // Found by the recomputation of adjacencies: tetrahedron 1 is a neighbour of the removed
        // one, and all vertices of its border facet are now in tetrahedron 3.
        EXPECT_EQ( solid.polyhedron_adjacent( first ), 3 );
        EXPECT_EQ( solid.polyhedron_adjacent( second ), 1 );
        // The removed tetrahedron's neighbours are joined as well.
        EXPECT_EQ( solid.polyhedron_adjacent( { 1, 3 } ), 2 );
    }

    TEST( TetrahedralSolidCollapse, RefusesAnEdgeThatWouldDuplicateATetrahedron )
    {
        // Tetrahedron {0, 1, 2, 3} split at inner vertex 4: the facet of an
        // outer edge's other two vertices and 4 lies in both ends' links, so
        // the two tetrahedra holding it would become one twice over. An
        // edge to 4 collapses.
        auto fixture = test::make_solid(
          { Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 1, 0, 0 } },
            Point< 3 >{ { 0, 1, 0 } }, Point< 3 >{ { 0, 0, 1 } },
            Point< 3 >{ { 0.2, 0.2, 0.2 } } },
          { { 1, 2, 3, 4 }, { 0, 2, 3, 4 }, { 0, 1, 3, 4 }, { 0, 1, 2, 4 } } );
        const auto& solid = *fixture.solid;
        // For {0, 1}, tetrahedra {1, 2, 3, 4} and {0, 2, 3, 4} would both become {v, 2, 3, 4}. The
        // reversed pairs check that the answer does not depend on which end comes first.
        const std::vector< std::pair< std::array< index_t, 2 >, bool > > cases{
            { { 0, 1 }, true }, { { 1, 0 }, true }, { { 2, 3 }, true },
            { { 0, 4 }, false }, { { 4, 0 }, false }
        };
        for ( const auto& [edge, duplicating] : cases )
        {
            EXPECT_EQ( is_collapse_edge_duplicating( solid, edge ), duplicating )
              << edge[0] << " " << edge[1];
        }

        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        EXPECT_THROW( modifier.collapse_edge(
                        test::facet_edge( solid, 0, 1 ), solid.point( 0 ) ),
                      KernovaException );
        // The refusal must come before any change, so all four tetrahedra are still active and
        // still neighbours of one another.
        for ( index_t t = 0; t < 4; t++ )
        {
            EXPECT_TRUE( modifier.is_tetrahedron_active( t ) );
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                // Only the facet opposite vertex 4 is an outer one. The other three pass through 4
                // and are shared with another tetrahedron.
                EXPECT_EQ( solid.polyhedron_adjacent( { t, f } ).has_value(),
                           solid.polyhedron_vertex( { t, f } ) != 4 );
            }
        }
        // The same modifier is used again, which also shows that the refused collapse left it
        // usable.
        const auto info = modifier.collapse_edge(
          test::facet_edge( solid, 0, 4 ), solid.point( 0 ) );
        // Tetrahedra 1, 2 and 3 hold both 0 and 4. Tetrahedron 0 lacks vertex 0, so it survives as
        // {1, 2, 3, v}.
        EXPECT_EQ( info.removed_tetrahedra.size(), 3 );
        EXPECT_TRUE( modifier.is_tetrahedron_active( 0 ) );
    }
} // namespace
