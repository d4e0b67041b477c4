#pragma once

#include <common/cutter/testing/cut_solids.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <gtest/gtest.h>

/// Checks shared by the tests of the solid cuts.
namespace quarn::cutter_testing
{
    /// The solid is sound and keeps its volume.
    inline void check_sound( const CutSolid& cut, double volume )
    {
        const auto problems = test::solid_problems( *cut.modifier );
        EXPECT_TRUE( problems.empty() ) << problems.front();
        EXPECT_NEAR( test::active_volume( *cut.modifier ), volume, 1e-9 );
    }
} // namespace quarn::cutter_testing
