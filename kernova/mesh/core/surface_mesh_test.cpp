/*
 * Checks local numbering, adjacency, fan walks, border turns and geometry of small surface meshes
 * against fixed expected values. Each test builds its own fixture, which pairs a mesh with the
 * builder that can alter it, so the tests share no state. Expected walks are ordered (polygon,
 * local vertex) pairs, so they pin the order of the traversal as well as its content. That order
 * starts at the corner a vertex is linked to, so reordering the triangles of a fixture can change
 * the expected lists.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/testing/fixtures.h>

namespace quarn
{
    namespace
    {
        PolygonsAroundVertex corners(
          std::initializer_list< std::pair< index_t, local_index_t > > list )
        {
            PolygonsAroundVertex result;
            for ( const auto& [polygon, vertex] : list )
            {
                result.emplace_back( polygon, vertex );
            }
            return result;
        }

        /// HEX without its triangle 2 = (0,3,4): the centre is on the border.
        fixtures::SurfaceFixture< 3 > open_hexagon()
        {
            auto hexagon = fixtures::hexagon< 3 >();
            // One flag per triangle. Dropping (0,3,4) leaves edge 3 to 0 of (0,2,3) and edge 0 to
            // 4 of (0,4,5) without a neighbour, which opens the fan.
            hexagon.builder->delete_polygons(
              { false, false, true, false, false, false } );
            return hexagon;
        }
    } // namespace

    TEST( SurfaceMesh, LocalNumbering )
    {
        const auto square = fixtures::square< 2 >();
        const auto& mesh = *square.mesh;
        EXPECT_EQ( mesh.nb_polygons(), 2 );
        EXPECT_EQ( mesh.nb_polygon_vertices( 1 ), 3 );
        EXPECT_EQ( mesh.polygon_vertices( 1 ), ( PolygonVertices{ 0, 2, 3 } ) );
        // The last edge of triangle (0,1,2): its end wraps to local vertex (2 + 1) mod 3 = 0, so
        // it runs from vertex 2 to vertex 0.
        const PolygonEdge edge{ 0, 2 };
        EXPECT_EQ( mesh.polygon_edge_vertices( edge ),
                   ( std::array< index_t, 2 >{ 2, 0 } ) );
        EXPECT_EQ( mesh.polygon_edge_vertex( edge, 1 ), 0 );
        EXPECT_EQ( mesh.next_polygon_edge( edge ), PolygonEdge( 0, 0 ) );
        EXPECT_EQ( mesh.previous_polygon_edge( PolygonEdge( 0, 0 ) ), edge );
        EXPECT_EQ( mesh.next_polygon_vertex( { 0, 2 } ),
                   PolygonVertex( 0, 0 ) );
        EXPECT_EQ( mesh.previous_polygon_vertex( { 0, 0 } ),
                   PolygonVertex( 0, 2 ) );
        EXPECT_EQ( square.mesh->triangle( 0 ).vertices()[1].get(),
                   mesh.point( 1 ) );
    }

    TEST( SurfaceMesh, AdjacencyAndLookups )
    {
        const auto square = fixtures::square< 3 >();
        const auto& mesh = *square.mesh;
        EXPECT_EQ( mesh.polygon_adjacent( { 0, 2 } ), 1 );
        // The shared diagonal is edge 2 (2 to 0) in triangle (0,1,2) and edge 0 (0 to 2) in
        // triangle (0,2,3).
        EXPECT_EQ( mesh.polygon_adjacent_edge( { 0, 2 } ),
                   PolygonEdge( 1, 0 ) );
        EXPECT_FALSE( mesh.polygon_adjacent( { 0, 0 } ) );
        EXPECT_TRUE( mesh.is_edge_on_border( { 1, 1 } ) );
        EXPECT_EQ(
          mesh.polygon_edges_on_border( 0 ),
          ( absl::InlinedVector< PolygonEdge, 3 >{ { 0, 0 }, { 0, 1 } } ) );
        EXPECT_TRUE( mesh.is_polygon_on_border( 1 ) );

        // Directional look-up, then either direction.
        EXPECT_EQ( mesh.polygon_edge_from_vertices( 0, 2 ),
                   PolygonEdge( 1, 0 ) );
        EXPECT_EQ( mesh.polygon_edge_from_vertices( 2, 0 ),
                   PolygonEdge( 0, 2 ) );
        // Side 0 to 1 belongs to triangle 0 alone, so no polygon runs it the other way.
        EXPECT_EQ( mesh.polygon_edge_from_vertices( 1, 0 ), std::nullopt );
        EXPECT_EQ( mesh.polygon_edge_from_vertices( 0, 1 ),
                   PolygonEdge( 0, 0 ) );
        const auto both = mesh.polygons_from_edge_vertices( { 2, 0 } );
        ASSERT_EQ( both.size(), 2 );
        EXPECT_NE( std::find( both.begin(), both.end(), PolygonEdge( 0, 2 ) ),
                   both.end() );
        EXPECT_NE( std::find( both.begin(), both.end(), PolygonEdge( 1, 0 ) ),
                   both.end() );
        EXPECT_EQ( mesh.polygons_from_edge_vertices( { 3, 0 } ),
                   ( absl::InlinedVector< PolygonEdge, 2 >{ { 1, 2 } } ) );
        EXPECT_TRUE( mesh.polygons_from_edge_vertices( { 1, 3 } ).empty() );
    }

    TEST( SurfaceMesh, WalkAroundInteriorVertex )
    {
        const auto hexagon = fixtures::hexagon< 2 >();
        const auto& mesh = *hexagon.mesh;
        // Linked to the last triangle created on it, walked across the edges
        // leaving the vertex until the fan closes.
        EXPECT_EQ( mesh.polygon_around_vertex( 0 ), PolygonVertex( 5, 0 ) );
        EXPECT_EQ(
          mesh.polygons_around_vertex( 0 ),
          corners(
            { { 5, 0 }, { 4, 0 }, { 3, 0 }, { 2, 0 }, { 1, 0 }, { 0, 0 } } ) );
        // Triangle 5 = (0,6,1) gives 6 then 1; triangle 4 = (0,5,6) adds only 5 because 6 is
        // already listed, and so on down to 2.
        EXPECT_EQ( mesh.vertices_around_vertex( 0 ),
                   ( VerticesAroundVertex{ 6, 1, 5, 4, 3, 2 } ) );
        EXPECT_FALSE( mesh.is_vertex_on_border( 0 ) );
        EXPECT_TRUE( mesh.is_vertex_on_border( 1 ) );
        // From triangle 5, edge 1 to 0 leads to triangle 0, whose edge 1 to 2 is on the border.
        // Turning back from triangle 5 meets border edge 6 to 1 at once.
        EXPECT_EQ( mesh.polygons_around_vertex( 1 ),
                   corners( { { 5, 2 }, { 0, 1 } } ) );
    }

    TEST( SurfaceMesh, WalkAroundBorderVertex )
    {
        const auto hexagon = open_hexagon();
        const auto& mesh = *hexagon.mesh;
        // Old triangles 0, 1, 3, 4, 5 are now 0, 1, 2, 3, 4. From the link
        // (old 5) forward to the border, then from the link backward.
        EXPECT_EQ(
          mesh.polygons_around_vertex( 0 ),
          corners( { { 4, 0 }, { 3, 0 }, { 2, 0 }, { 0, 0 }, { 1, 0 } } ) );
        // The backward part adds 2 from triangle (0,1,2), then 3 from (0,2,3).
        EXPECT_EQ( mesh.vertices_around_vertex( 0 ),
                   ( VerticesAroundVertex{ 6, 1, 5, 4, 2, 3 } ) );
        EXPECT_TRUE( mesh.is_vertex_on_border( 0 ) );

        // Border loop: 2 -> 3 -> 0 -> 4 -> 5.
        EXPECT_EQ( mesh.next_on_border( { 1, 1 } ), PolygonEdge( 1, 2 ) );
        // The turn around vertex 0 goes from triangle 1 through 0, 4 and 3 before it meets the
        // free edge 0 to 4 of triangle 2.
        EXPECT_EQ( mesh.next_on_border( { 1, 2 } ), PolygonEdge( 2, 0 ) );
        EXPECT_EQ( mesh.previous_on_border( { 2, 0 } ), PolygonEdge( 1, 2 ) );
        EXPECT_EQ( mesh.previous_on_border( { 2, 1 } ), PolygonEdge( 2, 0 ) );
        EXPECT_EQ( mesh.polygon_edge_from_vertices( 0, 4 ),
                   PolygonEdge( 2, 0 ) );
        EXPECT_FALSE( mesh.polygon_edge_from_vertices( 4, 0 ) );

        // A corrupted adjacency fails clearly instead of walking astray.
        auto square = fixtures::square< 3 >();
        // Triangle 1 = (0,2,3) does not contain vertex 1, so the backward walk across edge 0 to 1
        // has no corner to continue from.
        square.builder->set_polygon_adjacent( { 0, 0 }, 1 );
        EXPECT_THROW( square.mesh->polygons_around_vertex( 1 ),
                      KernovaException );

        const auto closed = fixtures::hexagon< 3 >();
        // Edge 2 to 0 is interior and the fan around vertex 0 is closed, so there is no border
        // edge to return.
        EXPECT_THROW( closed.mesh->next_on_border( { 0, 2 } ),
                      KernovaException );
    }

    TEST( SurfaceMesh, WalkThroughInconsistentOrientation )
    {
        // Triangle 1 = (0,3,2) runs along the shared edge like triangle 0.
        auto square = fixtures::make_surface< 3,
                                              TriangulatedSurface< 3 >,
                                              TriangulatedSurfaceBuilder< 3 > >(
          { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } },
          { { 0, 1, 2 }, { 0, 3, 2 } } );
        const auto& mesh = *square.mesh;
        // Both edges run 2 to 0, so the match cannot rely on opposite directions.
        EXPECT_EQ( mesh.polygon_adjacent_edge( { 0, 2 } ),
                   PolygonEdge( 1, 2 ) );
        // The walk enters triangle 0 through edge 2 to 0, which is also its edge leaving vertex 2.
        // It must go out by the other side, 1 to 2; taking the leaving edge again would lead back
        // to triangle 1.
        EXPECT_EQ( mesh.polygons_around_vertex( 2 ),
                   corners( { { 1, 2 }, { 0, 2 } } ) );
        EXPECT_EQ( mesh.polygons_around_vertex( 0 ),
                   corners( { { 1, 0 }, { 0, 0 } } ) );
    }

    TEST( SurfaceMesh, Geometry )
    {
        auto square = fixtures::square< 3 >();
        const auto& mesh = *square.mesh;
        EXPECT_DOUBLE_EQ( mesh.polygon_area( 0 ), 0.5 );
        EXPECT_DOUBLE_EQ( mesh.edge_length( PolygonEdge{ 0, 2 } ),
                          std::sqrt( 2. ) );
        EXPECT_EQ( mesh.edge_barycenter( { 0, 0 } ),
                   fixtures::planar_point< 3 >( 0.5, 0 ) );
        EXPECT_EQ( mesh.polygon_barycenter( 1 ),
                   fixtures::planar_point< 3 >( 1. / 3, 2. / 3 ) );
        EXPECT_EQ( mesh.polygon_normal( 0 ), Vector< 3 >( { 0, 0, 1 } ) );
        // Both triangles contribute (0,0,1); the sum (0,0,2) is scaled back to unit length.
        EXPECT_EQ( mesh.polygon_vertex_normal( 2 ),
                   Vector< 3 >( { 0, 0, 1 } ) );
        EXPECT_FALSE( mesh.is_polygon_degenerated( 0 ) );
        EXPECT_EQ( mesh.bounding_box().max(), Point< 3 >( { 1, 1, 0 } ) );

        // A flat triangle and a tiny one.
        const auto flat =
          square.builder->create_point( fixtures::planar_point< 3 >( 0.5, 0 ) );
        const auto near = square.builder->create_point(
          fixtures::planar_point< 3 >( 1, 1e-7 ) );
        const auto flat_triangle =
          square.builder->create_triangle( { 0, 1, flat } );
        const auto small = square.builder->create_triangle( { 1, near, 2 } );
        // The edges are 1, 0.5 and 0.5 long, so only the zero height makes this triangle
        // degenerate.
        EXPECT_TRUE( mesh.is_polygon_degenerated( flat_triangle ) );
        EXPECT_FALSE( mesh.polygon_normal( flat_triangle ) );
        // The edge from vertex 1 to near is just 1e-7 long, and all three points lie on x = 1, so
        // the height is zero too.
        EXPECT_TRUE( mesh.is_polygon_degenerated( small ) );

        const auto quads = fixtures::two_quads< 3 >();
        EXPECT_DOUBLE_EQ( quads.mesh->polygon_area( 1 ), 1. );
        EXPECT_EQ( quads.mesh->polygon_normal( 0 ),
                   Vector< 3 >( { 0, 0, 1 } ) );
        EXPECT_EQ( quads.mesh->polygon_adjacent_edge( { 0, 1 } ),
                   PolygonEdge( 1, 3 ) );
        const auto square2d = fixtures::square< 2 >();
        EXPECT_DOUBLE_EQ( square2d.mesh->polygon_area( 1 ), 0.5 );
    }
} // namespace quarn
