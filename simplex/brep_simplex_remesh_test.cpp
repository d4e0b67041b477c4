#include <common/metric/constant_metric.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/model/testing/model_fixtures.h>
#include <simplex/brep_simplex_remesh.h>
#include <simplex/simplex_brep_library.h>
#include <string>

TEST( SimplexRemesh, refuses_the_line_repair_before_taking_the_model )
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
        ADD_FAILURE() << "line repair accepted";
    }
    catch ( const quarn::KernovaException& error )
    {
        EXPECT_NE( std::string{ error.what() }.find( "repair_lines" ),
                   std::string::npos );
    }
    EXPECT_EQ( cube.model.nb_surfaces(), 6 );
}
