// Stress tool of the background solid inserter: replays the seeded random
// insertion scripts of a range of cases, or one script file, and prints one
// outcome line per case with its slowest call; or prints one case's script.
#include <background/solid/background_solid_library.h>
#include <background/solid/testing/insertion_script.h>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <kernova/basic/logger.h>
#include <sstream>
#include <string>

namespace
{
    // Gives the word printed for an outcome; a value without a case of its own reads "other
    // exception".
    const char* insertion_stress_outcome_name(
      quarn::test::insertion::Outcome outcome )
    {
        switch ( outcome )
        {
        case quarn::test::insertion::Outcome::inserted:
            return "inserted";
        case quarn::test::insertion::Outcome::refused:
            return "refused";
        case quarn::test::insertion::Outcome::unsound:
            return "unsound";
        default:
            return "other exception";
        }
    }

    /// Replays the script; prints the worst outcome, the slowest call's
    /// time and the detail of the first call that was not inserted.
    void insertion_stress_replay( const quarn::test::insertion::Script& script,
                                  const std::string& name )
    {
        // Flushed before the replay starts, so a case that crashes or hangs can still be
        // identified from the last line printed.
        std::cout << name << " start" << std::endl;
        quarn::test::InserterFixture fixture{ script.n, script.jitter };
        auto worst = quarn::test::insertion::Outcome::inserted;
        double slowest{ 0 };
        std::string detail;
        for ( const auto& call : script.calls )
        {
            const auto result =
              quarn::test::insertion::replay_call( fixture, call );
            slowest = std::max( slowest, result.seconds );
            // The comparison relies on worse outcomes having greater enumerator values. It is
            // strict, so the detail kept is that of the first call to reach the worst outcome:
            // with values 0, 2, 1, 2, where 0 is inserted, the second call's detail stays.
            if ( result.outcome > worst )
            {
                worst = result.outcome;
                detail = result.detail;
            }
        }
        std::cout << name << ": " << insertion_stress_outcome_name( worst )
                  << " " << slowest << " s";
        if ( !detail.empty() )
        {
            std::cout << ": " << detail;
        }
        std::cout << std::endl;
    }
} // namespace

int main( int argc, char** argv )
{
    if ( argc == 3 && std::string{ argv[1] } == "--script" )
    {
        std::ifstream file{ argv[2] };
        std::stringstream text;
        text << file.rdbuf();
        // Messages below the warn level would otherwise mix with the outcome lines.
        quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
        quarn::BackgroundSolidLibrary::initialize();
        insertion_stress_replay(
          quarn::test::insertion::parse_script( text.str() ), argv[2] );
        return 0;
    }
    if ( argc == 4 && std::string{ argv[1] } == "--print" )
    {
        quarn::test::insertion::RandomScripts scripts{ static_cast< unsigned >(
          std::strtoul( argv[2], nullptr, 10 ) ) };
        const auto wanted = std::strtoull( argv[3], nullptr, 10 );
        // A script is reached by drawing those before it from the seeded generator: for case 3,
        // three scripts are dropped and the fourth is printed. The replay loop below numbers its
        // cases the same way.
        for ( unsigned long long c = 0; c < wanted; c++ )
        {
            (void) scripts.next();
        }
        std::cout << quarn::test::insertion::script_text( scripts.next() )
                  << std::endl;
        return 0;
    }
    // Three arguments without --print are read as a seed and a range of cases; any other count
    // ends here with status 2.
    if ( argc != 4 )
    {
        std::cerr << "usage: " << argv[0] << " seed first_case count\n"
                  << "       " << argv[0] << " --script file\n"
                  << "       " << argv[0] << " --print seed case\n";
        return 2;
    }
    const auto seed = std::strtoul( argv[1], nullptr, 10 );
    const auto first = std::strtoull( argv[2], nullptr, 10 );
    const auto count = std::strtoull( argv[3], nullptr, 10 );
    quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
    quarn::BackgroundSolidLibrary::initialize();
    quarn::test::insertion::RandomScripts scripts{
        static_cast< unsigned >( seed )
    };
    // Starts at 0, not at the first wanted case, because skipped scripts must still be drawn to
    // bring the generator to the right state. With first 10 and count 2, twelve scripts are drawn
    // and cases 10 and 11 are replayed.
    for ( unsigned long long c = 0; c < first + count; c++ )
    {
        const auto script = scripts.next();
        if ( c >= first )
        {
            insertion_stress_replay( script, "case " + std::to_string( c ) );
        }
    }
    // The status does not depend on the outcomes, which are read from the printed lines.
    return 0;
}
