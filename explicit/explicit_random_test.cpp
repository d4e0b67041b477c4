#include <explicit/explicit_brep_library.h>
#include <explicit/testing/scene_outcome.h>
#include <explicit/testing/scratch_directory.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <kernova/basic/logger_capture.h>
#include <string>

namespace
{
    class ExplicitRandomScene : public testing::TestWithParam< std::uint64_t >
    {
    };

    /// The report of the stress scene of the seed, its features in front of
    /// its message.
    quarn::explicit_testing::SceneReport explicit_random_stress_report( std::uint64_t seed )
    {
        namespace qet = quarn::explicit_testing;
        quarn::ExplicitBRepLibrary::initialize();
        const quarn::detail::LoggerCapture quiet{ quarn::Logger::LEVEL::warn };
        const auto scene = qet::make_stress_scene( seed );
        auto report = qet::build_scene( scene );
        report.message = scene.features + ": " + report.message;
        return report;
    }

    /// The stress scene of each seed gives a conformal model.
    void expect_conformal_stress_models(
      std::initializer_list< std::uint64_t > seeds )
    {
        namespace qet = quarn::explicit_testing;
        for ( const auto seed : seeds )
        {
            SCOPED_TRACE( seed );
            const auto report = explicit_random_stress_report( seed );
            EXPECT_EQ( std::string{ qet::scene_outcome_name( report.outcome ) },
                       qet::scene_outcome_name( qet::SceneOutcome::conformal_model ) )
              << report.message;
        }
    }

    /// The build ended in a conformal model or in the remaining-elements
    /// exception, nothing else.
    void expect_model_or_remaining_elements(
      const quarn::explicit_testing::SceneReport& report )
    {
        namespace qet = quarn::explicit_testing;
        EXPECT_TRUE( report.outcome == qet::SceneOutcome::conformal_model ||
                     report.outcome == qet::SceneOutcome::remaining_elements )
          << qet::scene_outcome_name( report.outcome ) << ": " << report.message;
    }
} // namespace

TEST_P( ExplicitRandomScene, GivesAConformalModelOrTheRemainingElements )
{
    namespace qet = quarn::explicit_testing;
    quarn::ExplicitBRepLibrary::initialize();
    const qet::ScratchDirectory scratch;
    const quarn::detail::LoggerCapture quiet{ quarn::Logger::LEVEL::warn };
    // Left to the stress tool: near-parallel sheets and points 5e-7 above
    // a sheet still fail or run for minutes.
    const auto scene = qet::make_random_scene(
      GetParam(), { .near_parallel_sheets = false, .points_near_sheets = false } );
    SCOPED_TRACE( scene.features );
    expect_model_or_remaining_elements( qet::build_scene( scene ) );
    EXPECT_TRUE( scratch.is_empty() );
}

INSTANTIATE_TEST_SUITE_P( Seeds,
                          ExplicitRandomScene,
                          testing::Range< std::uint64_t >( 1, 17 ) );

TEST( ExplicitRandomScene, MovedCoincidentSheetsGiveAConformalModel )
{
    namespace qet = quarn::explicit_testing;
    quarn::ExplicitBRepLibrary::initialize();
    const quarn::detail::LoggerCapture quiet{ quarn::Logger::LEVEL::warn };
    // Seeds whose scenes hold a sheet shifted (22) or rotated (14, 98) in
    // the plane of another: their overlaps must get one triangulation.
    for ( const std::uint64_t seed : { 14, 22, 98 } )
    {
        const auto scene = qet::make_random_scene( seed );
        SCOPED_TRACE( scene.features );
        const auto report = qet::build_scene( scene );
        EXPECT_EQ( std::string{ qet::scene_outcome_name( report.outcome ) },
                   qet::scene_outcome_name( qet::SceneOutcome::conformal_model ) )
          << report.message;
    }
}

TEST( ExplicitRandomScene, NearParallelSheetsGiveNoModelFailingAProperty )
{
    namespace qet = quarn::explicit_testing;
    quarn::ExplicitBRepLibrary::initialize();
    const quarn::detail::LoggerCapture quiet{ quarn::Logger::LEVEL::warn };
    // Scenes whose group came out with a piece vertex off its polygon (959),
    // crossing surfaces (361) or a corner 2.6e-7 from a triangle it is not a
    // vertex of (537, 847), once returned as conformal models.
    for ( const std::uint64_t seed : { 959, 361, 537, 847 } )
    {
        const auto scene = qet::make_random_scene( seed );
        SCOPED_TRACE( scene.features );
        expect_model_or_remaining_elements( qet::build_scene( scene ) );
    }
}

TEST( ExplicitRandomScene, EndsInAModelOrTheRemainingElements )
{
    namespace qet = quarn::explicit_testing;
    // A near-parallel stress scene whose simplification asked the validity
    // of a collapse along an edge no polygon has any more: the escaping
    // std::bad_optional_access ended the build.
    expect_model_or_remaining_elements( explicit_random_stress_report( 9517 ) );
}

TEST( ExplicitRandomScene, TheDegenerateSwapsEndWhenEveryQueuedTriangleFailed )
{
    // A tolerance-scale stress scene whose group, retried on a background
    // of 1.4 times its spacing, left a piece with degenerate triangles no
    // swap could mend after a swap had made a queued one inactive: that one
    // left the queue without counting as failed, the failures never matched
    // the queue's size again, and the simplification never ended.
    expect_model_or_remaining_elements( explicit_random_stress_report( 103488 ) );
}

TEST( ExplicitRandomScene, ATriangleJoinedByItsVerticesAloneLeavesItsGroupResolved )
{
    // A near-parallel stress scene whose piece held a triangle sharing no
    // edge with the rest: unlocking a collapse along one of its edges asked
    // a validity that the walks around its vertices cannot give, and the
    // whole group was left unresolved.
    expect_conformal_stress_models( { 16237 } );
}

TEST( ExplicitRandomScene, AGroupTakesInTheStoredTrianglesItsMeshesComeNear )
{
    // A tolerance-scale stress scene whose group came out with a remodelled
    // triangle within 1e-6 of a vertex of a stored triangle in no group, on
    // its first try and on a finer background: the group was left
    // unresolved instead of being grown to take that triangle in.
    expect_conformal_stress_models( { 26093 } );
}

TEST( ExplicitRandomScene, AGroupKeepsEveryPolygonAboveTheDegenerateHeight )
{
    // Tolerance-scale stress scenes whose group cut a sliver 1.2e-6 to
    // 1.3e-6 high into triangles all within 1e-6 of height: the group
    // passed its checks, the rebuild deleted the pieces as degenerate, and
    // the model, an input polygon reaching no model polygon, was refused.
    expect_conformal_stress_models( { 48208, 48263 } );
}

TEST( ExplicitRandomScene, ASliverThinnerThanTheToleranceIsLeftOut )
{
    // Tolerance-scale stress scenes with a sliver triangle 3.9e-7 (25013) or
    // 3.6e-7 (25338) high crossing a sheet: its facets collapse within the
    // tolerance and it has no piece; counted a failed polygon, it ended its
    // group unresolved on every try.
    namespace qet = quarn::explicit_testing;
    quarn::ExplicitBRepLibrary::initialize();
    for ( const std::uint64_t seed : { 25013, 25338 } )
    {
        SCOPED_TRACE( seed );
        const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::warn };
        const auto scene = qet::make_stress_scene( seed );
        const auto report = qet::build_scene( scene );
        EXPECT_EQ( std::string{ qet::scene_outcome_name( report.outcome ) },
                   qet::scene_outcome_name( qet::SceneOutcome::conformal_model ) )
          << report.message;
        // Not silently.
        EXPECT_TRUE( log.contains( "is thinner than the tolerance: left out" ) );
    }
}

TEST( ExplicitRandomScene, ASliverWithinThePlacementDistanceIsLeftOut )
{
    // Tolerance-scale stress scenes with a sliver 1.01e-6 to 1.3e-6 high:
    // its apex merged onto its base, it had no piece (90233, 90758) or one
    // whose triangles were all within 1e-6 of height (90318, 90933), and
    // every try of its group was refused.
    expect_conformal_stress_models( { 90233, 90318, 90758, 90933 } );
}

TEST( ExplicitRandomScene, MergedFarCornersOfTwoSliversLeaveThePieceWithoutThem )
{
    // A tolerance-scale stress scene whose snapping merged the far corners
    // of two slivers sharing an edge, 1.2e-6 to 2.3e-6 apart on either side
    // of it: the slivers then lay onto each other and the group was left
    // unresolved as folding its piece, on its first try and its retry.
    expect_conformal_stress_models( { 48503 } );
}

TEST( ExplicitRandomScene, CopiesOfAVertexInSeveralSurfacesMeetAtOnePlace )
{
    // Tolerance-scale stress scenes whose input vertices of several
    // surfaces, up to 3e-6 apart, became one background vertex: the group
    // check saw one vertex there while the rebuild kept each surface's own
    // vertex, and the model, its copies apart by more than the tolerance
    // (slivers crossing, corners inside polygons), was refused.
    expect_conformal_stress_models( { 48878, 56443 } );
}

TEST( ExplicitRandomScene, ACurveEndNearATriangleIsSnappedIntoIt )
{
    // A tolerance-scale stress scene whose curve ends 9.2e-7 from a
    // triangle, 1.7e-6 from its corner (48318): the snapping moved only the
    // pieces' vertices, and the group was left unresolved with a curve
    // vertex within 1e-6 of a triangle, on its first try and its retry. In
    // 48083 the curve's end merges half way with a corner, which the model
    // must have where the group check saw it.
    expect_conformal_stress_models( { 48318, 48083 } );
}

TEST( ExplicitRandomScene, APointNearATriangleIsSnappedIntoIt )
{
    // A tolerance-scale stress scene with a point within 1e-6 of a
    // remodelled triangle, of no piece: only the pieces' vertices and curve
    // vertices were snapped, and the group was left unresolved on its first
    // try and its retry.
    expect_conformal_stress_models( { 56653 } );
}

TEST( ExplicitRandomScene, NearParallelSheetsSimplifiedWithoutCrossing )
{
    // Near-parallel stress scenes whose pieces, each simplified alone, came
    // to cross one another over the band where the sheets lie within 1e-6
    // of each other: the group was left unresolved.
    expect_conformal_stress_models( { 24062, 24197 } );
}

TEST( ExplicitRandomScene, NearParallelSheetsSimplifiedApartFromEachOther )
{
    // Near-parallel stress scenes whose pieces, simplified against one
    // another after crossing, were left with vertices within 1e-6 of the
    // other pieces' triangles beside the band the sheets share: snapping
    // them in one after the other folded a piece (36267) or made other
    // groups cross (36462), and the scene was refused.
    expect_conformal_stress_models( { 36267, 36462 } );
}

TEST( ExplicitRandomScene, SameSceneGivesTheSameModel )
{
    namespace qet = quarn::explicit_testing;
    quarn::ExplicitBRepLibrary::initialize();
    const quarn::detail::LoggerCapture quiet{ quarn::Logger::LEVEL::warn };
    // Near-parallel stress scenes whose pieces were simplified against one
    // another (35055), or joined for the group's snapping (35438), in the
    // order of tables keyed by identifiers and hashed with addresses:
    // builds of one scene, each with inputs of new identifiers, gave
    // different models (other scenes of the kind a model in one run and the
    // remaining-elements exception in the next).
    for ( const std::uint64_t seed : { 35055, 35438 } )
    {
        const auto first = qet::scene_signature( qet::make_stress_scene( seed ) );
        for ( int build = 1; build < 4; build++ )
        {
            EXPECT_TRUE( qet::scene_signature( qet::make_stress_scene( seed ) ) == first )
              << seed << ", build " << build;
        }
    }
}

TEST( ExplicitRandomScene, FacetRefusedAgainAfterABlockedFrontGivesUpEarly )
{
    // Near-parallel stress scene 46222: a facet whose cut was refused for a
    // blocked front, then for failed cuts after making more vertices, was
    // repaired and cut again, each cut splitting more of the band the sheets
    // share, and the scene was refused after 15 s.
    expect_conformal_stress_models( { 46222 } );
}

TEST( ExplicitRandomScene, NearParallelSheetsWithinTheToleranceAreOneSheet )
{
    // Near-parallel stress scenes refused with the vertices of one sheet
    // over the other within 1e-6 of it: 8.1e-7 and 2.7e-7 (45142), two
    // sheets at 8.8e-7 and 2.9e-7 on either side of a third (53617).
    expect_conformal_stress_models( { 45142, 53617 } );
}

TEST( ExplicitRandomScene, NearParallelSheetsJustBeyondTheToleranceAreOneSheet )
{
    // Near-parallel stress scenes refused with the vertices of one sheet
    // 1.18e-6 (79637) and 1.48e-6 (80462) from the other, which it crosses
    // at 2.7e-7 and 3e-7 rad: the band where the sheets lie within 1e-6 of
    // each other held no vertex.
    expect_conformal_stress_models( { 79637, 80462 } );
}

TEST( ExplicitRandomScene, NearParallelSheetsAreOneSheetAtTheEarlierOnesVertices )
{
    // A near-parallel stress scene refused with three vertices of the
    // earlier sheet within 1e-6 of the later one, a single triangle crossing
    // it at 1.7e-7 rad whose own vertices lie farther: only the later
    // sheet's vertices were moved onto the earlier one.
    expect_conformal_stress_models( { 82802 } );
}

TEST( ExplicitRandomScene, AFailedGroupIsRetriedWithItsSheetsInTheOtherOrder )
{
    // A random stress scene with a sheet crossing another at 1e-5 rad: a
    // facet of the band where they lie within 1e-6 of each other was given
    // up on a blocked front on the group's first background and on a finer
    // one. Inserting the sheets in the other order lets it through.
    expect_conformal_stress_models( { 54611 } );
}

TEST( ExplicitRandomScene, AFailedGroupIsRetriedOnMoreBackgroundsBeforeItIsGivenUp )
{
    // Near-parallel stress scenes whose one group failed on its first
    // background and on the finer, reordered and coarser retries, each for
    // another reason (a merge folding a piece, a refused cut, a piece
    // covering more than its polygon; a vertex within 1e-6 of a stored
    // triangle, degeneracies the epsilon optimiser left): the finer
    // background in the other order (117137) and one of spacing 0.7
    // (112467) let it through.
    expect_conformal_stress_models( { 117137, 112467 } );
}

TEST( ExplicitRandomScene, RetriesAfterAGrownTryTakeInWhatItTookIn )
{
    // A tolerance-scale stress scene whose group came within 1e-6 of a point
    // in no group: its grown try, taking the point in, failed for another
    // reason (crossing pieces), and every retry on another background
    // without the point came near it again.
    expect_conformal_stress_models( { 125758 } );
}

TEST( ExplicitRandomScene, AThinTriangleNearAVertexIsSimplifiedAgainNotMergedFar )
{
    // Random stress scenes whose pieces, each simplified alone, left a thin
    // triangle passing within 2e-7 of a vertex of another piece 0.011 from
    // the triangle's nearest corner: the snap merged the two half way,
    // taking a border vertex of a polygon 5e-3 off it, and every try of the
    // group was refused for a piece covering more than its polygon.
    expect_conformal_stress_models( { 84025, 84975 } );
}

TEST( ExplicitRandomScene, CopiesOfAVertexFromTwoGroupsAreMergedBeforeTheLastSearch )
{
    // A tolerance-scale stress scene whose two groups each kept their own
    // copy of one input vertex, 5e-7 apart: the conversion merged them and
    // brought a triangle of one group 9.4e-7 from a curve end 1.3e-6 from
    // it before, and the model was refused with a corner inside a polygon.
    expect_conformal_stress_models( { 90853 } );
}
