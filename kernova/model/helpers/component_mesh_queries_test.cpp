/*
 * Checks that an element of one component, named by its local index, is traced to the matching
 * elements of the other components through shared unique vertices. Each test builds a small
 * fixture, either a cube cut into tetrahedra or a square cut into triangles, and compares the
 * query results with indices worked out by hand. The queries are started from a line, a surface
 * and a block in turn, so that the same edge or facet is reached from different sides. The
 * expected values depend on the fixtures' vertex numbering and on the order in which their
 * polygons are stored.
 */
#include <array>
#include <gtest/gtest.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <kernova/model/helpers/component_mesh_polygons.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <kernova/model/testing/model_fixtures.h>
#include <utility>

namespace quarn
{
    namespace
    {
        TEST( ComponentMeshQueries, CubeLineEdge )
        {
            const auto cube = fixtures::cube_brep();
            // This refers into the fixture, so cube has to stay alive as long as model is used.
            const auto& model = cube.model;
            const auto& line = model.line( cube.lines[0] ); // corners 0, 1
            const auto edges = component_mesh_edges( model, line, 0 );
            EXPECT_EQ( edges.unique_vertices,
                       ( std::array< index_t, 2 >{ 0, 1 } ) );
            EXPECT_EQ( edges.line_edges.size(), 1u );
            EXPECT_EQ( edges.line_edges.at( line.id() ),
                       ( std::vector< index_t >{ 0 } ) );
            // Face 0 (0 2 3 1) only runs 1 -> 0; face 2 (0 1 5 4) runs 0 -> 1.
            EXPECT_EQ( edges.surface_edges.size(), 2u );
            // Polygon 0 of this face is 0 2 3, which has no edge between 0 and 1. The match is
            // therefore in polygon 1, whose local edge 2 runs from 1 back to 0.
            EXPECT_EQ( edges.surface_edges.at( cube.surfaces[0] ),
                       ( std::vector< PolygonEdge >{ { 1, 2 } } ) );
            EXPECT_EQ( edges.surface_edges.at( cube.surfaces[2] ),
                       ( std::vector< PolygonEdge >{ { 0, 0 } } ) );
            const auto& block_edges = edges.block_edges.at( cube.block );
            // A fatal check, because block_edges[0] is read next and again further down.
            ASSERT_EQ( block_edges.size(), 1u );
            // The mesh answers with its own vertex indices, not unique vertices. The two can be
            // compared here because the block numbers these two corners 0 and 1 as well.
            EXPECT_EQ( model.block( cube.block )
                         .mesh()
                         .polyhedron_facet_edge_vertices( block_edges[0] ),
                       ( std::array< index_t, 2 >{ 0, 1 } ) );

            // From the surface edge running 1 -> 0, the given edge is kept.
            const auto& face = model.surface( cube.surfaces[0] );
            const auto from_surface =
              component_mesh_edges( model, face, PolygonEdge{ 1, 2 } );
            // The ends follow the direction of the edge the query started from, so they are 1, 0
            // here and 0, 1 when starting from the line.
            EXPECT_EQ( from_surface.unique_vertices,
                       ( std::array< index_t, 2 >{ 1, 0 } ) );
            EXPECT_EQ( from_surface.surface_edges.at( face.id() ),
                       ( std::vector< PolygonEdge >{ { 1, 2 } } ) );
            // The line edge runs 0 -> 1 and is still found from 1 -> 0, so direction does not
            // matter for lines as it does for surfaces.
            EXPECT_EQ( from_surface.line_edges.at( line.id() ),
                       ( std::vector< index_t >{ 0 } ) );
            EXPECT_EQ( edge_unique_vertices( model, face, PolygonEdge{ 1, 2 } ),
                       ( std::array< index_t, 2 >{ 1, 0 } ) );

            const auto& block = model.block( cube.block );
            const auto from_block =
              component_mesh_edges( model, block, block_edges[0] );
            EXPECT_EQ( from_block.block_edges.at( block.id() ), block_edges );
            EXPECT_EQ( from_block.surface_edges.size(), 2u );

            // The diagonal 0-7 is inside the block only.
            const auto inner =
              detail::block_component_mesh_edges( model, { 0, 7 } );
            EXPECT_EQ( inner.at( cube.block ).size(), 1u );
            EXPECT_TRUE(
              detail::surface_component_mesh_edges( model, { 0, 7 } ).empty() );
        }

        TEST( ComponentMeshQueries, CubePolygonsAndFacets )
        {
            const auto cube = fixtures::cube_brep();
            const auto& model = cube.model;
            const auto& face = model.surface( cube.surfaces[0] ); // 0 2 3 1
            // Vertices come in the polygon's local order, so no sorting is needed before
            // comparing.
            EXPECT_EQ( polygon_unique_vertices( model, face, 0 ),
                       ( PolygonVertices{ 0, 2, 3 } ) );
            const auto polygons = component_mesh_polygons( model, face, 0 );
            EXPECT_EQ( polygons.surface_polygons.size(), 1u );
            EXPECT_EQ( polygons.surface_polygons.at( face.id() ),
                       ( std::vector< index_t >{ 0 } ) );
            const auto& facets = polygons.block_facets.at( cube.block );
            // The facet lies on the cube's boundary, so a single tetrahedron holds it.
            ASSERT_EQ( facets.size(), 1u );
            const auto& block = model.block( cube.block );
            auto facet_vertices =
              polygon_unique_vertices( model, block, facets[0] );
            // Which corner a block facet starts from, and which way it turns, is not part of this
            // check; sorting leaves only the set of vertices.
            std::sort( facet_vertices.begin(), facet_vertices.end() );
            EXPECT_EQ( facet_vertices, ( PolyhedronFacetVertices{ 0, 2, 3 } ) );

            // An inner facet is listed from both of its tetrahedra.
            const auto inner = detail::block_component_mesh_polygons(
              model, std::vector< index_t >{ 0, 1, 7 } );
            const auto& inner_facets = inner.at( cube.block );
            ASSERT_EQ( inner_facets.size(), 2u );
            // Starting from one of the two sides must give both again, and no surface, since the
            // facet is inside the cube.
            const auto from_block =
              component_mesh_polygons( model, block, inner_facets[0] );
            EXPECT_TRUE( from_block.surface_polygons.empty() );
            EXPECT_EQ( from_block.block_facets.at( cube.block ).size(), 2u );
            EXPECT_NE( inner_facets[0].polyhedron_id,
                       inner_facets[1].polyhedron_id );
            // The facet gives 0, 1 and 7, and the fourth corner lies between 2 and 6. After
            // sorting, 0 is first and 7 last, whichever of the two tetrahedra is listed first.
            auto tetrahedron = polyhedron_unique_vertices(
              model, block, inner_facets[0].polyhedron_id );
            std::sort( tetrahedron.begin(), tetrahedron.end() );
            EXPECT_EQ( tetrahedron[0], 0u );
            EXPECT_EQ( tetrahedron[3], 7u );
        }

        TEST( ComponentMeshQueries, VertexPairs )
        {
            const auto cube = fixtures::cube_brep();
            const auto& model = cube.model;
            // Unique vertices 0 and 1 share faces 0 and 2. Face 0 stores 0 2 3 1, so they are its
            // local vertices 0 and 3; face 2 stores 0 1 5 4, which gives 0 and 1.
            const auto pairs =
              component_mesh_vertex_pairs( model.component_mesh_vertices( 0 ),
                                           model.component_mesh_vertices( 1 ),
                                           ComponentType{ "Surface" } );
            EXPECT_EQ( pairs.size(), 2u );
            EXPECT_EQ(
              pairs.at( cube.surfaces[0] ),
              ( std::vector< std::array< index_t, 2 > >{ { 0, 3 } } ) );
            EXPECT_EQ(
              pairs.at( cube.surfaces[2] ),
              ( std::vector< std::array< index_t, 2 > >{ { 0, 1 } } ) );
            // Corners 0 and 7 are opposite each other, so no line holds both and the map has no
            // entry at all.
            EXPECT_TRUE(
              component_mesh_vertex_pairs( model.component_mesh_vertices( 0 ),
                                           model.component_mesh_vertices( 7 ),
                                           ComponentType{ "Line" } )
                .empty() );
        }

        TEST( ComponentMeshQueries, SquareSection )
        {
            const auto square = fixtures::square_section();
            const auto& model = square.model;
            const auto& line = model.line( square.lines[0] );
            const auto edges = component_mesh_edges( model, line, 0 );
            EXPECT_EQ( edges.unique_vertices,
                       ( std::array< index_t, 2 >{ 0, 1 } ) );
            EXPECT_EQ( edges.surface_edges.at( square.surface ),
                       ( std::vector< PolygonEdge >{ { 0, 0 } } ) );
            const auto& surface = model.surface( square.surface );
            // Inner edges from a corner to the centre and back: the
            // surface's edge alone.
            const std::array< std::pair< PolygonEdge, std::array< index_t, 2 > >,
              2 >
              inner_edges{ { { PolygonEdge{ 0, 1 }, { 1, 4 } },
                             { PolygonEdge{ 0, 2 }, { 4, 0 } } } };
            for ( const auto& [edge, ends] : inner_edges )
            {
                const auto inner = component_mesh_edges( model, surface, edge );
                EXPECT_EQ( inner.unique_vertices, ends );
                EXPECT_TRUE( inner.line_edges.empty() );
                // An inner edge borders two triangles, but only the one the query started from is
                // listed.
                EXPECT_EQ( inner.surface_edges.at( square.surface ),
                           ( std::vector< PolygonEdge >{ edge } ) );
            }
            EXPECT_EQ( edge_unique_vertices( model, line, 0 ),
                       ( std::array< index_t, 2 >{ 0, 1 } ) );
            const auto polygons = component_mesh_polygons( model, surface, 2 );
            EXPECT_EQ( polygons.surface_polygons.at( square.surface ),
                       ( std::vector< index_t >{ 2 } ) );
        }
    } // namespace
} // namespace quarn
