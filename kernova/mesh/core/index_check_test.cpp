/*
 * Checks that reading a surface, a solid and a curve with an index past the end raises
 * KernovaException. Each block builds a small mesh, then makes one index invalid at a time, mostly
 * the first value past the end.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/testing/fixtures.h>
#include <kernova/mesh/testing/solid_fixtures.h>

namespace quarn
{
    // The read-only queries check their indices in the test build only.
    TEST( IndexCheck, QueriesRaiseOnIndexOutOfRange )
    {
#ifndef QUARN_INDEX_CHECKS
        // GTEST_SKIP returns from the test body, so none of the probes below run without
        // QUARN_INDEX_CHECKS.
        GTEST_SKIP() << "index checks are off in this build";
#endif
        // The square has two triangles on four vertices, so polygon 2, corner 3 and vertex 4 are
        // each one past the end.
        const auto square = fixtures::square< 3 >();
        const auto& surface = *square.mesh;
        EXPECT_EQ( surface.polygon_vertex( { 1, 2 } ), 3 );
        EXPECT_THROW( (void) surface.polygon_vertex( { 2, 0 } ),
                      KernovaException );
        EXPECT_THROW( (void) surface.polygon_vertex( { 0, 3 } ),
                      KernovaException );
        EXPECT_THROW( (void) surface.polygon_adjacent( { 0, 5 } ),
                      KernovaException );
        EXPECT_THROW( (void) surface.polygon_edge_vertices( { 0, 3 } ),
                      KernovaException );
        EXPECT_THROW( (void) surface.polygons_around_vertex( 4 ),
                      KernovaException );
        EXPECT_THROW( (void) surface.point( 4 ), KernovaException );

        // With two tetrahedra, polyhedron 2 does not exist; local vertex 4 and facet corner 3 are
        // also one past the last.
        const auto solid = test::make_two_tetrahedra_solid();
        EXPECT_THROW( (void) solid->polyhedron_vertex( { 2, 0 } ),
                      KernovaException );
        EXPECT_THROW( (void) solid->polyhedron_vertex( { 0, 4 } ),
                      KernovaException );
        EXPECT_THROW( (void) solid->polyhedron_adjacent( { 0, 9 } ),
                      KernovaException );
        EXPECT_THROW(
          (void) solid->polyhedron_facet_vertex( { { 0, 0 }, 3 } ),
          KernovaException );
        EXPECT_THROW( (void) solid->polyhedra_around_vertex( 5 ),
                      KernovaException );

        // One edge and two vertices make edge 1, end 2 and vertex 2 the first invalid values.
        auto curve = EdgedCurve< 2 >::create();
        auto builder = EdgedCurveBuilder< 2 >::create( *curve );
        builder->create_point( Point< 2 >{ { 0, 0 } } );
        builder->create_point( Point< 2 >{ { 1, 0 } } );
        builder->create_edge( 0, 1 );
        EXPECT_THROW( (void) curve->edge_vertices( 1 ), KernovaException );
        EXPECT_THROW( (void) curve->edge_vertex( { 0, 2 } ), KernovaException );
        EXPECT_THROW( (void) curve->edges_around_vertex( 2 ),
                      KernovaException );
    }
} // namespace quarn
