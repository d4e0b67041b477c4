/*
 * Drives the extraction end to end on small hand-built scenes: surfaces or curves are inserted
 * into a background solid, read back as meshes, and compared with the input through areas, normals
 * and counts and through the input elements recorded on vertices, edges and triangles. The first
 * test runs the steps one by one, while the others go through insert_and_extract. The scene is
 * asked for problems after insertion and extraction, and again after improving or simplifying
 * pieces where that is done. Extracted numbering is not fixed, so the checks search for elements
 * or compare sorted lists.
 */
#include <explicit/meshes_extracterfrom_background_solid.h>
#include <explicit/surface_polygon_simplifier.h>
#include <explicit/testing/explicit_meshes.h>
#include <explicit/testing/extraction_fixture.h>
#include <explicit/testing/scratch_directory.h>
#include <gtest/gtest.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/mensuration.h>
#include <string>
#include <vector>

namespace
{
    // Sums the triangles without removing overlaps, so a doubled triangle changes the result. An
    // empty mesh gives 0.
    double extraction_test_area( const quarn::TriangulatedSurface< 3 >& mesh )
    {
        double area{ 0 };
        for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            area += quarn::triangle_area( mesh.triangle( t ) );
        }
        return area;
    }

    /// Whether some vertex of the mesh stands for the input vertex.
    bool extraction_test_carries(
      const quarn::VariableAttribute< std::vector< quarn::MeshVertex > >&
        components,
      quarn::index_t nb_vertices,
      const quarn::MeshVertex& input )
    {
        for ( quarn::index_t v = 0; v < nb_vertices; v++ )
        {
            // The comparison covers both the mesh uuid and the vertex index, so a vertex of the
            // same index in another input does not match.
            const auto& list = components.value( v );
            if ( std::find( list.begin(), list.end(), input ) != list.end() )
            {
                return true;
            }
        }
        return false;
    }
} // namespace

TEST( MeshesExtracterfromBackgroundSolid, extracts_one_triangle_as_one_piece )
{
    // Declared outside the loop so that the final check covers both windings, after both scenes
    // have been destroyed.
    quarn::explicit_testing::ScratchDirectory scratch;
    // Both windings are tried because a piece has to follow the normal of its input polygon, not a
    // fixed side. Corners 0, 1, 2 give (1,0,0) x (0,1,0) = (0,0,1), and 0, 2, 1 give (0,0,-1).
    for ( const bool reversed : { false, true } )
    {
        SCOPED_TRACE( reversed ? "reversed" : "upright" );
        quarn::explicit_testing::ExtractionSolid scene{ { 3, 3, 2 },
                                                        { -1, -1, -1 } };
        const auto surface = quarn::explicit_testing::make_surface(
          { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } },
          { reversed ? std::array< quarn::index_t, 3 >{ 0, 2, 1 }
                     : std::array< quarn::index_t, 3 >{ 0, 1, 2 } } );
        // This surface, the curve and the point are given to the extracter but not inserted. The
        // point even coincides with a corner of the inserted triangle: an input must be found
        // through what the solid carries, not through its position.
        const auto other_surface = quarn::explicit_testing::crossing_surface_s2();
        const auto curve = quarn::explicit_testing::make_curve(
          { { 0, 0, 0.5 }, { 1, 0, 0.5 } }, { { 0, 1 } } );
        const auto points =
          quarn::explicit_testing::make_point_set( { { 0, 0, 0 } } );
        quarn::Meshes inserted;
        inserted.surfaces.emplace_back( *surface );
        {
            // The inserter lives only in this block, so it is gone before the extracter reads the
            // solid.
            quarn::internal::BackgroundSolidInserter inserter{ scene.solid() };
            inserter.insert_surface( *surface );
            EXPECT_TRUE( scene.problems().empty() );
        }
        quarn::Meshes inputs = inserted;
        inputs.surfaces.emplace_back( *other_surface );
        inputs.curves.emplace_back( *curve );
        inputs.point_sets.emplace_back( *points );
        quarn::internal::MeshesExtracterfromBackgroundSolid extracter{
            scene.solid(), inputs
        };
        quarn::explicit_testing::extract_everything( extracter );
        EXPECT_TRUE( scene.problems().empty() );
        // at() throws on a missing key, so these three lines also check that an input with nothing
        // to extract still gets an entry.
        EXPECT_EQ( extracter.point_sets().at( points->id() ).mesh->nb_vertices(), 0 );
        EXPECT_EQ( extracter.curves().at( curve->id() ).mesh->nb_edges(), 0 );
        // The entry is an empty map of pieces, not a piece with an empty mesh.
        EXPECT_TRUE( extracter.surfaces().at( other_surface->id() ).empty() );
        auto& pieces = extracter.surfaces().at( surface->id() );
        // Stops here on failure, since at( 0 ) below needs the piece. Pieces are keyed by input
        // polygon index, and the surface has only polygon 0.
        ASSERT_EQ( pieces.size(), 1 );
        auto& piece = pieces.at( 0 );
        const auto& mesh = *piece.mesh;
        EXPECT_TRUE( quarn::explicit_testing::piece_problems( extracter ).empty() );
        // Half of a unit square: 1 * 1 / 2 = 0.5, however many facets share it.
        EXPECT_NEAR( extraction_test_area( mesh ), 0.5, 1e-12 );
        const double expected_z = reversed ? -1 : 1;
        for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            EXPECT_NEAR( mesh.triangle( t ).normal().value().value( 2 ),
                         expected_z, 1e-12 );
            EXPECT_EQ( piece.component_facets->value( t ),
                       ( std::vector< quarn::MeshPolygon >{
                         { surface->id(), 0 } } ) );
        }
        // The background must have split the triangle, otherwise the simplification below would
        // have nothing to reduce.
        EXPECT_GT( mesh.nb_polygons(), 1 );

        // Works on the piece in place: mesh was bound to *piece.mesh earlier, and the checks below
        // read the result through that same reference.
        quarn::internal::SurfacePolygonSimplifier{ scene.solid(), piece }.apply();
        EXPECT_TRUE( quarn::detail::check_mesh_invariants( mesh ) );
        ASSERT_EQ( mesh.nb_polygons(), 1 );
        ASSERT_EQ( mesh.nb_vertices(), 3 );
        for ( quarn::index_t v = 0; v < 3; v++ )
        {
            // The simplified triangle may number its corners differently from the input, so each
            // input corner is looked for among all three vertices.
            EXPECT_TRUE( extraction_test_carries(
              *piece.component_vertices, 3, { surface->id(), v } ) )
              << v;
        }
        // Reducing the piece to one triangle must not flip it.
        EXPECT_NEAR( mesh.triangle( 0 ).normal().value().value( 2 ), expected_z,
                     1e-12 );
        EXPECT_TRUE( scene.problems().empty() );
    }
    EXPECT_TRUE( scratch.is_empty() );
}

TEST( MeshesExtracterfromBackgroundSolid, cleans_an_extracted_curve )
{
    quarn::explicit_testing::ExtractionSolid scene{ { 3, 2, 2 },
                                                    { -1, -0.5, -0.5 } };
    const auto curve = quarn::explicit_testing::make_curve(
      { { 0, 0, 0 }, { 1, 0, 0 } }, { { 0, 1 } } );
    quarn::Meshes inputs;
    inputs.curves.emplace_back( *curve );
    // This test does not call clean_curves itself; the counts below apply to the curve as the
    // helper returns it.
    auto extracter = quarn::explicit_testing::insert_and_extract( scene, inputs );
    EXPECT_TRUE( scene.problems().empty() );
    EXPECT_TRUE( quarn::explicit_testing::piece_problems( extracter ).empty() );
    const auto& extracted = extracter.curves().at( curve->id() );
    // The input segment must come back as one edge with two ends, with no leftover vertex in
    // between.
    ASSERT_EQ( extracted.mesh->nb_edges(), 1 );
    ASSERT_EQ( extracted.mesh->nb_vertices(), 2 );
    for ( quarn::index_t v = 0; v < 2; v++ )
    {
        EXPECT_TRUE( extraction_test_carries(
          *extracted.component_vertices, 2, { curve->id(), v } ) );
    }
    EXPECT_EQ( extracted.component_edges->value( 0 ),
               ( std::vector< quarn::MeshEdge >{ { curve->id(), 0 } } ) );
}

TEST( MeshesExtracterfromBackgroundSolid, resolves_two_crossing_triangles )
{
    quarn::explicit_testing::ScratchDirectory scratch;
    quarn::explicit_testing::ExtractionSolid scene{ { 4, 4, 4 }, { -1, -1, -2 } };
    const auto s1 = quarn::explicit_testing::crossing_surface_s1();
    const auto s2 = quarn::explicit_testing::crossing_surface_s2();
    quarn::Meshes inputs;
    inputs.surfaces.emplace_back( *s1 );
    inputs.surfaces.emplace_back( *s2 );
    auto extracter = quarn::explicit_testing::insert_and_extract( scene, inputs );
    EXPECT_TRUE( scene.problems().empty() );
    const std::vector< quarn::uuid > surface_order{ s1->id(), s2->id() };
    // Runs on all the pieces together once extraction is over, because the two surfaces share
    // background edges along their crossing.
    quarn::internal::improve_surface_pieces( scene.solid(), extracter.surfaces(),
                                             surface_order );
    EXPECT_TRUE( quarn::explicit_testing::piece_problems( extracter ).empty() );
    EXPECT_TRUE( scene.problems().empty() );
    const quarn::Point< 3 > crossing_start{ { 0.5, 0, 0 } };
    const quarn::Point< 3 > crossing_end{ { 0.5, 1.5, 0 } };
    // For a piece without holes, vertices - edges + triangles = 1. The first surface then has 5 +
    // 3 - 1 = 7 edges, the second 4 + 3 - 1 = 6.
    for ( const auto& [input, nb_vertices] :
          { std::pair{ s1.get(), 5u }, std::pair{ s2.get(), 4u } } )
    {
        auto& piece = extracter.surfaces().at( input->id() ).at( 0 );
        const auto& mesh = *piece.mesh;
        EXPECT_EQ( mesh.nb_vertices(), nb_vertices );
        EXPECT_EQ( mesh.nb_polygons(), 3 );
        EXPECT_NEAR( extraction_test_area( mesh ), 2, 1e-12 );
        const auto& edges = mesh.edges();
        bool crossing_found{ false };
        for ( quarn::index_t e = 0; e < edges.nb_edges(); e++ )
        {
            const auto& ends = edges.edge_vertices( e );
            const auto& p0 = mesh.point( ends[0] );
            const auto& p1 = mesh.point( ends[1] );
            // Ends may be stored in either order, so both are tried. Exact equality works as 0,
            // 0.5 and 1.5 have exact binary values.
            if ( !( ( p0 == crossing_start && p1 == crossing_end ) ||
                    ( p1 == crossing_start && p0 == crossing_end ) ) )
            {
                continue;
            }
            crossing_found = true;
            const auto& lists = piece.edge_incident_components->value( e );
            // Two triangles of each surface meet at the crossing, which makes four incident
            // facets, each standing for a single input polygon.
            EXPECT_EQ( lists.size(), 4 );
            for ( const auto& list : lists )
            {
                EXPECT_EQ( list.size(), 1 );
            }
            for ( const auto* named : { s1.get(), s2.get() } )
            {
                // The lists have no fixed order, and each piece must name the other surface as
                // well as its own.
                EXPECT_TRUE( std::any_of(
                  lists.begin(), lists.end(), [named]( const auto& list ) {
                      return list.front() ==
                             quarn::MeshPolygon{ named->id(), 0 };
                  } ) );
            }
        }
        // Without this, a piece lacking the crossing edge would skip all the checks in the loop
        // and pass.
        EXPECT_TRUE( crossing_found );
    }
    EXPECT_TRUE( scratch.is_empty() );
}

TEST( MeshesExtracterfromBackgroundSolid, gives_common_facets_to_both_pieces )
{
    quarn::explicit_testing::ExtractionSolid scene{ { 3, 3, 2 },
                                                    { -1, -1, -1 } };
    // The two triangles share the side from (0,0) to (1,0) and overlap in the triangle (0,0),
    // (1,0), (0.5,0.5), of area 0.25. Facets there stand for both polygons.
    const auto surface = quarn::explicit_testing::make_surface(
      { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } },
      { { 0, 1, 2 }, { 0, 1, 3 } } );
    quarn::Meshes inputs;
    inputs.surfaces.emplace_back( *surface );
    auto extracter = quarn::explicit_testing::insert_and_extract( scene, inputs );
    EXPECT_TRUE( scene.problems().empty() );
    EXPECT_TRUE( quarn::explicit_testing::piece_problems( extracter ).empty() );
    auto& pieces = extracter.surfaces().at( surface->id() );
    ASSERT_EQ( pieces.size(), 2 );
    const std::vector< quarn::MeshPolygon > both{ { surface->id(), 0 },
                                                  { surface->id(), 1 } };
    std::array< quarn::index_t, 2 > nb_common{ 0, 0 };
    for ( quarn::index_t p = 0; p < 2; p++ )
    {
        const auto& piece = pieces.at( p );
        for ( quarn::index_t t = 0; t < piece.mesh->nb_polygons(); t++ )
        {
            // Copied so it can be sorted: the order in which a facet lists its polygons is not
            // part of what is tested.
            auto components = piece.component_facets->value( t );
            std::sort( components.begin(), components.end(),
                       []( const auto& a, const auto& b ) {
                           return a.element_id < b.element_id;
                       } );
            if ( components == both )
            {
                nb_common[p]++;
            }
        }
        // The common part counts in full for both pieces, so each has area 0.5 although the union
        // covers only 0.75.
        EXPECT_NEAR( extraction_test_area( *piece.mesh ), 0.5, 1e-12 );
    }
    // Rules out the case where the equality below holds because both counts are zero.
    EXPECT_GT( nb_common[0], 0 );
    EXPECT_EQ( nb_common[0], nb_common[1] );
}
