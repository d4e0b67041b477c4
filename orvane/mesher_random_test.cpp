#include <algorithm>
#include <cstdint>
#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <orvane/mesher.h>
#include <orvane/orvane_library.h>
#include <orvane/testing/mesher_random_scene.h>
#include <orvane/testing/mesher_soundness.h>
#include <simplex/testing/child_process.h>
#include <string>
#include <vector>

namespace
{
    /// Small scenes of every kind (seed mod 7), a few seconds in all under
    /// the sanitizers.
    const std::vector< std::uint64_t > MESHER_RANDOM_SEEDS{
        77, 126, 63, 127, 8, 50, 36, 58, 135, 80, 122, 115, 31, 39,
        137, 123, 138, 96, 124, 12, 20, 27, 125
    };

    /// Seeds whose model the remeshing breaks today (a surface border on no
    /// line edge, surfaces remeshed across one another, a triangle turned
    /// over): the Mesher must refuse them, or return a sound model.
    const std::vector< std::uint64_t > MESHER_RANDOM_BROKEN_TODAY{ 12, 20, 27, 31, 36 };
} // namespace

TEST( MesherRandomScenes, return_sound_models_or_a_refusal_naming_the_fault )
{
    namespace testing = quarn::mesher_testing;
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    for ( const auto seed : MESHER_RANDOM_SEEDS )
    {
        const auto random = testing::make_mesher_random_scene( seed );
        SCOPED_TRACE( "seed " + std::to_string( seed ) + ": " + random.description );
        quarn_orvane::Mesher mesher{ random.scene.box };
        for ( const auto& surface : random.scene.surfaces )
        {
            mesher.add_surface( *surface );
        }
        const bool may_refuse =
          std::find( MESHER_RANDOM_BROKEN_TODAY.begin(), MESHER_RANDOM_BROKEN_TODAY.end(),
                     seed ) != MESHER_RANDOM_BROKEN_TODAY.end();
        try
        {
            const auto [model, mapping] =
              mesher.build_and_mesh( quarn_orvane::MesherOptions{ 0.2 } );
            const auto soundness =
              testing::check_mesher_soundness( model, mapping, random.scene.surfaces );
            EXPECT_TRUE( soundness.is_sound() ) << soundness.summary();
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_TRUE( may_refuse ) << error.what();
            EXPECT_EQ( std::string{ error.what() }.rfind( "[Mesher] The remeshed model is not sound", 0 ), 0 )
              << error.what();
        }
    }
}

TEST( MesherRandomScenes, every_sheet_is_made_inside_the_box )
{
    // Seed 27590 centres its second near-parallel sheet outside the unit
    // box: shrinking that sheet about its centre never ended.
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    quarn::child_process_testing::expect_sound_in_child(
      []
      {
          const auto random = quarn::mesher_testing::make_mesher_random_scene( 27590 );
          for ( const auto& surface : random.scene.surfaces )
          {
              for ( quarn::index_t v = 0; v < surface->nb_vertices(); v++ )
              {
                  for ( const quarn::local_index_t axis : { 0, 1, 2 } )
                  {
                      const auto value = surface->point( v ).value( axis );
                      EXPECT_TRUE( value >= 0 && value <= 1 ) << value;
                  }
              }
          }
      },
      10 );
}

namespace
{
    /// The Mesher's model of the random scene at the target is sound.
    void expect_sound_random_model( std::uint64_t seed, double target )
    {
        namespace testing = quarn::mesher_testing;
        quarn_orvane::QuarnOrvaneLibrary::initialize();
        const auto random = testing::make_mesher_random_scene( seed );
        SCOPED_TRACE( "seed " + std::to_string( seed ) + ": " + random.description );
        quarn_orvane::Mesher mesher{ random.scene.box };
        for ( const auto& surface : random.scene.surfaces )
        {
            mesher.add_surface( *surface );
        }
        const auto [model, mapping] =
          mesher.build_and_mesh( quarn_orvane::MesherOptions{ target } );
        const auto soundness =
          testing::check_mesher_soundness( model, mapping, random.scene.surfaces );
        EXPECT_TRUE( soundness.is_sound() ) << soundness.summary();
    }
} // namespace

TEST( MesherRandomScenes, meshes_sheets_lying_within_the_tolerance_over_a_band )
{
    // Two sheets crossing at 6.1e-6 (71690) and 7.8e-6 rad (70052), vertices
    // of the later one 1.1e-6 to 1.5e-6 from the earlier, and at 5.8e-6 rad
    // (76842), vertices of the earlier one within 1e-6 of the later: the
    // built model kept them apart over the band where they lie within 1e-6
    // of each other, and the remeshing made them cross there.
    for ( const std::uint64_t seed : { 71690, 70052, 76842 } )
    {
        expect_sound_random_model( seed, 0.05 );
    }
}

TEST( MesherRandomScenes, splits_a_thin_triangle_two_surfaces_hold )
{
    // Seed 88283: two surfaces hold the same triangles 2e-6 wide between
    // lines; the input point off the plane nearest to a centre lies inside
    // the triangle seen along its normal but not along the axis nearly in
    // its plane, and the copies were left to the last check.
    expect_sound_random_model( 88283, 0.05 );
}

TEST( MesherRandomScenes, remeshes_a_surface_whose_cut_collapses_an_edge_beside_it )
{
    // Seed 82536: a macro edge cut through vertices 1.4e-6 apart collapses
    // a new edge of 1e-6 beside the cut, which leaves both halves of one of
    // its edges among the forward ones; the front walking the macro edge
    // found no next edge there ("Should have only two PolygonEdges on
    // macro edge, found 1").
    expect_sound_random_model( 82536, 0.05 );
}

TEST( MesherRandomScenes, repairs_near_parallel_surfaces_remeshed_across_one_another )
{
    // Two sheets at 6.8e-6 rad (88798) and an explicit modeller scene with
    // a near-parallel sheet (82963): the surfaces the built model keeps
    // apart beside the band where the inputs lie within 1e-6 of each other
    // were remeshed across one another, and finer retries kept them so.
    for ( const std::uint64_t seed : { 88798, 82963 } )
    {
        expect_sound_random_model( seed, 0.05 );
    }
}

TEST( MesherRandomScenes, builds_the_model_again_when_every_remeshing_of_it_is_unsound )
{
    // Two sheets at 7.3e-6 rad (75435): the first build, each first try
    // repairing its background after an insertion step on the step alone,
    // gives a model whose every remeshing leaves the surfaces across one
    // another beside the band where the inputs lie within 1e-6; the build
    // repairing around each edit gives one that remeshes soundly.
    expect_sound_random_model( 75435, 0.05 );
}

TEST( MesherRandomScenes, a_remaining_elements_refusal_names_its_input_surfaces )
{
    // Seed 87989: the explicit build leaves crossing elements of a
    // near-parallel sheet and a point on a shared edge.
    try
    {
        expect_sound_random_model( 87989, 0.05 );
    }
    catch ( const quarn::BRepExplicitModelerRemainingException& error )
    {
        const std::string said{ error.what() };
        EXPECT_EQ( said.rfind( "[BRepExplicitModeler::build] There are remaining elements", 0 ),
                   0 )
          << said;
        EXPECT_NE( said.find( " Involved: input surface " ), std::string::npos ) << said;
    }
}
