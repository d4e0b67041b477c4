/*
 * Checks the conversion on two quads sharing an edge, where numbering, adjacency, attributes and
 * edges can be worked out by hand, then on a square of triangles that takes the whole-copy route.
 * A second test drives the orientation repair on two quads listed in opposite directions. Both
 * tests end their quad checks with the general mesh invariants.
 */
#include <gtest/gtest.h>
#include <kernova/mesh/helpers/convert_surface_mesh.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/mesh/helpers/repair_polygon_orientations.h>
#include <kernova/mesh/testing/fixtures.h>

namespace quarn
{
    TEST( ConvertSurfaceMesh, FansPolygonsKeepingNumbering )
    {
        auto quads = fixtures::two_quads< 3 >();
        auto& mesh = *quads.mesh;
        mesh.enable_edges();
        auto tag =
          mesh.polygon_attribute_manager()
            .find_or_create_attribute< VariableAttribute, int >( "tag", 0 );
        // Quad 1 becomes triangles 2 and 3, so reading the tag on triangle 3 below proves that the
        // second attribute pass ran too.
        tag->set_value( 1, 5 );
        const auto converted =
          convert_surface_mesh_into_triangulated_surface( mesh );
        ASSERT_TRUE( converted );
        const auto& result = **converted;
        EXPECT_EQ( result.nb_vertices(), 6 );
        EXPECT_EQ( result.nb_polygons(), 4 );
        EXPECT_EQ( result.polygon_vertices( 1 ),
                   ( PolygonVertices{ 0, 4, 3 } ) );
        EXPECT_EQ( result.polygon_vertices( 3 ),
                   ( PolygonVertices{ 1, 5, 4 } ) );
        // Across the shared quad edge and across the fan diagonals.
        EXPECT_EQ( result.polygon_adjacent( { 0, 1 } ), 3 );
        EXPECT_EQ( result.polygon_adjacent( { 3, 2 } ), 0 );
        EXPECT_EQ( result.polygon_adjacent( { 0, 2 } ), 1 );
        EXPECT_EQ( result.polygon_adjacent( { 1, 0 } ), 0 );
        EXPECT_EQ( result.polygon_attribute_manager()
                     .find_attribute< int >( "tag" )
                     ->value( 3 ),
                   5 );
        // Input edges keep their numbers; the diagonals come after.
        ASSERT_TRUE( result.are_edges_enabled() );
        // Seven input edges plus one diagonal per quad.
        EXPECT_EQ( result.edges().nb_edges(), 9 );
        for ( index_t e = 0; e < 7; ++e )
        {
            EXPECT_EQ( result.edges().edge_vertices( e ),
                       mesh.edges().edge_vertices( e ) );
        }
        // The diagonal of quad 0 joins vertices 0 and 4 and is created first, so it takes the
        // first number after 0 to 6.
        EXPECT_EQ( result.edges().edge_from_vertices( { 4, 0 } ), 7 );
        EXPECT_TRUE( detail::check_mesh_invariants( result ) );

        // A mesh of triangles is copied whole.
        const auto square = fixtures::square< 3 >();
        const auto copy =
          convert_surface_mesh_into_triangulated_surface( *square.mesh );
        ASSERT_TRUE( copy );
        EXPECT_EQ( ( *copy )->polygon_vertices( 1 ),
                   square.mesh->polygon_vertices( 1 ) );
        EXPECT_EQ( ( *copy )->polygon_adjacent( { 1, 0 } ), 0 );
    }

    TEST( ConvertSurfaceMesh, RepairOrientationsThroughBuilder )
    {
        // Both quads run from vertex 1 to vertex 4 along their common side, which consistent
        // orientation forbids.
        auto quads = fixtures::make_surface< 2,
                                             PolygonalSurface< 2 >,
                                             PolygonalSurfaceBuilder< 2 > >(
          { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 1, 1 }, { 2, 1 } },
          { { 0, 1, 4, 3 }, { 1, 4, 5, 2 } } );
        repair_polygon_orientations( *quads.mesh );
        // The second quad is reversed around its first vertex, so the common side becomes its edge
        // 3, from 4 to 1.
        EXPECT_EQ( quads.mesh->polygon_vertices( 1 ),
                   ( PolygonVertices{ 1, 2, 5, 4 } ) );
        EXPECT_EQ( quads.mesh->polygon_adjacent( { 1, 3 } ), 0 );
        EXPECT_TRUE( detail::check_mesh_invariants( *quads.mesh ) );
    }
} // namespace quarn
