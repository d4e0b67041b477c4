/*
 * Tests the soundness checker itself, from its smallest part upward: first the predicate that
 * decides whether two triangles meet, then the verdict on a meshed box before and after single
 * faults are made in it, last the area comparison on models built by hand. The area tests bypass
 * the mesher: a helper builds a model of one surface and its mapping, and looks for the area
 * property among the failures. Properties are matched by their exact text, so the strings here
 * must follow the checker's wording.
 */
#include <absl/container/flat_hash_map.h>
#include <array>
#include <explicit/testing/explicit_meshes.h>
#include <gtest/gtest.h>
#include <kernova/model/brep_builder.h>
#include <memory>
#include <orvane/mesher.h>
#include <orvane/orvane_library.h>
#include <orvane/testing/broken_models.h>
#include <orvane/testing/mesher_scenes.h>
#include <orvane/testing/mesher_soundness.h>
#include <string>
#include <vector>

namespace
{
    // Keeps the order of the vertices, since the "shared" indices of the cases count on it.
    quarn::mesher_testing::SoundnessTriangle soundness_test_triangle(
      const std::array< std::array< double, 3 >, 3 >& xyz )
    {
        return { quarn::Point< 3 >{ xyz[0] }, quarn::Point< 3 >{ xyz[1] },
                 quarn::Point< 3 >{ xyz[2] } };
    }

    // Keeps the order and the repeats of the failures, so a comparison with a list is exact: an
    // extra failure makes it fail, unlike soundness_test_has, which ignores the others.
    std::vector< std::string > soundness_test_properties(
      const quarn::mesher_testing::MesherSoundness& soundness )
    {
        std::vector< std::string > properties;
        for ( const auto& failure : soundness.failures )
        {
            properties.push_back( failure.property );
        }
        return properties;
    }

    bool soundness_test_has( const quarn::mesher_testing::MesherSoundness& soundness,
                             const std::string& property )
    {
        for ( const auto& failure : soundness.failures )
        {
            if ( failure.property == property )
            {
                return true;
            }
        }
        return false;
    }

    /// Whether the checker finds the area of the one input differing from
    /// that of a model of one surface of the given triangles mapped from it.
    bool soundness_test_area_differs(
      const std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > >& inputs,
      const std::vector< std::array< double, 3 > >& points,
      const std::vector< std::vector< quarn::index_t > >& triangles,
      std::string& summary )
    {
        // The model gets a surface but no lines, so properties about lines may fail as well. That
        // is why the result looks for the area failure alone instead of asking is_sound().
        quarn::BRep model;
        quarn::BRepBuilder builder{ model };
        const auto id = builder.add_surface();
        auto mesh = builder.surface_mesh_builder( id );
        for ( const auto& xyz : points )
        {
            mesh->create_point( quarn::Point< 3 >{ xyz } );
        }
        for ( const auto& triangle : triangles )
        {
            mesh->create_polygon( triangle );
        }
        const auto nb = static_cast< quarn::index_t >( points.size() );
        // One unique vertex for each mesh vertex, with the same index: the model starts empty, so
        // the new ones are 0 to nb - 1. No two mesh vertices share one, hence no copies that could
        // lie apart.
        builder.create_unique_vertices( nb );
        for ( quarn::index_t v = 0; v < nb; v++ )
        {
            builder.set_unique_vertex( { model.surface( id ).component_id(), v }, v );
        }
        // Maps from the input's id to the model surface's id. Just the first input is mapped, so
        // the list must hold at least one surface, and a second one would have no counterpart in
        // the model.
        quarn::ModelGenericMapping mapping;
        mapping.modifiable_mapping( quarn::Surface< 3 >::component_type_static() )
          .map( inputs.front()->id(), id );
        const auto found = quarn::mesher_testing::check_mesher_soundness( model, mapping, inputs );
        // Filled whatever the verdict, so that the caller can print it when its expectation fails.
        summary = found.summary();
        return soundness_test_has( found, "area differs from the input's" );
    }
} // namespace

TEST( MesherSoundness, meets_triangles_only_off_their_shared_vertices_and_edge )
{
    // The base triangle lies in z = 0; "shared" maps each vertex of the
    // first to the vertex of the second it is, by unique vertex.
    const std::array< std::array< double, 3 >, 3 > base{ { { 0, 0, 0 },
                                                          { 1, 0, 0 },
                                                          { 0, 1, 0 } } };
    struct Case
    {
        std::string name;
        std::array< std::array< double, 3 >, 3 > second;
        // -1 where the vertex is not shared. For example { -1, 0, 1 } says that vertex 1 of the
        // base, (1, 0, 0), is vertex 0 of the second, and vertex 2, (0, 1, 0), its vertex 1.
        std::array< int, 3 > shared;
        bool meet;
    };
    // Sharing is told by the indices, never by the coordinates: "vertex at a vertex, not shared"
    // and "one shared vertex, out of the plane" have the same points and opposite answers. A
    // shared vertex excuses contact at that point alone, so an edge lying along an edge still
    // meets; three shared vertices excuse nothing, as the duplicate shows.
    const std::vector< Case > cases{
        { "apart", { { { 2, 2, 0 }, { 3, 2, 0 }, { 2, 3, 1 } } }, { -1, -1, -1 }, false },
        { "crossing", { { { 0.2, 0.2, -1 }, { 0.3, 0.2, 1 }, { 0.2, 0.3, 1 } } },
          { -1, -1, -1 }, true },
        { "vertex inside, not shared",
          { { { 0.2, 0.2, 0 }, { 0.3, 0.2, 1 }, { 0.2, 0.3, 1 } } }, { -1, -1, -1 }, true },
        { "vertex at a vertex, not shared",
          { { { 0, 0, 0 }, { -1, 0, 1 }, { 0, -1, 1 } } }, { -1, -1, -1 }, true },
        { "one shared vertex, out of the plane",
          { { { 0, 0, 0 }, { -1, 0, 1 }, { 0, -1, 1 } } }, { 0, -1, -1 }, false },
        { "one shared vertex, coplanar and apart",
          { { { 0, 0, 0 }, { -1, 0, 0 }, { 0, -1, 0 } } }, { 0, -1, -1 }, false },
        { "one shared vertex, coplanar and overlapping",
          { { { 0, 0, 0 }, { 1, 1, 0 }, { 2, 0.5, 0 } } }, { 0, -1, -1 }, true },
        { "one shared vertex, an edge along an edge",
          { { { 0, 0, 0 }, { 0.5, 0, 0 }, { 0.5, -1, 0 } } }, { 0, -1, -1 }, true },
        { "one shared vertex, the opposite edge piercing",
          { { { 0, 0, 0 }, { 0.3, 0.3, -1 }, { 0.3, 0.3, 1 } } }, { 0, -1, -1 }, true },
        { "shared edge, coplanar on either side",
          { { { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } } }, { -1, 0, 1 }, false },
        { "shared edge, folded over",
          { { { 1, 0, 0 }, { 0, 1, 0 }, { 0.2, 0.2, 0 } } }, { -1, 0, 1 }, true },
        { "shared edge, out of the plane",
          { { { 1, 0, 0 }, { 0, 1, 0 }, { 0.2, 0.2, 1 } } }, { -1, 0, 1 }, false },
        { "duplicate", base, { 0, 1, 2 }, true },
    };
    for ( const auto& test : cases )
    {
        const auto first = soundness_test_triangle( base );
        const auto second = soundness_test_triangle( test.second );
        const auto first_axis = quarn::mesher_testing::soundness_projection_axis( first );
        const auto second_axis = quarn::mesher_testing::soundness_projection_axis( second );
        EXPECT_EQ( quarn::mesher_testing::soundness_triangles_meet(
                     first, first_axis, second, second_axis, test.shared ),
                   test.meet )
          << test.name;
        // The inverse of "shared", needed once the triangles change places: { -1, 0, 1 } becomes {
        // 1, 2, -1 }. The answer must not depend on which triangle comes first.
        std::array< int, 3 > reverse{ -1, -1, -1 };
        for ( int v = 0; v < 3; v++ )
        {
            if ( test.shared[v] >= 0 )
            {
                reverse[test.shared[v]] = v;
            }
        }
        EXPECT_EQ( quarn::mesher_testing::soundness_triangles_meet(
                     second, second_axis, first, first_axis, reverse ),
                   test.meet )
          << test.name << " (swapped)";
    }
}

TEST( MesherSoundness, judges_the_box_sound_and_names_each_fault_made_in_it )
{
    namespace testing = quarn::mesher_testing;
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto scene = testing::box_scene();
    const auto [model, mapping] = testing::mesh_scene( scene, 0.25 );
    const auto sound = testing::check_mesher_soundness( model, mapping, scene.surfaces );
    // The untouched model must pass first; otherwise a property found after a fault could have
    // been there before it.
    EXPECT_TRUE( sound.is_sound() ) << sound.summary();
    EXPECT_GT( sound.min_angle, 20. );
    EXPECT_EQ( sound.nb_small_angles, 0u );

    // The properties each fault breaks.
    const absl::flat_hash_map< std::string, std::vector< std::string > > broken{
        { "a border vertex moved", { "unique vertex copies apart" } },
        { "an inner vertex moved across its neighbours",
          { "triangle turned over in a flat surface", "triangles of one surface intersecting",
            "area differs from the input's" } },
        { "an inner vertex moved through the face x = 1",
          { "triangles of two surfaces intersecting" } },
        { "a triangle removed",
          { "surface border edge on no line edge", "area differs from the input's" } },
        { "a triangle doubled", { "surface edge of more than two triangles" } },
    };
    const auto faults = testing::box_model_faults( model );
    // Stops the test on a mismatch, so a fault added without its properties here cannot go
    // unnoticed. It compares the counts alone; the names must agree too, as each is looked up with
    // at() below.
    ASSERT_EQ( faults.size(), broken.size() );
    for ( const auto& fault : faults )
    {
        // A fresh copy for each fault, so that faults do not add up. The mapping of the original
        // serves the copy too, which relies on the clone keeping the component ids.
        auto copy = model.clone();
        fault.make( copy );
        const auto found = testing::check_mesher_soundness( copy, mapping, scene.surfaces );
        // The listed properties must be among those found, but others may come with them: one
        // moved vertex can break several at once.
        for ( const auto& property : broken.at( fault.name ) )
        {
            EXPECT_TRUE( soundness_test_has( found, property ) )
              << fault.name << ": " << property << " not in " << found.summary();
        }
    }
    // With an empty mapping the checker must report this property alone, without adding area
    // failures for surfaces it cannot find.
    const auto unmapped = testing::check_mesher_soundness( model, {}, scene.surfaces );
    EXPECT_EQ( soundness_test_properties( unmapped ),
               std::vector< std::string >{ "input surface not mapped" } );
}

TEST( MesherSoundness, area_allows_a_border_vertex_placed_within_the_placement_distance )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    // The input triangle (area 0.5, border length 3.41); its model is the
    // triangle split at a point of the edge y = 0 moved `depth` inside, so
    // that the model misses a sliver of 0.5 * depth.
    struct Case
    {
        double depth;
        bool area_differs;
    };
    // The missing area is 0, 7.5e-7 and 5e-5 in turn, so the checker's allowance for this input
    // has to lie between the last two.
    const std::vector< Case > cases{ { 0, false }, { 1.5e-6, false }, { 1e-4, true } };
    std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > > inputs;
    inputs.push_back( quarn::explicit_testing::make_surface(
      { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, { { 0, 1, 2 } } ) );
    for ( const auto& test : cases )
    {
        std::string summary;
        // Point 1 is the moved one. The triangles have areas 0.25 and 0.25 - 0.5 * depth, which
        // gives the sliver missing from 0.5.
        EXPECT_EQ( soundness_test_area_differs(
                     inputs, { { 0, 0, 0 }, { 0.5, test.depth, 0 }, { 1, 0, 0 }, { 0, 1, 0 } },
                     { { 0, 1, 3 }, { 1, 2, 3 } }, summary ),
                   test.area_differs )
          << "depth " << test.depth << ": " << summary;
    }
}

TEST( MesherSoundness, area_of_a_closed_input_thinner_than_the_tolerance_allows_its_layers_made_one )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > > slab;
    {
        // A closed slab 5e-7 thick over [0.2, 0.8] x [0.2, 0.8]: two layers
        // within the tolerance of each other, which the modeller may make
        // one sheet.
        std::vector< std::array< double, 3 > > corners;
        // The bits of c choose the corner: 4 for x, 1 for y, 2 for z, so c = 5 is (0.8, 0.8, 0)
        // and c = 6 is (0.8, 0.2, 5e-7). This numbering has to match the indices in
        // closed_box_triangles().
        for ( int c = 0; c < 8; c++ )
        {
            corners.push_back( { c & 4 ? 0.8 : 0.2, c & 1 ? 0.8 : 0.2, c & 2 ? 5e-7 : 0. } );
        }
        slab.push_back( quarn::explicit_testing::make_surface(
          corners, quarn::mesher_testing::closed_box_triangles() ) );
    }
    const std::vector< std::array< double, 3 > > square{
        { 0.2, 0.2, 0 }, { 0.8, 0.2, 0 }, { 0.8, 0.8, 0 }, { 0.2, 0.8, 0 }
    };
    // The slab made one sheet, and half of it.
    const std::vector< std::pair< std::vector< std::vector< quarn::index_t > >, bool > > cases{
        { { { 0, 1, 2 }, { 0, 2, 3 } }, false }, { { { 0, 1, 2 } }, true }
    };
    for ( const auto& [triangles, area_differs] : cases )
    {
        std::string summary;
        EXPECT_EQ( soundness_test_area_differs( slab, square, triangles, summary ), area_differs )
          << triangles.size() << " triangles: " << summary;
    }
}
