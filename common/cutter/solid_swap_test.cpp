/*
 * Checks the tetrahedron swaps that make a segment or a contour appear in a solid as mesh edges or
 * facets. Small solids with known vertex numbers pin down the exact outcome, and random pairs in a
 * jittered cube try the general case. Where the forbidden sets are examined, the internal swap
 * object is built directly; elsewhere the free functions are called. A swap edits the solid in
 * place through its modifier, so the active volume is taken beforehand and handed to check_sound
 * afterwards.
 */
#include <common/cutter/solid_swap.h>
#include <common/cutter/testing/cut_checks.h>
#include <common/cutter/testing/cut_solids.h>
#include <gtest/gtest.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/solid_edges.h>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::Point;
    using quarn::Triangle;
    using quarn::cutter_testing::CutSolid;

    using quarn::cutter_testing::check_sound;

    TEST( SwapAlongPath, one_facet_swap_and_forbidden_sets )
    {
        CutSolid cut{ quarn::test::make_two_tetrahedra() };
        const auto volume = quarn::test::active_volume( *cut.modifier );
        // 0 and 4 are the apexes of the facet {1, 2, 3}.
        quarn::internal::SolidSwapAlongPath swap{ cut.solid, *cut.modifier, 0,
                                                  4 };
        const auto info = swap.swap();
        check_sound( cut, volume );
        ASSERT_TRUE( info.path_edges );
        ASSERT_EQ( info.path_edges->size(), 1 );
        const auto ends =
          cut.solid.polyhedron_facet_edge_vertices( info.path_edges->front() );
        // The edge may come back in either direction, so its ends are compared as smallest and
        // largest.
        EXPECT_EQ( std::min( ends[0], ends[1] ), 0 );
        EXPECT_EQ( std::max( ends[0], ends[1] ), 4 );
        // Two tetrahedra sharing a facet become three around the edge 0-4: {0, 4, 1, 2}, {0, 4, 2,
        // 3} and {0, 4, 3, 1}. Each reaches from one apex to the other, so it overlaps both old
        // ones and its mapping has two old elements.
        ASSERT_EQ( info.tetrahedron_mappings.size(), 3 );
        for ( const auto& mapping : info.tetrahedron_mappings )
        {
            EXPECT_EQ( mapping.old_elements.size(), 2 );
        }
        EXPECT_FALSE( info.facet_mappings.empty() );
        EXPECT_TRUE( info.edge_mappings.empty() );
        // The facet that was swapped away is now forbidden. It is asked for as {3, 1, 2}, so the
        // lookup has to recognise it in that vertex order too.
        EXPECT_TRUE( swap.forbidden_facets().is_forbidden( { 3, 1, 2 },
                                                           *cut.modifier ) );
        // Only a facet was removed, no edge, so this set stays empty.
        EXPECT_TRUE( swap.forbidden_edges().empty() );

        // Two vertices of one tetrahedron: nothing to swap.
        const auto again =
          quarn::swap_along_path( cut.solid, *cut.modifier, 0, 4 );
        // The first swap left the edge 0-4 in the mesh. The path is that single edge, and the
        // empty mappings show that nothing was replaced this time.
        ASSERT_TRUE( again.path_edges );
        EXPECT_EQ( again.path_edges->size(), 1 );
        EXPECT_TRUE( again.tetrahedron_mappings.empty() );
        EXPECT_TRUE( again.facet_mappings.empty() );

        EXPECT_EQ( quarn::cutter_testing::failure_message( [&] {
                       quarn::swap_along_path(
                         cut.solid, *cut.modifier, 2, 2 );
                   } ),
                   "[swap_along_path] Begin and end vertex indices should be "
                   "different" );
    }

    TEST( SwapAlongPath, border_and_cube_paths )
    {
        // Across the octahedron's axis between two opposite ring vertices:
        // the path crosses the axis edge, which the swap removes.
        CutSolid octahedron{ quarn::test::make_octahedron() };
        const auto volume = quarn::test::active_volume( *octahedron.modifier );
        quarn::internal::SolidSwapAlongPath swap{
            octahedron.solid, *octahedron.modifier, 2, 4
        };
        const auto info = swap.swap();
        check_sound( octahedron, volume );
        ASSERT_TRUE( info.path_edges );
        EXPECT_EQ( info.path_edges->size(), 1 );
        // The axis is given from 1 to 0 here and from 0 to 1 in the patch test, so both directions
        // must be recognised.
        EXPECT_TRUE( swap.forbidden_edges().is_forbidden(
          { 1, 0 }, *octahedron.modifier ) );

        // A segment along the border face z = 0 of a cube meets border
        // elements only: no path edges, nothing swapped.
        CutSolid cube{ quarn::test::make_cube( 2 ) };
        const auto nb = cube.solid.nb_polyhedra();
        const auto border = quarn::swap_along_path(
          cube.solid, *cube.modifier, quarn::test::cube_vertex( 2, 0, 0, 0 ),
          quarn::test::cube_vertex( 2, 2, 1, 0 ) );
        // The optional holds no value, which is not the same as an empty path. The unchanged count
        // shows that no tetrahedron was created.
        EXPECT_FALSE( border.path_edges );
        EXPECT_EQ( cube.solid.nb_polyhedra(), nb );

        // Random pairs of a jittered cube leave a sound solid; a result with
        // path edges joins the pair.
        auto jittered = quarn::cutter_testing::make_cut_cube( 4 );
        const auto cube_volume = quarn::test::active_volume( *jittered.modifier );
        std::mt19937 random{ 7 };
        int nb_joined{ 0 };
        // The pairs share one solid, so each swap starts from the mesh the earlier ones left, yet
        // the volume is compared with the one from before the loop.
        for ( int p = 0; p < 15; ++p )
        {
            const auto [begin, end] =
              quarn::cutter_testing::random_cube_pair( jittered, 4, 2, random );
            const auto result = quarn::swap_along_path(
              jittered.solid, *jittered.modifier, begin, end );
            check_sound( jittered, cube_volume );
            if ( result.path_edges )
            {
                ++nb_joined;
                // Walks the path from begin: each edge must hold the current vertex, and its other
                // end becomes the next one. From 3, the edges (7, 3) and (7, 9) lead to 7 and then
                // 9, whichever way each edge is stored.
                auto vertex = begin;
                for ( const auto& edge : *result.path_edges )
                {
                    const auto ends =
                      jittered.solid.polyhedron_facet_edge_vertices( edge );
                    ASSERT_TRUE( ends[0] == vertex || ends[1] == vertex );
                    vertex = ends[0] == vertex ? ends[1] : ends[0];
                }
                EXPECT_EQ( vertex, end );
            }
        }
        // A pair may stay unjoined, but without this floor the walk above could be skipped for all
        // 15 pairs unnoticed.
        EXPECT_GE( nb_joined, 5 );
    }

    TEST( SwapAlongPatch, existing_facet_and_piercing_edge )
    {
        CutSolid cut{ quarn::test::make_two_tetrahedra() };
        const std::array< index_t, 3 > contour{ 1, 2, 3 };
        const Triangle< 3 > triangle{ cut.solid.point( 1 ),
                                      cut.solid.point( 2 ),
                                      cut.solid.point( 3 ) };
        const auto info =
          quarn::swap_along_patch( cut.solid, *cut.modifier, contour, triangle );
        ASSERT_TRUE( info.patch_facets );
        ASSERT_EQ( info.patch_facets->size(), 1 );
        const auto facet = info.patch_facets->front();
        const auto normal = cut.solid.polyhedron_facet_normal( facet ).value();
        // An interior facet can be seen from two tetrahedra with opposite normals; the positive
        // product demands the one that faces the way the triangle does.
        EXPECT_GT( normal.dot( triangle.normal().value() ), 0 );
        EXPECT_TRUE( info.tetrahedron_mappings.empty() );
        EXPECT_TRUE( info.facet_mappings.empty() );

        // The octahedron's equator square, pierced by the axis edge: the
        // axis is swapped away and the square becomes two facets.
        CutSolid octahedron{ quarn::test::make_octahedron() };
        const auto volume = quarn::test::active_volume( *octahedron.modifier );
        const std::array< index_t, 4 > square{ 2, 3, 4, 5 };
        // The three points span the region x >= -1, y >= -1, x + y <= 2 of the plane z = 0, with
        // the normal towards positive z.
        const Point< 3 > a{ { 3, -1, 0 } };
        const Point< 3 > b{ { -1, 3, 0 } };
        const Point< 3 > c{ { -1, -1, 0 } };
        const Triangle< 3 > plane_triangle{ a, b, c };
        quarn::internal::SolidSwapAlongPatch swap{
            octahedron.solid, *octahedron.modifier, square, plane_triangle
        };
        const auto result = swap.swap();
        check_sound( octahedron, volume );
        ASSERT_TRUE( result.patch_facets );
        // Without inner vertices, a contour of n corners takes n - 2 triangles, here 4 - 2 = 2.
        EXPECT_EQ( result.patch_facets->size(), 2 );
        EXPECT_FALSE( result.tetrahedron_mappings.empty() );
        EXPECT_TRUE(
          swap.forbidden_edges().is_forbidden( { 0, 1 }, *octahedron.modifier ) );

        EXPECT_THROW( quarn::swap_along_patch( cut.solid, *cut.modifier, {},
                                               triangle ),
                      quarn::KernovaException );
    }
} // namespace
