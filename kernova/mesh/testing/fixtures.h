/*
 * Builds small surfaces whose vertex and polygon numbers are fixed by creation order, so tests can
 * name them directly. The planar fixtures only prepare point and polygon lists and pass them to
 * make_surface, which returns the mesh with its builder for further edits. The sphere is built
 * directly, because its points are not planar, and only its mesh is returned.
 */
#pragma once

#include <array>
#include <cmath>
#include <kernova/mesh/builder/polygonal_surface_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/polygonal_surface.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <memory>
#include <numbers>
#include <vector>

/// Small meshes shared by the mesh tests. Every fixture initialises the mesh
/// module, builds the mesh through the default implementation and computes
/// its adjacencies.
namespace quarn::fixtures
{
    // The builder is created from the mesh, so it is declared second and destroyed first. The mesh
    // lives on the heap, so moving this pair does not change its address.
    template< typename Mesh, typename Builder >
    struct MeshAndBuilder
    {
        std::unique_ptr< Mesh > mesh;
        std::unique_ptr< Builder > builder;
    };

    template< index_t dimension >
    using SurfaceFixture =
      MeshAndBuilder< TriangulatedSurface< dimension >,
                      TriangulatedSurfaceBuilder< dimension > >;

    template< index_t dimension >
    using PolygonalFixture =
      MeshAndBuilder< PolygonalSurface< dimension >,
                      PolygonalSurfaceBuilder< dimension > >;

    /// (x, y) in 2D, (x, y, 0) in 3D.
    template< index_t dimension >
    Point< dimension > planar_point( double x, double y )
    {
        // Only two coordinates are set; in 3D the third keeps the value given by Point's default
        // construction.
        Point< dimension > point;
        point.set_value( 0, x );
        point.set_value( 1, y );
        return point;
    }

    // Points come before polygons because polygons refer to them by index, and adjacencies come
    // last because they need all the polygons.
    template< index_t dimension, typename Mesh, typename Builder >
    MeshAndBuilder< Mesh, Builder > make_surface(
      const std::vector< std::array< double, 2 > >& points,
      const std::vector< std::vector< index_t > >& polygons )
    {
        KernovaMeshLibrary::initialize();
        MeshAndBuilder< Mesh, Builder > result;
        result.mesh = Mesh::create();
        result.builder = Builder::create( *result.mesh );
        for ( const auto& point : points )
        {
            result.builder->create_point(
              planar_point< dimension >( point[0], point[1] ) );
        }
        for ( const auto& polygon : polygons )
        {
            result.builder->create_polygon( polygon );
        }
        result.builder->compute_polygon_adjacencies();
        return result;
    }

    /// SQ: the unit square 0 (0,0), 1 (1,0), 2 (1,1), 3 (0,1) cut along its
    /// diagonal into triangles 0 = (0,1,2) and 1 = (0,2,3).
    template< index_t dimension >
    SurfaceFixture< dimension > square()
    {
        // The diagonal runs from 2 to 0 in the first triangle and from 0 to 2 in the second, so
        // the two orientations agree.
        return make_surface< dimension,
                             TriangulatedSurface< dimension >,
                             TriangulatedSurfaceBuilder< dimension > >(
          { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } },
          { { 0, 1, 2 }, { 0, 2, 3 } } );
    }

    /// HEX: the regular hexagon fan of centre 0 and ring vertices 1..6
    /// (counter-clockwise, vertex i at angle 60 (i - 1) degrees); triangle
    /// i - 1 = (0, i, i mod 6 + 1).
    template< index_t dimension >
    SurfaceFixture< dimension > hexagon()
    {
        std::vector< std::array< double, 2 > > points{ { 0, 0 } };
        std::vector< std::vector< index_t > > triangles;
        // Starts at 1 because vertex 0 is the centre. For i = 6, 6 % 6 + 1 = 1 closes the fan with
        // triangle (0,6,1).
        for ( index_t i = 1; i <= 6; ++i )
        {
            const auto angle = std::numbers::pi / 3. * ( i - 1 );
            points.push_back( { std::cos( angle ), std::sin( angle ) } );
            triangles.push_back( { 0, i, i % 6 + 1 } );
        }
        return make_surface< dimension,
                             TriangulatedSurface< dimension >,
                             TriangulatedSurfaceBuilder< dimension > >(
          points, triangles );
    }

    /// Two unit quads side by side: 0 = (0,1,4,3), 1 = (1,2,5,4) on the
    /// vertices 0 (0,0), 1 (1,0), 2 (2,0), 3 (0,1), 4 (1,1), 5 (2,1).
    template< index_t dimension >
    PolygonalFixture< dimension > two_quads()
    {
        // The common edge goes from 1 to 4 in the first quad and from 4 to 1 in the second, giving
        // both the same orientation.
        return make_surface< dimension,
                             PolygonalSurface< dimension >,
                             PolygonalSurfaceBuilder< dimension > >(
          { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 1, 1 }, { 2, 1 } },
          { { 0, 1, 4, 3 }, { 1, 2, 5, 4 } } );
    }
    /// A closed sphere of 2 x slices x (stacks - 1) triangles around
    /// `centre`, normals out, adjacencies computed.
    inline std::unique_ptr< TriangulatedSurface< 3 > > uv_sphere(
      const std::array< double, 3 >& centre,
      double radius,
      index_t slices,
      index_t stacks )
    {
        // Needs at least 2 stacks, so that one ring lies between the poles, and 3 slices for a
        // closed ring. With 4 slices and 3 stacks there are 2 + 2 x 4 = 10 vertices and 2 x 4 x 2
        // = 16 triangles.
        auto mesh = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        const auto add = [&]( double theta, double phi )
        {
            return builder->create_point( Point< 3 >{
              { centre[0] + radius * std::sin( theta ) * std::cos( phi ),
                centre[1] + radius * std::sin( theta ) * std::sin( phi ),
                centre[2] + radius * std::cos( theta ) } } );
        };
        const auto north = add( 0, 0 );
        for ( index_t k = 1; k < stacks; k++ )
        {
            for ( index_t s = 0; s < slices; s++ )
            {
                // The products start with a double, so the divisions are not truncated as k /
                // stacks alone would be.
                add( std::numbers::pi * k / stacks,
                     2 * std::numbers::pi * s / slices );
            }
        }
        const auto south = add( std::numbers::pi, 0 );
        // Recovers a vertex index from the creation order: north is 0 and ring 1 starts at 1. With
        // 4 slices, at(2,1) = 1 + 4 + 1 = 6, and at(2,4) wraps round to 5.
        const auto at = [&]( index_t k, index_t s )
        { return 1 + ( k - 1 ) * slices + s % slices; };
        for ( index_t s = 0; s < slices; s++ )
        {
            builder->create_triangle( { north, at( 1, s ), at( 1, s + 1 ) } );
            // The ring is followed backwards compared with the north cap, which keeps the normal
            // pointing out at the south pole.
            builder->create_triangle(
              { south, at( stacks - 1, s + 1 ), at( stacks - 1, s ) } );
        }
        // Splits each quad between rings k and k + 1 along the diagonal from at(k, s) to at(k + 1,
        // s + 1). With 2 stacks there is a single ring, so the loop does nothing and the caps
        // close the sphere.
        for ( index_t k = 1; k + 1 < stacks; k++ )
        {
            for ( index_t s = 0; s < slices; s++ )
            {
                builder->create_triangle(
                  { at( k, s ), at( k + 1, s ), at( k + 1, s + 1 ) } );
                builder->create_triangle(
                  { at( k, s ), at( k + 1, s + 1 ), at( k, s + 1 ) } );
            }
        }
        builder->compute_polygon_adjacencies();
        return mesh;
    }
} // namespace quarn::fixtures
