/*
 * Builds triangulated surfaces for tests and benchmarks, either as a reproducible soup of random
 * separate triangles or as a regular grid shaped by a caller's function. Both templates initialize
 * the mesh library first, fill a new mesh through a builder bound to it, and hand its ownership to
 * the caller.
 */
#pragma once

#include <cmath>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <memory>
#include <random>

/// Triangulated surfaces for the spatial tests and benchmarks.
namespace quarn::spatial_testing
{
    /// Independent small triangles (no shared vertex) in [0, 1]^D.
    template< index_t dimension >
    std::unique_ptr< TriangulatedSurface< dimension > >
    triangle_soup( index_t nb_triangles, unsigned seed, double size = 0.05 )
    {
        KernovaMeshLibrary::initialize();
        auto mesh = TriangulatedSurface< dimension >::create();
        auto builder = TriangulatedSurfaceBuilder< dimension >::create( *mesh );
        std::mt19937 random{ seed };
        std::uniform_real_distribution< double > unit{ 0, 1 };
        std::uniform_real_distribution< double > offset{ -size, size };
        for ( index_t t = 0; t < nb_triangles; t++ )
        {
            // The three vertices are scattered around this common corner, each coordinate moved by
            // at most `size`. With size = 0.05, a triangle spans at most 0.1 along an axis and its
            // coordinates stay between -0.05 and 1.05.
            Point< dimension > corner;
            for ( local_index_t i = 0; i < dimension; i++ )
            {
                corner.set_value( i, unit( random ) );
            }
            std::array< index_t, 3 > vertices;
            for ( auto& vertex : vertices )
            {
                auto point = corner;
                for ( local_index_t i = 0; i < dimension; i++ )
                {
                    point.set_value( i, point.value( i ) + offset( random ) );
                }
                vertex = builder->create_point( point );
            }
            builder->create_triangle( vertices );
        }
        return mesh;
    }

    /// A grid of 2 n^2 triangles over [0, 1]^2 mapped by `position(u, v)`.
    template< typename Position >
    std::unique_ptr< TriangulatedSurface< 3 > > grid_surface(
      index_t n,
      const Position& position )
    {
        KernovaMeshLibrary::initialize();
        auto mesh = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        // Points go row by row, so point (i, j) gets index j (n + 1) + i, on which the triangles
        // below rely. n must be at least 1, as n = 0 would pass 0 / 0, a NaN, to `position`.
        for ( index_t j = 0; j <= n; j++ )
        {
            for ( index_t i = 0; i <= n; i++ )
            {
                builder->create_point(
                  position( static_cast< double >( i ) / n,
                            static_cast< double >( j ) / n ) );
            }
        }
        for ( index_t j = 0; j < n; j++ )
        {
            for ( index_t i = 0; i < n; i++ )
            {
                // v is the cell's lower-left corner, and both triangles share the diagonal from v
                // to v + n + 2. With n = 2, cell (1, 1) has v = 4 and gives {4, 5, 8} and {4, 8,
                // 7}.
                const auto v = j * ( n + 1 ) + i;
                builder->create_triangle( { v, v + 1, v + n + 2 } );
                builder->create_triangle( { v, v + n + 2, v + n + 1 } );
            }
        }
        return mesh;
    }
} // namespace quarn::spatial_testing
