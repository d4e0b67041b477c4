/*
 * Checks both outcomes of the epsilon insertions, reuse of a vertex and real split, on a pair of
 * tetrahedra and on a needle with a very short edge. Snaps run before splits in each test, so the
 * vertex count and activity flags can be compared with the untouched solid. Each test ends by
 * looking for inconsistencies in the edited solid.
 */
#include <common/modifier/testing/solid_fixtures.h>
#include <common/modifier/tetrahedral_solid_epsilon_modifier.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kernova/mesh/core/solid_edges.h>

namespace
{
    using namespace quarn;
    using testing::IsEmpty;

    /// A tetrahedron whose edge {0, 1} is 1.5e-6 long.
    test::SolidFixture make_needle()
    {
        // The short edge is longer than 1e-6 but shorter than twice that, so a point on it can be
        // within the tolerance of both ends at once.
        auto fixture = test::make_solid( { Point< 3 >{ { 0, 0, 0 } },
                                           Point< 3 >{ { 1.5e-6, 0, 0 } },
                                           Point< 3 >{ { 0, 1, 0 } },
                                           Point< 3 >{ { 0, 0, 1 } } },
                                         { { 0, 1, 2, 3 } } );
        fixture.solid->enable_edges();
        return fixture;
    }

    TEST( TetrahedralSolidEpsilonModifier, SnapsToAVertexOfTheElement )
    {
        auto fixture = test::make_two_tetrahedra();
        const auto& solid = *fixture.solid;
        TetrahedralSolidEpsilonModifier modifier{ solid, *fixture.builder };
        const auto nb_vertices = solid.nb_vertices();

        // The point is 0.5e-6 from (1, 1, 1) along one axis only, half the tolerance, so it must
        // resolve to vertex 4.
        const auto on_vertex = modifier.insert_point_in_tetrahedron(
          1, Point< 3 >{ { 1, 1, 1 + 0.5e-6 } } );
        EXPECT_EQ( on_vertex.new_vertex, 4 );
        EXPECT_THAT( on_vertex.tetrahedra, IsEmpty() );

        // The facet {1, 3, 2} of the first tetrahedron: its third vertex is
        // 2, whatever its place in the tetrahedron.
        const auto on_facet =
          modifier.insert_point_on_facet( { 0, 0 }, solid.point( 2 ) );
        EXPECT_EQ( on_facet.new_vertex, 2 );
        EXPECT_THAT( on_facet.tetrahedra, IsEmpty() );
        EXPECT_EQ( solid.nb_vertices(), nb_vertices );
        EXPECT_TRUE( modifier.is_tetrahedron_active( 0 ) );
        EXPECT_TRUE( modifier.is_tetrahedron_active( 1 ) );

        // 2e-6 away from every vertex: a real split.
        const auto split = modifier.insert_point_in_tetrahedron(
          0, Point< 3 >{ { 2e-6, 2e-6, 2e-6 } } );
        // New vertices are appended, so the index equals the count taken before; this also shows
        // that the two snaps added none.
        EXPECT_EQ( split.new_vertex, nb_vertices );
        EXPECT_EQ( split.tetrahedra.size(), 4 );
        // Six pieces mean three on each side of a shared facet. The neighbour across it is by now
        // one of the pieces of tetrahedron 0, so this also exercises adjacency left by the
        // previous split.
        const auto facet_split = modifier.insert_point_on_facet(
          { 1, 3 }, solid.polyhedron_facet_barycenter( { 1, 3 } ) );
        EXPECT_EQ( facet_split.tetrahedra.size(), 6 );
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
    }

    TEST( TetrahedralSolidEpsilonModifier, EdgeSnapsStrictlyCloserThanEpsilon )
    {
        auto needle = make_needle();
        TetrahedralSolidEpsilonModifier modifier{ *needle.solid,
                                                  *needle.builder };
        const auto edge =
          needle.solid->edges().edge_from_vertices( { 0, 1 } ).value();
        const auto middle = modifier.insert_point_on_edge(
          edge, Point< 3 >{ { 0.75e-6, 0, 0 } } );
        // Both ends are 0.75e-6 away, so the order of the edge's vertices decides.
        EXPECT_EQ( middle.new_vertex, 0 );
        EXPECT_THAT( middle.start_side.tetrahedra, IsEmpty() );
        EXPECT_EQ( needle.solid->nb_vertices(), 4 );

        // Exactly 1e-6 from the end: split.
        const auto split = modifier.insert_point_on_edge(
          test::facet_edge( *needle.solid, 0, 2 ),
          Point< 3 >{ { 0, 1e-6, 0 } } );
        // The distance to vertex 0 is not strictly below 1e-6, and vertex 2 is almost 1 away. With
        // four vertices so far, the new one gets index 4.
        EXPECT_EQ( split.new_vertex, 4 );
        // A single tetrahedron surrounds the edge, so each side of the split holds one piece.
        EXPECT_EQ( split.start_side.tetrahedra.size(), 1 );
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
    }
} // namespace
