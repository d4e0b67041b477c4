#pragma once

#include <array>
#include <cmath>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/point.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <memory>
#include <random>
#include <vector>

/// Surfaces to cut, for tests and benchmarks.
namespace quarn::cutter_testing
{
    template< index_t dimension >
    struct CutSurface
    {
        std::unique_ptr< TriangulatedSurface< dimension > > surface;
        std::unique_ptr< TriangulatedSurfaceBuilder< dimension > > builder;
    };

    /// nx * ny unit squares split along their diagonal (i, j) to
    /// (i + 1, j + 1), as make_grid numbers them; inner vertices are moved
    /// by up to `jitter` along x and y (below 1 / 6 every triangle stays
    /// counter-clockwise). In 3D the surface is lifted onto
    /// z = amplitude * sin(x / 2) * cos(y / 3).
    template< index_t dimension >
    CutSurface< dimension > make_cut_grid( index_t nx,
                                           index_t ny,
                                           double jitter,
                                           unsigned seed,
                                           double amplitude = 0 )
    {
        KernovaMeshLibrary::initialize();
        CutSurface< dimension > result;
        result.surface = TriangulatedSurface< dimension >::create();
        result.builder =
          TriangulatedSurfaceBuilder< dimension >::create( *result.surface );
        std::mt19937 random{ seed };
        std::uniform_real_distribution< double > shift{ -jitter, jitter };
        for ( index_t j = 0; j <= ny; ++j )
        {
            for ( index_t i = 0; i <= nx; ++i )
            {
                double x = i;
                double y = j;
                if ( i > 0 && i < nx && j > 0 && j < ny )
                {
                    x += shift( random );
                    y += shift( random );
                }
                std::array< double, dimension > values{};
                values[0] = x;
                values[1] = y;
                if constexpr ( dimension == 3 )
                {
                    values[2] =
                      amplitude * std::sin( x / 2 ) * std::cos( y / 3 );
                }
                result.builder->create_point( Point< dimension >{ values } );
            }
        }
        result.builder->reserve_triangles( 2 * nx * ny );
        for ( index_t j = 0; j < ny; ++j )
        {
            for ( index_t i = 0; i < nx; ++i )
            {
                const auto v00 = i + j * ( nx + 1 );
                const auto v01 = v00 + nx + 1;
                result.builder->create_triangle( { v00, v00 + 1, v01 + 1 } );
                result.builder->create_triangle( { v00, v01 + 1, v01 } );
            }
        }
        result.builder->compute_polygon_adjacencies();
        return result;
    }

    /// A closed torus of nu * nv quadrilaterals, each split in two.
    inline CutSurface< 3 > make_torus( index_t nu, index_t nv )
    {
        KernovaMeshLibrary::initialize();
        CutSurface< 3 > result;
        result.surface = TriangulatedSurface< 3 >::create();
        result.builder =
          TriangulatedSurfaceBuilder< 3 >::create( *result.surface );
        constexpr double PI = 3.14159265358979323846;
        for ( index_t j = 0; j < nv; ++j )
        {
            const double v = 2 * PI * j / nv;
            for ( index_t i = 0; i < nu; ++i )
            {
                const double u = 2 * PI * i / nu;
                const double radius = 3 + std::cos( v );
                result.builder->create_point(
                  Point< 3 >{ { radius * std::cos( u ),
                                radius * std::sin( u ),
                                std::sin( v ) } } );
            }
        }
        for ( index_t j = 0; j < nv; ++j )
        {
            for ( index_t i = 0; i < nu; ++i )
            {
                const auto v00 = i + j * nu;
                const auto v10 = ( i + 1 ) % nu + j * nu;
                const auto v01 = i + ( ( j + 1 ) % nv ) * nu;
                const auto v11 = ( i + 1 ) % nu + ( ( j + 1 ) % nv ) * nu;
                result.builder->create_triangle( { v00, v10, v11 } );
                result.builder->create_triangle( { v00, v11, v01 } );
            }
        }
        result.builder->compute_polygon_adjacencies();
        return result;
    }

    /// The vertical plane through the two points whose orientation leads a
    /// surface finder from the first point to the second over a surface
    /// whose triangles turn counter-clockwise seen from above.
    inline Plane cutting_plane( const Point< 3 >& from, const Point< 3 >& to )
    {
        const Vector< 3 > direction{ from, to };
        const Vector< 3 > up{ { 0, 0, 1 } };
        return Plane{ direction.cross( up ), from };
    }
} // namespace quarn::cutter_testing
