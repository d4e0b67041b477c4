/*
 * Measures the area of surfaces and the volume of blocks. Areas are summed polygon by polygon, and
 * a block with polyhedra is summed the same way, each polyhedron coned from one of its own
 * vertices. A block without polyhedra is measured from its boundary: surface polygons become
 * triangles over unique vertices, which joins the separate surface meshes, and a walk across
 * shared edges then gathers them into shells with one orientation each. The outer skin is told
 * from the cavities by size alone, so the largest shell counts as positive and the rest are
 * subtracted.
 */
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/helpers/model_mensuration.h>
#include <vector>

namespace quarn
{
    namespace
    {
        using MensurationTriangle = std::array< index_t, 3 >;

        /// Six times the signed volume of the tetrahedron (o, a, b, c).
        double six_volume( const Point< 3 >& o,
                           const Point< 3 >& a,
                           const Point< 3 >& b,
                           const Point< 3 >& c )
        {
            // The rows are the vectors from o, and the result is their determinant. With o at zero
            // and a, b, c one unit along x, y and z, the matrix is the identity and the result is
            // 1, for a volume of 1/6. Swapping two of a, b, c flips the sign.
            std::array< std::array< double, 3 >, 3 > m{};
            for ( local_index_t i = 0; i < 3; i++ )
            {
                m[0][i] = a.value( i ) - o.value( i );
                m[1][i] = b.value( i ) - o.value( i );
                m[2][i] = c.value( i ) - o.value( i );
            }
            return m[0][0] * ( m[1][1] * m[2][2] - m[1][2] * m[2][1] ) -
                   m[0][1] * ( m[1][0] * m[2][2] - m[1][2] * m[2][0] ) +
                   m[0][2] * ( m[1][0] * m[2][1] - m[1][1] * m[2][0] );
        }

        /// Volume of a polyhedron: its facets fanned into triangles, each
        /// coned from the first vertex.
        double polyhedron_volume( const SolidMesh< 3 >& mesh, index_t p )
        {
            // Flat facets that hold the apex add zero, so the sum comes from the facets opposite
            // to it.
            const auto& apex = mesh.point( mesh.polyhedron_vertex( { p, 0 } ) );
            double sum{ 0 };
            for ( const auto& facet : mesh.polyhedron_facets_vertices( p ) )
            {
                // Testing i + 1 against the size, rather than i against size - 1, keeps the
                // unsigned bound from wrapping on an empty facet.
                for ( std::size_t i = 1; i + 1 < facet.size(); i++ )
                {
                    sum += six_volume( apex,
                                       mesh.point( facet[0] ),
                                       mesh.point( facet[i] ),
                                       mesh.point( facet[i + 1] ) );
                }
            }
            // The terms add up correctly only if the facets all turn the same way around the
            // polyhedron; abs then makes it irrelevant whether that way is inward or outward.
            return std::abs( sum ) / 6.;
        }

        // Triangle corners are unique vertices of the model, not mesh vertex indices, and each of
        // them has an entry in points.
        struct BoundaryShells
        {
            std::vector< MensurationTriangle > triangles;
            absl::flat_hash_map< index_t, Point< 3 > > points;
        };

        BoundaryShells boundary_triangles( const BRep& model,
                                           const Block< 3 >& block )
        {
            BoundaryShells result;
            for ( const auto& surface : model.boundaries( block ) )
            {
                const auto& mesh = surface.mesh();
                for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    const auto vertices = mesh.polygon_vertices( p );
                    PolygonVertices unique( vertices.size() );
                    for ( std::size_t i = 0; i < vertices.size(); i++ )
                    {
                        unique[i] = model.unique_vertex(
                          { surface.component_id(), vertices[i] } );
                        // Such a corner could not be matched with the neighbouring surfaces, and
                        // several of them would merge under the single key NO_ID.
                        if ( unique[i] == NO_ID )
                        {
                            throw KernovaException(
                              "[block_volume] Vertex ",
                              vertices[i],
                              " of ",
                              surface.component_id().string(),
                              " has no unique vertex" );
                        }
                        // The first point seen wins, so a vertex shared by several surfaces has
                        // the same coordinates in each triangle that uses it.
                        result.points.try_emplace( unique[i],
                                                   mesh.point( vertices[i] ) );
                    }
                    // A polygon (4, 7, 9, 2) gives the triangles (4, 7, 9) and (4, 9, 2), which
                    // keep its direction of turn.
                    for ( std::size_t i = 1; i + 1 < unique.size(); i++ )
                    {
                        result.triangles.push_back(
                          { unique[0], unique[i], unique[i + 1] } );
                    }
                }
            }
            return result;
        }

        /// Signed volumes of the shells (triangles connected through shared
        /// edges), each shell oriented like its first triangle.
        std::vector< double > shell_volumes( const BoundaryShells& shells )
        {
            const auto& triangles = shells.triangles;
            absl::flat_hash_map< std::array< index_t, 2 >,
                                 std::vector< index_t > >
              edge_triangles;
            for ( index_t t = 0; t < triangles.size(); t++ )
            {
                for ( local_index_t e = 0; e < 3; e++ )
                {
                    auto edge =
                      std::array< index_t, 2 >{ triangles[t][e],
                                                triangles[t][( e + 1 ) % 3] };
                    // Sorting puts both directions of an edge under one key: 7 to 4 and 4 to 7 are
                    // both {4, 7}.
                    std::sort( edge.begin(), edge.end() );
                    edge_triangles[edge].push_back( t );
                }
            }
            // flip[t]: whether t is reversed to agree with its shell.
            std::vector< int > flip( triangles.size(), -1 );
            std::vector< double > volumes;
            for ( index_t seed = 0; seed < triangles.size(); seed++ )
            {
                if ( flip[seed] != -1 )
                {
                    continue;
                }
                // The origin does not change the total of a closed shell; taking it on the shell
                // keeps the terms small when the model lies far from zero.
                const auto& origin = shells.points.at( triangles[seed][0] );
                double volume{ 0 };
                std::vector< index_t > stack{ seed };
                // Triangles are marked when stacked, not when popped, so none is stacked or summed
                // twice.
                flip[seed] = 0;
                while ( !stack.empty() )
                {
                    const auto t = stack.back();
                    stack.pop_back();
                    auto corners = triangles[t];
                    if ( flip[t] == 1 )
                    {
                        // The swap comes before the edge walk, so neighbours are compared with the
                        // final orientation of t.
                        std::swap( corners[1], corners[2] );
                    }
                    volume += six_volume( origin,
                                          shells.points.at( corners[0] ),
                                          shells.points.at( corners[1] ),
                                          shells.points.at( corners[2] ) );
                    for ( local_index_t e = 0; e < 3; e++ )
                    {
                        const auto from = corners[e];
                        const auto to = corners[( e + 1 ) % 3];
                        const std::array< index_t, 2 > key{
                            std::min( from, to ), std::max( from, to )
                        };
                        for ( const auto other : edge_triangles.at( key ) )
                        {
                            if ( flip[other] != -1 )
                            {
                                continue;
                            }
                            // Agreeing neighbours run the shared edge the
                            // other way.
                            const auto& o = triangles[other];
                            bool same_direction{ false };
                            for ( local_index_t f = 0; f < 3; f++ )
                            {
                                same_direction =
                                  same_direction ||
                                  ( o[f] == from && o[( f + 1 ) % 3] == to );
                            }
                            // With corners (1, 2, 3) and the edge 1 to 2, a neighbour (2, 1, 4)
                            // stays as it is, while (1, 2, 4) is flipped to (1, 4, 2), which runs
                            // 2 to 1.
                            flip[other] = same_direction ? 1 : 0;
                            stack.push_back( other );
                        }
                    }
                }
                // The sign reflects only how the seed triangle happened to turn, so it is dropped.
                volumes.push_back( std::abs( volume ) / 6. );
            }
            return volumes;
        }
    } // namespace

    template< index_t dimension >
    double surface_area( const Surface< dimension >& surface )
    {
        const auto& mesh = surface.mesh();
        double area{ 0 };
        for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            area += mesh.polygon_area( p );
        }
        return area;
    }

    double block_volume( const BRep& model, const Block< 3 >& block )
    {
        const auto& mesh = block.mesh();
        if ( mesh.nb_polyhedra() > 0 )
        {
            double volume{ 0 };
            for ( index_t p = 0; p < mesh.nb_polyhedra(); p++ )
            {
                volume += polyhedron_volume( mesh, p );
            }
            return volume;
        }
        auto volumes = shell_volumes( boundary_triangles( model, block ) );
        // Without boundary triangles there is no shell, and back() needs at least one value.
        if ( volumes.empty() )
        {
            return 0;
        }
        // Ascending order puts the largest shell last: volumes {8, 1} become {1, 8}, and the
        // result is 8 - 1 = 7.
        std::sort( volumes.begin(), volumes.end() );
        double result = volumes.back();
        for ( std::size_t i = 0; i + 1 < volumes.size(); i++ )
        {
            result -= volumes[i];
        }
        return result;
    }

    // The template body is in this source file, so the dimensions other sources can link against
    // are those instantiated here.
    template double surface_area( const Surface< 2 >& );
    template double surface_area( const Surface< 3 >& );
} // namespace quarn
