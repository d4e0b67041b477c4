/*
 * Helpers shared by the conversion benchmarks: they choose the number of threads, wrap meshes as
 * references and build a cube of tetrahedra divided into groups. The cube is made in three passes,
 * points, tetrahedra, then adjacencies, and the groups appear by removing the adjacencies across
 * chosen grid planes.
 */
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <kernova/async/task.h>
#include <kernova/basic/testing/peak_memory.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <malloc.h>
#include <memory>
#include <thread>
#include <vector>

/// Helpers of the conversion benchmarks.
namespace quarn::bench
{
    // The first benchmark argument is the number of threads, and 0 stands for all that the
    // hardware offers.
    inline index_t nb_threads( const benchmark::State& state )
    {
        return state.range( 0 ) == 0
                 ? async::hardware_concurrency()
                 : static_cast< index_t >( state.range( 0 ) );
    }

    /// References to the meshes, as the conversions take them.
    template< typename Mesh >
    std::vector< std::reference_wrapper< const Mesh > > references(
      const auto& meshes )
    {
        // The elements of the input are pointers or the like; the result owns nothing, so the
        // meshes have to outlive it.
        std::vector< std::reference_wrapper< const Mesh > > result;
        for ( const auto& mesh : meshes )
        {
            result.emplace_back( *mesh );
        }
        return result;
    }

    /// The cube [0, 1]^3 in n^3 cells of 6 tetrahedra, with the polyhedron
    /// adjacencies unset across the cell planes k n / parts (0 < k < parts)
    /// of each axis: parts^3 groups.
    inline std::unique_ptr< TetrahedralSolid< 3 > > tetrahedral_cube( index_t n,
                                                               index_t parts )
    {
        auto solid = TetrahedralSolid< 3 >::create();
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        // Index of grid point (i, j, k), matching the creation order below where i runs fastest.
        // For n = 2, (0, 1, 0) is 3 and (0, 0, 1) is 9.
        const auto id = [n]( index_t i, index_t j, index_t k )
        { return ( k * ( n + 1 ) + j ) * ( n + 1 ) + i; };
        for ( index_t k = 0; k <= n; k++ )
        {
            for ( index_t j = 0; j <= n; j++ )
            {
                for ( index_t i = 0; i <= n; i++ )
                {
                    builder->create_point(
                      Point< 3 >{ { static_cast< double >( i ) / n,
                                    static_cast< double >( j ) / n,
                                    static_cast< double >( k ) / n } } );
                }
            }
        }
        // Each row is an order in which to step along the three axes from a cell's lowest corner
        // to its highest. All cells are divided alike, so the triangles on a face shared by two
        // cells match.
        constexpr std::array< std::array< index_t, 3 >, 6 > permutations{ {
          { 0, 1, 2 },
          { 0, 2, 1 },
          { 1, 0, 2 },
          { 1, 2, 0 },
          { 2, 0, 1 },
          { 2, 1, 0 },
        } };
        for ( index_t k = 0; k < n; k++ )
        {
            for ( index_t j = 0; j < n; j++ )
            {
                for ( index_t i = 0; i < n; i++ )
                {
                    for ( index_t p = 0; p < 6; p++ )
                    {
                        std::array< index_t, 3 > cell{ i, j, k };
                        std::array< index_t, 4 > tetrahedron;
                        tetrahedron[0] = id( i, j, k );
                        for ( index_t step = 0; step < 3; step++ )
                        {
                            cell[permutations[p][step]]++;
                            tetrahedron[step + 1] =
                              id( cell[0], cell[1], cell[2] );
                        }
                        // These three rows are the odd permutations, whose tetrahedra would be
                        // oriented the other way; swapping two vertices gives all six the same
                        // orientation. With n = 1, row 2 visits 0, 2, 3, 7 and is stored as 0, 2,
                        // 7, 3.
                        if ( p == 1 || p == 2 || p == 5 )
                        {
                            std::swap( tetrahedron[2], tetrahedron[3] );
                        }
                        builder->create_tetrahedron( tetrahedron );
                    }
                }
            }
        }
        // Computed before the cuts, which then remove some of these adjacencies.
        builder->compute_polyhedron_adjacencies();
        const auto on_cut = [n, parts]( double coordinate )
        {
            // Rounding recovers the whole grid level from the coordinate, so the comparison below
            // is between integers. The division rounds down: n = 10 and parts = 4 cut at levels 2,
            // 5 and 7. Getting parts^3 groups needs parts to be at most n.
            const auto level =
              static_cast< index_t >( std::lround( coordinate * n ) );
            for ( index_t c = 1; c < parts; c++ )
            {
                if ( level == c * n / parts )
                {
                    return true;
                }
            }
            return false;
        };
        for ( index_t t = 0; t < solid->nb_polyhedra(); t++ )
        {
            for ( local_index_t f = 0; f < 4; f++ )
            {
                const auto vertices =
                  solid->polyhedron_facet_vertices( { t, f } );
                for ( index_t axis = 0; axis < 3; axis++ )
                {
                    const auto c = solid->point( vertices[0] ).value( axis );
                    // Exact comparison works because points on one grid plane got their coordinate
                    // from the same quotient. A facet is cut only if its three vertices lie on the
                    // plane.
                    if ( on_cut( c ) &&
                         solid->point( vertices[1] ).value( axis ) == c &&
                         solid->point( vertices[2] ).value( axis ) == c )
                    {
                        // Clears this tetrahedron's side only; the loop meets the facet again from
                        // its neighbour and clears the other.
                        builder->unset_polyhedron_adjacent( { t, f } );
                    }
                }
            }
        }
        return solid;
    }

} // namespace quarn::bench
