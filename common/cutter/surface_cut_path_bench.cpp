/*
 * Benchmarks for finding paths between two vertices of a triangulated surface and for cutting the
 * surface along them, on one thread and on several tasks. Each benchmark builds a jittered grid,
 * draws pairs of grid vertices with a seeded picker, and hands them to the path finder, to
 * `determine_cuts` and, where cutting is measured, to `cut_along_path`. The path benchmarks only
 * read their surface and so share a single one. The cutting benchmarks edit theirs, so they build
 * their own grids and the state left by earlier cuts is part of what they measure. Fixed seeds
 * keep the sequence of cuts the same from run to run.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <common/cutter/cutter_surface_library.h>
#include <common/cutter/surface_cut_path.h>
#include <common/cutter/testing/allocation_count.h>
#include <common/cutter/testing/cut_surfaces.h>
#include <common/cutter/testing/parallel_timing.h>
#include <common/modifier/triangulated_surface_modifier.h>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <kernova/async/task.h>
#include <random>
#include <string>

namespace
{
    using quarn::index_t;

    /// About one million triangles.
    constexpr index_t LARGE_SIDE = 707;
    /// About 10,000 triangles.
    constexpr index_t SMALL_SIDE = 71;
    /// About 250,000 triangles.
    constexpr index_t QUARTER_SIDE = 353;
    /// Below 1 / 6, which keeps every triangle counter-clockwise.
    constexpr double JITTER = 0.15;
    /// A straight cut crosses about 2.2 edges per unit length of the grid.
    constexpr double LONG_CUT = 46;
    // At 2.2 crossings per unit length, 9 gives about 20 crossings and the long cut of 46 about
    // 101.
    constexpr double SHORT_CUT = 9;

    // Initialises the library on each call, so that a benchmark can be run alone or in any order.
    // The grid has `side` by `side` cells of two triangles: 707 * 707 * 2 = 999,698. The same side
    // and seed are passed again when a benchmark wants its starting surface back.
    template< index_t D >
    quarn::cutter_testing::CutSurface< D > make_grid( index_t side, unsigned seed )
    {
        quarn::CommonCutterSurfaceLibrary::initialize();
        return quarn::cutter_testing::make_cut_grid< D >(
          side, side, JITTER, seed, D == 3 ? 5. : 0. );
    }

    /// Random cuts of about the given length between grid vertices.
    class CutPicker
    {
    public:
        CutPicker( index_t side, double length, unsigned seed )
          : side_( side )
          , length_( length )
          , random_( seed )
        {
        }

        // Draws a start point and a direction, and starts over with fresh draws until both ends
        // fit. The length must stay well below the diagonal of the grid, or no draw would ever be
        // accepted and the loop would not end.
        std::array< index_t, 2 > operator()()
        {
            std::uniform_real_distribution< double > unit{ 0, 1 };
            while ( true )
            {
                const double angle =
                  2 * 3.14159265358979323846 * unit( random_ );
                const double x0 = unit( random_ ) * side_;
                const double y0 = unit( random_ ) * side_;
                const double x1 = x0 + length_ * std::cos( angle );
                const double y1 = y0 + length_ * std::sin( angle );
                // Rejected rather than clamped to the border, which would shorten the cut and
                // change its number of crossings. What passes lies in [0, side_] on both axes, as
                // `vertex` requires.
                if ( x1 < 0 || y1 < 0 || x1 > side_ || y1 > side_ )
                {
                    continue;
                }
                const auto begin = vertex( x0, y0 );
                const auto end = vertex( x1, y1 );
                // Both ends can round to the same vertex only when the length is at most about
                // 1.41, the diagonal of a cell; the lengths used here are far above that.
                if ( begin != end )
                {
                    return { begin, end };
                }
            }
        }

    private:
        // Index of the grid vertex nearest to (x, y), before jitter. A row holds side_ + 1
        // vertices, one more than its cells: with a side of 71, (3.4, 2.6) rounds to i = 3, j = 3
        // and gives 3 + 3 * 72 = 219. Coordinates must lie in [0, side_], or the index would fall
        // in another row or past the last vertex.
        index_t vertex( double x, double y ) const
        {
            const auto i = static_cast< index_t >( std::lround( x ) );
            const auto j = static_cast< index_t >( std::lround( y ) );
            return i + j * ( side_ + 1 );
        }

        index_t side_;
        double length_;
        // Advances with each draw, so successive calls give different cuts while a new picker with
        // the same seed repeats the sequence.
        std::mt19937 random_;
    };

    std::vector< quarn::GeometricSurfacePath< 2 > > find_cuts(
      const quarn::TriangulatedSurface< 2 >& surface,
      index_t begin,
      index_t end )
    {
        const auto path =
          quarn::SurfaceSegmentFinder2D{ surface, begin, end }.find_path();
        return quarn::determine_cuts( surface, begin, end, path );
    }

    // In 3D the path follows a plane built from the two end points. The finder and
    // `determine_cuts` must get the same plane, since the cut points are computed for the path
    // found with it.
    std::vector< quarn::GeometricSurfacePath< 3 > > find_cuts(
      const quarn::TriangulatedSurface< 3 >& surface,
      index_t begin,
      index_t end )
    {
        const auto plane = quarn::cutter_testing::cutting_plane(
          surface.point( begin ), surface.point( end ) );
        const auto path =
          quarn::SurfaceSegmentFinder3D{ surface, begin, end, plane }
            .find_path();
        return quarn::determine_cuts( surface, begin, end, plane, path );
    }

    template< index_t D >
    std::size_t nb_crossings(
      const std::vector< quarn::GeometricSurfacePath< D > >& cuts )
    {
        // Records at a vertex need no split, so only those on an edge count as crossings.
        return static_cast< std::size_t >(
          std::count_if( cuts.begin(),
                         cuts.end(),
                         []( const auto& cut ) { return !cut.is_vertex(); } ) );
    }

    // Built on the first call and kept until the program ends, so the cost of a million triangles
    // is paid once for the benchmarks that share it. Callers fetch it before their timed loop. It
    // must stay unedited, since tasks read it at the same time.
    const quarn::TriangulatedSurface< 2 >& unedited_surface()
    {
        static const auto grid = make_grid< 2 >( LARGE_SIDE, 1 );
        return *grid.surface;
    }

    /// find_path, then determine_cuts unless the argument is 0; paths of
    /// about 100 steps. Reports path steps per second.
    void find_paths( benchmark::State& state )
    {
        const auto with_cuts = state.range( 0 ) != 0;
        const auto& surface = unedited_surface();
        CutPicker pick{ LARGE_SIDE, LONG_CUT, 2 };
        std::int64_t nb_steps{ 0 };
        for ( auto _ : state )
        {
            // Drawing the ends is timed too, in both variants, so the difference between them is
            // the cost of `determine_cuts`.
            const auto [begin, end] = pick();
            const auto path =
              quarn::SurfaceSegmentFinder2D{ surface, begin, end }.find_path();
            if ( with_cuts )
            {
                benchmark::DoNotOptimize(
                  quarn::determine_cuts( surface, begin, end, path ) );
            }
            benchmark::DoNotOptimize( path.data() );
            nb_steps += static_cast< std::int64_t >( path.size() );
        }
        state.SetItemsProcessed( nb_steps );
        state.counters["steps_per_path"] =
          benchmark::Counter( static_cast< double >( nb_steps ),
                              benchmark::Counter::kAvgIterations );
    }
    BENCHMARK( find_paths )
      ->ArgName( "with_cuts" )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMicrosecond );

    /// Cuts of about 20 crossings through the editor, accumulating on one
    /// surface (rebuilt every `rebuild` cuts when not 0). Reports crossed
    /// edges per second, refused cuts (slivers left by earlier cuts) and the
    /// cut's bookkeeping per crossing: the peak of its allocations above what
    /// it leaves allocated (its result and the editor's new elements).
    template< index_t D >
    void cut_along_path( benchmark::State& state )
    {
        const auto side = static_cast< index_t >( state.range( 0 ) );
        const auto rebuild = state.range( 1 );
        auto grid = make_grid< D >( side, 3 );
        auto modifier =
          std::make_unique< quarn::TriangulatedSurfaceModifier< D > >(
            *grid.surface, *grid.builder );
        CutPicker pick{ side, SHORT_CUT, 4 };
        std::int64_t crossed{ 0 };
        std::int64_t nb_cuts{ 0 };
        std::vector< double > bookkeeping;
        std::int64_t nb_refused{ 0 };
        for ( auto _ : state )
        {
            state.PauseTiming();
            // Testing `rebuild` first avoids a modulo by zero, and the last test keeps the grid
            // just built from being built again before the first cut. With 100, the surface is
            // replaced before cuts 101, 201 and so on.
            if ( rebuild != 0 && nb_cuts % rebuild == 0 && nb_cuts > 0 )
            {
                // The modifier works on the surface and builder of the old grid, so it goes before
                // they are replaced. The picker is kept, so the same starting grid receives new
                // cuts.
                modifier.reset();
                grid = make_grid< D >( side, 3 );
                modifier =
                  std::make_unique< quarn::TriangulatedSurfaceModifier< D > >(
                    *grid.surface, *grid.builder );
            }
            const auto [begin, end] = pick();
            // Found while the timer is paused and before the allocation counts are reset, so that
            // only the cut itself is measured.
            const auto cuts = find_cuts( *grid.surface, begin, end );
            const auto nb = nb_crossings( cuts );
            auto& allocations = quarn::cutter_testing::allocation_count();
            allocations = { true, 0, 0 };
            state.ResumeTiming();
            // The working state is freed when the cut returns: what stays
            // is its result and the editor's new elements.
            quarn::SurfaceCutPathInfo< D > info;
            try
            {
                // A refused cut leaves `info` empty, but the edits it made stay on the surface and
                // its crossings still count below. On success `info` lives until the end of the
                // iteration, so its memory is still allocated when the counts are read.
                info = quarn::cut_along_path< D >(
                  *grid.surface, *modifier, begin, end, cuts );
            }
            catch ( const quarn::SurfaceCutPathException< D >& )
            {
                ++nb_refused;
            }
            state.PauseTiming();
            allocations.counting = false;
            crossed += static_cast< std::int64_t >( nb );
            ++nb_cuts;
            // A path that runs through vertices only has no crossing to divide by.
            if ( nb > 0 )
            {
                bookkeeping.push_back(
                  static_cast< double >( allocations.peak - allocations.live ) /
                  nb );
            }
            state.ResumeTiming();
        }
        state.counters["crossed_edges"] = benchmark::Counter(
          static_cast< double >( crossed ), benchmark::Counter::kIsRate );
        state.counters["crossings_per_cut"] =
          benchmark::Counter( static_cast< double >( crossed ),
                              benchmark::Counter::kAvgIterations );
        state.counters["refused_cuts"] = static_cast< double >( nb_refused );
        // The indices rely on the sorted order and stay in range for any size above 0: 10 samples
        // give index 5 for the median and 9 for the 90th percentile, a single sample gives 0 for
        // both.
        if ( !bookkeeping.empty() )
        {
            std::sort( bookkeeping.begin(), bookkeeping.end() );
            state.counters["median_bookkeeping_bytes_per_crossing"] =
              bookkeeping[bookkeeping.size() / 2];
            state.counters["p90_bookkeeping_bytes_per_crossing"] =
              bookkeeping[bookkeeping.size() * 9 / 10];
        }
    }
    // The arguments are the side and the number of cuts between rebuilds: a small surface renewed
    // every 100 cuts, then a large one that takes all 10,000. The iteration count is fixed because
    // earlier cuts change the surface; a count chosen from the speed would change what is
    // measured.
    BENCHMARK( cut_along_path< 2 > )
      ->Args( { SMALL_SIDE, 100 } )
      ->Args( { LARGE_SIDE, 0 } )
      ->Iterations( 10000 )
      ->Unit( benchmark::kMicrosecond );
    BENCHMARK( cut_along_path< 3 > )
      ->Args( { SMALL_SIDE, 100 } )
      ->Args( { LARGE_SIDE, 0 } )
      ->Iterations( 10000 )
      ->Unit( benchmark::kMicrosecond );

    using quarn::cutter_testing::NB_TASKS;
    using quarn::cutter_testing::report;
    using quarn::cutter_testing::time_single_and_parallel;

    /// Eight surfaces of 250,000 triangles cut at once, one task each,
    /// against one of them on one thread; cuts of about 20 crossings. With
    /// the argument 1 the surfaces have room for their new triangles, so
    /// that the growth of their storage (page faults shared by the
    /// process) leaves the measure.
    void parallel_cuts( benchmark::State& state )
    {
        constexpr int NB_CUTS = 1000;
        for ( auto _ : state )
        {
            std::vector< quarn::cutter_testing::CutSurface< 2 > > grids;
            // The bound is inclusive, which makes one grid more than there are tasks, each with
            // its own seed.
            for ( int s = 0; s <= NB_TASKS; ++s )
            {
                grids.push_back( make_grid< 2 >( QUARTER_SIDE, 10 + s ) );
                if ( state.range( 0 ) != 0 )
                {
                    // Room for 50 more triangles per cut, 50,000 in all, on top of those already
                    // there.
                    grids.back().builder->reserve_triangles(
                      grids.back().surface->nb_polygons() + 50 * NB_CUTS );
                }
            }
            // The grids are built before this call and so stay out of `timings`, though the
            // benchmark's own time includes them. Each call edits only the grid of its index,
            // through a modifier and a picker of its own, so the tasks need no lock.
            const auto timings = time_single_and_parallel(
              [&grids]( int s )
              {
                  auto& grid = grids[s];
                  quarn::TriangulatedSurfaceModifier< 2 > modifier{
                      *grid.surface, *grid.builder
                  };
                  CutPicker pick{ QUARTER_SIDE, SHORT_CUT, 20u + s };
                  for ( int c = 0; c < NB_CUTS; ++c )
                  {
                      const auto [begin, end] = pick();
                      // This overload finds the path and the cut points itself, so the measure
                      // covers the search as well as the cut.
                      benchmark::DoNotOptimize( quarn::cut_along_path(
                        *grid.surface, modifier, begin, end ) );
                  }
              } );
            report( state, timings, NB_CUTS, "cuts" );
        }
    }
    BENCHMARK( parallel_cuts )
      ->ArgName( "reserved" )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    /// Finders from eight tasks on one unedited surface, against one thread.
    void parallel_finders( benchmark::State& state )
    {
        constexpr int NB_PATHS = 5000;
        const auto& surface = unedited_surface();
        for ( auto _ : state )
        {
            // The tasks share the surface without a lock because they only read it; each has its
            // own picker, seeded by its index.
            const auto timings = time_single_and_parallel(
              [&surface]( int t )
              {
                  CutPicker pick{ LARGE_SIDE, LONG_CUT, 30u + t };
                  for ( int p = 0; p < NB_PATHS; ++p )
                  {
                      const auto [begin, end] = pick();
                      benchmark::DoNotOptimize(
                        find_cuts( surface, begin, end ) );
                  }
              } );
            report( state, timings, NB_PATHS, "paths" );
        }
    }
    BENCHMARK( parallel_finders )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );
} // namespace
