/*
 * Measures pieces of the advancing-front remesher on a prepared state instead of through a whole
 * remesh: macro-edge lookups and walks, path propagation, apex search, attribute memory and
 * parallel walks. A fixture builds a grid, locks lattice nodes, then enters painted regions and
 * macro edges directly through the remesher's implementation. Small helper functions run one kind
 * of query over that state and return counts, which the benchmarks keep or report; three of them
 * also form the work of the parallel benchmark. The two large fixtures are function-local statics
 * reused between benchmarks, whereas the parallel benchmark builds one fixture per task index.
 */
#include <benchmark/benchmark.h>
#include <chrono>
#include <common/cutter/surface_path.h>
#include <common/cutter/testing/allocation_count.h>
#include <common/cutter/testing/cut_surfaces.h>
#include <common/cutter/testing/parallel_timing.h>
#include <common/metric/constant_metric.h>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <memory>
#include <simplex/frontal/detail/frontal_remesher_impl.h>
#include <simplex/frontal/propagate_along_surface_macro_edge.h>
#include <vector>

namespace
{
    using quarn::index_t;

    // Serves both as the lattice pitch in grid lines and as the constant metric value. The offsets
    // in front_pairs (14, 13, 24 and so on) are written for 16, so changing this value means
    // revisiting them.
    constexpr index_t FRONT_BENCH_SPACING = 16;

    template< index_t D >
    using FrontBenchType =
      typename quarn::internal::FrontalRemesher< D >::MacroEdge::BORDER_TYPE;

    /// A lifted jittered grid with a lattice of macro edges every 16 grid
    /// lines between locked lattice nodes, every other lattice cell painted
    /// and bounded by the macro edges of its sides, laid on its side.
    template< index_t D >
    struct FrontBench
    {
        using Remesher = std::conditional_t< D == 3,
                                             quarn::internal::FrontalRemesher3D,
                                             quarn::internal::FrontalRemesher2D >;

        // Builds the state in a fixed order: locked nodes first, since the remesher is given them
        // at construction, then the attributes, then the output vertices, and last the painted
        // cells that refer to all of these.
        explicit FrontBench( index_t size, unsigned seed = 3 )
          : nb( size )
          , grid( quarn::cutter_testing::make_cut_grid< D >( size, size, 0.15, seed, 2 ) )
          , modifier( *grid.surface, *grid.builder )
          , metric( FRONT_BENCH_SPACING )
        {
            // Steps past the last multiple of 16 are left out: for size 707 the nodes run from 0
            // to 704, which makes 45 per direction and 2025 locked vertices.
            for ( index_t j = 0; j <= size; j += FRONT_BENCH_SPACING )
            {
                for ( index_t i = 0; i <= size; i += FRONT_BENCH_SPACING )
                {
                    locked.push_back( vertex( i, j ) );
                }
            }
            remesher = std::make_unique< Remesher >(
              *grid.surface, *grid.builder, modifier, metric, locked );
            auto& impl = remesher->impl();
            impl.initialize_attributes();
            for ( const auto v : locked )
            {
                impl.add_remeshed_point( v, true );
            }
            const auto nb_cells = size / FRONT_BENCH_SPACING;
            for ( index_t cj = 0; cj < nb_cells; ++cj )
            {
                for ( index_t ci = 0; ci < nb_cells; ++ci )
                {
                    const auto x = ci * FRONT_BENCH_SPACING;
                    const auto y = cj * FRONT_BENCH_SPACING;
                    // Checkerboard rule: cells whose indices sum to an odd number stay free. Two
                    // painted cells therefore never share a side, and no lattice side receives a
                    // macro edge twice.
                    if ( ( ci + cj ) % 2 == 1 )
                    {
                        free_cells.emplace_back( x, y );
                        continue;
                    }
                    paint_cell( x, y );
                }
            }
        }

        index_t vertex( index_t i, index_t j ) const
        {
            // Rows hold nb + 1 vertices but only nb squares, so this factor differs from the one
            // used for triangle indices in paint_cell. With nb = 707, vertex( 16, 1 ) is 16 + 708
            // = 724.
            return i + j * ( nb + 1 );
        }

        // Assigns a whole square cell to one output triangle and surrounds it with four macro
        // edges. The output triangle has just three of the cell's four corners, so the result is a
        // state to query and walk, not a faithful remeshed output. x and y are grid lines, not
        // cell indices, and x + 16 and y + 16 must not exceed nb.
        void paint_cell( index_t x, index_t y )
        {
            auto& impl = remesher->impl();
            const auto s = FRONT_BENCH_SPACING;
            const std::array< index_t, 3 > corners{
                impl.add_remeshed_point( vertex( x, y ), true ),
                impl.add_remeshed_point( vertex( x + s, y ), true ),
                impl.add_remeshed_point( vertex( x + s, y + s ), true )
            };
            const auto output =
              remesher->remeshed_builder().create_triangle( corners );
            std::vector< index_t > painted;
            for ( index_t j = y; j < y + s; ++j )
            {
                for ( index_t i = x; i < x + s; ++i )
                {
                    // Relies on the grid numbering its triangles in pairs, square by square along
                    // each row. Square ( 17, 1 ) with nb = 707 owns 2 * 724 = 1448 and 1449. A
                    // cell collects 2 * 16 * 16 = 512 triangles.
                    painted.push_back( 2 * ( i + j * nb ) );
                    painted.push_back( 2 * ( i + j * nb ) + 1 );
                }
            }
            impl.update_macro_triangle_info( painted, output );
            // Sides counter-clockwise, queued reversed.
            const std::array< std::array< int, 2 >, 4 > starts{
                { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }
            };
            const std::array< std::array< int, 2 >, 4 > steps{
                { { 1, 0 }, { 0, 1 }, { -1, 0 }, { 0, -1 } }
            };
            for ( index_t side = 0; side < 4; ++side )
            {
                // Holds 17 vertices for 16 polygon edges, both corners included. On sides 2 and 3
                // the step is negative: with x = 0 and k = 3, side 2 reaches column 16 - 3 = 13.
                std::vector< index_t > chain;
                for ( index_t k = 0; k <= s; ++k )
                {
                    chain.push_back(
                      vertex( x + s * starts[side][0] + k * steps[side][0],
                              y + s * starts[side][1] + k * steps[side][1] ) );
                }
                // A macro edge is oriented so that the next output triangle lies on its left. The
                // chain runs counter-clockwise with the painted cell on its left, so swapping the
                // ends turns the macro edge towards the unbuilt side.
                const auto id = impl.add_queue_element(
                  chain.back(), chain.front(), output,
                  FrontBenchType< D >::internal );
                std::vector< quarn::PolygonEdge > edges;
                for ( index_t k = 0; k < s; ++k )
                {
                    // Looked up in chain order, counter-clockwise around the painted cell, unlike
                    // the queued ends. Calling value() makes a missing polygon edge raise an error
                    // instead of leaving a gap in the macro edge.
                    edges.push_back( grid.surface
                                       ->polygon_edge_from_vertices(
                                         chain[k], chain[k + 1] )
                                       .value() );
                }
                impl.update_macro_edge( edges, id );
            }
        }

        index_t nb;
        // Member order matters: the modifier is built from this grid, and members are destroyed in
        // reverse, so the remesher can still delete its attributes from the surface when it goes.
        quarn::cutter_testing::CutSurface< D > grid;
        quarn::TriangulatedSurfaceEpsilonModifier< D > modifier;
        quarn::ConstantMetric< D > metric;
        // Must not change once the remesher exists, because the remesher receives it as a span and
        // needs the locked vertices to outlive it.
        std::vector< index_t > locked;
        std::unique_ptr< Remesher > remesher;
        std::vector< std::pair< index_t, index_t > > free_cells;
    };

    FrontBench< 3 >& front_bench_3d()
    {
        // Built at the first call, which the benchmarks make before their timing loop, so the
        // setup is not part of the measured iterations.
        static FrontBench< 3 > bench{ 707 };
        return bench;
    }

    template< index_t D >
    index_t front_last_macro_edges( const FrontBench< D >& bench )
    {
        const auto& impl = bench.remesher->impl();
        index_t found{ 0 };
        const auto nb_polygons = bench.grid.surface->nb_polygons();
        for ( index_t t = 0; t < nb_polygons; ++t )
        {
            for ( const quarn::local_index_t e : { 0, 1, 2 } )
            {
                found += impl.last_macro_edge_id( { t, e } ) != quarn::NO_ID;
            }
        }
        return found;
    }

    void BM_front_last_macro_edge_id( benchmark::State& state )
    {
        const auto& bench = front_bench_3d();
        for ( auto _ : state )
        {
            benchmark::DoNotOptimize( front_last_macro_edges( bench ) );
        }
        state.SetItemsProcessed( state.iterations() * 3 *
                                 bench.grid.surface->nb_polygons() );
    }
    BENCHMARK( BM_front_last_macro_edge_id )->Unit( benchmark::kMillisecond );

    template< index_t D >
    index_t front_macro_edge_paths( const FrontBench< D >& bench )
    {
        const auto& impl = bench.remesher->impl();
        index_t nb_edges{ 0 };
        for ( index_t m = 0; m < impl.nb_macro_edges(); ++m )
        {
            const auto ends = impl.macro_edge_ends[m];
            nb_edges += static_cast< index_t >(
              impl.macro_edge_path( ends.first, ends.second, m ).size() );
        }
        return nb_edges;
    }

    // Compares walking the macro edges with a baseline that gathers the polygons around the head
    // vertex of each walked edge. Both parts do one unit per oriented edge, so their time ratio
    // tells how many such gatherings a walk step costs. The reported benchmark time covers both
    // parts; the counters separate them.
    void BM_front_macro_edge_path( benchmark::State& state )
    {
        const auto& bench = front_bench_3d();
        const auto& impl = bench.remesher->impl();
        const auto& surface = *bench.grid.surface;
        // Collected before the loop so that the baseline times only the calls around vertices, not
        // the walks that find them.
        std::vector< index_t > vertices;
        for ( index_t m = 0; m < impl.nb_macro_edges(); ++m )
        {
            const auto ends = impl.macro_edge_ends[m];
            for ( const auto& edge :
                  impl.macro_edge_path( ends.first, ends.second, m ) )
            {
                vertices.push_back( edge.head( surface ) );
            }
        }
        double walk_seconds{ 0 };
        double around_seconds{ 0 };
        index_t nb_edges{ 0 };
        for ( auto _ : state )
        {
            auto start = std::chrono::steady_clock::now();
            nb_edges = front_macro_edge_paths( bench );
            walk_seconds += quarn::cutter_testing::seconds_since( start );
            start = std::chrono::steady_clock::now();
            std::size_t corners{ 0 };
            for ( const auto v : vertices )
            {
                corners += surface.polygons_around_vertex( v ).size();
            }
            benchmark::DoNotOptimize( corners );
            around_seconds += quarn::cutter_testing::seconds_since( start );
        }
        state.counters["oriented_edges_per_second"] =
          state.iterations() * double( nb_edges ) / walk_seconds;
        state.counters["walk_over_polygons_around_vertex"] =
          walk_seconds / around_seconds;
    }
    BENCHMARK( BM_front_macro_edge_path )->Unit( benchmark::kMillisecond );

    /// Vertex pairs about 30 triangles apart inside free cells, and pairs
    /// across the lattice between free cells.
    template< index_t D >
    std::vector< std::pair< index_t, index_t > > front_pairs(
      const FrontBench< D >& bench,
      bool across )
    {
        std::vector< std::pair< index_t, index_t > > pairs;
        for ( const auto& [x, y] : bench.free_cells )
        {
            if ( !across )
            {
                // Spans 13 columns and 11 rows while staying strictly inside the 16-wide free
                // cell, so the straight way between the two vertices meets no lattice line.
                pairs.emplace_back( bench.vertex( x + 1, y + 2 ),
                                    bench.vertex( x + 14, y + 13 ) );
            }
            else if ( x + 24 < bench.nb && y + 24 < bench.nb )
            {
                // Crosses the lattice line at x + 16 and ends 8 columns into the next cell, which
                // is painted because cells alternate. The bound keeps the end on the grid: for nb
                // = 707, x = 672 passes with 696 and x = 688 fails with 712.
                pairs.emplace_back( bench.vertex( x + 8, y + 12 ),
                                    bench.vertex( x + 24, y + 14 ) );
            }
        }
        return pairs;
    }

    template< index_t D >
    std::pair< std::size_t, std::size_t > front_along_segments(
      const FrontBench< D >& bench,
      const std::vector< std::pair< index_t, index_t > >& pairs )
    {
        // A pair without a path adds to neither sum, so comparing found with the number of pairs
        // shows how many were stopped.
        std::size_t steps{ 0 };
        std::size_t found{ 0 };
        for ( const auto& [a, b] : pairs )
        {
            // Built inside the timed region, so its metric evaluation counts towards the
            // propagation time. Its index is the current number of macro edges, which matches none
            // of the recorded ones.
            const typename FrontBench< D >::Remesher::MacroEdge front{
                *bench.remesher, a, b,
                FrontBenchType< D >::internal
            };
            if ( const auto path = bench.remesher->propagate_along_path( front, a, b ) )
            {
                steps += path->size();
                ++found;
            }
        }
        return { steps, found };
    }

    // Times three things in each iteration: propagation inside free cells, the plain segment
    // finder on the same pairs, and propagation across the lattice. The finder gives the reference
    // rate for a walk without a front.
    void BM_front_along_segment( benchmark::State& state )
    {
        const auto& bench = front_bench_3d();
        const auto& surface = *bench.grid.surface;
        const auto pairs = front_pairs( bench, false );
        const auto across = front_pairs( bench, true );
        double along_seconds{ 0 };
        double finder_seconds{ 0 };
        double across_seconds{ 0 };
        std::size_t along_steps{ 0 };
        std::size_t finder_steps{ 0 };
        std::size_t across_steps{ 0 };
        std::size_t across_found{ 0 };
        for ( auto _ : state )
        {
            auto start = std::chrono::steady_clock::now();
            along_steps = front_along_segments( bench, pairs ).first;
            along_seconds += quarn::cutter_testing::seconds_since( start );
            start = std::chrono::steady_clock::now();
            // The finder loop accumulates into this variable, whereas the other step counts are
            // overwritten on each iteration; without the reset it would grow with the number of
            // iterations.
            finder_steps = 0;
            for ( const auto& [a, b] : pairs )
            {
                const auto plane = quarn::cutter_testing::cutting_plane(
                  surface.point( a ), surface.point( b ) );
                finder_steps +=
                  quarn::SurfaceSegmentFinder3D{ surface, a, b, plane }
                    .find_path()
                    .size();
            }
            finder_seconds += quarn::cutter_testing::seconds_since( start );
            start = std::chrono::steady_clock::now();
            std::tie( across_steps, across_found ) =
              front_along_segments( bench, across );
            across_seconds += quarn::cutter_testing::seconds_since( start );
        }
        const double n = state.iterations();
        state.counters["along_steps_per_second"] = n * along_steps / along_seconds;
        state.counters["finder_steps_per_second"] =
          n * finder_steps / finder_seconds;
        // Step counts are per iteration and seconds are totals, but the missing iteration factor
        // is the same above and below and cancels out.
        state.counters["along_over_finder_rate"] =
          ( along_steps / along_seconds ) / ( finder_steps / finder_seconds );
        state.counters["across_steps_per_second"] =
          n * across_steps / across_seconds;
        state.counters["across_paths_found"] = double( across_found );
        state.counters["across_pairs"] = double( across.size() );
    }
    BENCHMARK( BM_front_along_segment )->Unit( benchmark::kMillisecond );

    template< index_t D >
    std::size_t front_apexes( FrontBench< D >& bench )
    {
        auto& remesher = *bench.remesher;
        const auto& impl = remesher.impl();
        std::size_t found{ 0 };
        for ( index_t m = 0; m < impl.nb_macro_edges(); ++m )
        {
            const auto ends = impl.macro_edge_ends[m];
            typename FrontBench< D >::Remesher::MacroEdge front{
                remesher, ends.first, ends.second,
                FrontBenchType< D >::internal
            };
            // The constructor sets the index to the number of macro edges so far. Replacing it
            // with m makes this front stand for the recorded macro edge whose ends it was given.
            front.id = m;
            found += remesher
                       .compute_new_apex( front,
                                          ( front.point0 + front.point1 ) * 0.5 )
                       .has_value();
        }
        return found;
    }

    FrontBench< 2 >& front_bench_2d()
    {
        static FrontBench< 2 > bench{ 707 };
        return bench;
    }

    template< index_t D >
    void BM_front_compute_new_apex( benchmark::State& state )
    {
        // The compile-time branch instantiates and builds only the fixture of the requested
        // dimension. The explicit reference return type is needed, since a deduced one would be a
        // value.
        auto& bench = [] () -> FrontBench< D >&
        {
            if constexpr ( D == 3 )
            {
                return front_bench_3d();
            }
            else
            {
                return front_bench_2d();
            }
        }();
        std::size_t found{ 0 };
        for ( auto _ : state )
        {
            found = front_apexes( bench );
        }
        state.SetItemsProcessed( state.iterations() *
                                 bench.remesher->impl().nb_macro_edges() );
        state.counters["apexes_found"] = double( found );
    }
    BENCHMARK( BM_front_compute_new_apex< 3 > )->Unit( benchmark::kMillisecond );
    BENCHMARK( BM_front_compute_new_apex< 2 > )->Unit( benchmark::kMillisecond );

    void BM_front_attribute_memory( benchmark::State& state )
    {
        for ( auto _ : state )
        {
            auto grid = quarn::cutter_testing::make_cut_grid< 3 >( 707, 707, 0.15, 5, 2 );
            quarn::TriangulatedSurfaceEpsilonModifier< 3 > modifier{
                *grid.surface, *grid.builder
            };
            const quarn::ConstantMetric< 3 > metric{ 16 };
            // Counting starts only after the grid, modifier and metric exist, so the figure covers
            // the remesher's construction and its attributes alone.
            auto& count = quarn::cutter_testing::allocation_count();
            count = {};
            count.counting = true;
            quarn::internal::FrontalRemesher3D remesher{
                *grid.surface, *grid.builder, modifier, metric, {}
            };
            remesher.impl().initialize_attributes();
            // Switched off before the counter is written, as that may allocate too. The live bytes
            // are read while the remesher still exists, before its destructor deletes the
            // attributes.
            count.counting = false;
            state.counters["bytes_per_triangle"] =
              double( count.live ) / grid.surface->nb_polygons();
        }
    }
    // A single fixed iteration keeps the library from repeating the function to find an iteration
    // count, which would rebuild the large grid each time.
    BENCHMARK( BM_front_attribute_memory )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 1 );

    // Runs the same lookups, walks and propagations alone and in parallel. Each index has its own
    // surface and remesher, because propagate_along_path stores its cutting plane in the remesher
    // even though it is const; tasks sharing one would race.
    void BM_front_walks_on_tasks( benchmark::State& state )
    {
        std::vector< std::unique_ptr< FrontBench< 3 > > > benches;
        // The inclusive bound creates NB_TASKS + 1 fixtures, so indices 0 to NB_TASKS are all
        // valid in work. Each gets a different seed.
        for ( int t = 0; t <= quarn::cutter_testing::NB_TASKS; ++t )
        {
            benches.push_back( std::make_unique< FrontBench< 3 > >( 250, 7 + t ) );
        }
        std::vector< std::vector< std::pair< index_t, index_t > > > pairs;
        for ( const auto& bench : benches )
        {
            pairs.push_back( front_pairs( *bench, false ) );
        }
        const auto work = [&]( int t )
        {
            auto& bench = *benches[t];
            benchmark::DoNotOptimize( front_last_macro_edges( bench ) );
            benchmark::DoNotOptimize( front_macro_edge_paths( bench ) );
            benchmark::DoNotOptimize( front_along_segments( bench, pairs[t] ) );
        };
        for ( auto _ : state )
        {
            const auto timings = quarn::cutter_testing::time_single_and_parallel( work );
            quarn::cutter_testing::report( state, timings, 1, "surfaces" );
        }
    }
    BENCHMARK( BM_front_walks_on_tasks )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 1 );
} // namespace
