// Stress tool of the explicit modeller: builds the stress scenes of a range
// of seeds, or closed sample meshes (.off) placed so that they cross, and
// prints one outcome line per scene, with its stage times and the digest of the model built.
//   explicit_stress <first_seed> <count>
//   explicit_stress meshes <arrangement> <first.off> <second.off> [<third.off>]
//   explicit_stress repeat <first_seed> <count> <builds>
// The last builds each scene several times in the process, each time with
// inputs of new identifiers, and tells how many builds differ from the first.
// An arrangement number draws the meshes' turns and offsets: each mesh is
// scaled to a box side of 40 and centred within 6 of the centre of the box
// [0, 100]^3.
#include <cmath>
#include <cstdlib>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/testing/off_mesh.h>
#include <explicit/testing/scene_outcome.h>
#include <iostream>
#include <kernova/basic/logger.h>
#include <random>
#include <string>
#include <sys/resource.h>

namespace
{
    /// A rotation drawn uniformly enough for placements: turns about x, y
    /// and z by random angles.
    quarn::explicit_testing::OffRotation explicit_stress_rotation( std::mt19937_64& random )
    {
        std::uniform_real_distribution< double > angle{ 0, 2 * M_PI };
        quarn::explicit_testing::OffRotation rotation = quarn::explicit_testing::OFF_IDENTITY;
        for ( int axis = 0; axis < 3; axis++ )
        {
            const auto a = angle( random );
            quarn::explicit_testing::OffRotation turn = quarn::explicit_testing::OFF_IDENTITY;
            const int i = ( axis + 1 ) % 3;
            const int j = ( axis + 2 ) % 3;
            turn[i][i] = std::cos( a );
            turn[i][j] = -std::sin( a );
            turn[j][i] = std::sin( a );
            turn[j][j] = std::cos( a );
            quarn::explicit_testing::OffRotation product{};
            for ( int r = 0; r < 3; r++ )
            {
                for ( int c = 0; c < 3; c++ )
                {
                    for ( int k = 0; k < 3; k++ )
                    {
                        product[r][c] += turn[r][k] * rotation[k][c];
                    }
                }
            }
            rotation = product;
        }
        return rotation;
    }

    void explicit_stress_print( const quarn::explicit_testing::SceneReport& report )
    {
        std::cout << quarn::explicit_testing::scene_outcome_name( report.outcome );
        if ( !report.message.empty() )
        {
            std::cout << ": " << report.message;
        }
    }

    /// The build's seconds per stage and counts, and the process's peak
    /// memory so far.
    void explicit_stress_print_statistics( const quarn::explicit_testing::SceneReport& report )
    {
        rusage usage{};
        getrusage( RUSAGE_SELF, &usage );
        const auto& times = report.statistics;
        std::cout << " {" << report.seconds << " s: searches " << times.searches << ", solids "
                  << times.solids << ", insertion " << times.insertion
                  << ", extraction and improvement " << times.extraction_and_improvement
                  << " (group sums), groups " << times.groups << ", rebuild " << times.rebuild
                  << ", conversion " << times.conversion << ", check " << times.check << "; "
                  << times.iterations << " iterations, " << times.retries << " retries, "
                  << times.remodelled_elements << " elements remodelled, "
                  << times.created_tetrahedra << " tetrahedra created; peak memory "
                  << usage.ru_maxrss / 1024 << " MiB}";
    }

    /// The digest of the model built, to compare builds of one scene.
    void explicit_stress_print_digest( const quarn::explicit_testing::SceneReport& report )
    {
        if ( !report.model_digest.empty() )
        {
            std::cout << " digest " << report.model_digest;
        }
    }
} // namespace

int main( int argc, char** argv )
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if ( !( mode != "meshes" && mode != "repeat" && argc == 3 ) &&
         !( mode == "meshes" && ( argc == 5 || argc == 6 ) ) && !( mode == "repeat" && argc == 5 ) )
    {
        std::cerr << "usage: " << argv[0] << " first_seed count\n"
                  << "       " << argv[0]
                  << " meshes <arrangement> <first.off> <second.off> [<third.off>]\n"
                  << "       " << argv[0] << " repeat <first_seed> <count> <builds>\n";
        return 2;
    }
    quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
    quarn::ExplicitBRepLibrary::initialize();
    if ( mode == "repeat" )
    {
        const auto first = std::strtoull( argv[2], nullptr, 10 );
        const auto count = std::strtoull( argv[3], nullptr, 10 );
        const auto builds = std::strtoull( argv[4], nullptr, 10 );
        quarn::Logger::set_level( quarn::Logger::LEVEL::error );
        for ( auto seed = first; seed < first + count; seed++ )
        {
            const auto signature = quarn::explicit_testing::scene_signature(
              quarn::explicit_testing::make_stress_scene( seed ) );
            unsigned long long differing{ 0 };
            for ( unsigned long long b = 1; b < builds; b++ )
            {
                differing += quarn::explicit_testing::scene_signature(
                               quarn::explicit_testing::make_stress_scene( seed ) ) != signature;
            }
            std::cout << "seed " << seed << ": "
                      << signature.substr( 0, signature.find( '\n' ) ) << ", "
                      << differing << " of " << builds - 1 << " builds differ" << std::endl;
        }
        return 0;
    }
    if ( mode == "meshes" )
    {
        const auto arrangement = std::strtoull( argv[2], nullptr, 10 );
        std::mt19937_64 random{ arrangement };
        std::uniform_real_distribution< double > offset{ -6, 6 };
        quarn::explicit_testing::RandomScene scene;
        for ( int m = 3; m < argc; m++ )
        {
            const std::array< double, 3 > centre{ 50 + offset( random ), 50 + offset( random ),
                                                  50 + offset( random ) };
            scene.surfaces.push_back( quarn::explicit_testing::read_off_surface(
              argv[m], 40, centre, explicit_stress_rotation( random ) ) );
        }
        const auto report = quarn::explicit_testing::build_scene( scene, true );
        std::cout << "arrangement " << arrangement << ": ";
        explicit_stress_print( report );
        explicit_stress_print_statistics( report );
        explicit_stress_print_digest( report );
        std::cout << std::endl;
        return 0;
    }
    const auto first = std::strtoull( argv[1], nullptr, 10 );
    const auto count = std::strtoull( argv[2], nullptr, 10 );
    for ( auto seed = first; seed < first + count; seed++ )
    {
        const auto scene = quarn::explicit_testing::make_stress_scene( seed );
        const auto report = quarn::explicit_testing::build_scene( scene, true );
        std::cout << "seed " << seed << ": ";
        explicit_stress_print( report );
        std::cout << " [" << scene.features << "]";
        explicit_stress_print_statistics( report );
        explicit_stress_print_digest( report );
        std::cout << std::endl;
    }
    return 0;
}
