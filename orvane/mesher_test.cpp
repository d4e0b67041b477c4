#include <cmath>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <limits>
#include <orvane/mesher.h>
#include <orvane/orvane_library.h>
#include <orvane/testing/mesher_scenes.h>
#include <string>
#include <vector>

namespace
{
    void add_scene_surfaces( quarn_orvane::Mesher& mesher,
                             const quarn::mesher_testing::MesherScene& scene )
    {
        for ( const auto& surface : scene.surfaces )
        {
            mesher.add_surface( *surface );
        }
    }

    template< typename Call >
    std::string mesher_refusal( Call&& call )
    {
        try
        {
            call();
        }
        catch ( const quarn::KernovaException& error )
        {
            return error.what();
        }
        return "nothing raised";
    }
} // namespace

TEST( Mesher, refuses_a_box_without_volume_or_with_a_non_finite_coordinate )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto nan = std::numeric_limits< double >::quiet_NaN();
    const auto inf = std::numeric_limits< double >::infinity();
    struct Case
    {
        std::string name;
        std::vector< quarn::Point< 3 > > points;
    };
    for ( const auto& test :
          std::vector< Case >{ { "empty", {} },
                               { "flat",
                                 { quarn::Point< 3 >{ { 0., 0., 0. } },
                                   quarn::Point< 3 >{ { 1., 1., 0. } } } },
                               { "not a number",
                                 { quarn::Point< 3 >{ { 0., 0., 0. } },
                                   quarn::Point< 3 >{ { 1., nan, 1. } } } },
                               { "infinite",
                                 { quarn::Point< 3 >{ { 0., 0., 0. } },
                                   quarn::Point< 3 >{ { 1., 1., inf } } } } } )
    {
        quarn::BoundingBox< 3 > box;
        for ( const auto& point : test.points )
        {
            box.add_point( point );
        }
        EXPECT_EQ( mesher_refusal( [&] { quarn_orvane::Mesher{ box }; } )
                     .rfind( "[Mesher] The bounding box", 0 ),
                   0 )
          << test.name;
    }
}

TEST( Mesher, refuses_a_target_the_metric_refuses_after_the_build )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto scene = quarn::mesher_testing::box_scene();
    quarn_orvane::Mesher mesher{ scene.box };
    add_scene_surfaces( mesher, scene );
    for ( const auto target :
          { 1e-6, std::numeric_limits< double >::quiet_NaN() } )
    {
        const auto message = mesher_refusal(
          [&] {
              (void)mesher.build_and_mesh(
                quarn_orvane::MesherOptions{ target } );
          } );
        EXPECT_EQ( message.rfind( "[MetricConstraints] Metric should be larger "
                                  "than epsilon, provided ",
                                  0 ),
                   0 )
          << message;
    }
}

TEST( MesherOptions, built_from_the_target_alone_has_an_angle_of_120 )
{
    const quarn_orvane::MesherOptions options{ 2.5 };
    EXPECT_EQ( options.sharp_feature_angle, 120.0 );
    EXPECT_EQ( options.target_element_edge_length, 2.5 );
}
