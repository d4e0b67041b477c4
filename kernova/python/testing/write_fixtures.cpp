// Writes the files that the Python tests read and cannot build themselves
// (the module builds no model): <folder>/cube.kn_brep, the unit cube model.
#include <exception>
#include <filesystem>
#include <iostream>
#include <kernova/io/model_io.h>
#include <kernova/model/testing/model_fixtures.h>

int main( int argc, char** argv )
{
    if ( argc != 2 )
    {
        std::cerr << "usage: " << argv[0] << " <folder>\n";
        return 2;
    }
    try
    {
        const std::filesystem::path folder{ argv[1] };
        std::filesystem::create_directories( folder );
        quarn::save_brep(
          quarn::fixtures::cube_brep().model, ( folder / "cube.kn_brep" ).string() );
    }
    catch ( const std::exception& error )
    {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
