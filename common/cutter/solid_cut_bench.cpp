/*
 * Measures path finding, cutting along paths and triangle recovery on generated cut cubes, on one
 * thread and across parallel tasks. Benchmarks that just read share one large solid, while those
 * that cut build their own, because cuts accumulate and change what later iterations meet. Random
 * engines have fixed seeds, so a repeated run draws the same sequence. In the two benchmarks that
 * report memory, setup runs with the timer paused, and the allocation counter is reset just before
 * the timed call and stopped before its figures are read.
 */
#include <algorithm>
#include <benchmark/benchmark.h>
#include <common/cutter/solid_cut_patch.h>
#include <common/cutter/solid_cut_path.h>
#include <common/cutter/testing/allocation_count.h>
#include <common/cutter/testing/cut_solids.h>
#include <common/cutter/testing/parallel_timing.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/core/solid_edges.h>
#include <optional>
#include <random>

namespace
{
    using quarn::index_t;
    using quarn::cutter_testing::CutSolid;

    /// About one million tetrahedra.
    constexpr index_t LARGE_SIDE = 55;
    /// About 120,000 tetrahedra.
    constexpr index_t MEDIUM_SIDE = 27;
    /// About 10,000 tetrahedra.
    constexpr index_t SMALL_SIDE = 12;

    // Edges and facets are enabled at construction, so that building them is not charged to the
    // first search or cut a benchmark measures.
    CutSolid make_solid( index_t side )
    {
        auto cut = quarn::cutter_testing::make_cut_cube( side );
        cut.solid.enable_edges();
        cut.solid.enable_facets();
        return cut;
    }

    const CutSolid& unedited_solid()
    {
        // A function-local static is built on the first call and kept until the program ends.
        // Callers ask for it before their measuring loop, so its construction is not timed there.
        // Parallel tasks read it at the same time, so it must stay unmodified.
        static const auto solid = make_solid( LARGE_SIDE );
        return solid;
    }

    /// find_path then determine_cuts, pairs up to 8 cells apart. Reports
    /// path elements per second.
    void find_solid_paths( benchmark::State& state )
    {
        const auto& cut = unedited_solid();
        std::mt19937 random{ 1 };
        std::int64_t nb_elements{ 0 };
        for ( auto _ : state )
        {
            // The pair is drawn inside the timed loop, so its cost is part of the reported time.
            const auto [begin, end] = quarn::cutter_testing::random_cube_pair(
              cut, LARGE_SIDE, 8, random );
            const auto path =
              quarn::SolidPathFinder{ cut.solid, begin, end }.find_path();
            if ( path )
            {
                benchmark::DoNotOptimize(
                  quarn::determine_cuts( cut.solid, path.value() ) );
                // A pair without a path adds nothing here but still counts as an iteration. With
                // paths of 6 and 9 elements and one miss, three iterations report 15 items and 5
                // elements per path.
                nb_elements += static_cast< std::int64_t >( path->size() );
            }
        }
        state.SetItemsProcessed( nb_elements );
        state.counters["elements_per_path"] =
          benchmark::Counter( static_cast< double >( nb_elements ),
                              benchmark::Counter::kAvgIterations );
    }
    BENCHMARK( find_solid_paths )->Unit( benchmark::kMicrosecond );

    /// Finders from eight tasks on the unedited solid, against one thread.
    void parallel_solid_finders( benchmark::State& state )
    {
        constexpr int NB_PATHS = 20000;
        const auto& cut = unedited_solid();
        for ( auto _ : state )
        {
            const auto timings = quarn::cutter_testing::time_single_and_parallel(
              [&cut]( int t )
              {
                  // The engine is local to the call, so tasks share no random state, and the seed
                  // depends on the task: task 3 starts from 103.
                  std::mt19937 random{ 100u + static_cast< unsigned >( t ) };
                  for ( int p = 0; p < NB_PATHS; ++p )
                  {
                      const auto [begin, end] =
                        quarn::cutter_testing::random_cube_pair(
                          cut, LARGE_SIDE, 8, random );
                      benchmark::DoNotOptimize(
                        quarn::SolidPathFinder{ cut.solid, begin, end }
                          .find_path() );
                  }
              } );
            quarn::cutter_testing::report( state, timings, NB_PATHS, "paths" );
        }
    }
    // One iteration already holds 20,000 paths per task, so the library is told not to repeat it.
    BENCHMARK( parallel_solid_finders )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    std::int64_t nb_crossings(
      const std::vector< quarn::GeometricSolidPath >& cuts )
    {
        // Entries that are vertices are left out: a list of vertex, edge, facet, vertex counts as
        // 2.
        return std::count_if( cuts.begin(), cuts.end(),
                              []( const auto& cut ) { return !cut.is_vertex(); } );
    }

    /// Cuts along paths up to 4 cells apart, accumulating on one solid.
    /// Reports crossings per second and the cut's own allocation peak per
    /// crossing, above what it leaves allocated.
    void cut_solid_along_path( benchmark::State& state )
    {
        auto cut = make_solid( MEDIUM_SIDE );
        std::mt19937 random{ 3 };
        std::int64_t crossed{ 0 };
        std::int64_t nb_refused{ 0 };
        std::vector< double > bookkeeping;
        for ( auto _ : state )
        {
            state.PauseTiming();
            const auto [begin, end] =
              quarn::cutter_testing::random_cube_pair( cut, MEDIUM_SIDE, 4, random );
            const auto path =
              quarn::SolidPathFinder{ cut.solid, begin, end }.find_path();
            if ( !path )
            {
                // The timer has to run again before the next iteration starts, so this early exit
                // resumes it just as the normal end of the loop does.
                state.ResumeTiming();
                continue;
            }
            const auto cuts = quarn::determine_cuts( cut.solid, path.value() );
            const auto nb = nb_crossings( cuts );
            auto& allocations = quarn::cutter_testing::allocation_count();
            // Counting starts from zero after the path and the cut list are built, so their memory
            // stays out of the peak.
            allocations = { true, 0, 0 };
            state.ResumeTiming();
            try
            {
                benchmark::DoNotOptimize(
                  quarn::cut_along_path( cut.solid, *cut.modifier, cuts ) );
            }
            catch ( const quarn::CutPathException& )
            {
                ++nb_refused;
            }
            state.PauseTiming();
            allocations.counting = false;
            crossed += nb;
            if ( nb > 0 )
            {
                // What is still live afterwards is taken off the peak, which leaves the temporary
                // part. A peak of 5000 bytes with 1400 still live over 6 crossings gives 600 bytes
                // per crossing.
                bookkeeping.push_back(
                  static_cast< double >( allocations.peak - allocations.live ) /
                  static_cast< double >( nb ) );
            }
            state.ResumeTiming();
        }
        state.counters["crossings"] = benchmark::Counter(
          static_cast< double >( crossed ), benchmark::Counter::kIsRate );
        state.counters["crossings_per_cut"] =
          benchmark::Counter( static_cast< double >( crossed ),
                              benchmark::Counter::kAvgIterations );
        state.counters["refused_cuts"] = static_cast< double >( nb_refused );
        if ( !bookkeeping.empty() )
        {
            // Sorting gives access to the middle value, which a few very large samples hardly
            // move. With an even number the upper of the two middle values is used: index 2 of 4.
            std::sort( bookkeeping.begin(), bookkeeping.end() );
            state.counters["median_bytes_per_crossing"] =
              bookkeeping[bookkeeping.size() / 2];
        }
    }
    // A fixed count makes runs comparable, since the solid is refined as iterations go by and a
    // longer run would measure cuts in a denser solid.
    BENCHMARK( cut_solid_along_path )
      ->Iterations( 10000 )
      ->Unit( benchmark::kMicrosecond );

    /// Random triangles of solid vertices up to `reach` cells apart.
    std::array< index_t, 3 > pick_triangle( const CutSolid& cut,
                                            index_t side,
                                            std::mt19937& random )
    {
        while ( true )
        {
            const auto [a, b] =
              quarn::cutter_testing::random_cube_pair( cut, side, 3, random );
            const auto [c, d] =
              quarn::cutter_testing::random_cube_pair( cut, side, 3, random );
            // The third corner comes from a second, separate draw, so its distance to the first
            // corner is checked here. Triangles of area below 1 are rejected: a right angle with
            // legs 1 and 1.5 has area 0.75 and is drawn again. The loop runs until a triple
            // passes.
            if ( c == a || c == b ||
                 quarn::triangle_area( quarn::Triangle< 3 >{
                   cut.solid.point( a ), cut.solid.point( b ),
                   cut.solid.point( c ) } ) < 1 ||
                 quarn::point_point_distance(
                   cut.solid.point( a ), cut.solid.point( c ) ) > 5 )
            {
                continue;
            }
            return { a, b, c };
        }
    }

    /// Recoveries on one solid before a fresh one replaces it, so that the
    /// small solid is not refined far beyond the large one.
    constexpr int RECOVERIES_PER_SOLID = 20;

    /// Triangle recovery: the sides cut along paths, then the patch, on
    /// solids of the same density whatever their size. Reports recoveries
    /// per second (whole recovery timed), the vertices each one creates and
    /// the patch cut's allocation peak per created vertex.
    void recover_triangles( benchmark::State& state )
    {
        const auto side = static_cast< index_t >( state.range( 0 ) );
        const auto refresh = side <= SMALL_SIDE;
        std::optional< CutSolid > cut;
        cut.emplace( make_solid( side ) );
        std::mt19937 random{ 5 };
        std::int64_t nb_failed{ 0 };
        std::int64_t nb_recovered{ 0 };
        std::int64_t nb_created{ 0 };
        int nb_on_solid{ 0 };
        std::vector< double > bookkeeping;
        for ( auto _ : state )
        {
            state.PauseTiming();
            // The counter is read before it is incremented, so iterations 1 to 20 see 0 to 19, and
            // the 21st sees 20 and gets a fresh solid. It then restarts at 1, because the current
            // iteration already uses the new solid.
            if ( refresh && nb_on_solid++ == RECOVERIES_PER_SOLID )
            {
                cut.emplace( make_solid( side ) );
                nb_on_solid = 1;
            }
            const auto corners = pick_triangle( *cut, side, random );
            const auto nb_vertices = cut->solid.nb_vertices();
            auto& allocations = quarn::cutter_testing::allocation_count();
            allocations = { true, 0, 0 };
            state.ResumeTiming();
            try
            {
                // A false result and a CutPatchException both count as failures; another type of
                // exception would leave the loop.
                if ( quarn::cutter_testing::recover_triangle( *cut, corners ) )
                {
                    ++nb_recovered;
                }
                else
                {
                    ++nb_failed;
                }
            }
            catch ( const quarn::CutPatchException& )
            {
                ++nb_failed;
            }
            state.PauseTiming();
            allocations.counting = false;
            const auto created = cut->solid.nb_vertices() - nb_vertices;
            nb_created += created;
            if ( created > 0 )
            {
                bookkeeping.push_back(
                  static_cast< double >( allocations.peak - allocations.live ) /
                  created );
            }
            state.ResumeTiming();
        }
        state.counters["recovered"] = static_cast< double >( nb_recovered );
        state.counters["vertices_per_recovery"] =
          benchmark::Counter( static_cast< double >( nb_created ),
                              benchmark::Counter::kAvgIterations );
        state.counters["failed"] = static_cast< double >( nb_failed );
        if ( !bookkeeping.empty() )
        {
            std::sort( bookkeeping.begin(), bookkeeping.end() );
            state.counters["median_bytes_per_crossing"] =
              bookkeeping[bookkeeping.size() / 2];
        }
    }
    BENCHMARK( recover_triangles )
      ->Arg( SMALL_SIDE )
      ->Arg( LARGE_SIDE )
      ->Iterations( 300 )
      ->Unit( benchmark::kMicrosecond );

    /// Eight solids of about 120,000 tetrahedra recovering triangles at
    /// once, one task each, against one of them on one thread.
    void parallel_recoveries( benchmark::State& state )
    {
        constexpr int NB_TRIANGLES = 300;
        for ( auto _ : state )
        {
            std::vector< CutSolid > solids;
            // The bound is inclusive, giving one solid more than there are tasks, so the index
            // passed to the lambda may go from 0 to NB_TASKS. The vector is complete before the
            // tasks take references into it, as growing it could move the solids.
            for ( int s = 0; s <= quarn::cutter_testing::NB_TASKS; ++s )
            {
                solids.push_back( make_solid( MEDIUM_SIDE ) );
            }
            const auto timings = quarn::cutter_testing::time_single_and_parallel(
              [&solids]( int s )
              {
                  auto& cut = solids[s];
                  std::mt19937 random{ 40u + static_cast< unsigned >( s ) };
                  for ( int t = 0; t < NB_TRIANGLES; ++t )
                  {
                      const auto corners =
                        pick_triangle( cut, MEDIUM_SIDE, random );
                      // A refused triangle is dropped and the task goes on with the next one, so
                      // this exception does not leave the lambda. Refused triangles still count in
                      // NB_TRIANGLES.
                      try
                      {
                          benchmark::DoNotOptimize(
                            quarn::cutter_testing::recover_triangle( cut, corners ) );
                      }
                      catch ( const quarn::CutPatchException& )
                      {
                      }
                  }
              } );
            quarn::cutter_testing::report( state, timings, NB_TRIANGLES, "triangles" );
        }
    }
    BENCHMARK( parallel_recoveries )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );
} // namespace
