/*
 * Exercises the surface and graph identifiers on small inputs whose groups can be read off by
 * hand. Both inputs include an isolated element and a link that could mislead the search: an
 * adjacency known to one side, and an edge created without ends.
 */
#include <gtest/gtest.h>
#include <kernova/mesh/builder/graph_builder.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/helpers/detail/graph_identifier.h>
#include <kernova/mesh/helpers/detail/surface_identifier.h>
#include <kernova/mesh/testing/fixtures.h>

namespace quarn::detail
{
    using Groups = std::vector< std::vector< index_t > >;

    TEST( Identifiers, GroupsNumberedByLowestElement )
    {
        // Triangle 0 stands alone, triangles 1 and 2 form a square, joined by
        // a one-sided adjacency only.
        auto surface =
          fixtures::make_surface< 2,
                                  TriangulatedSurface< 2 >,
                                  TriangulatedSurfaceBuilder< 2 > >(
            { { 5, 5 },
              { 6, 5 },
              { 5, 6 },
              { 0, 0 },
              { 1, 0 },
              { 1, 1 },
              { 0, 1 } },
            { { 0, 1, 2 }, { 3, 4, 5 }, { 3, 5, 6 } } );
        // Clears the side seen from triangle 1; triangle 2 still points back across its edge 0,
        // from vertex 3 to 5.
        surface.builder->unset_polygon_adjacent( { 1, 2 } );
        SurfaceIdentifier< 2 > identifier{ *surface.mesh };
        // Queried before identification on purpose, to pin down the NO_ID answer.
        EXPECT_EQ( identifier.polygon_identifier( 0 ), NO_ID );
        EXPECT_EQ( identifier.identify_polygons(), 2 );
        EXPECT_EQ( identifier.polygon_identifier( 2 ), 1 );
        EXPECT_EQ( identifier.identified_connected_polygons(),
                   ( Groups{ { 0 }, { 1, 2 } } ) );

        auto graph = Graph::create();
        auto builder = GraphBuilder::create( *graph );
        builder->create_vertices( 5 );
        // The edges name vertex 3 first, yet the group must be numbered from vertex 1, its lowest
        // member.
        builder->create_edge( 3, 2 );
        builder->create_edge( 1, 3 );
        // With no ends given, this edge must leave the three groups as they are.
        builder->create_edge();
        GraphIdentifier graph_identifier{ *graph };
        EXPECT_EQ( graph_identifier.identify_vertices(), 3 );
        EXPECT_EQ( graph_identifier.identified_connected_vertices(),
                   ( Groups{ { 0 }, { 1, 2, 3 }, { 4 } } ) );
        EXPECT_EQ( graph_identifier.vertex_identifier( 4 ), 2 );
    }
} // namespace quarn::detail
