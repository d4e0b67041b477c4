/*
 * Repairs randomly varied pairs of almost touching sheets and accepts two endings: a sound output
 * without crossings, or one of the known failure messages. The helper that runs a seed returns
 * either the output as text or the message, and the tests tell them apart by looking the string up
 * in the set of messages. One test counts the repaired seeds, the other compares the text from a
 * run on one thread with that from a run without this limit.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <oneapi/tbb/global_control.h>
#include <random>
#include <set>
#include <simplex/repair_brep_surfaces.h>
#include <simplex/testing/surface_repair_checks.h>
#include <string>
#include <vector>

namespace repair_surfaces_random_test
{
    namespace fx = quarn::surface_repair_testing;
    using quarn::index_t;

    // Compared as whole strings, so each entry must match the thrown text to the letter.
    const std::set< std::string > stage_messages{
        "[RepairBRepSurfaces::repair] Too many surface repair occurs",
        "[RepairBRepSurfaces::repair_surface] Too many surface repair occurs",
        "[DoRepairIntersection::process_inverted_edges] Too many repair "
        "operations occurs",
        "[DoRepairIntersection::apply] Too many repair operations occurs",
        "[DoRepairIntersection::apply] Unable to find an operation",
        "[RepairIntersetion] More than one Line found on border, not "
        "implemented yet",
    };

    /// The almost-touching fixture of the seed: random sheet height and
    /// crossing abscissa, jittered interior output abscissae.
    void build( fx::RepairModel& model, unsigned seed )
    {
        // The order of the draws is part of the fixture: four jitters, then the height, then the
        // crossing. Swapping them would change the model of every seed.
        std::mt19937 random{ seed };
        std::uniform_real_distribution< double > height{ 0.02, 0.1 };
        std::uniform_real_distribution< double > crossing{ 1.02, 1.3 };
        std::uniform_real_distribution< double > jitter{ -0.15, 0.15 };
        std::vector< double > xs{ -2 };
        for ( const double x : { -1.5, -0.5, 0.5, 1.5 } )
        {
            // Inner points are 1 apart and move by at most 0.15, so they stay at least 0.7 apart
            // and in increasing order. The outermost reach 1.65 at most, short of the fixed ends
            // at 2.
            xs.push_back( x + jitter( random ) );
        }
        xs.push_back( 2 );
        const auto h = height( random );
        const auto x0 = crossing( random );
        const auto fixture = fx::almost_touching( model, h, x0, xs );
        model.start( 1 );
        fx::set_almost_touching_output( model, fixture );
    }

    /// Every output surface mesh and the unique vertices, as text.
    std::string snapshot( const quarn::BRep& output )
    {
        // Vertices and triangles are written in mesh order, so two outputs with the same shape but
        // another numbering give different texts.
        std::string text;
        for ( const auto& surface : output.surfaces() )
        {
            const auto& mesh = surface.get_mesh();
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                text += mesh.point( v ).string() + " u" +
                        std::to_string( output.unique_vertex(
                          { surface.component_id(), v } ) ) +
                        "\n";
            }
            for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
            {
                for ( const auto v : mesh.polygon_vertices( t ) )
                {
                    text += std::to_string( v ) + " ";
                }
                text += "\n";
            }
        }
        return text + std::to_string( output.nb_unique_vertices() );
    }

    /// Repairs the seed's model; its snapshot, or the failure message.
    std::string repair( unsigned seed )
    {
        fx::RepairModel model;
        build( model, seed );
        // Makes sure there is something to repair; a model without crossings would pass the later
        // checks untouched.
        EXPECT_TRUE( fx::has_crossings( model.output() ) );
        try
        {
            quarn::detail::repair_surfaces( model.data() );
        }
        catch ( const quarn::KernovaException& error )
        {
            // An unknown message fails the test here, but is still returned and would then be
            // counted as a repaired seed.
            EXPECT_TRUE( stage_messages.contains( error.what() ) )
              << error.what();
            return error.what();
        }
        EXPECT_FALSE( fx::has_crossings( model.output() ) );
        fx::expect_sound_output( model );
        return snapshot( model.output() );
    }
} // namespace repair_surfaces_random_test

TEST( RepairSurfacesRandom, AlmostTouchingSheetsEndSoundOrRaise )
{
    namespace t = repair_surfaces_random_test;
    quarn::index_t nb_repaired{ 0 };
    for ( unsigned seed = 0; seed < 6; seed++ )
    {
        SCOPED_TRACE( seed );
        if ( !t::stage_messages.contains( t::repair( seed ) ) )
        {
            nb_repaired++;
        }
    }
    // The usual outcome is a repaired model.
    EXPECT_GE( nb_repaired, 4 );
}

TEST( RepairSurfacesRandom, SameOutputOnOneThreadAndOnAll )
{
    namespace t = repair_surfaces_random_test;
    for ( const unsigned seed : { 1u, 4u } )
    {
        SCOPED_TRACE( seed );
        const auto all = t::repair( seed );
        std::string one;
        {
            // The limit holds as long as this object lives, so the inner block ends it before the
            // next seed runs its unrestricted repair.
            const tbb::global_control one_thread{
                tbb::global_control::max_allowed_parallelism, 1
            };
            one = t::repair( seed );
        }
        // Also holds for failures: both runs must then stop with the same message.
        EXPECT_EQ( all, one );
    }
}
