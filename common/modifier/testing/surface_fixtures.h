/*
 * Builds small planar triangulated surfaces for tests and reads back the state of a surface
 * modifier. The grid and hexagon functions compute points and triangles, then hand them to
 * make_surface, which creates the points, then the triangles, then the adjacencies. The two
 * reading functions take a modifier and ask it which triangles are active, because the surface
 * itself can still store triangles that an edit has replaced.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <common/modifier/triangulated_surface_modifier.h>
#include <gtest/gtest.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/mesh/mesh_library.h>
#include <memory>
#include <string>
#include <vector>

namespace quarn::modifier_testing
{
    /// A point of the plane z = 0 (in 3D).
    template< index_t dimension >
    Point< dimension > planar( double x, double y )
    {
        // Value initialization leaves any coordinate after the first two at zero, so the dimension
        // must be at least 2.
        std::array< double, dimension > values{};
        values[0] = x;
        values[1] = y;
        return Point< dimension >{ values };
    }

    // Owns the surface together with the builder created on it. Moving the fixture moves the
    // pointers and not the surface object, so the builder still works on the same surface. Members
    // are destroyed in reverse order, which releases the builder before the surface.
    template< index_t dimension >
    struct SurfaceFixture
    {
        std::unique_ptr< TriangulatedSurface< dimension > > surface;
        std::unique_ptr< TriangulatedSurfaceBuilder< dimension > > builder;
    };

    /// Surface of the given planar points and triangles, with adjacencies.
    template< index_t dimension >
    SurfaceFixture< dimension > make_surface(
      const std::vector< std::array< double, 2 > >& points,
      const std::vector< std::array< index_t, 3 > >& triangles )
    {
        // Done on each call and before the first create, so a test needs no setup of its own.
        KernovaMeshLibrary::initialize();
        SurfaceFixture< dimension > fixture;
        fixture.surface = TriangulatedSurface< dimension >::create();
        fixture.builder =
          TriangulatedSurfaceBuilder< dimension >::create( *fixture.surface );
        // Triangles name points by their position in the list, so the points are created first and
        // in the given order.
        for ( const auto& point : points )
        {
            fixture.builder->create_point(
              planar< dimension >( point[0], point[1] ) );
        }
        for ( const auto& triangle : triangles )
        {
            fixture.builder->create_triangle( triangle );
        }
        // Neighbours can be matched once all the triangles exist, so this comes last.
        fixture.builder->compute_polygon_adjacencies();
        return fixture;
    }

    /// nx * ny unit squares, each split along its diagonal (i, j) to
    /// (i + 1, j + 1) into two counter-clockwise triangles; vertex (i, j) is
    /// i + j * (nx + 1), square (i, j) holds triangles 2 * (i + j * nx) and
    /// the next one.
    template< index_t dimension >
    SurfaceFixture< dimension > make_grid( index_t nx, index_t ny )
    {
        std::vector< std::array< double, 2 > > points;
        // The bounds are inclusive, as nx squares need nx + 1 points in a row. With i running
        // fastest, nx = 2 places point (1, 1) at index 1 + 1 * 3 = 4.
        for ( index_t j = 0; j <= ny; ++j )
        {
            for ( index_t i = 0; i <= nx; ++i )
            {
                points.push_back(
                  { static_cast< double >( i ), static_cast< double >( j ) } );
            }
        }
        std::vector< std::array< index_t, 3 > > triangles;
        for ( index_t j = 0; j < ny; ++j )
        {
            for ( index_t i = 0; i < nx; ++i )
            {
                // For nx = 2, square (1, 0) has corners v00 = 1, v10 = 2, v01 = 4 and v11 = 5,
                // giving triangles 2 = {1, 2, 5} and 3 = {1, 5, 4}.
                const auto v00 = i + j * ( nx + 1 );
                const auto v10 = v00 + 1;
                const auto v01 = v00 + nx + 1;
                const auto v11 = v01 + 1;
                // The two triangles run along the diagonal in opposite directions, which keeps
                // their orientations consistent.
                triangles.push_back( { v00, v10, v11 } );
                triangles.push_back( { v00, v11, v01 } );
            }
        }
        return make_surface< dimension >( points, triangles );
    }

    /// Vertex 0 at the origin surrounded by vertices 1 to 6 on the unit
    /// circle; triangle i - 1 is (0, i, i % 6 + 1).
    template< index_t dimension >
    SurfaceFixture< dimension > make_hexagon()
    {
        std::vector< std::array< double, 2 > > points{ { 0, 0 } };
        std::vector< std::array< index_t, 3 > > triangles;
        for ( index_t i = 0; i < 6; ++i )
        {
            // Vertex i + 1 sits at i times 60 degrees: vertex 1 at (1, 0), vertex 4 at about (-1,
            // 0).
            const double angle = i * 3.14159265358979323846 / 3;
            points.push_back( { std::cos( angle ), std::sin( angle ) } );
            // The modulo is taken before adding one, so the ring closes on vertex 1 and never on
            // the centre: i = 5 gives {0, 6, 1}.
            triangles.push_back( { 0, i + 1, ( i + 1 ) % 6 + 1 } );
        }
        return make_surface< dimension >( points, triangles );
    }

    /// The mesh invariants, with the modifier's triangle activity.
    template< index_t dimension >
    ::testing::AssertionResult is_consistent(
      const TriangulatedSurfaceModifier< dimension >& modifier )
    {
        std::vector< std::string > problems;
        if ( detail::check_mesh_invariants(
               modifier.surface(),
               [&modifier]( index_t triangle )
               { return modifier.is_triangle_active( triangle ); },
               &problems ) )
        {
            return ::testing::AssertionSuccess();
        }
        // The collected messages go into the result, so a failing assertion prints each broken
        // invariant.
        auto failure = ::testing::AssertionFailure();
        for ( const auto& problem : problems )
        {
            failure << problem << "\n";
        }
        return failure;
    }

    /// Vertex sets of the active triangles, each sorted.
    template< index_t dimension >
    std::vector< std::array< index_t, 3 > > active_triangles(
      const TriangulatedSurfaceModifier< dimension >& modifier )
    {
        std::vector< std::array< index_t, 3 > > result;
        const auto& surface = modifier.surface();
        for ( index_t t = 0; t < surface.nb_polygons(); ++t )
        {
            if ( modifier.is_triangle_active( t ) )
            {
                const auto vertices = surface.polygon_vertices( t );
                // Sorting drops the orientation and the starting vertex: {0, 2, 1} and {1, 0, 2}
                // both become {0, 1, 2}.
                std::array< index_t, 3 > sorted{ vertices[0],
                                                 vertices[1],
                                                 vertices[2] };
                std::sort( sorted.begin(), sorted.end() );
                result.push_back( sorted );
            }
        }
        // Sorting the list makes it independent of triangle numbering, so it can be compared with
        // an expected list in sorted order. Two active triangles on the same vertices both stay in
        // it.
        std::sort( result.begin(), result.end() );
        return result;
    }
} // namespace quarn::modifier_testing
