// Stress tool of the Mesher: meshes random scenes, or closed sample meshes
// (.off) alone or in a crossing pair, and prints one outcome line per run,
// judged by orvane/testing/mesher_soundness.h; a sound model's line ends with
// the digest of its points, element by element, to compare builds (e.g. on
// one core under taskset and on all).
//   mesher_stress random <first_seed> <count> <target>
//   mesher_stress meshes <diagonal_fraction> <first.off> [<second.off>]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/distance.h>
#include <orvane/mesher.h>
#include <orvane/orvane_library.h>
#include <explicit/testing/off_mesh.h>
#include <explicit/testing/scene_outcome.h>
#include <orvane/testing/mesher_random_scene.h>
#include <orvane/testing/mesher_soundness.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    double seconds_since( std::chrono::steady_clock::time_point start )
    {
        return std::chrono::duration< double >( std::chrono::steady_clock::now() - start )
          .count();
    }

    /// Runs the Mesher on the scene and prints "<outcome>[: details]".
    void mesher_stress_run( const quarn::mesher_testing::MesherScene& scene,
                            double target )
    {
        const auto start = std::chrono::steady_clock::now();
        try
        {
            quarn_orvane::Mesher mesher{ scene.box };
            for ( const auto& surface : scene.surfaces )
            {
                mesher.add_surface( *surface );
            }
            const auto [model, mapping] =
              mesher.build_and_mesh( quarn_orvane::MesherOptions{ target } );
            const auto seconds = seconds_since( start );
            const auto soundness = quarn::mesher_testing::check_mesher_soundness(
              model, mapping, scene.surfaces );
            std::cout << ( soundness.is_sound() ? "sound model" : "model failing a property" );
            if ( !soundness.is_sound() )
            {
                std::cout << ": " << soundness.summary();
            }
            std::cout << " {" << seconds << " s, " << soundness.nb_triangles
                      << " triangles, min angle " << soundness.min_angle
                      << ", under 5 degrees " << soundness.nb_small_angles << " ("
                      << soundness.nb_small_angles_between_lines << " between lines), digest "
                      << quarn::explicit_testing::model_text_digest( model ) << "}";
        }
        catch ( const quarn::KernovaException& error )
        {
            std::cout << "refusal: " << error.what() << " {" << seconds_since( start )
                      << " s}";
        }
        catch ( const std::exception& error )
        {
            std::cout << "other exception: " << error.what() << " {"
                      << seconds_since( start ) << " s}";
        }
    }
} // namespace

int main( int argc, char** argv )
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if ( !( mode == "random" && argc == 5 ) &&
         !( mode == "meshes" && ( argc == 4 || argc == 5 ) ) )
    {
        std::cerr << "usage: " << argv[0] << " random <first_seed> <count> <target>\n"
                  << "       " << argv[0]
                  << " meshes <diagonal_fraction> <first.off> [<second.off>]\n";
        return 2;
    }
    quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    std::cout.precision( 4 );
    if ( mode == "random" )
    {
        const auto first = std::strtoull( argv[2], nullptr, 10 );
        const auto count = std::strtoull( argv[3], nullptr, 10 );
        const auto target = std::atof( argv[4] );
        for ( auto seed = first; seed < first + count; seed++ )
        {
            const auto random = quarn::mesher_testing::make_mesher_random_scene( seed );
            std::cout << "seed " << seed << ": ";
            mesher_stress_run( random.scene, target );
            std::cout << " [" << random.description << "]" << std::endl;
        }
        return 0;
    }
    // The first mesh fills the unit cube; a second, a little smaller, is
    // shifted along x so that the two cross.
    const auto files = argv[3] + ( argc == 5 ? std::string{ " and " } + argv[4] : "" );
    quarn::mesher_testing::MesherScene scene;
    try
    {
        scene.surfaces.push_back(
          quarn::explicit_testing::read_off_surface( argv[3], 1., { 0.5, 0.5, 0.5 } ) );
        if ( argc == 5 )
        {
            scene.surfaces.push_back(
              quarn::explicit_testing::read_off_surface( argv[4], 0.8, { 0.85, 0.55, 0.5 } ) );
        }
    }
    catch ( const quarn::KernovaException& error )
    {
        std::cout << files << ": refusal: " << error.what() << std::endl;
        return 0;
    }
    for ( const auto& surface : scene.surfaces )
    {
        for ( quarn::index_t v = 0; v < surface->nb_vertices(); v++ )
        {
            scene.box.add_point( surface->point( v ) );
        }
    }
    const auto diagonal = quarn::point_point_distance( scene.box.min(), scene.box.max() );
    scene.box.extends( 0.1 * diagonal );
    const auto target = std::atof( argv[2] ) *
                        quarn::point_point_distance( scene.box.min(), scene.box.max() );
    std::cout << files << " at " << target << ": ";
    mesher_stress_run( scene, target );
    std::cout << std::endl;
    return 0;
}
