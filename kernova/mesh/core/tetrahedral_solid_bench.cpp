/*
 * Measures how long a tetrahedral solid takes to build and to walk, and how much heap it uses per
 * tetrahedron. A grid of cubes cut into tetrahedra supplies the points and corners. The two build
 * benchmarks share one large grid and one function, and differ in whether the edge and facet
 * indexes are enabled before or after the tetrahedra are created. The walk benchmark builds a
 * smaller solid before timing starts, then sums the sizes of the walks so that their results are
 * used.
 */
#include <benchmark/benchmark.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/mesh_library.h>
#include <malloc.h>

namespace
{
    using quarn::index_t;

    /// A grid of n^3 cubes, 6 tetrahedra each (about 1 M for n = 55).
    struct Grid
    {
        explicit Grid( index_t n )
        {
            const auto side = n + 1;
            for ( index_t z = 0; z < side; z++ )
            {
                for ( index_t y = 0; y < side; y++ )
                {
                    for ( index_t x = 0; x < side; x++ )
                    {
                        points.emplace_back( std::array< double, 3 >{
                          static_cast< double >( x ),
                          static_cast< double >( y ),
                          static_cast< double >( z ) } );
                    }
                }
            }
            // Points are stored with x varying fastest, so a step along x, y or z adds 1, side or
            // side * side to the index; the loops above must keep that order.
            const std::array< index_t, 3 > steps{ 1, side, side * side };
            // The six orders in which the three axes can be followed from a cube's origin to the
            // opposite corner, one tetrahedron each. As each cube is cut the same way, the
            // triangles on a face shared by two cubes coincide and can be matched as adjacencies.
            const std::array< std::array< index_t, 3 >, 6 > orders{
                { { 0, 1, 2 },
                  { 1, 2, 0 },
                  { 2, 0, 1 },
                  { 0, 2, 1 },
                  { 2, 1, 0 },
                  { 1, 0, 2 } }
            };
            for ( index_t z = 0; z < n; z++ )
            {
                for ( index_t y = 0; y < n; y++ )
                {
                    for ( index_t x = 0; x < n; x++ )
                    {
                        const auto origin = x + side * ( y + side * z );
                        for ( index_t o = 0; o < 6; o++ )
                        {
                            std::array< index_t, 4 > tetrahedron{ origin };
                            for ( index_t i = 0; i < 3; i++ )
                            {
                                // With n = 1, side is 2 and the steps are 1, 2 and 4: order { 0,
                                // 1, 2 } from origin 0 gives { 0, 1, 3, 7 }. Order { 0, 2, 1 }
                                // gives { 0, 1, 5, 7 }, which the swap below turns into { 0, 1, 7,
                                // 5 }.
                                tetrahedron[i + 1] =
                                  tetrahedron[i] + steps[orders[o][i]];
                            }
                            // Odd axis orders are negative: swap two corners.
                            if ( o >= 3 )
                            {
                                std::swap( tetrahedron[2], tetrahedron[3] );
                            }
                            tetrahedra.push_back( tetrahedron );
                        }
                    }
                }
            }
        }

        std::vector< quarn::Point< 3 > > points;
        std::vector< std::array< index_t, 4 > > tetrahedra;
    };

    const Grid& million_grid()
    {
        // Built at the first call and then shared: 56^3 = 175616 points and 6 * 55^3 = 998250
        // tetrahedra.
        static const Grid grid{ 55 };
        return grid;
    }

    /// Heap bytes in use, the large blocks the allocator maps apart
    /// included.
    std::size_t allocated_bytes()
    {
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    /// Builds the grid's solid with adjacencies, edges and facets; with
    /// `index_first`, the indexes are enabled before the tetrahedra are
    /// created, otherwise after.
    void build( benchmark::State& state, bool index_first )
    {
        quarn::KernovaMeshLibrary::initialize();
        // Fetched before the loop so that the grid's own memory is not counted in the difference.
        const auto& grid = million_grid();
        double bytes{ 0 };
        for ( auto _ : state )
        {
            const auto before = allocated_bytes();
            auto solid = quarn::TetrahedralSolid< 3 >::create();
            auto builder =
              quarn::TetrahedralSolidBuilder< 3 >::create( *solid );
            if ( index_first )
            {
                solid->enable_edges();
                solid->enable_facets();
            }
            builder->create_vertices(
              static_cast< index_t >( grid.points.size() ) );
            for ( index_t v = 0; v < grid.points.size(); v++ )
            {
                builder->set_point( v, grid.points[v] );
            }
            for ( const auto& tetrahedron : grid.tetrahedra )
            {
                builder->create_tetrahedron( tetrahedron );
            }
            builder->compute_polyhedron_adjacencies();
            if ( !index_first )
            {
                solid->enable_edges();
                solid->enable_facets();
            }
            // Read while the solid is still alive. Each round overwrites the value, so the counter
            // reports the last one.
            bytes = static_cast< double >( allocated_bytes() - before );
            benchmark::DoNotOptimize( solid->facets().nb_facets() );
            // Freeing the solid is kept out of the measured time.
            state.PauseTiming();
            solid.reset();
            state.ResumeTiming();
        }
        const auto nb_tetrahedra =
          static_cast< double >( grid.tetrahedra.size() );
        state.counters["tetrahedra"] = nb_tetrahedra;
        state.counters["bytes_per_tetrahedron"] = bytes / nb_tetrahedra;
    }

    void BM_BuildTetrahedralSolidIndexedFirst( benchmark::State& state )
    {
        build( state, true );
    }

    void BM_BuildTetrahedralSolidIndexedAfter( benchmark::State& state )
    {
        build( state, false );
    }

    /// Around-edge and around-vertex walks over every tetrahedron.
    void BM_WalkAroundTetrahedra( benchmark::State& state )
    {
        quarn::KernovaMeshLibrary::initialize();
        // 20^3 cubes give 48000 tetrahedra; this setup runs outside the timed loop.
        const Grid grid{ 20 };
        auto solid = quarn::TetrahedralSolid< 3 >::create();
        auto builder = quarn::TetrahedralSolidBuilder< 3 >::create( *solid );
        for ( const auto& point : grid.points )
        {
            builder->create_point( point );
        }
        for ( const auto& tetrahedron : grid.tetrahedra )
        {
            builder->create_tetrahedron( tetrahedron );
        }
        builder->compute_polyhedron_adjacencies();
        for ( auto _ : state )
        {
            std::size_t total{ 0 };
            // Starts two walks from each tetrahedron: one around the edge of its local vertices 0
            // and 1, one around its local vertex 2.
            for ( index_t t = 0; t < solid->nb_polyhedra(); t++ )
            {
                const auto vertices = solid->polyhedron_vertices( t );
                total +=
                  solid
                    ->polyhedra_around_edge( { vertices[0], vertices[1] }, t )
                    .size();
                total += solid->polyhedra_around_vertex( { t, 2 } ).size();
            }
            benchmark::DoNotOptimize( total );
        }
        state.counters["tetrahedra"] =
          static_cast< double >( grid.tetrahedra.size() );
    }
} // namespace

// The number of rounds is fixed at 3 rather than chosen by the library, which bounds the run time,
// as one round builds about a million tetrahedra.
BENCHMARK( BM_BuildTetrahedralSolidIndexedFirst )
  ->Unit( benchmark::kMillisecond )
  ->Iterations( 3 );
BENCHMARK( BM_BuildTetrahedralSolidIndexedAfter )
  ->Unit( benchmark::kMillisecond )
  ->Iterations( 3 );
BENCHMARK( BM_WalkAroundTetrahedra )->Unit( benchmark::kMillisecond );
