/*
 * Checks that the solid invariant check detects broken adjacencies, missing vertex links and badly
 * oriented tetrahedra. One octahedron solid is edited step by step, so faults left by one step are
 * still present in the next, and a second solid covers the volume option.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <kernova/mesh/testing/solid_fixtures.h>

namespace quarn
{
    TEST( SolidMeshInvariants, CatchesBrokenAdjacencyAndLinks )
    {
        auto solid = test::make_octahedron_solid();
        solid->enable_edges();
        solid->enable_facets();
        EXPECT_TRUE(
          detail::check_mesh_invariants( *solid, {}, nullptr, true ) );
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );

        // Facet 2 of tetrahedron 0 matches facet 3 of tetrahedron 1. Redirecting it to 2 gives two
        // problems: tetrahedron 2 has no such facet, and tetrahedron 1 still names 0 without being
        // named back.
        builder->set_polyhedron_adjacent( { 0, 2 }, 2 );
        std::vector< std::string > problems;
        EXPECT_FALSE( detail::check_mesh_invariants( *solid, {}, &problems ) );
        EXPECT_THAT(
          problems,
          ::testing::UnorderedElementsAre(
            ::testing::HasSubstr( "no facet with the same vertices" ),
            ::testing::HasSubstr( "is not adjacent" ) ) );
        builder->set_polyhedron_adjacent( { 0, 2 }, 1 );

        // Adjacency towards an inactive tetrahedron, and a link to it.
        const auto active = []( index_t t ) { return t != 1; };
        problems.clear();
        EXPECT_FALSE(
          detail::check_mesh_invariants( *solid, active, &problems ) );
        EXPECT_THAT(
          problems, ::testing::Contains( ::testing::HasSubstr( "inactive" ) ) );
        // Facet 1:3 becomes a border and is skipped, so the single report comes from facet 0:2.
        builder->unset_polyhedron_adjacent( { 1, 3 } );
        problems.clear();
        EXPECT_FALSE( detail::check_mesh_invariants( *solid, {}, &problems ) );
        EXPECT_THAT(
          problems,
          ::testing::ElementsAre( ::testing::HasSubstr( "is not adjacent" ) ) );

        builder->disassociate_polyhedron_vertex_to_vertex( 4 );
        problems.clear();
        EXPECT_FALSE( detail::check_mesh_invariants( *solid, {}, &problems ) );
        EXPECT_THAT(
          problems,
          ::testing::Contains( ::testing::HasSubstr( "not linked" ) ) );

        auto flat = test::make_two_tetrahedra_solid();
        auto flat_builder = TetrahedralSolidBuilder< 3 >::create( *flat );
        // Moving a point leaves the stored relations intact, so only the call asking for positive
        // volumes fails.
        flat_builder->set_point( 4, Point< 3 >{ { -1, 0, 0 } } );
        EXPECT_TRUE( detail::check_mesh_invariants( *flat ) );
        EXPECT_FALSE(
          detail::check_mesh_invariants( *flat, {}, nullptr, true ) );
    }
} // namespace quarn
