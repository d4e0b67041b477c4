/*
 * Builds small surfaces, curves and point sets from plain coordinate and index lists. The generic
 * functions initialize the mesh library, create a mesh and fill it through its builder; the shape
 * functions compute the lists and hand them to the generic ones. Each mesh is returned as a
 * unique_ptr owned by the caller, and references() then turns a vector of such meshes into
 * non-owning inputs.
 */
#pragma once

#include <array>
#include <functional>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <memory>
#include <vector>

/// Loose input meshes for the conversion tests, built through the mesh
/// builders (surfaces with their adjacencies).
namespace quarn::conversion_fixtures
{
    template< index_t dimension >
    using Coordinates = std::array< double, dimension >;

    // Points are created in list order, so the indices in the triangles are positions in the
    // points list. Each triangle's vertex order is kept and sets its normal.
    template< index_t dimension >
    std::unique_ptr< TriangulatedSurface< dimension > > surface(
      const std::vector< Coordinates< dimension > >& points,
      const std::vector< std::array< index_t, 3 > >& triangles )
    {
        // Done here so that a test can build a mesh without any setup of its own; it has to
        // precede the create calls.
        KernovaMeshLibrary::initialize();
        auto mesh = TriangulatedSurface< dimension >::create();
        auto builder = TriangulatedSurfaceBuilder< dimension >::create( *mesh );
        for ( const auto& point : points )
        {
            builder->create_point( Point< dimension >{ point } );
        }
        for ( const auto& triangle : triangles )
        {
            builder->create_triangle( triangle );
        }
        // Comes after the last triangle, since adjacency depends on which triangles share an edge.
        builder->compute_polygon_adjacencies();
        return mesh;
    }

    // Edges are pairs of positions in the points list and keep their given direction. Any set of
    // edges is taken, so the curve may branch, close on itself or have separate parts.
    template< index_t dimension >
    std::unique_ptr< EdgedCurve< dimension > > curve(
      const std::vector< Coordinates< dimension > >& points,
      const std::vector< std::array< index_t, 2 > >& edges )
    {
        KernovaMeshLibrary::initialize();
        auto mesh = EdgedCurve< dimension >::create();
        auto builder = EdgedCurveBuilder< dimension >::create( *mesh );
        for ( const auto& point : points )
        {
            builder->create_point( Point< dimension >{ point } );
        }
        for ( const auto& edge : edges )
        {
            builder->create_edge( edge[0], edge[1] );
        }
        return mesh;
    }

    /// A polyline through the points.
    template< index_t dimension >
    std::unique_ptr< EdgedCurve< dimension > > polyline(
      const std::vector< Coordinates< dimension > >& points )
    {
        std::vector< std::array< index_t, 2 > > edges;
        // Written as i + 1 < size because size() - 1 would wrap around on an empty list. Four
        // points give the edges 0-1, 1-2 and 2-3; zero or one point gives no edge, and the last
        // point is not joined to the first.
        for ( index_t i = 0; i + 1 < points.size(); i++ )
        {
            edges.push_back( { i, i + 1 } );
        }
        return curve< dimension >( points, edges );
    }

    // One vertex per entry, in order; equal coordinates are not merged here.
    template< index_t dimension >
    std::unique_ptr< PointSet< dimension > > point_set(
      const std::vector< Coordinates< dimension > >& points )
    {
        KernovaMeshLibrary::initialize();
        auto mesh = PointSet< dimension >::create();
        auto builder = PointSetBuilder< dimension >::create( *mesh );
        for ( const auto& point : points )
        {
            builder->create_point( Point< dimension >{ point } );
        }
        return mesh;
    }

    /// The closed surface of the box [min, max]^3 in 12 triangles, normals
    /// pointing out (corner i at (i & 1, (i >> 1) & 1, i >> 2) scaled).
    inline std::unique_ptr< TriangulatedSurface< 3 > > box( double min,
                                                            double max )
    {
        std::vector< Coordinates< 3 > > points;
        for ( index_t i = 0; i < 8; i++ )
        {
            // Bits 0, 1 and 2 of i choose max on x, y and z: i = 5 is binary 101 and gives (max,
            // min, max). With min greater than max the box would be mirrored and its normals would
            // point inwards.
            points.push_back( { ( i & 1 ) != 0 ? max : min,
                                ( i & 2 ) != 0 ? max : min,
                                ( i & 4 ) != 0 ? max : min } );
        }
        std::vector< std::array< index_t, 3 > > triangles;
        // Each face lists its corners counter-clockwise as seen from outside, in the order bottom,
        // top, then the low and high y sides, then the low and high x sides. Reordering a face's
        // corners can turn its normal.
        for ( const auto& face :
              std::vector< std::array< index_t, 4 > >{ { 0, 2, 3, 1 },
                                                       { 4, 5, 7, 6 },
                                                       { 0, 1, 5, 4 },
                                                       { 2, 6, 7, 3 },
                                                       { 0, 4, 6, 2 },
                                                       { 1, 3, 7, 5 } } )
        {
            // Both halves share the diagonal from face[0] to face[2] and keep the winding of the
            // face.
            triangles.push_back( { face[0], face[1], face[2] } );
            triangles.push_back( { face[0], face[2], face[3] } );
        }
        return surface< 3 >( points, triangles );
    }

    /// The square [min, max]^2 (at height z in 3D), in n x n cells of two
    /// triangles, counter-clockwise (normal along +z). Vertex j (n + 1) + i
    /// is at column i, row j.
    template< index_t dimension >
    std::unique_ptr< TriangulatedSurface< dimension > > sheet( double min,
                                                               double max,
                                                               index_t n,
                                                               double z = 0 )
    {
        std::vector< Coordinates< dimension > > points;
        for ( index_t j = 0; j <= n; j++ )
        {
            for ( index_t i = 0; i <= n; i++ )
            {
                Coordinates< dimension > point{};
                // Computed in double, so there is no integer division: from 0 to 2 with n = 4,
                // column 1 is at 0.5. n must be at least 1, as 0 would give 0 / 0 and a NaN
                // coordinate.
                point[0] = min + ( max - min ) * i / n;
                point[1] = min + ( max - min ) * j / n;
                // Decided at compile time, so a 2D point is not written past its second
                // coordinate; z is ignored there.
                if constexpr ( dimension == 3 )
                {
                    point[2] = z;
                }
                points.push_back( point );
            }
        }
        std::vector< std::array< index_t, 3 > > triangles;
        for ( index_t j = 0; j < n; j++ )
        {
            for ( index_t i = 0; i < n; i++ )
            {
                // v is the cell's lower left vertex and n + 1 the length of a row. With n = 2, the
                // cell at i = 1, j = 1 has v = 4 and gives the triangles 4, 5, 8 and 4, 8, 7.
                const auto v = j * ( n + 1 ) + i;
                triangles.push_back( { v, v + 1, v + n + 2 } );
                triangles.push_back( { v, v + n + 2, v + n + 1 } );
            }
        }
        return surface< dimension >( points, triangles );
    }

    /// The meshes as inputs of the conversions (Base: the input mesh type).
    template< typename Base, typename Mesh >
    std::vector< std::reference_wrapper< const Base > > references(
      const std::vector< std::unique_ptr< Mesh > >& meshes )
    {
        // The wrappers point at the meshes held by the argument, so these must outlive the result,
        // and no entry may be null. The order is kept.
        std::vector< std::reference_wrapper< const Base > > result;
        for ( const auto& mesh : meshes )
        {
            result.emplace_back( *mesh );
        }
        return result;
    }
} // namespace quarn::conversion_fixtures
