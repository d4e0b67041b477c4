#include <common/metric/constant_metric.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/model/testing/model_fixtures.h>
#include <simplex/brep_simplex_remesh.h>
#include <simplex/simplex_brep_library.h>
#include <string>

TEST( SimplexRemesh, repairs_the_lines_before_the_surface_stage )
{
    quarn::SimplexBRepLibrary::initialize();
    auto cube = quarn::fixtures::cube_brep();
    const quarn::ConstantMetric< 3 > metric{ 0.25 };
    quarn::detail::BRepRemeshOptions options;
    options.line_repair = true;
    try
    {
        (void)quarn::detail::simplex_remesh(
          std::move( cube.model ), metric, options );
        ADD_FAILURE() << "no surface remeshing yet";
    }
    catch ( const quarn::KernovaException& error )
    {
        // The line repair ran and let the surface stage come.
        EXPECT_NE( std::string{ error.what() }.find( "remesh_surfaces" ),
                   std::string::npos )
          << error.what();
    }
}
