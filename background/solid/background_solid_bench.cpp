/*
 * Measures the cost of building, storing, querying and editing background solids on generated
 * cubes. Construction, index building and the editor operations keep cube creation and destruction
 * outside the timed part by pausing the timer. The editor benchmarks share one fixture and differ
 * only in the editor picked by the argument, so the two results can be compared directly. The last
 * benchmark times whole build-and-edit runs, one after the other or on parallel tasks.
 */
#include <atomic>
#include <background/solid/background_solid_modifier.h>
#include <background/solid/testing/background_fixtures.h>
#include <benchmark/benchmark.h>
#include <kernova/async/parallel_for.h>
#include <kernova/async/task.h>
#include <kernova/basic/uuid.h>
#include <malloc.h>
#include <optional>
#include <random>

namespace
{
    using namespace quarn;
    using internal::BackgroundSolid;
    using internal::BackgroundSolidBuilder;
    using internal::BackgroundSolidModifier;

    /// About one million tetrahedra.
    constexpr index_t CUBE_SIZE = 55;

    // Relies on glibc. The figure is not tied to one object, so callers subtract two readings to
    // get the size of what was created in between.
    std::size_t allocated_bytes()
    {
        return mallinfo2().uordblks;
    }

    /// A background solid of the cube whose every tenth facet and edge
    /// carries a component element.
    test::BackgroundFixture make_carrying_cube( index_t size )
    {
        auto background = test::make_background( test::make_cube( size ) );
        const auto& solid = *background.solid;
        const uuid component;
        // Facets 0, 10, 20 and so on are marked, and the facet's own index doubles as the
        // component element index. The edges below follow the same pattern.
        for ( index_t f = 0; f < solid.facets().nb_facets(); f += 10 )
        {
            background.builder->add_macro_facet_info( component, f, { f } );
        }
        for ( index_t e = 0; e < solid.edges().nb_edges(); e += 10 )
        {
            background.builder->add_macro_edge_info( component, e, { e } );
        }
        return background;
    }

    // Times the constructor alone. The solid is declared outside the loop so that the previous one
    // is destroyed by reset() while the timer is paused.
    void BM_BackgroundSolidBuild( benchmark::State& state )
    {
        BackgroundSolidLibrary::initialize();
        std::optional< BackgroundSolid > solid;
        for ( auto _ : state )
        {
            state.PauseTiming();
            solid.reset();
            auto cube = test::make_cube( CUBE_SIZE );
            state.ResumeTiming();
            solid.emplace( std::move( *cube.solid ) );
        }
    }
    BENCHMARK( BM_BackgroundSolidBuild )->Unit( benchmark::kMillisecond );

    /// Argument: 1 builds the edge and facet indexes at once, 0 one after
    /// the other.
    void BM_BackgroundSolidIndexes( benchmark::State& state )
    {
        std::optional< test::SolidFixture > cube;
        for ( auto _ : state )
        {
            state.PauseTiming();
            // Frees the previous cube before the next is made, so two never coexist. A new cube is
            // needed each time because the old one already has its indexes.
            cube.reset();
            cube.emplace( test::make_cube( CUBE_SIZE ) );
            const auto& solid = *cube->solid;
            state.ResumeTiming();
            if ( state.range( 0 ) != 0 )
            {
                // Same split as in the BackgroundSolid constructor: facets on a task, edges on the
                // calling thread.
                async::TaskGroup group;
                const auto facets =
                  group.spawn( [&solid] { solid.enable_facets(); } );
                solid.enable_edges();
                group.wait();
                facets.get();
            }
            else
            {
                solid.enable_edges();
                solid.enable_facets();
            }
        }
    }
    BENCHMARK( BM_BackgroundSolidIndexes )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Unit( benchmark::kMillisecond );

    // Compares the heap used by a plain solid with both indexes to that of a background solid made
    // from the same cube. It reports bytes per tetrahedron, not a meaningful duration.
    void BM_BackgroundSolidMemory( benchmark::State& state )
    {
        BackgroundSolidLibrary::initialize();
        for ( auto _ : state )
        {
            // Both sizes are measured from this one reading, taken before the cube exists.
            const auto before = allocated_bytes();
            auto cube = test::make_cube( CUBE_SIZE );
            cube.solid->enable_edges();
            cube.solid->enable_facets();
            const auto plain = allocated_bytes() - before;
            // The plain indexes are dropped after being measured, so that the constructor builds
            // its own and they are not carried into the second figure.
            cube.solid->disable_edges();
            cube.solid->disable_facets();
            // Read before the move, which can leave the cube's solid empty.
            const auto nb_tetrahedra = cube.solid->nb_polyhedra();
            BackgroundSolid solid{ std::move( *cube.solid ) };
            // The emptied solid and its builder go before the second reading, leaving the
            // background solid as what is counted.
            cube.solid.reset();
            cube.builder.reset();
            const auto background = allocated_bytes() - before;
            state.counters["plain_bytes_per_tetrahedron"] =
              static_cast< double >( plain ) / nb_tetrahedra;
            state.counters["background_bytes_per_tetrahedron"] =
              static_cast< double >( background ) / nb_tetrahedra;
            // For example, 300 bytes for the plain solid and 450 for the background one give 1.5.
            state.counters["ratio"] =
              static_cast< double >( background ) / plain;
        }
    }
    BENCHMARK( BM_BackgroundSolidMemory )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    /// One million random queries over the pool, all at once.
    void BM_InitialContainingElement( benchmark::State& state )
    {
        const auto cube = test::make_background( test::make_cube( CUBE_SIZE ) );
        constexpr index_t NB_QUERIES = 1000000;
        std::vector< Point< 3 > > points;
        points.reserve( NB_QUERIES );
        // The fixed seed gives the same sequence of points on each run, so timings compare like
        // with like.
        std::mt19937 random{ 17 };
        std::uniform_real_distribution< double > coordinate{ 0, CUBE_SIZE };
        for ( index_t q = 0; q < NB_QUERIES; q++ )
        {
            points.push_back( Point< 3 >{ { coordinate( random ),
                                            coordinate( random ),
                                            coordinate( random ) } } );
        }
        // Declared outside the loop, so the count adds up over the iterations; it serves only to
        // keep the queries from being optimized away.
        std::atomic< index_t > found{ 0 };
        for ( auto _ : state )
        {
            async::parallel_for(
              0,
              NB_QUERIES,
              [&]( index_t first, index_t last )
              {
                  // Each chunk counts on its own and touches the shared atomic once at its end, so
                  // contention on it does not distort the query time.
                  index_t local{ 0 };
                  for ( auto q = first; q < last; q++ )
                  {
                      local +=
                        cube.solid->initial_containing_element( points[q] )
                          .has_value();
                  }
                  found += local;
              } );
        }
        state.counters["threads"] =
          static_cast< double >( async::hardware_concurrency() );
        // Three iterations, for instance, count as 3,000,000 queries.
        state.SetItemsProcessed( state.iterations() * NB_QUERIES );
        benchmark::DoNotOptimize( found.load() );
    }
    // Wall-clock time is used because the queries run on several threads, and the CPU time of the
    // calling thread would miss most of the work.
    BENCHMARK( BM_InitialContainingElement )
      ->UseRealTime()
      ->Unit( benchmark::kMillisecond );

    /// The solid's editor: plain (argument 0) or background (1), on the
    /// carrying cube.
    struct Editing
    {
        // Both editors work on the same kind of background cube, so the plain one also runs on a
        // mesh with component elements.
        explicit Editing( bool background )
          : cube{ make_carrying_cube( CUBE_SIZE ) }
        {
            if ( background )
            {
                modifier = std::make_unique< BackgroundSolidModifier >(
                  *cube.solid, *cube.builder );
            }
            else
            {
                modifier = std::make_unique< TetrahedralSolidModifier >(
                  *cube.solid, *cube.builder );
            }
        }

        // Must stay declared before the modifier, which is built on its solid and builder: members
        // are destroyed in reverse order, so the modifier goes first.
        test::BackgroundFixture cube;
        std::unique_ptr< TetrahedralSolidModifier > modifier;
    };

    /// Inner axis edges, cells `step` apart.
    std::vector< std::array< index_t, 2 > > spaced_edges( index_t step )
    {
        std::vector< std::array< index_t, 2 > > edges;
        // With a size of 55 and step 2, y and z take 27 values (1 to 53) and x takes 26 (1 to 51),
        // giving 18954 edges. Step 3 gives 18 values each, so 5832 edges.
        for ( index_t z = 1; z + 1 < CUBE_SIZE; z += step )
        {
            for ( index_t y = 1; y + 1 < CUBE_SIZE; y += step )
            {
                // The bound is one tighter than for y and z because the edge reaches x + 1, which
                // must stay inside as well.
                for ( index_t x = 1; x + 2 < CUBE_SIZE; x += step )
                {
                    edges.push_back(
                      { test::cube_vertex( CUBE_SIZE, x, y, z ),
                        test::cube_vertex( CUBE_SIZE, x + 1, y, z ) } );
                }
            }
        }
        return edges;
    }

    // Runs one edit on each spaced edge of a new cube per iteration. The callback receives the
    // modifier, the edge located in the current mesh and its two vertices.
    template< typename Edit >
    void edit_spaced_edges( benchmark::State& state, index_t step, Edit&& edit )
    {
        // The list holds vertex indexes only, so it can be computed once and reused for each new
        // cube.
        const auto edges = spaced_edges( step );
        for ( auto _ : state )
        {
            state.PauseTiming();
            std::optional< Editing > editing;
            editing.emplace( state.range( 0 ) != 0 );
            auto& modifier = *editing->modifier;
            const auto& solid = modifier.solid();
            state.ResumeTiming();
            for ( const auto& edge : edges )
            {
                // The edge is looked up just before its edit, since earlier edits may have
                // replaced the tetrahedra around it. This lookup is part of the measured time.
                // value() needs the edge to be present still, which the spacing between edges
                // provides for.
                edit( modifier,
                      solid.polyhedron_facet_edge_from_vertices( edge ).value(),
                      edge );
            }
            // Destroying the cube is not measured. The timer is resumed at once so that the next
            // iteration starts with it running.
            state.PauseTiming();
            editing.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed( state.iterations() *
                                 static_cast< std::int64_t >( edges.size() ) );
    }

    void BM_EditorSplitEdges( benchmark::State& state )
    {
        edit_spaced_edges(
          state,
          2,
          []( TetrahedralSolidModifier& modifier,
              const PolyhedronFacetEdge& edge,
              const std::array< index_t, 2 >& vertices )
          {
              benchmark::DoNotOptimize( modifier.split_edge(
                edge, modifier.solid().edge_barycenter( vertices ) ) );
          } );
    }
    // The iteration count is fixed, so the library does not add runs to reach its minimum time;
    // each run builds a whole cube outside the timing.
    BENCHMARK( BM_EditorSplitEdges )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Iterations( 2 )
      ->Unit( benchmark::kMillisecond );

    // Uses step 3 where splitting uses 2, because a collapse merges both ends and changes the
    // tetrahedra around each. Along x the edges are then 1-2, 4-5, with two cells between
    // neighbours instead of one.
    void BM_EditorCollapseEdges( benchmark::State& state )
    {
        edit_spaced_edges(
          state,
          3,
          []( TetrahedralSolidModifier& modifier,
              const PolyhedronFacetEdge& edge,
              const std::array< index_t, 2 >& vertices )
          {
              benchmark::DoNotOptimize( modifier.collapse_edge(
                edge, modifier.solid().edge_barycenter( vertices ) ) );
          } );
    }
    BENCHMARK( BM_EditorCollapseEdges )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Iterations( 2 )
      ->Unit( benchmark::kMillisecond );

    void BM_EditorSwapEdges( benchmark::State& state )
    {
        edit_spaced_edges(
          state,
          2,
          []( TetrahedralSolidModifier& modifier,
              const PolyhedronFacetEdge& edge,
              const std::array< index_t, 2 >& )
          {
              // Finds the facet's third vertex, the one not on the edge, as the second vertex of
              // the facet's next edge. The modulo wraps around: edge 2 is followed by edge 0.
              const auto apex = modifier.solid().polyhedron_facet_edge_vertices(
                { edge.polyhedron_facet,
                  static_cast< local_index_t >( ( edge.edge_id + 1 ) %
                                                3 ) } )[1];
              benchmark::DoNotOptimize( modifier.swap_edge( edge, apex ) );
          } );
    }
    BENCHMARK( BM_EditorSwapEdges )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Iterations( 2 )
      ->Unit( benchmark::kMillisecond );

    /// Argument: plain editor (0) or background editor (1), whose clean
    /// rebuilds the element search.
    void BM_EditorCleanAfterSplittingTenPercent( benchmark::State& state )
    {
        for ( auto _ : state )
        {
            state.PauseTiming();
            std::optional< Editing > editing;
            editing.emplace( state.range( 0 ) != 0 );
            auto& modifier = *editing->modifier;
            const auto& solid = modifier.solid();
            // Read before splitting, which adds tetrahedra: the loop must visit the initial ones
            // only.
            const auto nb_tetrahedra = solid.nb_polyhedra();
            for ( index_t t = 0; t < nb_tetrahedra; t += 10 )
            {
                modifier.split_tetrahedron( t,
                                            solid.polyhedron_barycenter( t ) );
            }
            // Only clean() is timed; the splits that leave it work to do are not.
            state.ResumeTiming();
            benchmark::DoNotOptimize( modifier.clean() );
            state.PauseTiming();
            editing.reset();
            state.ResumeTiming();
        }
    }
    BENCHMARK( BM_EditorCleanAfterSplittingTenPercent )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Iterations( 2 )
      ->Unit( benchmark::kMillisecond );

    /// Builds a background solid of about 100k tetrahedra and splits an edge
    /// of every tenth tetrahedron.
    void build_and_edit()
    {
        // Everything is local to the call: each run owns its solid, builder and modifier, which is
        // what lets several run at the same time without locking.
        auto background = make_carrying_cube( 25 );
        const auto& solid = *background.solid;
        BackgroundSolidModifier modifier{ solid, *background.builder };
        const auto nb_tetrahedra = solid.nb_polyhedra();
        for ( index_t t = 0; t < nb_tetrahedra; t += 10 )
        {
            // Splitting an edge deactivates all the tetrahedra around it, so a later t may already
            // be gone and is then skipped.
            if ( modifier.is_tetrahedron_active( t ) )
            {
                const PolyhedronFacetEdge edge{ { t, 3 }, 0 };
                modifier.split_edge(
                  edge,
                  solid.edge_barycenter(
                    solid.polyhedron_facet_edge_vertices( edge ) ) );
            }
        }
        modifier.clean();
    }

    /// Argument: 1 runs the eight solids on eight tasks, 0 one after the
    /// other.
    void BM_EightSolids( benchmark::State& state )
    {
        // Done once before any task starts, so the tasks need not do it themselves.
        BackgroundSolidLibrary::initialize();
        for ( auto _ : state )
        {
            if ( state.range( 0 ) != 0 )
            {
                async::TaskGroup group;
                std::vector< async::Task< void > > tasks;
                for ( int s = 0; s < 8; s++ )
                {
                    tasks.push_back( group.spawn( [] { build_and_edit(); } ) );
                }
                // All eight tasks have ended before their results are read.
                group.wait();
                async::get_in_order( tasks );
            }
            else
            {
                for ( int s = 0; s < 8; s++ )
                {
                    build_and_edit();
                }
            }
        }
    }
    // One iteration already covers eight complete runs, and here cube creation is part of the
    // measured time.
    BENCHMARK( BM_EightSolids )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );
} // namespace
