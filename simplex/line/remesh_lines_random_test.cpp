/*
 * Checks that remeshing on one thread and remeshing without a thread limit give the same lines.
 * Each of four rounds draws a random wireframe and a target length, then remeshes two clones of it
 * through remesh_corners and remesh_lines, in that order. Each run is flattened into a LinesState
 * and the two must be equal, so neither positions nor unique vertex numbers may depend on which
 * line's task ends first.
 */
#include <cmath>
#include <common/metric/constant_metric.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <random>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/remesh_lines.h>
#include <simplex/line/simplex_line3d_library.h>
#include <simplex/testing/line_remeshing_fixtures.h>
#include <simplex/testing/simplex_core_fixtures.h>
#include <vector>

namespace remesh_lines_random_test
{
    namespace lt = quarn::line_remeshing_testing;

    /// Smooth random polylines, each between two corners of its own, or
    /// closed without corner.
    lt::Wireframe random_wireframe( std::mt19937& random )
    {
        std::uniform_real_distribution< double > unit{ 0, 1 };
        std::vector< quarn::Point< 3 > > corners;
        std::vector< lt::WireLine > lines;
        for ( quarn::index_t l = 0; l < 6; l++ )
        {
            // Gives 2 to 41 points; two is the least that keeps the division by nb - 1 below
            // defined.
            const auto nb = 2 + static_cast< quarn::index_t >( 40 * unit( random ) );
            // Stays under 1 while the lines are 3 apart in y, so two lines never come closer than
            // 1 and share no point.
            const auto amplitude = unit( random );
            const auto frequency = 1 + 3 * unit( random );
            const bool closed = l == 5;
            lt::WireLine wire;
            for ( quarn::index_t i = 0; i < nb; i++ )
            {
                const auto s = static_cast< double >( i ) / ( nb - 1 );
                if ( closed )
                {
                    // Dividing by nb stops one step short of the full turn: with nb = 4 the angles
                    // are 0, 90, 180 and 270 degrees. The closing edge comes from the closed flag,
                    // not from a repeated point.
                    const auto angle = 2 * M_PI * i / nb;
                    wire.points.push_back( quarn::Point< 3 >{
                      { std::cos( angle ), std::sin( angle ) + 3 * l,
                        amplitude * std::sin( frequency * angle ) } } );
                }
                else
                {
                    wire.points.push_back( quarn::Point< 3 >{ { 3 * s,
                      3 * l + amplitude * std::sin( frequency * 3 * s ),
                      0.3 * amplitude * std::cos( 2 * frequency * s ) } } );
                }
            }
            wire.closed = closed;
            if ( !closed )
            {
                const auto first = static_cast< quarn::index_t >( corners.size() );
                corners.push_back( wire.points.front() );
                corners.push_back( wire.points.back() );
                wire.first_corner = first;
                wire.last_corner = first + 1;
            }
            lines.push_back( std::move( wire ) );
        }
        return lt::wireframe( corners, lines );
    }

    /// Per background line, in line order: its points and attribute values,
    /// then its output line's points and unique vertices.
    struct LinesState
    {
        std::vector< quarn::Point< 3 > > points;
        std::vector< quarn::index_t > values;

        bool operator==( const LinesState& ) const = default;
    };

    // To be called after remesh_lines, which binds the attribute read here on the background
    // lines.
    LinesState state_of( quarn::RemeshingData< quarn::BRep >& data )
    {
        LinesState state;
        for ( const auto& line : data.background().lines() )
        {
            const auto& mesh = line.get_mesh();
            const auto attribute = mesh.vertex_attribute_manager()
                                     .find_attribute< quarn::index_t >(
                                       quarn::REMESHED_LINE_ATTRIBUTE );
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                state.points.push_back( mesh.point( v ) );
                state.values.push_back( attribute->value( v ) );
            }
            const auto& output =
              data.output().line( data.output_id( line.component_id() ) );
            for ( quarn::index_t v = 0; v < output.get_mesh().nb_vertices(); v++ )
            {
                state.points.push_back( output.get_mesh().point( v ) );
                state.values.push_back( data.output().unique_vertex(
                  { output.component_id(), v } ) );
            }
        }
        return state;
    }
} // namespace remesh_lines_random_test

TEST( RemeshLinesRandom, TiesAndSameResultOnAnyNumberOfThreads )
{
    namespace t = remesh_lines_random_test;
    quarn::SimplexLine3dLibrary::initialize();
    // The seed is fixed, so a failing round can be replayed; the rounds share this generator and
    // must run in order to draw the same shapes.
    std::mt19937 random{ 36 };
    std::uniform_real_distribution< double > target{ 0.05, 0.6 };
    for ( quarn::index_t round = 0; round < 4; round++ )
    {
        SCOPED_TRACE( round );
        auto built = t::random_wireframe( random );
        const quarn::ConstantMetric< 3 > metric{ target( random ) };
        std::vector< t::LinesState > states;
        for ( const int nb_threads : { 1, 0 } )
        {
            // Ends with each pass of the loop, which lifts the limit before the next run. The
            // value 0 leaves it empty, so TBB uses its default parallelism.
            std::optional< tbb::global_control > limit;
            if ( nb_threads == 1 )
            {
                limit.emplace( tbb::global_control::max_allowed_parallelism, 1 );
            }
            quarn::BRep output;
            // Remeshing changes the background, so each run works on its own clone and both start
            // from the same input.
            quarn::RemeshingData< quarn::BRep > data{ built.model.clone(),
              output, metric };
            quarn::remesh_corners( data );
            quarn::remesh_lines( data );
            t::lt::expect_line_ties( data );
            quarn::simplex_core_testing::expect_sound_model(
              data.background(), data.background_modifier() );
            states.push_back( t::state_of( data ) );
        }
        EXPECT_TRUE( states[0] == states[1] );
    }
}
