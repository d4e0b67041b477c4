/*
 * Times point location and the insertion of points, curves and surfaces into tetrahedral cube
 * solids, working on the inserter's implementation class instead of its public wrapper. Input is
 * built from fixed seeds and formulas, so runs can be compared. The point, curve and surface
 * insertions each build a new solid and inserter with the timer paused, time one insertion call,
 * then pause again to fill the counters. Location and these three also label their result with a
 * digest, so a speed change that alters the answers or the solid shows up. An inserter holds on to
 * its solid and must be destroyed first.
 */
#include <algorithm>
#include <array>
#include <background/solid/detail/background_solid_inserter_impl.h>
#include <background/solid/testing/background_fixtures.h>
#include <background/solid/testing/insertion_script.h>
#include <background/solid/testing/solid_digest.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <kernova/async/task.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/testing/fixtures.h>
#include <malloc.h>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

namespace
{
    using namespace quarn;
    using Impl = internal::BackgroundSolidInserter::Impl;

    /// About one million tetrahedra.
    constexpr index_t LARGE_CUBE = 55;
    /// About one hundred thousand tetrahedra.
    constexpr index_t MEDIUM_CUBE = 26;

    /// Heap bytes in use, the large blocks the allocator maps apart
    /// included.
    std::size_t allocated_bytes()
    {
        // mallinfo2 has size_t fields, where the older mallinfo has int fields that wrap on heaps
        // of several gigabytes.
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    // The list 0, 1, ..., count - 1, for insertion calls that take explicit indices when
    // everything is to be inserted; empty for a count of 0.
    std::vector< index_t > all_indices( index_t count )
    {
        std::vector< index_t > indices( count );
        std::iota( indices.begin(), indices.end(), index_t{ 0 } );
        return indices;
    }

    std::vector< Point< 3 > > random_points( index_t count, double size )
    {
        // The fixed seed gives the same points on every run. The standard fixes the sequence of
        // mt19937 but not that of uniform_real_distribution, so digests built on these points
        // compare only between builds using the same standard library.
        std::mt19937 random{ 17 };
        std::uniform_real_distribution< double > coordinate{ 0, size };
        std::vector< Point< 3 > > points;
        points.reserve( count );
        for ( index_t p = 0; p < count; p++ )
        {
            // Initialisers in braces are evaluated left to right, so x, y and z are drawn in that
            // order. With ordinary function arguments the order would be open and the points could
            // differ between compilers.
            points.push_back( Point< 3 >{ { coordinate( random ),
                                            coordinate( random ),
                                            coordinate( random ) } } );
        }
        return points;
    }

    // Sets the counter to location steps per walk, over the totals the inserter holds. The test
    // for zero walks avoids 0 / 0, which would report NaN. Each call overwrites the earlier value,
    // so the last one is what gets reported.
    void report_walks( benchmark::State& state, const Impl& inserter )
    {
        state.counters["mean_walk_length"] =
          inserter.nb_location_walks == 0
            ? 0.
            : static_cast< double >( inserter.nb_location_steps ) /
                static_cast< double >( inserter.nb_location_walks );
    }

    // Solid, inserter and points are made once before the loop, outside the timing, and all passes
    // share them: location is measured alone, on an inserter whose walk totals keep growing from
    // pass to pass.
    void BM_LocatePointInSolid( benchmark::State& state )
    {
        const auto cube =
          test::make_background( test::make_cube( LARGE_CUBE ) );
        Impl inserter{ *cube.solid };
        const auto points = random_points( 100000, LARGE_CUBE );
        std::size_t found{ 0 };
        test::digest::Digest answers;
        for ( auto _ : state )
        {
            // The digest of one pass, whatever the number of passes.
            answers = {};
            for ( const auto& point : points )
            {
                const auto tetrahedron =
                  inserter.locate_point_in_solid( point );
                // Adds 1 for a point that has a tetrahedron and 0 otherwise. It sums over all
                // passes and only serves to keep the calls from being optimised away.
                found += tetrahedron.has_value();
                // A point without a tetrahedron enters the digest as NO_ID, so a change from found
                // to not found alters the label too.
                answers.add( std::uint64_t{ tetrahedron.value_or( NO_ID ) } );
            }
        }
        benchmark::DoNotOptimize( found );
        state.SetLabel( test::digest::label( answers.value() ) );
        state.SetItemsProcessed( state.iterations() *
                                 static_cast< int64_t >( points.size() ) );
        report_walks( state, inserter );
    }
    BENCHMARK( BM_LocatePointInSolid )->Unit( benchmark::kMillisecond );

    /// Argument: number of random points inserted in one call into the
    /// cube [0, 10]^3 of 6,000 tetrahedra.
    void BM_InsertPoints( benchmark::State& state )
    {
        BackgroundSolidLibrary::initialize();
        constexpr index_t SIZE = 10;
        const auto nb_points = static_cast< index_t >( state.range( 0 ) );
        auto point_set = PointSet< 3 >::create();
        {
            auto builder = PointSetBuilder< 3 >::create( *point_set );
            for ( const auto& point : random_points( nb_points, SIZE ) )
            {
                builder->create_point( point );
            }
        }
        const auto indices = all_indices( nb_points );
        for ( auto _ : state )
        {
            state.PauseTiming();
            // Taken before the solid and the inserter exist, so the difference computed after the
            // insertion covers both of them together with what the insertion allocated.
            const auto before = allocated_bytes();
            auto cube = test::make_background( test::make_cube( SIZE ) );
            auto inserter = std::make_unique< Impl >( *cube.solid );
            state.ResumeTiming();
            inserter->insert_point_set_points_body( *point_set, indices );
            state.PauseTiming();
            const auto nb_tetrahedra = cube.solid->nb_polyhedra();
            // Read while the inserter is still alive, so its own memory is part of the figure. The
            // divisor is the count after the insertion, not the 6,000 tetrahedra of the start.
            state.counters["bytes_per_tetrahedron"] =
              static_cast< double >( allocated_bytes() - before ) /
              nb_tetrahedra;
            state.counters["tetrahedra"] = nb_tetrahedra;
            report_walks( state, *inserter );
            state.SetLabel(
              test::digest::label( test::digest::solid_digest( *cube.solid ) ) );
            // Destroyed while the timer is stopped, and ahead of the solid it refers to. This is
            // why the inserter sits in a unique_ptr: a plain local would live until the end of the
            // loop body.
            inserter.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed( state.iterations() * nb_points );
    }
    BENCHMARK( BM_InsertPoints )
      ->Arg( 10000 )
      ->Arg( 100000 )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    /// A closed curve of `nb_edges` edges winding through the cube
    /// [0, size]^3 and out of it through every side.
    std::unique_ptr< EdgedCurve< 3 > > winding_curve( index_t nb_edges,
                                                      double size )
    {
        auto curve = EdgedCurve< 3 >::create();
        auto builder = EdgedCurveBuilder< 3 >::create( *curve );
        const double middle = size / 2;
        // More than half the size, so the curve overshoots: for a size of 26 the middle is 13 and
        // the amplitude 14.3, and each coordinate swings between about -1.3 and 27.3.
        const double amplitude = 0.55 * size;
        for ( index_t p = 0; p < nb_edges; p++ )
        {
            // The product starts from a double, so the division by nb_edges is not an integer one.
            // The factors 29, 31 and 37 applied to t are whole numbers, so each sine returns to
            // its start after a full turn and the closing edge is as short as its neighbours.
            const double t = 2 * std::numbers::pi * p / nb_edges;
            builder->create_point(
              Point< 3 >{ { middle + amplitude * std::sin( 29 * t ),
                            middle + amplitude * std::sin( 31 * t + 0.3 ),
                            middle + amplitude * std::sin( 37 * t + 0.7 ) } } );
        }
        for ( index_t e = 0; e < nb_edges; e++ )
        {
            // The modulo closes the curve: with 10,000 edges the last one joins point 9999 to
            // point 0.
            builder->create_edge( e, ( e + 1 ) % nb_edges );
        }
        return curve;
    }

    // Inserts the 10,000 edges of the winding curve in one call. Many of them cross the border or
    // lie outside, so clipping to the solid is part of the measured work.
    void BM_InsertCurve( benchmark::State& state )
    {
        BackgroundSolidLibrary::initialize();
        constexpr index_t NB_EDGES = 10000;
        const auto curve = winding_curve( NB_EDGES, MEDIUM_CUBE );
        const auto indices = all_indices( NB_EDGES );
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto cube = test::make_background( test::make_cube( MEDIUM_CUBE ) );
            auto inserter = std::make_unique< Impl >( *cube.solid );
            state.ResumeTiming();
            try
            {
                inserter->insert_curve_edges_body( *curve, indices );
            }
            catch ( const internal::BackgroundInsertionException& e )
            {
                // Giving up is a result to report, not an end to the benchmark, and the solid can
                // still be digested below. The counter is set only here, so its absence means that
                // no such exception was raised.
                state.counters["not_inserted"] = e.remaining_elements.size();
            }
            state.PauseTiming();
            report_walks( state, *inserter );
            state.SetLabel(
              test::digest::label( test::digest::solid_digest( *cube.solid ) ) );
            inserter.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed( state.iterations() * NB_EDGES );
    }
    BENCHMARK( BM_InsertCurve )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    /// Inserts the whole surface into the cube solid; the number of
    /// triangles not inserted (0 when all were).
    std::size_t insert_surface( const TriangulatedSurface< 3 >& surface,
                                test::BackgroundFixture& cube,
                                Impl& inserter )
    {
        try
        {
            // The temporary index vector lives until the call has returned, so a view of it stays
            // valid throughout the insertion.
            inserter.insert_surface_triangles_body(
              surface, all_indices( surface.nb_polygons() ) );
        }
        catch ( const internal::BackgroundInsertionException& e )
        {
            return e.remaining_elements.size();
        }
        benchmark::DoNotOptimize( cube.solid->nb_polyhedra() );
        return 0;
    }

    // Inserts a sphere that lies wholly inside the cube: its radius is 10.4 around (13.031,
    // 12.983, 13.1), so it stays between about 2.5 and 23.6 on each axis and no triangle has to be
    // clipped.
    void BM_InsertSurface( benchmark::State& state )
    {
        BackgroundSolidLibrary::initialize();
        constexpr double MIDDLE = MEDIUM_CUBE / 2.;
        const auto surface =
          fixtures::uv_sphere( { MIDDLE + 0.031, MIDDLE - 0.017, MIDDLE + 0.1 },
                               0.4 * MEDIUM_CUBE,
                               100,
                               51 );
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto cube = test::make_background( test::make_cube( MEDIUM_CUBE ) );
            const auto nb_before = cube.solid->nb_polyhedra();
            auto inserter = std::make_unique< Impl >( *cube.solid );
            state.ResumeTiming();
            const auto not_inserted =
              insert_surface( *surface, cube, *inserter );
            state.PauseTiming();
            state.counters["not_inserted"] = not_inserted;
            // The cast comes before the subtraction, so a solid that ends with fewer tetrahedra
            // gives a negative ratio instead of an unsigned wrap-around.
            state.counters["tetrahedra_per_triangle"] =
              ( static_cast< double >( cube.solid->nb_polyhedra() ) -
                nb_before ) /
              surface->nb_polygons();
            report_walks( state, *inserter );
            state.SetLabel(
              test::digest::label( test::digest::solid_digest( *cube.solid ) ) );
            inserter.reset();
            state.ResumeTiming();
        }
        // Counts every triangle of the surface, including those reported as not inserted; read the
        // rate together with that counter.
        state.SetItemsProcessed( state.iterations() * surface->nb_polygons() );
    }
    BENCHMARK( BM_InsertSurface )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    /// Eight groups, each a solid of about 100,000 tetrahedra and a sphere
    /// of 2,000 triangles. Argument 1: one task per group, 0: one after the
    /// other.
    void BM_InsertEightGroups( benchmark::State& state )
    {
        BackgroundSolidLibrary::initialize();
        constexpr index_t NB_GROUPS = 8;
        constexpr double MIDDLE = MEDIUM_CUBE / 2.;
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
        for ( index_t g = 0; g < NB_GROUPS; g++ )
        {
            // The centre moves up by 0.1 per group, from z = 13.053 to 13.753, so the groups do
            // similar but not identical work. Each group has a surface of its own, and no two
            // tasks touch the same one.
            surfaces.push_back( fixtures::uv_sphere(
              { MIDDLE + 0.031, MIDDLE - 0.017, MIDDLE + 0.1 * g + 0.053 },
              0.3 * MEDIUM_CUBE,
              40,
              26 ) );
        }
        for ( auto _ : state )
        {
            state.PauseTiming();
            // Filled completely before any group starts: the tasks refer to its elements, and
            // growing the vector while they run would move them.
            std::vector< test::BackgroundFixture > cubes;
            for ( index_t g = 0; g < NB_GROUPS; g++ )
            {
                cubes.push_back(
                  test::make_background( test::make_cube( MEDIUM_CUBE ) ) );
            }
            std::size_t not_inserted{ 0 };
            state.ResumeTiming();
            // Group g uses only surface g, solid g and an inserter local to the call, so groups
            // can run at the same time without locks. Creating and destroying the inserter is
            // timed here, unlike in the benchmarks above.
            const auto run = [&]( index_t g )
            {
                Impl inserter{ *cubes[g].solid };
                return insert_surface( *surfaces[g], cubes[g], inserter );
            };
            if ( state.range( 0 ) != 0 )
            {
                async::TaskGroup group;
                std::vector< async::Task< std::size_t > > tasks;
                for ( index_t g = 0; g < NB_GROUPS; g++ )
                {
                    // g is copied because the loop changes it before the task may run; run is
                    // taken by reference and outlives the tasks, which are waited for below.
                    tasks.push_back(
                      group.spawn( [&run, g] { return run( g ); } ) );
                }
                group.wait();
                for ( auto& task : tasks )
                {
                    // The total is added up on this thread after the wait, so it needs no atomic.
                    not_inserted += task.get();
                }
            }
            else
            {
                for ( index_t g = 0; g < NB_GROUPS; g++ )
                {
                    not_inserted += run( g );
                }
            }
            state.PauseTiming();
            state.counters["not_inserted"] = not_inserted;
            // Frees the eight solids while the timer is stopped.
            cubes.clear();
            state.ResumeTiming();
        }
    }
    // Wall time is what shows the gain from parallel groups; the default, CPU time of the main
    // thread, would miss work done on other threads.
    BENCHMARK( BM_InsertEightGroups )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Iterations( 1 )
      ->UseRealTime()
      ->Unit( benchmark::kMillisecond );

    /// The nearly degenerate scripts of the inserter tests, over as many
    /// cases as ORVANE_RANDOM_INSERTION_CASES says (200 by default): the
    /// counts of cases by their worst call and the slowest call. Cases whose solid
    /// is unsound or that raise another exception are printed.
    void BM_RandomNearlyDegenerateInsertions( benchmark::State& state )
    {
        namespace insertion = test::insertion;
        const auto* variable = std::getenv( "ORVANE_RANDOM_INSERTION_CASES" );
        // atoi gives 0 for text that is not a number; no case then runs and slowest_case stays at
        // -1.
        const int nb_cases = variable ? std::atoi( variable ) : 200;
        for ( auto _ : state )
        {
            // Created anew in each pass, so a pass starts again from the same seed and a case
            // number always means the same script.
            insertion::RandomScripts scripts{ 29 };
            // Indexed by the numeric value of the outcome, which must stay in the order of the
            // counters below, from inserted (0) to other_exception (3), since the worst outcome is
            // taken as the largest value.
            std::array< index_t, 4 > counts{ 0, 0, 0, 0 };
            double slowest{ 0 };
            int slowest_case{ -1 };
            for ( int c = 0; c < nb_cases; c++ )
            {
                const auto script = scripts.next();
                // One fixture serves all calls of a script, so later calls meet the solid as the
                // earlier ones left it.
                test::InserterFixture fixture{ script.n, script.jitter };
                // A case counts as its worst call.
                index_t worst{ 0 };
                for ( const auto& call : script.calls )
                {
                    const auto result = insertion::replay_call( fixture, call );
                    worst = std::max(
                      worst, static_cast< index_t >( result.outcome ) );
                    // The strict comparison keeps the first case among equally slow calls.
                    if ( result.seconds > slowest )
                    {
                        slowest = result.seconds;
                        slowest_case = c;
                    }
                    if ( result.outcome == insertion::Outcome::unsound ||
                         result.outcome ==
                           insertion::Outcome::other_exception )
                    {
                        std::fprintf( stderr, "case %d: %s\n", c,
                                      result.detail.c_str() );
                        // The rest of the script is dropped, as its calls would start from a solid
                        // already in a bad state. The outcome and time of this call have been
                        // recorded above.
                        break;
                    }
                }
                // One count per case: outcomes 0, 1, 0 add a single case to counts[1], so the four
                // counts sum to the number of cases run.
                counts[worst]++;
            }
            state.counters["cases"] = nb_cases;
            state.counters["inserted"] = counts[0];
            state.counters["refused_sound"] = counts[1];
            state.counters["unsound"] = counts[2];
            state.counters["other_exception"] = counts[3];
            state.counters["slowest_call_s"] = slowest;
            state.counters["slowest_case"] = slowest_case;
        }
    }
    BENCHMARK( BM_RandomNearlyDegenerateInsertions )
      ->Iterations( 1 )
      ->UseRealTime()
      ->Unit( benchmark::kMillisecond );
} // namespace
