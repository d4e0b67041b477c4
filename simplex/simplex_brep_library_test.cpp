#include <gtest/gtest.h>
#include <kernova/basic/library.h>
#include <kernova/basic/logger_capture.h>
#include <mutex>
#include <numerics/numerics_core_library.h>
#include <simplex/simplex_brep_library.h>

TEST( SimplexBRepLibrary, initialises_the_modules_it_stands_on_once )
{
    quarn::detail::LoggerCapture capture;
    quarn::SimplexBRepLibrary::initialize();
    quarn::SimplexBRepLibrary::initialize();
    EXPECT_EQ(
      capture.count( "Factory: Trying to register twice the same key" ), 0 );
    for ( const auto* name : { "SimplexBRep",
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
                               "KernovaMesh" } )
    {
        EXPECT_TRUE( quarn::Library::is_initialized( name ) ) << name;
    }
    {
        std::lock_guard< std::mutex > lock{ quarn::Singleton::lock() };
        EXPECT_EQ(
          quarn::Singleton::instance( typeid( quarn::NumericsCoreLibrary ) ),
          nullptr );
    }
}
