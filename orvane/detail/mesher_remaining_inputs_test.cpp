/*
 * Builds a real model from the box scene's surfaces, then makes the remaining-elements exception
 * by hand from that model and its mappings, so the text is checked without inputs that make a
 * build fail. The first exception lists every polygon of one surface and one edge of one line; the
 * second lists nothing and must give an empty text.
 */
#include <absl/container/flat_hash_set.h>
#include <explicit/brep_explicit_modeler.h>
#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <gtest/gtest.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <orvane/detail/mesher_remaining_inputs.h>
#include <orvane/orvane_library.h>
#include <orvane/testing/mesher_scenes.h>
#include <numeric>
#include <string>
#include <vector>

TEST( MesherRemainingInputs, names_the_input_surfaces_and_the_places_of_other_elements )
{
    namespace testing = quarn::mesher_testing;
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto scene = testing::box_scene();
    quarn::BRepExplicitModeler modeler{ scene.box };
    for ( const auto& surface : scene.surfaces )
    {
        modeler.add_triangulated_surface( *surface );
    }
    auto built = modeler.build();
    const auto& surface = *built.model.surfaces().begin();
    const auto& line = *built.model.lines().begin();
    std::vector< quarn::index_t > polygons( surface.mesh().nb_polygons() );
    std::iota( polygons.begin(), polygons.end(), 0 );
    // The inputs the listed polygons come from.
    absl::flat_hash_set< quarn::uuid > origins;
    // One polygon can come from several inputs, hence the inner loop; the set keeps each input id
    // once.
    for ( const auto polygon : polygons )
    {
        for ( const auto& origin : built.mappings.mesh_elements_mapping.surfaces.out2in(
                { surface.id(), polygon } ) )
        {
            origins.insert( origin.mesh_id );
        }
    }
    // With no origin, the loop over the scene would only check that names are absent, and a text
    // naming no surface would pass it.
    ASSERT_FALSE( origins.empty() );
    const auto& line_mesh = line.mesh();
    // The expected place is the first vertex of edge 0, the edge listed in the exception below.
    const auto line_point = line_mesh.point( line_mesh.edge_vertices( 0 )[0] ).string();
    const quarn::BRepExplicitModelerRemainingException error{
        built.model.clone(), built.mappings, { { surface.id(), polygons } },
        { { line.id(), { 0 } } }, {}
    };
    const auto text = quarn_orvane::detail::remaining_inputs_text( error, scene.surfaces );
    for ( std::size_t i = 0; i < scene.surfaces.size(); i++ )
    {
        const auto named =
          text.find( "input surface " + std::to_string( i ) + " (" +
                     scene.surfaces[i]->id().string() + "): triangles " ) != std::string::npos;
        // Checks both ways: an input is named exactly when a listed polygon comes from it.
        EXPECT_EQ( named, origins.contains( scene.surfaces[i]->id() ) ) << i << ": " << text;
    }
    EXPECT_NE( text.find( "model elements of no input: line edge at " + line_point ),
               std::string::npos )
      << text;

    const quarn::BRepExplicitModelerRemainingException nothing{
        built.model.clone(), built.mappings, {}, {}, {}
    };
    EXPECT_EQ( quarn_orvane::detail::remaining_inputs_text( nothing, scene.surfaces ), "" );
}
