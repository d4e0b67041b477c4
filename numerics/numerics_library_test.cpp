/*
 * Checks that initialising a numerics module also initialises the module it stands on.
 */
#include <gtest/gtest.h>
#include <kernova/basic/library.h>
#include <numerics/numerics_core_library.h>
#include <numerics/numerics_surface_library.h>

TEST( NumericsLibraries, initialise_the_modules_they_stand_on )
{
    quarn::NumericsSurfaceLibrary::initialize();
    // The second call must be accepted too: an exception thrown here would fail the test.
    quarn::NumericsSurfaceLibrary::initialize();
    EXPECT_TRUE( quarn::Library::is_initialized( "NumericsSurface" ) );
    EXPECT_TRUE( quarn::Library::is_initialized( "KernovaMesh" ) );
    quarn::NumericsCoreLibrary::initialize();
    EXPECT_TRUE( quarn::Library::is_initialized( "NumericsCore" ) );
    EXPECT_TRUE( quarn::Library::is_initialized( "KernovaBasic" ) );
}
