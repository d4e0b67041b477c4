/*
 * Checks the conversion of a surface mesh, with chosen corner vertices and line edges, into a
 * Section. The meshes are square sheets of a few cells, so the expected corners, lines and
 * surfaces can be counted by hand. Line edges are given as vertex pairs and turned into edge
 * indices before the conversion, and the successful conversions end in a shared check that
 * compares positions, areas and lengths through the returned mappings. The last two tests expect
 * an exception and compare its message.
 */
#include <conversion/conversion_model_library.h>
#include <conversion/convert_mesh_elements.h>
#include <conversion/testing/mesh_fixtures.h>
#include <conversion/testing/one_mesh_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/section.h>
#include <string>

namespace quarn
{
    namespace
    {
        namespace fx = conversion_fixtures;

        // Initializes the library once, before the first test of the suite.
        class SectionFromSurfaceElementsTest : public ::testing::Test
        {
        protected:
            static void SetUpTestSuite()
            {
                ConversionModelLibrary::initialize();
            }
        };

        using conversion_checks::close;
        using one_mesh_fixtures::unique_vertex_point;

        /// Vertex (i, j) of fx::sheet< 2 >( 0, n, n ).
        index_t at( index_t n, index_t i, index_t j )
        {
            // Rows hold n + 1 vertices, with i running fastest: at( 2, 1, 2 ) is 2 * 3 + 1 = 7.
            return j * ( n + 1 ) + i;
        }

        std::vector< index_t > surface_edges_of(
          const SurfaceMesh< 2 >& mesh,
          const std::vector< std::array< index_t, 2 > >& pairs )
        {
            // The indices returned come from the mesh's edges index, which is why the index is
            // enabled before the lookup. A pair that is not an edge makes value() throw, so a
            // wrong pair fails the test at once.
            mesh.enable_edges();
            std::vector< index_t > edges;
            for ( const auto& pair : pairs )
            {
                edges.push_back(
                  mesh.edges().edge_from_vertices( pair ).value() );
            }
            return edges;
        }

        /// Each input vertex maps to one unique vertex at its point; each
        /// polygon's images cover its area; each listed edge's images lie
        /// along it.
        void check_surface_mappings( const SurfaceMesh< 2 >& mesh,
                             index_t nb_used_vertices,
                             const SectionFromSurfaceElements& result )
        {
            const auto& model = result.section;
            // nb_used_vertices leaves out trailing isolated vertices, which have no image in the
            // section.
            for ( index_t v = 0; v < nb_used_vertices; v++ )
            {
                // A failed ASSERT returns from this helper only; the calling test goes on.
                ASSERT_TRUE( result.vertices.has_mapping_input( v ) ) << v;
                EXPECT_TRUE( close(
                  unique_vertex_point( model, result.vertices.in2out( v )[0] ),
                  mesh.point( v ) ) );
            }
            for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                ASSERT_TRUE( result.mesh_elements.surfaces.has_mapping_input( p ) )
                  << p;
                // A polygon cut by an edge split has several images, so their areas are summed
                // before comparing.
                double area = 0;
                for ( const auto& image :
                      result.mesh_elements.surfaces.in2out( p ) )
                {
                    const auto& surface = model.surface( image.mesh_id );
                    area += surface.mesh().polygon_area( image.element_id );
                }
                EXPECT_NEAR( area, mesh.polygon_area( p ), 1e-9 ) << p;
            }
            // Walks only the edges that have a mapping, so a missing edge goes unnoticed here; the
            // tests check the number of edges or images themselves where it matters.
            for ( const auto& [edge, images] :
                  result.mesh_elements.lines.in2out_map() )
            {
                const auto& ends = mesh.edges().edge_vertices( edge );
                double length = 0;
                for ( const auto& image : images )
                {
                    length += model.line( image.mesh_id )
                                .mesh()
                                .edge_length( image.element_id );
                }
                // The length of the input edge is taken from its end points, and the images of a
                // split edge have to add up to it.
                const Vector< 2 > along{ mesh.point( ends[0] ),
                                         mesh.point( ends[1] ) };
                EXPECT_NEAR( length, along.length(), 1e-9 );
            }
        }
    } // namespace

    // The border of 2 by 2 cells has 4 * 2 = 8 edges. Each border vertex joins exactly two of
    // them, so nothing breaks the loop: one line and no corner.
    TEST_F( SectionFromSurfaceElementsTest, BorderOnlyGivesOneClosedLine )
    {
        auto mesh = fx::sheet< 2 >( 0, 2, 2 );
        const auto result = convert_surface_elements_into_section( *mesh, {}, {} );
        EXPECT_EQ( result.section.nb_corners(), 0u );
        EXPECT_EQ( result.section.nb_lines(), 1u );
        EXPECT_EQ( result.section.nb_surfaces(), 1u );
        EXPECT_EQ( result.mesh_elements.lines.size_in(), 8u );
        check_surface_mappings( *mesh, mesh->nb_vertices(), result );
    }

    TEST_F( SectionFromSurfaceElementsTest, InteriorLinesCutOrLieInside )
    {
        {
            SCOPED_TRACE( "a line across the square" );
            auto mesh = fx::sheet< 2 >( 0, 2, 2 );
            // Edges {1, 4} and {4, 7} run from one side of the square to the other.
            const auto lines = surface_edges_of(
              *mesh, { { at( 2, 1, 0 ), at( 2, 1, 1 ) },
                       { at( 2, 1, 1 ), at( 2, 1, 2 ) } } );
            const auto result =
              convert_surface_elements_into_section( *mesh, {}, lines );
            // Vertices 1 and 7 each join two border edges and one inner edge, so they become
            // corners, while 4 joins two edges and stays inside its line. The corners cut the
            // border into two lines, which with the inner one makes three.
            EXPECT_EQ( result.section.nb_corners(), 2u );
            EXPECT_EQ( result.section.nb_lines(), 3u );
            EXPECT_EQ( result.section.nb_surfaces(), 2u );
            // The caller's mesh keeps no adjacency across the line.
            for ( const auto edge : lines )
            {
                const auto& ends = mesh->edges().edge_vertices( edge );
                // The polygons on the two sides see the edge in opposite directions, so both
                // orders are tried; neither side may keep a neighbour.
                for ( const auto& pair :
                      { ends, std::array< index_t, 2 >{ ends[1], ends[0] } } )
                {
                    if ( const auto found = mesh->polygon_edge_from_vertices(
                           pair[0], pair[1] ) )
                    {
                        EXPECT_FALSE( mesh->polygon_adjacent( *found ) );
                    }
                }
            }
            check_surface_mappings( *mesh, mesh->nb_vertices(), result );
        }
        {
            SCOPED_TRACE( "a chain inside the square" );
            auto mesh = fx::sheet< 2 >( 0, 3, 3 );
            // The chain 5, 6, 10 touches no border vertex. Its ends have a single line edge each
            // and become corners; vertex 6 has two and does not.
            const auto lines = surface_edges_of(
              *mesh, { { at( 3, 1, 1 ), at( 3, 2, 1 ) },
                       { at( 3, 2, 1 ), at( 3, 2, 2 ) } } );
            const auto result =
              convert_surface_elements_into_section( *mesh, {}, lines );
            EXPECT_EQ( result.section.nb_corners(), 2u );
            EXPECT_EQ( result.section.nb_lines(), 2u );
            ASSERT_EQ( result.section.nb_surfaces(), 1u );
            const auto& surface = *result.section.surfaces().begin();
            // The border is the other line, so the chain is reached through the image of its first
            // edge.
            const auto& line = result.section.line(
              result.mesh_elements.lines.in2out( lines[0] )[0].mesh_id );
            EXPECT_TRUE( result.section.is_internal( line.id(), surface.id() ) );
            // With two edges the chain is not split, so no vertex is added to the 16 of the mesh.
            EXPECT_EQ( result.section.nb_unique_vertices(), mesh->nb_vertices() );
            check_surface_mappings( *mesh, mesh->nb_vertices(), result );
        }
        {
            SCOPED_TRACE( "a line edge on the border" );
            auto mesh = fx::sheet< 2 >( 0, 2, 2 );
            // Its polygon edge runs from vertex 7 to vertex 6, against the
            // edge's own order.
            const auto lines =
              surface_edges_of( *mesh, { { at( 2, 0, 2 ), at( 2, 1, 2 ) } } );
            const auto result =
              convert_surface_elements_into_section( *mesh, {}, lines );
            // The listed edge is already part of the border. Adding it again must create neither a
            // second line nor a second image, and its ends must not become corners.
            EXPECT_EQ( result.section.nb_lines(), 1u );
            EXPECT_EQ( result.section.nb_surfaces(), 1u );
            EXPECT_EQ( result.mesh_elements.lines.in2out( lines[0] ).size(), 1u );
            check_surface_mappings( *mesh, mesh->nb_vertices(), result );
        }
    }

    // Covers the build's path with splits, with and without a vertex that is deleted on the way,
    // so that the vertex mapping goes through both renumberings.
    TEST_F( SectionFromSurfaceElementsTest, OneEdgeInteriorLineIsSplit )
    {
        for ( const bool with_isolated_vertex : { false, true } )
        {
            SCOPED_TRACE( with_isolated_vertex );
            auto mesh = fx::sheet< 2 >( 0, 3, 3 );
            const auto nb_used = mesh->nb_vertices();
            if ( with_isolated_vertex )
            {
                // The new vertex gets index 16, after the 16 of the sheet, and no polygon uses it.
                TriangulatedSurfaceBuilder< 2 >::create( *mesh )->create_point(
                  Point< 2 >{ { 10., 10. } } );
            }
            // Edge {5, 6} lies inside the square with one triangle on each side.
            const auto lines =
              surface_edges_of( *mesh, { { at( 3, 1, 1 ), at( 3, 2, 1 ) } } );
            const auto result =
              convert_surface_elements_into_section( *mesh, {}, lines );
            const auto& model = result.section;
            EXPECT_EQ( model.nb_corners(), 2u );
            EXPECT_EQ( model.nb_lines(), 2u );
            EXPECT_EQ( model.nb_surfaces(), 1u );
            // The isolated vertex is gone, the midpoint added.
            EXPECT_EQ( model.nb_unique_vertices(), nb_used + 1 );
            // The midpoint comes from no input vertex, so the mapping has 16 entries on both sides
            // although the section has 17 unique vertices.
            EXPECT_EQ( result.vertices.size_in(), nb_used );
            EXPECT_EQ( result.vertices.size_out(), nb_used );
            if ( with_isolated_vertex )
            {
                EXPECT_FALSE( result.vertices.has_mapping_input( nb_used ) );
            }
            // The listed edge becomes two halves, and each of the two triangles beside it becomes
            // two; all other polygons keep one image.
            EXPECT_EQ( result.mesh_elements.lines.in2out( lines[0] ).size(), 2u );
            index_t nb_split = 0;
            for ( index_t p = 0; p < mesh->nb_polygons(); p++ )
            {
                nb_split += result.mesh_elements.surfaces.in2out( p ).size() == 2;
            }
            EXPECT_EQ( nb_split, 2u );
            check_surface_mappings( *mesh, nb_used, result );
        }
    }

    TEST_F( SectionFromSurfaceElementsTest, RefusesIndicesOutOfRange )
    {
        // One cell of two triangles has 4 vertices and 5 edges, the diagonal included. Each count
        // is therefore the first index out of range.
        auto mesh = fx::sheet< 2 >( 0, 1, 1 );
        mesh->enable_edges();
        const std::vector< index_t > vertex_past{ mesh->nb_vertices() };
        const std::vector< index_t > edge_past{ mesh->edges().nb_edges() };
        for ( const auto& [corners, lines, expected] :
              { std::make_tuple( vertex_past,
                                 std::vector< index_t >{},
                                 std::string{ "Corner vertex index 4" } ),
                std::make_tuple( std::vector< index_t >{},
                                 edge_past,
                                 std::string{ "Line edge index 5" } ) } )
        {
            // The exception is caught by hand because the message has to name the kind of index
            // and its value.
            try
            {
                const auto result =
                  convert_surface_elements_into_section( *mesh, corners, lines );
                ADD_FAILURE() << "no exception";
            }
            catch ( const KernovaException& error )
            {
                EXPECT_NE( std::string{ error.what() }.find( expected ),
                           std::string::npos )
                  << error.what();
            }
        }
    }
    TEST_F( SectionFromSurfaceElementsTest, RefusesALineEdgeOfNoPolygon )
    {
        // Deleting polygon {0, 3, 2} leaves the edges {0, 2} and {2, 3} in
        // the index, used by no polygon.
        auto mesh = fx::sheet< 2 >( 0, 1, 1 );
        mesh->enable_edges();
        // Looked up while the edge still has its polygon. Its index stays within range after the
        // deletion, so the constructor accepts it and the build has to refuse it.
        const auto unused = surface_edges_of( *mesh, { { 2, 3 } } );
        SurfaceMeshBuilder< 2 >::create( *mesh )->delete_polygons(
          { false, true } );
        ASSERT_EQ( mesh->nb_polygons(), 1u );
        try
        {
            const auto result =
              convert_surface_elements_into_section( *mesh, {}, unused );
            ADD_FAILURE() << "no exception";
        }
        catch ( const KernovaException& error )
        {
            // The whole text is compared because the border search throws a message that differs
            // only near its end.
            EXPECT_STREQ( error.what(),
                          "[remove_surface_adjacency_on_surface_edges] Should "
                          "have found an edge from surface edge vertices." );
        }
    }
} // namespace quarn
