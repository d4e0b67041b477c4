/*
 * Checks the volumic inserter on a unit cube whose scalar field is the x coordinate, so that
 * isovalue 0.5 must cut it into two equal halves. The first test follows one inserter through a
 * refused build, an insertion, a successful build and the refusals after it. The second checks
 * that bad isovalues leave no record and that a moved-from inserter throws. Error texts are
 * compared in full through a helper that turns an exception into a string.
 */
#include <cmath>
#include <explicit/brep_volumic_inserter.h>
#include <explicit/testing/model_invariants.h>
#include <explicit/testing/scratch_directory.h>
#include <explicit/testing/solid_modeling_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/model/components/block.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/helpers/model_mensuration.h>
#include <functional>
#include <kernova/basic/text.h>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;

    // Returns a fixed text when nothing is thrown, so a missing exception shows up as a string
    // mismatch. Exceptions other than KernovaException pass through and fail the test.
    std::string volumic_inserter_test_error( const std::function< void() >& call )
    {
        try
        {
            call();
        }
        catch ( const quarn::KernovaException& error )
        {
            return error.what();
        }
        return "no exception";
    }

    /// Whether every vertex of the surface's mesh lies on the plane x = 0.5.
    bool volumic_inserter_test_on_cut( const quarn::Surface< 3 >& surface )
    {
        const auto& mesh = surface.mesh();
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            if ( std::abs( mesh.point( v ).value( 0 ) - 0.5 ) > 1e-12 )
            {
                return false;
            }
        }
        return true;
    }
} // namespace

TEST( BRepVolumicInserter, cuts_the_block_along_the_isovalue )
{
    const quarn::explicit_testing::ScratchDirectory directory;
    quarn::BRepVolumicInserter inserter{
        quarn::explicit_testing::unit_cube_model(
          3, []( const quarn::Point< 3 >& p ) { return p.value( 0 ); } )
    };
    // Refused because nothing is recorded yet. The same inserter is used below, which also shows
    // that this refusal keeps the model in place.
    EXPECT_EQ( volumic_inserter_test_error( [&inserter] { (void) inserter.build(); } ),
               "[BRepVolumicInserter] Insert isovalues before building model." );
    const std::vector< double > isovalues{ 0.5 };
    inserter.add_scalar_isovalues( "f", isovalues );
    // The capture starts after the refused build and the insertion, so the count covers the
    // successful build alone.
    const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::info };
    const auto result = inserter.build();
    EXPECT_EQ( log.count( "Rebuilding BRep topology after insertion" ), 1u );
    const auto& model = result.brep;
    EXPECT_EQ( quarn::explicit_testing::model_mesh_problems( model ),
               std::vector< std::string >{} );
    ASSERT_EQ( model.nb_blocks(), 2u );
    for ( const auto& block : model.blocks() )
    {
        EXPECT_NEAR( quarn::block_volume( model, block ), 0.5, 1e-9 );
    }
    // The cut may be made of several surfaces, so their areas are summed: together they must form
    // the 1 x 1 square at x = 0.5.
    double cut_area{ 0 };
    for ( const auto& surface : model.surfaces() )
    {
        if ( volumic_inserter_test_on_cut( surface ) )
        {
            cut_area += quarn::surface_area( surface );
            // A cut surface borders both new blocks, hence two incidences.
            EXPECT_EQ( model.nb_incidences( surface.id() ), 2u );
        }
    }
    EXPECT_NEAR( cut_area, 1, 1e-9 );
    // A result is given once.
    EXPECT_EQ( volumic_inserter_test_error( [&inserter] { (void) inserter.build(); } ),
               "[BRepVolumicInserter] The model has already been built" );
    EXPECT_EQ( volumic_inserter_test_error(
                 [&inserter, &isovalues]
                 { inserter.add_scalar_isovalues( "f", isovalues ); } ),
               "[BRepVolumicInserter] The model has already been built" );
    EXPECT_TRUE( directory.is_empty() );
}

TEST( BRepVolumicInserter, refuses_non_finite_isovalues_and_moved_from_calls )
{
    quarn::BRepVolumicInserter inserter{
        quarn::explicit_testing::unit_cube_model(
          2, []( const quarn::Point< 3 >& p ) { return p.value( 0 ); } )
    };
    for ( const auto bad : { std::numeric_limits< double >::quiet_NaN(),
                             std::numeric_limits< double >::infinity() } )
    {
        // The valid 0.25 comes first, to show that a bad value later in the list stops the good
        // one from being inserted too.
        const std::vector< double > isovalues{ 0.25, bad };
        EXPECT_EQ(
          volumic_inserter_test_error(
            [&inserter, &isovalues]
            { inserter.add_scalar_isovalues( "f", isovalues ); } ),
          "[BRepVolumicInserter::add_scalar_isovalues] Isovalue " +
            quarn::detail::to_text( bad ) +
            " of attribute \"f\" is not finite" );
    }
    // Nothing was recorded.
    EXPECT_EQ( volumic_inserter_test_error( [&inserter] { (void) inserter.build(); } ),
               "[BRepVolumicInserter] Insert isovalues before building model." );
    // The move leaves the source with a null impl_, which checked() turns into an exception for
    // both calls below.
    const quarn::BRepVolumicInserter moved{ std::move( inserter ) };
    const std::vector< double > isovalues{ 0.5 };
    EXPECT_THROW( inserter.add_scalar_isovalues( "f", isovalues ),
                  quarn::KernovaException );
    EXPECT_THROW( (void) inserter.build(), quarn::KernovaException );
}
