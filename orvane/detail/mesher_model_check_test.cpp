/*
 * Exercises the check of a remeshed model and the search for lost input vertices on a box scene
 * meshed at 0.25. The first test damages a fresh clone of the model once per fault, then reads
 * both the exception text and the reported places. The second leaves the model as it is and adds a
 * small input to the scene only after meshing, with distances chosen on either side of the reach.
 */
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <orvane/detail/mesher_model_check.h>
#include <orvane/mesher.h>
#include <orvane/orvane_library.h>
#include <orvane/testing/broken_models.h>
#include <orvane/testing/mesher_scenes.h>
#include <string>
#include <vector>

TEST( MesherModelCheck, passes_the_box_and_refuses_each_fault_naming_its_surface )
{
    namespace testing = quarn::mesher_testing;
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto scene = testing::box_scene();
    const auto [model, mapping] = testing::mesh_scene( scene, 0.25 );
    // The undamaged model has to pass first; otherwise a refusal further down could come from the
    // scene and not from the fault.
    EXPECT_NO_THROW( quarn_orvane::detail::check_remeshed_model( model ) );
    EXPECT_TRUE( quarn_orvane::detail::remeshed_model_problems( model ).places.empty() );
    // What the refusal of each fault says.
    const absl::flat_hash_map< std::string, std::vector< std::string > > said{
        { "a border vertex moved", { "unique vertex ", " and at " } },
        { "an inner vertex moved across its neighbours", { " faces against its surface" } },
        { "an inner vertex moved through the face x = 1", { " intersects polygon " } },
        { "a triangle removed", { " lies on no line edge" } },
        { "a triangle doubled", { " bounds more than two polygons" } },
    };
    const auto faults = testing::box_model_faults( model );
    // Equal counts catch a fault added on one side only, and said.at below fails on a name the
    // table lacks.
    ASSERT_EQ( faults.size(), said.size() );
    for ( const auto& fault : faults )
    {
        // Each fault works on its own clone, so faults do not pile up and the model stays sound
        // for the next round.
        auto copy = model.clone();
        fault.make( copy );
        // This text survives when the check raises nothing, so the prefix test below then fails
        // and prints it beside the fault's name.
        std::string message{ "nothing raised" };
        try
        {
            quarn_orvane::detail::check_remeshed_model( copy );
        }
        catch ( const quarn::KernovaException& error )
        {
            message = error.what();
        }
        // Searching backwards from position 0 can only match at the start, so a result of 0 means
        // the message begins with this prefix.
        EXPECT_EQ( message.rfind( "[Mesher] The remeshed model is not sound (", 0 ), 0 )
          << fault.name << ": " << message;
        // The points named lie on the faulty middle plane x = 0.5, or at the
        // vertex moved off it.
        const auto problems = quarn_orvane::detail::remeshed_model_problems( copy );
        EXPECT_FALSE( problems.places.empty() ) << fault.name;
        EXPECT_TRUE( std::any_of( problems.places.begin(), problems.places.end(),
                                  []( const quarn::Point< 3 >& place ) {
                                      // Exact comparison works here because 0.5 and 1.5 have exact
                                      // binary values; one matching place is enough.
                                      return place.value( 0 ) == 0.5 || place.value( 0 ) == 1.5;
                                  } ) )
          << fault.name;
        // The missing first letter lets the words match "Surface" and "surface" alike.
        EXPECT_NE( message.find( "urface " ), std::string::npos ) << fault.name << ": " << message;
        for ( const auto& words : said.at( fault.name ) )
        {
            EXPECT_NE( message.find( words ), std::string::npos ) << fault.name << ": " << message;
        }
    }
}

TEST( MesherModelCheck, finds_the_lost_input_vertices_and_the_triangles_of_the_part_and_its_rim )
{
    namespace testing = quarn::mesher_testing;
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    auto scene = testing::box_scene();
    const auto [model, mapping] = testing::mesh_scene( scene, 0.25 );
    // Beside the model's corner a at the box's centre, at a target of 0.001
    // (a reach of 0.003): k1, k2, k3 within reach of a, kept; l1 0.0025
    // beyond k1 and l2, l3 farther, lost. Triangle (k1, k2, k3) has k1 within
    // reach of l1, (a, k2, k3) none.
    const auto step = 0.0025 / std::sqrt( 3. );
    const quarn::Point< 3 > a{ { 0.5, 0.5, 0.5 } };
    const quarn::Point< 3 > k1{ { 0.5 - step, 0.5 - step, 0.5 - step } };
    const quarn::Point< 3 > k2{ { 0.502, 0.5, 0.5 } };
    const quarn::Point< 3 > k3{ { 0.5, 0.502, 0.5 } };
    const quarn::Point< 3 > l1{ { 0.5 - 2 * step, 0.5 - 2 * step, 0.5 - 2 * step } };
    const quarn::Point< 3 > l2{ { 0.49 - 2 * step, 0.5 - 2 * step, 0.5 - 2 * step } };
    const quarn::Point< 3 > l3{ { 0.5 - 2 * step, 0.5 - 2 * step, 0.49 - 2 * step } };
    // The model was meshed before this surface joined the scene, so its vertices count as kept
    // only by lying near existing model vertices. For example k1 is 0.0025 from a, under the reach
    // of 0.003, while l1 is 0.005 away.
    scene.surfaces.push_back( testing::scene_surface(
      { a, k1, k2, k3, l1, l2, l3 }, { { 4, 5, 6 }, { 1, 2, 3 }, { 0, 2, 3 } } ) );
    const auto lost = quarn_orvane::detail::lost_input_problems( model, scene.surfaces,
                                                                 scene.box, 0.001 );
    // One problem covers all three lost vertices, and the scene's other surfaces must add none
    // even at this small reach.
    ASSERT_EQ( lost.problems.size(), 1 );
    EXPECT_EQ( lost.problems.front().rfind(
                 "vertex 4 of input surface " + scene.surfaces.back()->id().string(), 0 ),
               0 )
      << lost.problems.front();
    EXPECT_EQ( lost.places, ( std::vector< quarn::Point< 3 > >{ l1, l2, l3 } ) );
    using Triangle = std::array< quarn::Point< 3 >, 3 >;
    // Triangles come in the input's own order: the lost part, then its rim.
    EXPECT_EQ( lost.lost_triangles, ( std::vector< Triangle >{ { l1, l2, l3 }, { k1, k2, k3 } } ) );
}
