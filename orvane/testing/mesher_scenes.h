#pragma once

// Scenes of the mesher's end-to-end tests and benchmarks: squares of two
// triangles each, crossing one another inside a box.

#include <algorithm>
#include <array>
#include <cmath>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/point.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <utility>
#include <vector>

namespace quarn::mesher_testing
{
    struct MesherScene
    {
        BoundingBox< 3 > box;
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
    };

    /// A triangulated surface of the points and triangles.
    inline std::unique_ptr< TriangulatedSurface< 3 > > scene_surface(
      const std::vector< Point< 3 > >& points,
      const std::vector< std::array< index_t, 3 > >& triangles )
    {
        auto surface = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        for ( const auto& point : points )
        {
            builder->create_point( point );
        }
        for ( const auto& triangle : triangles )
        {
            builder->create_triangle( triangle );
        }
        return surface;
    }

    /// The square whose coordinate `axis` is `level` and the two others run
    /// over [0, 1], as two triangles.
    inline std::unique_ptr< TriangulatedSurface< 3 > > axis_square(
      local_index_t axis,
      double level )
    {
        std::vector< Point< 3 > > points;
        for ( const auto& uv : std::array< std::array< double, 2 >, 4 >{
                { { 0., 0. }, { 1., 0. }, { 1., 1. }, { 0., 1. } } } )
        {
            std::array< double, 3 > xyz{};
            xyz[axis] = level;
            xyz[( axis + 1 ) % 3] = uv[0];
            xyz[( axis + 2 ) % 3] = uv[1];
            points.emplace_back( xyz );
        }
        return scene_surface( points, { { 0, 1, 2 }, { 0, 2, 3 } } );
    }

    /// A box slightly larger than the unit box.
    inline BoundingBox< 3 > scene_box()
    {
        BoundingBox< 3 > box;
        box.add_point( Point< 3 >{ { -0.1, -0.1, -0.1 } } );
        box.add_point( Point< 3 >{ { 1.1, 1.1, 1.1 } } );
        return box;
    }

    /// The six faces of the unit box.
    inline MesherScene box_faces_scene()
    {
        MesherScene scene{ scene_box(), {} };
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            scene.surfaces.push_back( axis_square( axis, 0. ) );
            scene.surfaces.push_back( axis_square( axis, 1. ) );
        }
        return scene;
    }

    /// The six faces of the unit box, then its three middle planes at x, y
    /// and z = 0.5, each spanning the box exactly: 27 corners, 54 lines, 36
    /// surfaces and 8 blocks once conformal, each input square in 4 output
    /// surfaces.
    inline MesherScene box_scene()
    {
        auto scene = box_faces_scene();
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            scene.surfaces.push_back( axis_square( axis, 0.5 ) );
        }
        return scene;
    }

    /// The plane through (0.5, 0.5, 0.5) whose normal is that of z = 0
    /// turned by `about_x` rad about x, then by `about_z` rad about z,
    /// clipped to the unit box: a convex polygon fanned from its first
    /// vertex (the first counterclockwise about the normal from the turned
    /// x axis).
    inline std::unique_ptr< TriangulatedSurface< 3 > > tilted_square(
      double about_x,
      double about_z )
    {
        const Vector< 3 > normal{ { std::sin( about_x ) * std::sin( about_z ),
                                    -std::sin( about_x ) * std::cos( about_z ),
                                    std::cos( about_x ) } };
        const Vector< 3 > u_axis{ { std::cos( about_z ), std::sin( about_z ),
                                    0. } };
        const auto v_axis = normal.cross( u_axis );
        const Point< 3 > centre{ { 0.5, 0.5, 0.5 } };
        // Crossings of the plane with the twelve box edges.
        std::vector< std::pair< double, Point< 3 > > > crossings;
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            for ( const auto a : { 0., 1. } )
            {
                for ( const auto b : { 0., 1. } )
                {
                    std::array< double, 3 > start{};
                    start[( axis + 1 ) % 3] = a;
                    start[( axis + 2 ) % 3] = b;
                    // normal . (start + t e_axis - centre) = 0
                    const auto along = normal.value( axis );
                    if ( std::fabs( along ) < 1e-12 )
                    {
                        continue;
                    }
                    const Vector< 3 > offset{ centre, Point< 3 >{ start } };
                    const auto t = -normal.dot( offset ) / along;
                    if ( t < 0. || t > 1. )
                    {
                        continue;
                    }
                    start[axis] = t;
                    const Point< 3 > point{ start };
                    const Vector< 3 > radius{ centre, point };
                    crossings.emplace_back(
                      std::atan2( radius.dot( v_axis ), radius.dot( u_axis ) ),
                      point );
                }
            }
        }
        std::sort( crossings.begin(), crossings.end(),
                   []( const auto& lhs, const auto& rhs ) {
                       return lhs.first < rhs.first;
                   } );
        std::vector< Point< 3 > > points;
        for ( const auto& crossing : crossings )
        {
            // A plane through a box corner crosses three edges there.
            if ( points.empty() ||
                 point_point_distance( points.back(), crossing.second ) >
                   1e-9 )
            {
                points.push_back( crossing.second );
            }
        }
        if ( points.size() > 3 &&
             point_point_distance( points.front(), points.back() ) < 1e-9 )
        {
            points.pop_back();
        }
        std::vector< std::array< index_t, 3 > > triangles;
        for ( index_t v = 1; v + 1 < points.size(); v++ )
        {
            triangles.push_back( { 0, v, v + 1 } );
        }
        return scene_surface( points, triangles );
    }

    /// The six faces of the unit box, then three planes through its centre:
    /// plane i (0, 1, 2) has the normal of z = 0 turned by 0.3 + 0.7 i rad
    /// about x, then by 0.5 i rad about z.
    inline MesherScene tilted_scene()
    {
        auto scene = box_faces_scene();
        for ( local_index_t plane = 0; plane < 3; plane++ )
        {
            scene.surfaces.push_back(
              tilted_square( 0.3 + 0.7 * plane, 0.5 * plane ) );
        }
        return scene;
    }

    /// One open sheet folded at a right angle along x, alone in the box:
    /// the half at z = 0.3 and the half at y = 0.7.
    inline MesherScene fold_scene()
    {
        MesherScene scene{ scene_box(), {} };
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.2, 0.2, 0.3 } },
            Point< 3 >{ { 0.8, 0.2, 0.3 } },
            Point< 3 >{ { 0.8, 0.7, 0.3 } },
            Point< 3 >{ { 0.2, 0.7, 0.3 } },
            Point< 3 >{ { 0.8, 0.7, 0.8 } },
            Point< 3 >{ { 0.2, 0.7, 0.8 } } },
          { { 0, 1, 2 }, { 0, 2, 3 }, { 3, 2, 4 }, { 3, 4, 5 } } ) );
        return scene;
    }
} // namespace quarn::mesher_testing
