/*
 * Exercises cutting a solid along facets, together with the grouping of polyhedra used to see what
 * stays connected. The first test alters adjacencies by hand and regroups. The other two build a
 * fixture, cut one facet, then compare the returned old-to-new mapping with the mesh itself. Both
 * finish with the invariant check, which covers the mesh as a whole rather than the few values
 * compared by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/helpers/detail/solid_identifier.h>
#include <kernova/mesh/helpers/detail/split_along_solid_facets.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <kernova/mesh/testing/solid_fixtures.h>

namespace quarn
{
    TEST( SolidIdentifier, GroupsThroughAdjacencies )
    {
        auto solid = test::make_cube_solid( 1 );
        detail::SolidIdentifier identifier{ *solid };
        EXPECT_EQ( identifier.polyhedron_identifier( 0 ), NO_ID );
        EXPECT_EQ( identifier.identify_polyhedra(), 1 );
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        for ( local_index_t f = 0; f < 4; f++ )
        {
            // The neighbour's side has to be looked up while polyhedron 3 still holds its own
            // adjacency. Unsetting {3, f} first would lose the way to it, and the neighbour's
            // remaining side would still join the two.
            if ( const auto adjacent =
                   solid->polyhedron_adjacent_facet( { 3, f } ) )
            {
                builder->unset_polyhedron_adjacent( adjacent.value() );
            }
            builder->unset_polyhedron_adjacent( { 3, f } );
        }
        // A one-sided adjacency still connects.
        builder->set_polyhedron_adjacent( { 5, 0 }, 1 );
        // The same identifier is run again because groups are only recomputed by this call. Groups
        // are numbered by lowest polyhedron, so the one holding 0 is group 0 and the isolated
        // polyhedron 3 is group 1.
        EXPECT_EQ( identifier.identify_polyhedra(), 2 );
        EXPECT_EQ( identifier.polyhedron_identifier( 3 ), 1 );
        EXPECT_THAT(
          identifier.identified_connected_polyhedra(),
          ::testing::ElementsAre( ::testing::ElementsAre( 0, 1, 2, 4, 5 ),
                                  ::testing::ElementsAre( 3 ) ) );
    }

    TEST( SplitAlongSolidFacets, DuplicatesWhatLiesOnTheCut )
    {
        auto solid = test::make_two_tetrahedra_solid();
        // Edges and facets must be enabled before the cut, since they are only duplicated and
        // mapped when enabled.
        solid->enable_edges();
        solid->enable_facets();
        auto weights = solid->vertex_attribute_manager()
                         .find_or_create_attribute< VariableAttribute, double >(
                           "weight", 0., { true, false } );
        weights->set_value( 2, 3. );
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        detail::SplitAlongSolidFacets splitter{ *solid, *builder };
        // The facet is named from polyhedron 1 only, yet both {0, 0} and {1, 3} must end up
        // without an adjacency.
        const std::array< PolyhedronFacet, 1 > cut{ PolyhedronFacet{ 1, 3 } };
        const auto mapping = splitter.split_solid_along_facets( cut );

        EXPECT_EQ( solid->nb_vertices(), 8 );
        // Only what the cut changed is listed.
        EXPECT_FALSE( mapping.vertices.has_mapping_input( 0 ) );
        EXPECT_FALSE( mapping.vertices.has_mapping_input( 4 ) );
        EXPECT_EQ( mapping.vertices.size_in(), 3 );
        // Polyhedron 0 is the lowest on the cut, so it keeps 1, 2 and 3. Polyhedron 1 gets the
        // copies 5, 6 and 7, which brings the 5 vertices to 8.
        EXPECT_THAT( mapping.vertices.in2out( 1 ),
                     ::testing::ElementsAre( 1, 5 ) );
        EXPECT_THAT( mapping.vertices.in2out( 2 ),
                     ::testing::ElementsAre( 2, 6 ) );
        EXPECT_THAT( mapping.vertices.in2out( 3 ),
                     ::testing::ElementsAre( 3, 7 ) );
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ( solid->polyhedron_vertices( 1 ),
                   ( PolyhedronVertices{ 5, 6, 7, 4 } ) );
        EXPECT_EQ( solid->point( 6 ), solid->point( 2 ) );
        EXPECT_EQ( weights->value( 6 ), 3. );
        EXPECT_FALSE( solid->polyhedron_adjacent( { 0, 0 } ) );
        EXPECT_FALSE( solid->polyhedron_adjacent( { 1, 3 } ) );

        const auto shared_edge = solid->edges().edge_from_vertices( { 1, 2 } );
        ASSERT_TRUE( shared_edge.has_value() );
        const auto copied_edge = solid->edges().edge_from_vertices( { 5, 6 } );
        ASSERT_TRUE( copied_edge.has_value() );
        EXPECT_THAT(
          mapping.edges.in2out( shared_edge.value() ),
          ::testing::ElementsAre( shared_edge.value(), copied_edge.value() ) );
        // Only polyhedron 1 used edge {1, 4}, so after the cut it maps to {5, 4} alone and not to
        // itself. The old pair must still be found in the edges index for this lookup to work.
        const auto edge_to_apex = solid->edges().edge_from_vertices( { 5, 4 } );
        EXPECT_THAT( mapping.edges.in2out(
                       solid->edges().edge_from_vertices( { 1, 4 } ).value() ),
                     ::testing::ElementsAre( edge_to_apex.value() ) );
        EXPECT_EQ( mapping.facets.in2out( 0 ).size(), 2 );
        EXPECT_EQ( mapping.facets.in2out( 1 ).size(), 1 );
        EXPECT_TRUE( detail::check_mesh_invariants( *solid ) );
        detail::SolidIdentifier identifier{ *solid };
        EXPECT_EQ( identifier.identify_polyhedra(), 2 );
    }

    // Around the octahedron axis, the cut leaves the tetrahedra connected the
    // other way round: only the vertex off the axis is duplicated.
    TEST( SplitAlongSolidFacets, KeepsVerticesStillConnected )
    {
        auto solid = test::make_octahedron_solid();
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        detail::SplitAlongSolidFacets splitter{ *solid, *builder };
        const std::array< PolyhedronFacet, 1 > cut{ PolyhedronFacet{ 0, 2 } };
        const auto mapping = splitter.split_solid_along_facets( cut );
        EXPECT_EQ( solid->nb_vertices(), 7 );
        // Vertex 3 belongs to polyhedra 0 and 1 only, which met through the cut facet, so
        // polyhedron 1 takes the new vertex 6.
        EXPECT_THAT( mapping.vertices.in2out( 3 ),
                     ::testing::ElementsAre( 3, 6 ) );
        // Vertex 0 is on the cut but stays whole: it is not listed.
        EXPECT_FALSE( mapping.vertices.has_mapping_input( 0 ) );
        EXPECT_EQ( mapping.edges.size_in(), 0 );
        // Starting from polyhedron 1, on one side of the cut, the walk has to go the long way
        // round and end at 0 on the other side.
        EXPECT_THAT(
          solid->polyhedra_around_edge( std::array< index_t, 2 >{ 0, 1 }, 1 ),
          ::testing::ElementsAre( 1, 2, 3, 0 ) );
        EXPECT_TRUE( solid->is_edge_on_border( { 0, 1 } ) );
        EXPECT_TRUE( detail::check_mesh_invariants( *solid ) );
    }
} // namespace quarn
