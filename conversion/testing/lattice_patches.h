#pragma once

#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <vector>

/// Square lattice patches shared by the benchmarks that build models from
/// surfaces.
namespace quarn::bench
{
    using Surfaces = std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >;

    /// The square patch of the lattice k / resolution of [0, 1]^3 where
    /// axis `fixed` is at `level` and the two next axes cover [u0, u0 + n] x
    /// [v0, v0 + n]; n x n cells of two triangles, normals along +fixed
    /// unless `flip`. Shared borders get equal points.
    inline std::unique_ptr< TriangulatedSurface< 3 > > lattice_patch(
      index_t n,
      index_t resolution,
      index_t fixed,
      index_t level,
      index_t u0,
      index_t v0,
      bool flip )
    {
        auto mesh = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        const auto coordinate = [resolution]( index_t k )
        { return static_cast< double >( k ) / resolution; };
        for ( index_t j = 0; j <= n; j++ )
        {
            for ( index_t i = 0; i <= n; i++ )
            {
                Point< 3 > point;
                point.set_value( fixed, coordinate( level ) );
                point.set_value( ( fixed + 1 ) % 3, coordinate( u0 + i ) );
                point.set_value( ( fixed + 2 ) % 3, coordinate( v0 + j ) );
                builder->create_point( point );
            }
        }
        for ( index_t j = 0; j < n; j++ )
        {
            for ( index_t i = 0; i < n; i++ )
            {
                const auto v = j * ( n + 1 ) + i;
                if ( flip )
                {
                    builder->create_triangle( { v, v + n + 2, v + 1 } );
                    builder->create_triangle( { v, v + n + 1, v + n + 2 } );
                }
                else
                {
                    builder->create_triangle( { v, v + 1, v + n + 2 } );
                    builder->create_triangle( { v, v + n + 2, v + n + 1 } );
                }
            }
        }
        builder->compute_polygon_adjacencies();
        return mesh;
    }

    /// The unit box cut by its three middle planes: 24 outer patches
    /// (normals out) and 12 inner ones, each of 2 n^2 triangles.
    inline Surfaces box_and_middle_planes( index_t n )
    {
        Surfaces patches;
        for ( index_t fixed = 0; fixed < 3; fixed++ )
        {
            for ( index_t level = 0; level <= 2 * n; level += n )
            {
                for ( index_t u = 0; u < 2 * n; u += n )
                {
                    for ( index_t v = 0; v < 2 * n; v += n )
                    {
                        patches.push_back( lattice_patch(
                          n, 2 * n, fixed, level, u, v, level == 0 ) );
                    }
                }
            }
        }
        return patches;
    }
} // namespace quarn::bench
