/*
 * Checks that a point near a vertex returns that vertex with the mesh unchanged, and that a point
 * farther away splits the triangle or edge. Each test snaps first and splits last on the same
 * modifier, so the split also shows that snapping left the target active.
 */
#include <common/modifier/testing/surface_fixtures.h>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <gtest/gtest.h>

namespace
{
    using quarn::POSITION;
    using quarn::modifier_testing::planar;

    TEST( SurfaceEpsilonModifier, insert_point_in_triangle )
    {
        // Triangle 0 = (0, 1, 3) with points (0, 0), (1, 0), (1, 1).
        auto fixture = quarn::modifier_testing::make_grid< 2 >( 1, 1 );
        const auto& surface = *fixture.surface;
        quarn::TriangulatedSurfaceEpsilonModifier< 2 > modifier{
            surface, *fixture.builder
        };

        const auto [snapped, position] =
          modifier.insert_point_in_triangle( 0, planar< 2 >( 1, 0 ) );
        // The point equals the triangle's second corner, so both the local position and the
        // surface vertex are 1.
        EXPECT_EQ( position, POSITION::vertex1 );
        EXPECT_EQ( snapped.new_vertex, 1 );
        EXPECT_TRUE( snapped.polygons.empty() );
        EXPECT_EQ( surface.nb_polygons(), 2 );
        EXPECT_TRUE( modifier.is_triangle_active( 0 ) );

        const auto [inserted, inside] =
          modifier.insert_point_in_triangle( 0, planar< 2 >( 0.7, 0.2 ) );
        EXPECT_EQ( inside, POSITION::inside );
        // The grid has vertices 0 to 3, so the first one created is 4. The split replaces triangle
        // 0 with three triangles, one for each of its sides.
        EXPECT_EQ( inserted.new_vertex, 4 );
        EXPECT_EQ( inserted.polygons.size(), 3 );
        EXPECT_FALSE( modifier.is_triangle_active( 0 ) );
        EXPECT_TRUE( quarn::modifier_testing::is_consistent( modifier ) );
    }

    TEST( SurfaceEpsilonModifier, insert_point_on_edge )
    {
        auto fixture = quarn::modifier_testing::make_grid< 3 >( 1, 1 );
        const auto& surface = *fixture.surface;
        quarn::TriangulatedSurfaceEpsilonModifier< 3 > modifier{
            surface, *fixture.builder
        };
        // Edge 0 -> 1 of triangle 0.
        const auto [start, near_start] =
          modifier.insert_point_on_edge( { 0, 0 }, planar< 3 >( 0.5e-6, 0 ) );
        EXPECT_EQ( near_start, POSITION::vertex0 );
        EXPECT_EQ( start.new_vertex, 0 );
        EXPECT_TRUE( start.start_side.polygons.empty() );
        const auto [end, at_end] =
          modifier.insert_point_on_edge( { 0, 0 }, planar< 3 >( 1, 0 ) );
        EXPECT_EQ( at_end, POSITION::vertex1 );
        EXPECT_EQ( end.new_vertex, 1 );
        // Still the four grid vertices after two insertions, as both returned an existing one.
        EXPECT_EQ( surface.nb_vertices(), 4 );

        // At 2e-6 from the start the point is just past the tolerance, which brackets the limit
        // together with the first case.
        const auto [split, inside] =
          modifier.insert_point_on_edge( { 0, 0 }, planar< 3 >( 2e-6, 0 ) );
        EXPECT_EQ( inside, POSITION::inside );
        EXPECT_EQ( split.new_vertex, 4 );
        EXPECT_EQ( split.start_side.polygons.size(), 1 );
        EXPECT_TRUE( quarn::modifier_testing::is_consistent( modifier ) );
    }
} // namespace
