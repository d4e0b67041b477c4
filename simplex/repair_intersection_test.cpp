#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/components/line.h>
#include <simplex/repair_brep_surfaces.h>
#include <simplex/repair_intersection.h>
#include <simplex/testing/surface_repair_fixture.h>
#include <string>
#include <vector>

namespace repair_intersection_test
{
    namespace fx = quarn::surface_repair_testing;
    using quarn::index_t;
    using fx::p3;

    /// Distance from the point to the nearest triangle of the mesh.
    double distance_to_mesh( const quarn::TriangulatedSurface< 3 >& mesh,
                             const quarn::Point< 3 >& point )
    {
        double best = std::numeric_limits< double >::max();
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            best = std::min( best, quarn::point_triangle_distance(
                                     point, mesh.triangle( t ) ) );
        }
        return best;
    }

    /// No edge of any output surface answers an inverted triangle.
    void expect_no_inverted_triangle( quarn::detail::RepairBRepSurfaces& stage,
                                      const quarn::BRep& output )
    {
        for ( const auto& surface : output.surfaces() )
        {
            const auto& mesh = surface.get_mesh();
            for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
            {
                for ( const quarn::local_index_t e : { 0, 1, 2 } )
                {
                    EXPECT_FALSE( quarn::detail::inverted_triangle(
                      stage, surface, { t, e } ) )
                      << surface.component_id().string() << " " << t;
                }
            }
        }
    }
} // namespace repair_intersection_test

TEST( RepairIntersectionStage, AlmostTouchingSheetIsRepaired )
{
    namespace t = repair_intersection_test;
    namespace fx = t::fx;
    fx::RepairModel model;
    const auto fixture = fx::almost_touching(
      model, 0.05, 1.1, { -2, -1.5, -0.5, 0.5, 1.5, 2 } );
    model.start( 1 );
    fx::set_almost_touching_output( model, fixture );
    ASSERT_TRUE( fx::has_crossings( model.output() ) );
    quarn::detail::repair_surfaces( model.data() );
    EXPECT_FALSE( fx::has_crossings( model.output() ) );
    fx::expect_sound_output( model );
    quarn::detail::RepairBRepSurfaces stage{ model.data() };
    stage.set_up();
    t::expect_no_inverted_triangle( stage, model.output() );
}
