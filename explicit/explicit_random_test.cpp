#include <explicit/explicit_brep_library.h>
#include <explicit/testing/scene_outcome.h>
#include <explicit/testing/scratch_directory.h>
#include <gtest/gtest.h>
#include <kernova/basic/logger_capture.h>

namespace
{
    class ExplicitRandomScene : public testing::TestWithParam< std::uint64_t >
    {
    };
} // namespace

TEST_P( ExplicitRandomScene, GivesAConformalModelOrTheRemainingElements )
{
    namespace qet = quarn::explicit_testing;
    quarn::ExplicitBRepLibrary::initialize();
    const qet::ScratchDirectory scratch;
    const quarn::detail::LoggerCapture quiet{ quarn::Logger::LEVEL::warn };
    // Left to the stress tool: moved coincident sheets, near-parallel
    // sheets and points 5e-7 above a sheet still fail or run for minutes.
    const auto scene = qet::make_random_scene(
      GetParam(), { .moved_coincident_sheets = false,
                    .near_parallel_sheets = false,
                    .points_near_sheets = false } );
    SCOPED_TRACE( scene.features );
    const auto report = qet::build_scene( scene );
    EXPECT_TRUE( report.outcome == qet::SceneOutcome::conformal_model ||
                 report.outcome == qet::SceneOutcome::remaining_elements )
      << qet::scene_outcome_name( report.outcome ) << ": " << report.message;
    EXPECT_TRUE( scratch.is_empty() );
}

INSTANTIATE_TEST_SUITE_P( Seeds,
                          ExplicitRandomScene,
                          testing::Range< std::uint64_t >( 1, 17 ) );
