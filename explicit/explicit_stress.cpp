// Stress tool of the explicit modeller: builds the random scenes of a range
// of seeds and prints one outcome line per scene.
#include <cstdlib>
#include <explicit/explicit_brep_library.h>
#include <explicit/testing/scene_outcome.h>
#include <iostream>
#include <kernova/basic/logger.h>
#include <string>

int main( int argc, char** argv )
{
    if ( argc != 3 )
    {
        std::cerr << "usage: " << argv[0] << " first_seed count\n";
        return 2;
    }
    const auto first = std::strtoull( argv[1], nullptr, 10 );
    const auto count = std::strtoull( argv[2], nullptr, 10 );
    quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
    quarn::ExplicitBRepLibrary::initialize();
    for ( auto seed = first; seed < first + count; seed++ )
    {
        const auto scene = quarn::explicit_testing::make_stress_scene( seed );
        const auto report = quarn::explicit_testing::build_scene( scene );
        std::cout << "seed " << seed << ": "
                  << quarn::explicit_testing::scene_outcome_name( report.outcome );
        if ( !report.message.empty() )
        {
            std::cout << ": " << report.message;
        }
        std::cout << " [" << scene.features << "]" << std::endl;
    }
    return 0;
}
