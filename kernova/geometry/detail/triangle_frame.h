#pragma once

#include <array>
#include <kernova/geometry/vector.h>
#include <type_traits>

namespace quarn::detail
{
    /// Edges of a triangle and its doubled-area vector (v1 - v0) x (v2 - v0),
    /// a scalar in 2D. The cross product is taken at the vertex opposite the
    /// longest edge, whose two edges give it with the least rounding.
    template< index_t dimension >
    struct TriangleFrame
    {
        using AreaVector =
          std::conditional_t< dimension == 3, Vector< 3 >, double >;

        TriangleFrame( const Point< dimension >& v0,
                       const Point< dimension >& v1,
                       const Point< dimension >& v2 )
          : edges{ { Vector< dimension >{ v0, v1 },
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
            if constexpr ( dimension == 3 )
            {
                area_vector = first.cross( second );
                area_norm2 = area_vector.length2();
            }
            else
            {
                area_vector = first.value( 0 ) * second.value( 1 ) -
                              first.value( 1 ) * second.value( 0 );
                area_norm2 = area_vector * area_vector;
            }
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

        std::array< Vector< dimension >, 3 > edges;
        std::array< double, 3 > lengths2;
        local_index_t longest{ 0 };
        AreaVector area_vector{};
        double area_norm2{ 0 };
        double error_scale2{ 0 };
    };
} // namespace quarn::detail
