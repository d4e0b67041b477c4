/*
 * Builds reproducible bundles of random 3D polylines, runs the line repair on them and compares a
 * run at default parallelism with a run limited to one thread. The seed is the only input that
 * varies: it drives the generated wireframe, from which a fresh remeshing state is built for each
 * run because the repair edits the state in place. A run is reduced to its error text and its
 * output points, so a raised error is an accepted result as long as its message is a known one and
 * both runs agree on it.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <oneapi/tbb/global_control.h>
#include <random>
#include <simplex/line/simplex_line3d_library.h>
#include <simplex/testing/line_repair_fixtures.h>
#include <string>
#include <vector>

namespace repair_lines_random_test
{
    namespace lt = quarn::line_remeshing_testing;
    namespace rt = quarn::line_repair_testing;
    using quarn::index_t;
    using State = lt::RemeshingState< quarn::BRep >;

    /// Thirty smooth random polylines in [0, 2]^3, each between two corners
    /// of its own; every third one follows the previous one at 0.01 to 0.03.
    lt::Wireframe random_lines( unsigned seed )
    {
        // The engine and both distributions are local, so nothing carries over between calls and
        // the same seed gives the same wireframe within one build. The results of the
        // distributions are left to the standard library, so another library may draw other lines.
        std::mt19937 random{ seed };
        std::uniform_real_distribution< double > unit{ 0, 1 };
        std::normal_distribution< double > normal{ 0, 1 };
        const auto random_direction = [&] {
            // Braced initialisers are evaluated left to right, which keeps the order of the three
            // draws fixed. Dividing normal draws by their norm gives a direction with no preferred
            // axis.
            std::array< double, 3 > values{ normal( random ), normal( random ),
                normal( random ) };
            const auto norm = std::sqrt( values[0] * values[0]
                                         + values[1] * values[1]
                                         + values[2] * values[2] );
            for ( auto& value : values )
            {
                value /= norm;
            }
            return values;
        };
        std::vector< quarn::Point< 3 > > corners;
        std::vector< lt::WireLine > lines;
        for ( index_t l = 0; l < 30; l++ )
        {
            lt::WireLine wire;
            if ( l % 3 == 2 )
            {
                const auto offset = random_direction();
                const auto gap = 0.01 + 0.02 * unit( random );
                for ( const auto& point : lines.back().points )
                {
                    quarn::Point< 3 > moved = point;
                    for ( quarn::local_index_t i = 0; i < 3; i++ )
                    {
                        // One offset is shared by the whole line, which keeps it nearly parallel
                        // to its model. The extra noise is a thousandth of the gap: for a gap of
                        // 0.02 it has a deviation of 0.00002 per coordinate.
                        moved.set_value(
                          i, point.value( i ) + gap * offset[i]
                               + 1e-3 * gap * normal( random ) );
                    }
                    wire.points.push_back( moved );
                }
            }
            else
            {
                std::array< double, 3 > position{ 2 * unit( random ),
                    2 * unit( random ), 2 * unit( random ) };
                auto direction = random_direction();
                // Gives 20 to 79 points, thus 19 to 78 steps of 0.02 and a length of about 0.38 to
                // 1.56. Only the start is drawn inside the cube; the steps are not clamped to it.
                const auto nb = 20 + static_cast< index_t >( 60 * unit( random ) );
                for ( index_t i = 0; i < nb; i++ )
                {
                    wire.points.push_back( quarn::Point< 3 >{ position } );
                    const auto turn = random_direction();
                    double norm{ 0 };
                    for ( quarn::local_index_t c = 0; c < 3; c++ )
                    {
                        // The added vector has length 0.15 against a unit direction, so a step
                        // turns by less than 9 degrees and the squared norm stays above 0.7, never
                        // near zero.
                        direction[c] += 0.15 * turn[c];
                        norm += direction[c] * direction[c];
                    }
                    for ( quarn::local_index_t c = 0; c < 3; c++ )
                    {
                        direction[c] /= std::sqrt( norm );
                        position[c] += 0.02 * direction[c];
                    }
                }
            }
            // Read before the two pushes: line l gets corners 2l and 2l + 1, so no two lines share
            // a corner index.
            const auto first = static_cast< index_t >( corners.size() );
            corners.push_back( wire.points.front() );
            corners.push_back( wire.points.back() );
            wire.first_corner = first;
            wire.last_corner = first + 1;
            lines.push_back( std::move( wire ) );
        }
        return lt::wireframe( corners, lines );
    }

    struct Outcome
    {
        std::string error;
        /// Per background line, in model order, its output line points in
        /// vertex order.
        std::vector< std::vector< quarn::Point< 3 > > > lines;
    };

    Outcome repair_random( unsigned seed, bool check )
    {
        auto state = rt::remeshed_state( random_lines( seed ), 0.1 );
        Outcome outcome;
        try
        {
            quarn::repair_lines( *state->data );
        }
        catch ( const quarn::KernovaException& error )
        {
            outcome.error = error.what();
        }
        // Collected after a failure too, so the comparison also covers the edits made before the
        // exception.
        for ( index_t l = 0; l < state->lines.size(); l++ )
        {
            const auto& mesh = state->output_line( l ).get_mesh();
            auto& points = outcome.lines.emplace_back();
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                points.push_back( mesh.point( v ) );
            }
        }
        if ( check && outcome.error.empty() )
        {
            rt::expect_sound_state( *state );
        }
        return outcome;
    }
} // namespace repair_lines_random_test

TEST( RepairLinesRandom, RepairsOrRaisesTheSameOnAnyNumberOfThreads )
{
    namespace t = repair_lines_random_test;
    quarn::SimplexLine3dLibrary::initialize();
    const std::vector< std::string > named{
        "[RepairModelLines::repair] Too many line repair occurs",
        "[RepairModelLines::repair_line] Too many line repair occurs",
        "[Repair::line_part] At least 2 edges around vertex (",
        "[Repair::line_part] quarn::No line part found",
    };
    for ( const unsigned seed : { 7u, 19u, 2024u } )
    {
        SCOPED_TRACE( "seed " + std::to_string( seed ) );
        // Must run before the limit below is created. That limit lives until the end of the loop
        // body, so the next seed starts again without it.
        const auto all = t::repair_random( seed, true );
        if ( !all.error.empty() )
        {
            bool known{ false };
            for ( const auto& message : named )
            {
                // Searching backwards from position 0 can only match at the start, so this is a
                // prefix test; it leaves room for the details that follow the fixed part of a
                // message.
                known = known || all.error.rfind( message, 0 ) == 0;
            }
            EXPECT_TRUE( known ) << all.error;
        }
        const oneapi::tbb::global_control one_thread{
            oneapi::tbb::global_control::max_allowed_parallelism, 1
        };
        const auto single = t::repair_random( seed, false );
        EXPECT_EQ( single.error, all.error );
        EXPECT_TRUE( single.lines == all.lines );
    }
}
