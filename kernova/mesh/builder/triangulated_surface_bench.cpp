/*
 * Measures how long a triangulated grid takes to build, how much heap it holds, and how fast its
 * edges and vertex neighbourhoods are obtained. Each benchmark initializes the mesh library, then
 * gets its mesh from the same grid helper, either inside the timed loop when construction is part
 * of the measurement or once before it.
 */
#include <benchmark/benchmark.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <malloc.h>

namespace
{
    using namespace quarn;

    /// Heap bytes in use (small blocks and mapped blocks).
    double heap_in_use()
    {
        const auto info = mallinfo2();
        // Converting to double here lets the difference of two readings go negative instead of
        // wrapping as size_t would.
        return static_cast< double >( info.uordblks + info.hblkhd );
    }

    /// A grid of n x n squares, two triangles each, with adjacencies.
    std::unique_ptr< TriangulatedSurface< 3 > > build_grid( index_t n )
    {
        auto mesh = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        builder->reserve_triangles( 2 * n * n );
        builder->create_vertices( ( n + 1 ) * ( n + 1 ) );
        for ( index_t j = 0; j <= n; ++j )
        {
            for ( index_t i = 0; i <= n; ++i )
            {
                // Vertices are numbered row by row, n + 1 per row, so with n = 100 the point (0,
                // 1) has index 101.
                builder->set_point(
                  j * ( n + 1 ) + i,
                  Point< 3 >( { double( i ), double( j ), 0 } ) );
            }
        }
        for ( index_t j = 0; j < n; ++j )
        {
            for ( index_t i = 0; i < n; ++i )
            {
                const auto v = j * ( n + 1 ) + i;
                // Both triangles share the diagonal v to v + n + 2 and wind the same way. For n =
                // 100 and v = 0 they are { 0, 1, 102 } and { 0, 102, 101 }.
                builder->create_triangle( { v, v + 1, v + n + 2 } );
                builder->create_triangle( { v, v + n + 2, v + n + 1 } );
            }
        }
        builder->compute_polygon_adjacencies();
        return mesh;
    }

    constexpr index_t GRID = 708; // 1 002 528 triangles

    void BM_BuildSurfaceWithAdjacencies( benchmark::State& state )
    {
        KernovaMeshLibrary::initialize();
        for ( auto _ : state )
        {
            // The mesh dies at the end of each iteration, so its destruction is timed too.
            auto mesh = build_grid( GRID );
            benchmark::DoNotOptimize( mesh->nb_polygons() );
        }
        state.counters["triangles"] = 2. * GRID * GRID;
    }
    BENCHMARK( BM_BuildSurfaceWithAdjacencies )
      ->Unit( benchmark::kMillisecond );

    void BM_SurfaceMemoryWithEdges( benchmark::State& state )
    {
        KernovaMeshLibrary::initialize();
        double bytes{ 0 };
        for ( auto _ : state )
        {
            const auto before = heap_in_use();
            auto mesh = build_grid( GRID );
            mesh->enable_edges();
            // Read while the mesh is alive but after the builder is gone. Each iteration
            // overwrites the value, so the counter reports the last one.
            bytes = heap_in_use() - before;
            benchmark::DoNotOptimize( mesh->edges().nb_edges() );
        }
        state.counters["bytes_per_triangle"] = bytes / ( 2. * GRID * GRID );
    }
    BENCHMARK( BM_SurfaceMemoryWithEdges )->Unit( benchmark::kMillisecond );

    void BM_EnableEdges( benchmark::State& state )
    {
        KernovaMeshLibrary::initialize();
        const auto mesh = build_grid( GRID );
        for ( auto _ : state )
        {
            mesh->enable_edges();
            benchmark::DoNotOptimize( mesh->edges().nb_edges() );
            state.PauseTiming();
            // Dropped off the clock so that every timed call starts without edges.
            mesh->disable_edges();
            state.ResumeTiming();
        }
    }
    BENCHMARK( BM_EnableEdges )->Unit( benchmark::kMillisecond );

    void BM_PolygonsAroundVertex( benchmark::State& state )
    {
        KernovaMeshLibrary::initialize();
        const auto mesh = build_grid( 100 );
        index_t vertex{ 0 };
        for ( auto _ : state )
        {
            benchmark::DoNotOptimize( mesh->polygons_around_vertex( vertex ) );
            // Cycles through all 101 x 101 = 10201 vertices, borders included, then returns to 0.
            vertex = ( vertex + 1 ) % mesh->nb_vertices();
        }
    }
    BENCHMARK( BM_PolygonsAroundVertex );
} // namespace
