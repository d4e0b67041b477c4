#pragma once

#include <algorithm>
#include <array>
#include <explicit/testing/explicit_meshes.h>
#include <fstream>
#include <kernova/basic/exception.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

/// Closed sample meshes (.off files) for stress tools and benchmarks.
namespace quarn::explicit_testing
{
    using OffRotation = std::array< std::array< double, 3 >, 3 >;

    inline constexpr OffRotation OFF_IDENTITY{ { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } };

    /// The triangles of an .off file (polygons as fans), scaled so that the
    /// largest side of its box is `size`, turned by the rotation (its rows)
    /// about the box centre, and centred at `centre`. Raises
    /// KernovaException on a file that is not OFF, truncated, or with a face
    /// naming a missing vertex.
    inline std::unique_ptr< TriangulatedSurface< 3 > > read_off_surface(
      const std::string& path,
      double size,
      const std::array< double, 3 >& centre,
      const OffRotation& rotation = OFF_IDENTITY )
    {
        std::ifstream in{ path };
        std::string header;
        in >> header;
        if ( !in || header.find( "OFF" ) == std::string::npos )
        {
            throw KernovaException( "[read_off_surface] Not an OFF file: ", path );
        }
        std::size_t nb_vertices{ 0 };
        std::size_t nb_faces{ 0 };
        std::size_t nb_edges{ 0 };
        in >> nb_vertices >> nb_faces >> nb_edges;
        std::string line;
        std::getline( in, line );
        Coordinates points;
        std::array< double, 3 > low{ 1e300, 1e300, 1e300 };
        std::array< double, 3 > high{ -1e300, -1e300, -1e300 };
        while ( points.size() < nb_vertices && std::getline( in, line ) )
        {
            std::istringstream words{ line };
            std::array< double, 3 > xyz{};
            if ( !( words >> xyz[0] >> xyz[1] >> xyz[2] ) )
            {
                continue;
            }
            for ( int c = 0; c < 3; c++ )
            {
                low[c] = std::min( low[c], xyz[c] );
                high[c] = std::max( high[c], xyz[c] );
            }
            points.push_back( xyz );
        }
        std::vector< std::array< index_t, 3 > > triangles;
        for ( std::size_t f = 0; f < nb_faces && std::getline( in, line ); )
        {
            std::istringstream words{ line };
            std::size_t count{ 0 };
            if ( !( words >> count ) )
            {
                continue;
            }
            std::vector< index_t > face( count );
            for ( auto& vertex : face )
            {
                words >> vertex;
                if ( !words || vertex >= points.size() )
                {
                    throw KernovaException( "[read_off_surface] Bad face in ", path );
                }
            }
            for ( std::size_t v = 1; v + 1 < count; v++ )
            {
                triangles.push_back( { face[0], face[v], face[v + 1] } );
            }
            f++;
        }
        if ( points.size() != nb_vertices || triangles.empty() )
        {
            throw KernovaException( "[read_off_surface] Truncated OFF file: ", path );
        }
        const auto extent = std::max( { high[0] - low[0], high[1] - low[1], high[2] - low[2] } );
        for ( auto& point : points )
        {
            std::array< double, 3 > local{};
            for ( int c = 0; c < 3; c++ )
            {
                local[c] = ( point[c] - ( low[c] + high[c] ) / 2 ) * size / extent;
            }
            for ( int c = 0; c < 3; c++ )
            {
                point[c] = centre[c] + rotation[c][0] * local[0] + rotation[c][1] * local[1] +
                           rotation[c][2] * local[2];
            }
        }
        return make_surface( points, triangles );
    }
} // namespace quarn::explicit_testing
