#include <gtest/gtest.h>
#include <orvane/orvane_library.h>

TEST( QuarnOrvaneLibrary, initialises_the_base_library )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    EXPECT_TRUE( quarn::Library::is_initialized( "QuarnOrvane" ) );
    for ( const auto* name :
          { "KernovaBasic", "KernovaGeometry", "KernovaMesh", "KernovaModel" } )
    {
        EXPECT_TRUE( quarn::Library::is_initialized( name ) ) << name;
    }
}
