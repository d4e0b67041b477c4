#include <gtest/gtest.h>
#include <orvane/orvane_library.h>
#include <simplex/testing/module_checks.h>

// The modules below "SimplexBRep" are checked with it.
TEST( QuarnOrvaneLibrary, initialises_every_module_of_the_mesher_once )
{
    quarn::module_checks::expect_modules_initialized(
      &quarn_orvane::QuarnOrvaneLibrary::initialize,
      { "QuarnOrvane",
        "KernovaBasic",
        "KernovaGeometry",
        "KernovaMesh",
        "KernovaModel",
        "ConversionModel",
        "ExplicitBRep",
        "SimplexBRep" } );
}
