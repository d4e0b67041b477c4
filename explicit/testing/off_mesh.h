#pragma once

#include <algorithm>
#include <array>
#include <cmath>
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

    namespace detail
    {
        /// The words of the next line holding any once its comment ('#' to
        /// the end) is dropped; false at the end of the stream.
        inline bool next_off_line( std::istream& in, std::istringstream& words )
        {
            std::string line;
            while ( std::getline( in, line ) )
            {
                line.erase( std::min( line.find( '#' ), line.size() ) );
                if ( line.find_first_not_of( " \t\r" ) != std::string::npos )
                {
                    words.clear();
                    words.str( line );
                    return true;
                }
            }
            return false;
        }

        /// Twice the signed area of the triangle (a, b, c) of the plane.
        inline double off_area2( const std::array< double, 2 >& a,
                                 const std::array< double, 2 >& b,
                                 const std::array< double, 2 >& c )
        {
            return ( b[0] - a[0] ) * ( c[1] - a[1] ) - ( b[1] - a[1] ) * ( c[0] - a[0] );
        }

        /// Triangles of the polygon `face` (indices into `points`) in its
        /// plane (that of its Newell normal): a fan from its first vertex when
        /// that covers it, else by ear clipping, so that their areas sum to
        /// the polygon's; empty when the face is degenerate or crosses itself.
        inline std::vector< std::array< index_t, 3 > > clip_off_face(
          const Coordinates& points, const std::vector< index_t >& face )
        {
            std::array< double, 3 > normal{ 0, 0, 0 };
            for ( std::size_t v = 0; v < face.size(); v++ )
            {
                const auto& p = points[face[v]];
                const auto& q = points[face[( v + 1 ) % face.size()]];
                for ( int c = 0; c < 3; c++ )
                {
                    normal[c] += ( p[( c + 1 ) % 3] - q[( c + 1 ) % 3] ) *
                                 ( p[( c + 2 ) % 3] + q[( c + 2 ) % 3] );
                }
            }
            const auto axis = static_cast< int >(
              std::max_element( normal.begin(), normal.end(),
                                []( double a, double b ) { return std::abs( a ) < std::abs( b ); } ) -
              normal.begin() );
            if ( normal[axis] == 0 )
            {
                return {};
            }
            // Projected along the dominant axis, turned counterclockwise.
            const auto u = ( axis + 1 ) % 3;
            const auto w = ( axis + 2 ) % 3;
            std::vector< std::array< double, 2 > > plane;
            for ( const auto vertex : face )
            {
                const auto& p = points[vertex];
                plane.push_back( { p[u], normal[axis] > 0 ? p[w] : -p[w] } );
            }
            double polygon_area{ 0 };
            for ( std::size_t v = 0; v < plane.size(); v++ )
            {
                polygon_area += off_area2( plane[0], plane[v], plane[( v + 1 ) % plane.size()] );
            }
            // A fan from the first vertex whose triangles all turn the
            // polygon's way covers it once.
            std::vector< std::array< index_t, 3 > > triangles;
            for ( std::size_t v = 1; v + 1 < face.size(); v++ )
            {
                if ( off_area2( plane[0], plane[v], plane[v + 1] ) <= 0 )
                {
                    triangles.clear();
                    break;
                }
                triangles.push_back( { face[0], face[v], face[v + 1] } );
            }
            if ( !triangles.empty() )
            {
                return triangles;
            }
            std::vector< std::size_t > left( face.size() );
            for ( std::size_t v = 0; v < left.size(); v++ )
            {
                left[v] = v;
            }
            double triangles_area{ 0 };
            while ( left.size() > 3 )
            {
                bool clipped{ false };
                for ( std::size_t v = 0; v < left.size() && !clipped; v++ )
                {
                    const auto a = left[( v + left.size() - 1 ) % left.size()];
                    const auto b = left[v];
                    const auto c = left[( v + 1 ) % left.size()];
                    const auto area = off_area2( plane[a], plane[b], plane[c] );
                    if ( area <= 0 )
                    {
                        continue;
                    }
                    const auto inside = [&]( std::size_t other ) {
                        const auto& p = plane[other];
                        if ( p == plane[a] || p == plane[b] || p == plane[c] )
                        {
                            return false;
                        }
                        return off_area2( plane[a], plane[b], p ) >= 0 &&
                               off_area2( plane[b], plane[c], p ) >= 0 &&
                               off_area2( plane[c], plane[a], p ) >= 0;
                    };
                    if ( std::none_of( left.begin(), left.end(), inside ) )
                    {
                        triangles.push_back( { face[a], face[b], face[c] } );
                        triangles_area += area;
                        left.erase( left.begin() + static_cast< std::ptrdiff_t >( v ) );
                        clipped = true;
                    }
                }
                if ( !clipped )
                {
                    return {};
                }
            }
            const auto last = off_area2( plane[left[0]], plane[left[1]], plane[left[2]] );
            if ( last <= 0 )
            {
                return {};
            }
            triangles.push_back( { face[left[0]], face[left[1]], face[left[2]] } );
            triangles_area += last;
            if ( std::abs( triangles_area - polygon_area ) > 1e-9 * polygon_area )
            {
                return {};
            }
            return triangles;
        }
    } // namespace detail

    /// The triangles of an .off file, scaled so that the largest side of its
    /// box is `size`, turned by the rotation (its rows) about the box centre,
    /// and centred at `centre`. Comments ('#' to the end of a line), blank
    /// lines, colours after a vertex or a face, and counts on the header line
    /// are allowed; a face of more than three vertices is split by ear
    /// clipping in its plane, keeping its area. Raises KernovaException on a
    /// file that is not a text OFF file of points in 3D, truncated, with a
    /// non-finite coordinate, all its points at one place, or a face that
    /// names a missing vertex, repeats one, or is degenerate or crosses
    /// itself.
    inline std::unique_ptr< TriangulatedSurface< 3 > > read_off_surface(
      const std::string& path,
      double size,
      const std::array< double, 3 >& centre,
      const OffRotation& rotation = OFF_IDENTITY )
    {
        std::ifstream in{ path };
        std::istringstream words;
        std::string header;
        if ( !detail::next_off_line( in, words ) || !( words >> header ) ||
             header.size() < 3 || header.compare( header.size() - 3, 3, "OFF" ) != 0 ||
             header.find_first_of( "4n" ) != std::string::npos )
        {
            throw KernovaException( "[read_off_surface] Not a 3D OFF file: ", path );
        }
        std::size_t nb_vertices{ 0 };
        std::size_t nb_faces{ 0 };
        std::string first;
        if ( !( words >> first ) )
        {
            if ( !detail::next_off_line( in, words ) || !( words >> first ) )
            {
                throw KernovaException( "[read_off_surface] Truncated OFF file: ", path );
            }
        }
        if ( first == "BINARY" )
        {
            throw KernovaException( "[read_off_surface] Binary OFF file not read: ", path );
        }
        std::istringstream counts{ first };
        long long signed_vertices{ -1 };
        long long signed_faces{ -1 };
        if ( !( counts >> signed_vertices ) || !( words >> signed_faces ) ||
             signed_vertices < 3 || signed_faces < 1 )
        {
            throw KernovaException( "[read_off_surface] Bad counts in ", path );
        }
        nb_vertices = static_cast< std::size_t >( signed_vertices );
        nb_faces = static_cast< std::size_t >( signed_faces );
        Coordinates points;
        std::array< double, 3 > low{ 1e300, 1e300, 1e300 };
        std::array< double, 3 > high{ -1e300, -1e300, -1e300 };
        while ( points.size() < nb_vertices && detail::next_off_line( in, words ) )
        {
            std::array< double, 3 > xyz{};
            if ( !( words >> xyz[0] >> xyz[1] >> xyz[2] ) || !std::isfinite( xyz[0] ) ||
                 !std::isfinite( xyz[1] ) || !std::isfinite( xyz[2] ) )
            {
                throw KernovaException( "[read_off_surface] Bad vertex ", points.size(), " in ",
                                        path );
            }
            for ( int c = 0; c < 3; c++ )
            {
                low[c] = std::min( low[c], xyz[c] );
                high[c] = std::max( high[c], xyz[c] );
            }
            points.push_back( xyz );
        }
        std::vector< std::array< index_t, 3 > > triangles;
        std::size_t nb_read{ 0 };
        for ( ; nb_read < nb_faces && detail::next_off_line( in, words ); nb_read++ )
        {
            std::size_t count{ 0 };
            if ( !( words >> count ) || count < 3 || count > points.size() )
            {
                throw KernovaException( "[read_off_surface] Bad face ", nb_read, " in ", path );
            }
            std::vector< index_t > face( count );
            for ( auto& vertex : face )
            {
                long long index{ -1 };
                words >> index;
                if ( !words || index < 0 || static_cast< std::size_t >( index ) >= points.size() )
                {
                    throw KernovaException( "[read_off_surface] Bad face ", nb_read, " in ",
                                            path );
                }
                vertex = static_cast< index_t >( index );
            }
            auto sorted = face;
            std::sort( sorted.begin(), sorted.end() );
            if ( std::adjacent_find( sorted.begin(), sorted.end() ) != sorted.end() )
            {
                throw KernovaException( "[read_off_surface] Face ", nb_read,
                                        " repeats a vertex in ", path );
            }
            if ( count == 3 )
            {
                triangles.push_back( { face[0], face[1], face[2] } );
                continue;
            }
            const auto clipped = detail::clip_off_face( points, face );
            if ( clipped.empty() )
            {
                throw KernovaException( "[read_off_surface] Face ", nb_read,
                                        " is degenerate or crosses itself in ", path );
            }
            triangles.insert( triangles.end(), clipped.begin(), clipped.end() );
        }
        if ( points.size() != nb_vertices || nb_read != nb_faces )
        {
            throw KernovaException( "[read_off_surface] Truncated OFF file: ", path );
        }
        const auto extent = std::max( { high[0] - low[0], high[1] - low[1], high[2] - low[2] } );
        if ( !( extent > 0 ) || !std::isfinite( extent ) )
        {
            throw KernovaException( "[read_off_surface] Points of no extent in ", path );
        }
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
