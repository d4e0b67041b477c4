#pragma once

#include <array>
#include <kernova/geometry/vector.h>
#include <optional>
#include <type_traits>

namespace quarn::detail
{
    /// A triangle's doubled-area vector and its length: its normal is
    /// area_vector / length (Triangle::normal).
    struct ScaledNormal
    {
        Vector< 3 > area_vector;
        double length;
    };

    /// Empty when the triangle has no normal: an area vector not longer than
    /// DIVISION_EPSILON, or collinear points.
    std::optional< ScaledNormal > triangle_scaled_normal( const Point< 3 >& v0,
                                                          const Point< 3 >& v1,
                                                          const Point< 3 >& v2 );

    template< index_t dimension >
    using AreaVector =
      std::conditional_t< dimension == 3, Vector< 3 >, double >;

    /// a x b: a vector in 3D, a scalar in 2D.
    template< index_t dimension >
    AreaVector< dimension > area_vector( const Vector< dimension >& a,
                                         const Vector< dimension >& b )
    {
        if constexpr ( dimension == 3 )
        {
            return a.cross( b );
        }
        else
        {
            return a.value( 0 ) * b.value( 1 ) - a.value( 1 ) * b.value( 0 );
        }
    }

    /// n . (a x b), with n an area vector.
    template< index_t dimension >
    double area_weight( const AreaVector< dimension >& n,
                        const Vector< dimension >& a,
                        const Vector< dimension >& b )
    {
        if constexpr ( dimension == 3 )
        {
            return n.dot( a.cross( b ) );
        }
        else
        {
            return n * area_vector( a, b );
        }
    }

    template< index_t dimension >
    double squared_norm( const AreaVector< dimension >& n )
    {
        if constexpr ( dimension == 3 )
        {
            return n.length2();
        }
        else
        {
            return n * n;
        }
    }

    /// Edges of a triangle and its doubled-area vector (v1 - v0) x (v2 - v0),
    /// a scalar in 2D. The cross product is taken at the vertex opposite the
    /// longest edge, whose two edges give it with the least rounding.
    template< index_t dimension >
    struct TriangleFrame
    {
        TriangleFrame( const Point< dimension >& v0,
                       const Point< dimension >& v1,
                       const Point< dimension >& v2 )
          : vertices{ { &v0, &v1, &v2 } }
          , edges{ { Vector< dimension >{ v0, v1 },
                     Vector< dimension >{ v1, v2 },
                     Vector< dimension >{ v2, v0 } } }
          , lengths2{
              { edges[0].length2(), edges[1].length2(), edges[2].length2() }
          }
        {
            if ( lengths2[1] > lengths2[longest] )
            {
                longest = 1;
            }
            if ( lengths2[2] > lengths2[longest] )
            {
                longest = 2;
            }
            // Cyclic: (v1 - v0) x (v2 - v0) == e[i+1] x e[i+2] for every i.
            const auto& first = edges[( longest + 1 ) % 3];
            const auto& second = edges[( longest + 2 ) % 3];
            area_vector = detail::area_vector( first, second );
            area_norm2 = squared_norm< dimension >( area_vector );
            // Scale of the rounding error of area_vector (squared).
            error_scale2 =
              lengths2[( longest + 1 ) % 3] * lengths2[( longest + 2 ) % 3];
        }

        /// True when the area vector is too small, relative to the edges it
        /// comes from, to give a reliable direction or inside test.
        bool is_degenerate() const
        {
            return area_norm2 <= 1e-15 * error_scale2;
        }

        /// Barycentric coordinates of the point (of its projection on the
        /// plane in 3D) times area_norm2, in vertex order.
        std::array< double, 3 > weights( const Point< dimension >& point ) const
        {
            // The weight of the vertex opposite edge i is the doubled area
            // of (v[i], v[i+1], point) times the doubled triangle area.
            std::array< double, 3 > result;
            for ( local_index_t i = 0; i < 3; i++ )
            {
                const Vector< dimension > to_point{ *vertices[i], point };
                const auto& edge = edges[i];
                const auto weight =
                  area_weight< dimension >( area_vector, edge, to_point );
                result[( i + 2 ) % 3] = weight;
            }
            return result;
        }

        std::array< const Point< dimension >*, 3 > vertices;
        std::array< Vector< dimension >, 3 > edges;
        std::array< double, 3 > lengths2;
        local_index_t longest{ 0 };
        AreaVector< dimension > area_vector{};
        double area_norm2{ 0 };
        double error_scale2{ 0 };
    };

    /// Edges of a tetrahedron from vertex 0 and det(e1, e2, e3).
    struct TetrahedronFrame
    {
        TetrahedronFrame( const std::array< const Point< 3 >*, 4 >& points )
          : vertices( points )
          , e1{ *points[0], *points[1] }
          , e2{ *points[0], *points[2] }
          , e3{ *points[0], *points[3] }
          , determinant{ e1.dot( e2.cross( e3 ) ) }
        {
        }

        /// True when the determinant is too small, relative to the edges it
        /// comes from, to give a reliable inside test.
        bool is_degenerate() const
        {
            return determinant * determinant <=
                   1e-15 * e1.length2() * e2.length2() * e3.length2();
        }

        /// Barycentric coordinates of the point times the determinant: entry
        /// v is the determinant with the point in place of vertex v.
        std::array< double, 4 > weights( const Point< 3 >& point ) const
        {
            const Vector< 3 > to_point{ *vertices[0], point };
            const Vector< 3 > a{ point, *vertices[1] };
            const Vector< 3 > b{ point, *vertices[2] };
            const Vector< 3 > c{ point, *vertices[3] };
            return { a.dot( b.cross( c ) ),
                     to_point.dot( e2.cross( e3 ) ),
                     e1.dot( to_point.cross( e3 ) ),
                     e1.dot( e2.cross( to_point ) ) };
        }

        std::array< const Point< 3 >*, 4 > vertices;
        Vector< 3 > e1;
        Vector< 3 > e2;
        Vector< 3 > e3;
        double determinant;
    };
} // namespace quarn::detail
