/*
 * Asserts that two points lie within a distance of each other rather than comparing coordinates; a
 * failure prints both and lets the test continue.
 */
#pragma once

#include <gtest/gtest.h>
#include <kernova/geometry/distance.h>

namespace quarn::geometry_test
{
    template< index_t dimension >
    void expect_near( const Point< dimension >& actual,
                      const Point< dimension >& expected,
                      double tolerance = 1e-12 )
    {
        EXPECT_LE( point_point_distance( actual, expected ), tolerance )
          << actual.string() << " vs " << expected.string();
    }
} // namespace quarn::geometry_test
