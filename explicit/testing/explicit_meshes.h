/*
 * Turns plain coordinate and index lists into meshes the caller owns, so a test can write its
 * geometry inline. The makers share one pattern: create an empty mesh, attach a builder, add
 * points in list order, then connect them by position in that list. The two crossing triangles
 * form a pair whose intersection is known exactly.
 */
#pragma once

#include <array>
#include <explicit/meshes.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <vector>

/// Small input meshes of the explicit modeller tests, built from lists.
namespace quarn::explicit_testing
{
    using Coordinates = std::vector< std::array< double, 3 > >;

    // Triangle indices are positions in `points`. Coordinates listed twice give two vertices, so
    // neighbouring triangles must name the same indices along their common edge.
    inline std::unique_ptr< TriangulatedSurface< 3 > > make_surface(
      const Coordinates& points,
      const std::vector< std::array< index_t, 3 > >& triangles )
    {
        auto surface = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        for ( const auto& xyz : points )
        {
            builder->create_point( Point< 3 >{ xyz } );
        }
        for ( const auto& triangle : triangles )
        {
            builder->create_triangle( triangle );
        }
        // Runs after the last triangle, since it can only link triangles that already exist.
        builder->compute_polygon_adjacencies();
        return surface;
    }

    inline std::unique_ptr< EdgedCurve< 3 > > make_curve(
      const Coordinates& points,
      const std::vector< std::array< index_t, 2 > >& edges )
    {
        auto curve = EdgedCurve< 3 >::create();
        auto builder = EdgedCurveBuilder< 3 >::create( *curve );
        for ( const auto& xyz : points )
        {
            builder->create_point( Point< 3 >{ xyz } );
        }
        for ( const auto& edge : edges )
        {
            builder->create_edge( edge[0], edge[1] );
        }
        return curve;
    }

    inline std::unique_ptr< PointSet< 3 > > make_point_set(
      const Coordinates& points )
    {
        auto point_set = PointSet< 3 >::create();
        auto builder = PointSetBuilder< 3 >::create( *point_set );
        for ( const auto& xyz : points )
        {
            builder->create_point( Point< 3 >{ xyz } );
        }
        return point_set;
    }

    using quarn::meshes_of;

    /// The triangle (0,0,0), (2,0,0), (0,2,0).
    inline std::unique_ptr< TriangulatedSurface< 3 > > crossing_surface_s1()
    {
        return make_surface( { { 0, 0, 0 }, { 2, 0, 0 }, { 0, 2, 0 } },
                             { { 0, 1, 2 } } );
    }

    /// The triangle (0.5,-0.5,-1), (0.5,-0.5,1), (0.5,1.5,0): it crosses S1
    /// along (0.5,0,0)-(0.5,1.5,0).
    inline std::unique_ptr< TriangulatedSurface< 3 > > crossing_surface_s2()
    {
        // At z = 0 this triangle runs from (0.5,-0.5,0), midway between its first two vertices, to
        // its third. S1 at x = 0.5 covers y from 0 to 1.5, so the shared segment ends exactly on
        // S1's slanted edge x + y = 2.
        return make_surface(
          { { 0.5, -0.5, -1 }, { 0.5, -0.5, 1 }, { 0.5, 1.5, 0 } },
          { { 0, 1, 2 } } );
    }
} // namespace quarn::explicit_testing
