#pragma once

// Scenes of the mesher's end-to-end tests and benchmarks: squares of two
// triangles each, crossing one another inside a box.

#include <array>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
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

    /// The six faces of the unit box, then its three middle planes at x, y
    /// and z = 0.5, each spanning the box exactly: 27 corners, 54 lines, 36
    /// surfaces and 8 blocks once conformal, each input square in 4 output
    /// surfaces.
    inline MesherScene box_scene()
    {
        MesherScene scene{ scene_box(), {} };
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            scene.surfaces.push_back( axis_square( axis, 0. ) );
            scene.surfaces.push_back( axis_square( axis, 1. ) );
        }
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            scene.surfaces.push_back( axis_square( axis, 0.5 ) );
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
