/*
 * Checks that the surface and graph invariant checks accept well-formed meshes and report the
 * exact faults that builder edits introduce. Each test starts from a valid mesh, breaks one
 * relation at a time, then uses an activity predicate to show which faults depend on the elements
 * in use.
 */
#include <gtest/gtest.h>
#include <kernova/mesh/builder/graph_builder.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/mesh/testing/fixtures.h>

namespace quarn::detail
{
    TEST( MeshInvariants, CatchesBrokenSurfaces )
    {
        auto hexagon = fixtures::hexagon< 3 >();
        hexagon.mesh->enable_edges();
        EXPECT_TRUE( check_mesh_invariants( *hexagon.mesh ) );

        // A one-sided adjacency and a vertex left without a link.
        hexagon.builder->set_polygon_adjacent( { 0, 1 }, 3 );
        // Vertex 4 belongs to triangles 2 = (0,3,4) and 3 = (0,4,5), so losing its link adds two
        // problems to the one for the adjacency, three in all.
        hexagon.builder->disassociate_polygon_vertex_to_vertex( 4 );
        std::vector< std::string > problems;
        EXPECT_FALSE( check_mesh_invariants( *hexagon.mesh, {}, &problems ) );
        ASSERT_EQ( problems.size(), 3 );
        EXPECT_EQ( problems[0],
                   "Polygon 0 edge 1 is adjacent to polygon 3 but "
                   "not the other way along the same vertices" );
        EXPECT_EQ( problems[1], "Vertex 4 of active polygon 2 is not linked" );

        // Inactive polygons are out of the adjacency and link checks, but a
        // link to one is a fault.
        hexagon.builder->associate_polygon_vertex_to_vertex( { 3, 1 }, 4 );
        // Corner 1 of triangle 3 = (0,4,5) is vertex 4, so the link is valid again and only the
        // one-sided adjacency of polygon 0 remains.
        problems.clear();
        EXPECT_FALSE( check_mesh_invariants( *hexagon.mesh ) );
        EXPECT_TRUE( check_mesh_invariants(
          *hexagon.mesh, []( index_t polygon ) { return polygon != 0; } ) );
        const auto only_first = []( index_t polygon ) { return polygon == 0; };
        EXPECT_FALSE(
          check_mesh_invariants( *hexagon.mesh, only_first, &problems ) );
        EXPECT_EQ( problems.front(),
                   "Vertex 0 is linked to inactive polygon 5" );
    }

    TEST( MeshInvariants, CatchesBrokenGraphs )
    {
        KernovaMeshLibrary::initialize();
        auto graph = Graph::create();
        auto builder = GraphBuilder::create( *graph );
        builder->create_vertices( 3 );
        builder->create_edge( 0, 1 );
        builder->create_edge( 1, 2 );
        EXPECT_TRUE( check_mesh_invariants( *graph ) );
        builder->disassociate_edge_vertex_to_vertex( { 1, 0 } );
        std::vector< std::string > problems;
        EXPECT_FALSE( check_mesh_invariants( *graph, {}, &problems ) );
        EXPECT_EQ( problems,
                   ( std::vector< std::string >{
                     "End 0 of active edge 1 is not listed by vertex 1" } ) );
        // The end missing from vertex 1 belongs to edge 1, which this predicate makes inactive.
        EXPECT_TRUE( check_mesh_invariants(
          *graph, []( index_t edge ) { return edge == 0; } ) );
    }
} // namespace quarn::detail
