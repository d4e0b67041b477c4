/*
 * Checks that a single initialize call brings up the module itself and the listed modules,
 * including those reached only through the four libraries it initialises directly.
 */
#include <gtest/gtest.h>
#include <simplex/simplex_brep_library.h>
#include <simplex/testing/module_checks.h>

TEST( SimplexBRepLibrary, initialises_the_modules_it_stands_on_once )
{
    quarn::module_checks::expect_modules_initialized(
      &quarn::SimplexBRepLibrary::initialize,
      { "SimplexBRep",
        "SimplexCorner",
        "SimplexLine3d",
        "SimplexSurface3d",
        "NumericsSurface",
        "SimplexSurface2d",
        "SimplexSurfaceCommon",
        "CommonCutterSurface",
        "SimplexMetric",
        "SimplexCore",
        "SimplexSolid",
        "KernovaMesh" } );
}
