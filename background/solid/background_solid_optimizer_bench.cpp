/*
 * Times edits and repairs of background solids on generated grids, from a solid with nothing to
 * repair to collapses, decimation, volume painting and eight solids at once. Most benchmarks build
 * their solid inside the loop, since the timed call changes it, then start a clock just before
 * that call and hand the elapsed time to the library, so building the solid and computing its
 * digest stay out of the result. Painting builds its solid once before the loop, and the
 * eight-solid run pauses the library's own timer instead. Digest labels let two runs be compared
 * by the solid they made, not just by speed.
 */
#include <background/common/internal_distance.h>
#include <background/solid/background_solid_constraint_modifier.h>
#include <background/solid/background_solid_decimator.h>
#include <background/solid/background_solid_epsilon_optimizer.h>
#include <background/solid/background_solid_modifier.h>
#include <background/solid/background_solid_optimizer.h>
#include <background/solid/background_solid_painter.h>
#include <background/solid/testing/background_fixtures.h>
#include <background/solid/testing/solid_digest.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <kernova/async/task.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/vector.h>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace
{
    using namespace quarn;
    using Clock = std::chrono::steady_clock;

    /// A background solid with its editor and a constrained editor.
    struct Optimising
    {
        // Takes the solid by value and moves it into the background, so each benchmark iteration
        // owns the solid it is about to change. Both editors are built on this one solid and
        // builder.
        explicit Optimising( test::SolidFixture solid )
          : background{ test::make_background( std::move( solid ) ) }
          , modifier{ *background.solid, *background.builder }
          , constrained{ { *background.solid, modifier },
                         *background.builder,
                         {} }
        {
        }

        // The order of these members matters: they are initialised in order of declaration,
        // whatever the initialiser list says. Both editors dereference the solid or builder held
        // here, and `constrained` is also given `modifier`, so neither may move above what it
        // uses.
        test::BackgroundFixture background;
        internal::BackgroundSolidModifier modifier;
        internal::BackgroundSolidConstraintModifier constrained;
    };

    double seconds_since( Clock::time_point start )
    {
        // The steady clock never goes back, so the difference cannot be negative even if the
        // system time is set during a run.
        return std::chrono::duration< double >( Clock::now() - start ).count();
    }

    /// The calling thread's processor time: less sensitive than the wall
    /// time to other work on a shared core.
    double thread_seconds()
    {
        timespec time{};
        clock_gettime( CLOCK_THREAD_CPUTIME_ID, &time );
        // Whole seconds and nanoseconds are joined into one number: 2 s and 500,000,000 ns give
        // 2.5. Only differences between two calls on the same thread mean anything, and work
        // handed to other threads does not show in them.
        return static_cast< double >( time.tv_sec ) +
               1e-9 * static_cast< double >( time.tv_nsec );
    }

    /// About one million well-shaped tetrahedra: nothing to repair.
    void BM_OptimizeWellShapedSolid( benchmark::State& state )
    {
        for ( auto _ : state )
        {
            // Each iteration needs a new solid, and building it happens before `start` is read, so
            // it is not timed. At six tetrahedra a cell, 55 x 55 x 55 cells make 998,250.
            Optimising optimising{ test::make_cube( 55, 0.1 ) };
            const auto start = Clock::now();
            // With two arguments this is the overload that repairs at a tenth of the longest edge;
            // the other one has no default for `first_vertex`.
            internal::optimize_background_solid_elements(
              optimising.constrained, 0 );
            state.SetIterationTime( seconds_since( start ) );
            state.counters["tetrahedra"] =
              optimising.background.solid->nb_polyhedra();
        }
    }
    // The manual time is what SetIterationTime received. The iteration count is fixed, so the
    // library does not repeat this costly setup until its own minimum time is reached.
    BENCHMARK( BM_OptimizeWellShapedSolid )
      ->UseManualTime()
      ->Iterations( 2 )
      ->Unit( benchmark::kMillisecond );

    /// Splits spread tetrahedra 1e-8 from a facet or an edge (in turn) and
    /// removes the degeneracies, as an insertion does.
    void BM_EpsilonRepairs( benchmark::State& state )
    {
        const auto nb_splits = static_cast< index_t >( state.range( 0 ) );
        for ( auto _ : state )
        {
            Optimising optimising{ test::make_cube( 55 ) };
            const auto& solid = *optimising.background.solid;
            // Spreads the splits evenly over the solid: about one million tetrahedra and 10,000
            // splits give a step near 100. The count is read before any split, so the indices stay
            // within the initial solid. The argument must not exceed the number of tetrahedra, or
            // the step becomes 0 and every split hits tetrahedron 0.
            const auto step = solid.nb_polyhedra() / nb_splits;
            std::vector< index_t > split;
            for ( index_t i = 0; i < nb_splits; i++ )
            {
                const auto t = i * step;
                const auto tetrahedron = solid.tetrahedron( t );
                const auto& v = tetrahedron.vertices();
                // Even splits start from the centroid of the facet of the first three vertices,
                // odd ones from the middle of the edge of the first two, so half of the
                // degeneracies are of each sort.
                const auto anchor =
                  i % 2 == 0
                    ? ( v[0].get() + v[1].get() + v[2].get() ) / 3.
                    : ( v[0].get() + v[1].get() ) * 0.5;
                // The direction is a unit vector towards the barycentre, so the new point lies
                // strictly inside the tetrahedron, yet no further than 1e-8 from the facet or edge
                // it starts from. That makes the thin tetrahedra which the timed call has to
                // repair.
                const auto direction =
                  Vector< 3 >{ anchor, tetrahedron.barycenter() }.normalize();
                const Point< 3 > point{ { anchor.value( 0 ) + 1e-8 * direction.value( 0 ),
                                          anchor.value( 1 ) + 1e-8 * direction.value( 1 ),
                                          anchor.value( 2 ) + 1e-8 * direction.value( 2 ) } };
                for ( const auto& mapping :
                      optimising.modifier.split_tetrahedron( t, point ).tetrahedra )
                {
                    // Collects the tetrahedra each split made; this list is the whole input of the
                    // repair.
                    split.push_back( mapping.new_element );
                }
            }
            const auto start = Clock::now();
            // Keeps the compiler from dropping the call's result as unused.
            benchmark::DoNotOptimize(
              internal::epsilon_optimize_background_solid_elements(
                optimising.constrained, split ) );
            state.SetIterationTime( seconds_since( start ) );
            state.SetLabel( test::digest::label(
              test::digest::solid_digest( *optimising.background.solid ) ) );
        }
        // Counts splits, not edits, so the items rate is splits repaired per second of manual
        // time.
        state.SetItemsProcessed( state.iterations() * nb_splits );
    }
    BENCHMARK( BM_EpsilonRepairs )
      ->Arg( 10000 )
      ->UseManualTime()
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    /// Decimation of a jittered grid whose inner vertices are free, against
    /// the editor's own collapses of as many edges of the same grid.
    void BM_Decimate( benchmark::State& state )
    {
        constexpr index_t n = 30;
        std::int64_t nb_collapses{ 0 };
        for ( auto _ : state )
        {
            auto fixture = test::make_background( test::make_cube( n, 0.1 ) );
            // Read before decimating, as the number of collapses is worked out below from the
            // vertices lost.
            const auto nb_vertices = fixture.solid->nb_vertices();
            internal::BackgroundSolidDecimator decimator{ *fixture.solid };
            const auto start = Clock::now();
            // The processor time starts after the wall clock and is read after it again, so both
            // cover the whole decimation.
            const auto start_cpu = thread_seconds();
            decimator.decimate();
            state.SetIterationTime( seconds_since( start ) );
            const auto cpu = thread_seconds() - start_cpu;
            state.counters["cpu_ms"] = 1e3 * cpu;
            state.SetLabel( test::digest::label(
              test::digest::solid_digest( *fixture.solid ) ) );
            // Takes each vertex gone from the solid as one collapse, since a collapse merges two
            // vertices into one.
            const auto collapses = nb_vertices - fixture.solid->nb_vertices();
            state.counters["per_cpu_s"] = collapses / cpu;
            nb_collapses += collapses;
        }
        state.SetItemsProcessed( nb_collapses );
    }
    BENCHMARK( BM_Decimate )
      ->UseManualTime()
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    /// The editor's collapses of one inner axis edge per cell, three cells
    /// apart, in grid order or in a fixed random order (scattered through
    /// memory as the decimator's shortest-first order is). The first
    /// collapse grows every table of the solid: its processor time is
    /// reported apart, and the rate of the others in processor time; the
    /// items rate includes it.
    void bench_collapse_edges( benchmark::State& state, bool scattered )
    {
        constexpr index_t n = 30;
        std::int64_t nb_collapses{ 0 };
        for ( auto _ : state )
        {
            Optimising optimising{ test::make_cube( n, 0.1 ) };
            const auto& solid = *optimising.background.solid;
            std::vector< index_t > edges;
            // The bounds keep both ends of each edge off the border of the grid. With n = 30, z
            // and y take the ten values 1, 4, ..., 28 and x the nine values 1, 4, ..., 25, which
            // gives 900 edges. The cells around an edge at x span x - 1 to x + 2 and those of the
            // next one begin at x + 2, so no two edges share a tetrahedron.
            for ( index_t z = 1; z + 1 < n; z += 3 )
            {
                for ( index_t y = 1; y + 1 < n; y += 3 )
                {
                    for ( index_t x = 1; x + 2 < n; x += 3 )
                    {
                        edges.push_back( solid.edges()
                                           .edge_from_vertices(
                                             { test::cube_vertex( n, x, y, z ),
                                               test::cube_vertex( n, x + 1, y, z ) } )
                                           .value() );
                    }
                }
            }
            if ( scattered )
            {
                // A Fisher-Yates shuffle with a fixed seed. The standard fixes the output of this
                // engine, but not how std::shuffle uses it, so writing the loop out gives the same
                // order with any standard library.
                std::mt19937 random{ 5 };
                for ( auto i = edges.size(); i > 1; i-- )
                {
                    std::swap( edges[i - 1], edges[random() % i] );
                }
            }
            const auto start = Clock::now();
            const auto start_cpu = thread_seconds();
            // A negative value means that no collapse has been timed yet. A processor time
            // difference is never below zero, so the test in the loop succeeds once, after the
            // first collapse.
            double first_cpu{ -1 };
            for ( const auto edge : edges )
            {
                const auto vertices = solid.edges().edge_vertices( edge );
                // The merged vertex is placed at the edge's first end, read from the solid just
                // before the collapse.
                benchmark::DoNotOptimize( optimising.modifier.collapse_edge(
                  edge, solid.point( vertices[0] ) ) );
                if ( first_cpu < 0 )
                {
                    first_cpu = thread_seconds() - start_cpu;
                }
            }
            state.SetIterationTime( seconds_since( start ) );
            const auto cpu = thread_seconds() - start_cpu;
            state.counters["cpu_ms"] = 1e3 * cpu;
            // The first collapse is taken out of both the count and the time of the next rate:
            // with 900 edges, 899 are divided by `cpu - first_cpu`.
            state.counters["first_cpu_ms"] = 1e3 * first_cpu;
            // The rate of the others, in processor time.
            state.counters["next_per_cpu_s"] =
              static_cast< double >( edges.size() - 1 ) / ( cpu - first_cpu );
            state.SetLabel(
              test::digest::label( test::digest::solid_digest( solid ) ) );
            nb_collapses += static_cast< std::int64_t >( edges.size() );
        }
        state.SetItemsProcessed( nb_collapses );
    }

    void BM_BackgroundCollapseEdges( benchmark::State& state )
    {
        bench_collapse_edges( state, false );
    }
    BENCHMARK( BM_BackgroundCollapseEdges )
      ->UseManualTime()
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    // Collapses the same 900 edges as the grid-order benchmark, so a gap between the two comes
    // from the order of the collapses.
    void BM_BackgroundCollapseScatteredEdges( benchmark::State& state )
    {
        bench_collapse_edges( state, true );
    }
    BENCHMARK( BM_BackgroundCollapseScatteredEdges )
      ->UseManualTime()
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond );

    /// A box in the middle of the grid bounded by a marked surface.
    void BM_PaintVolume( benchmark::State& state )
    {
        constexpr index_t n = 55;
        auto fixture = test::make_background( test::make_cube( n ) );
        auto& solid = *fixture.solid;
        const uuid surface;
        index_t triangle{ 0 };
        // Exact comparison works because this grid is built without jitter and its vertices have
        // whole coordinates.
        const auto on_box = []( const Point< 3 >& point, local_index_t axis )
        {
            const auto value = point.value( axis );
            return value == 10 || value == 45;
        };
        for ( index_t f = 0; f < solid.facets().nb_facets(); f++ )
        {
            const auto vertices = solid.facets().facet_vertices( f );
            // A facet belongs to the box when all its vertices lie within 10 to 45 on every axis
            // and share the value 10 or 45 on one axis. For example (10, 12, 12), (10, 13, 12),
            // (10, 13, 13) passes on axis 0, while a facet in the plane x = 10 with a vertex at y
            // = 9 fails the range test.
            for ( const local_index_t axis : { 0, 1, 2 } )
            {
                bool on_face{ true };
                for ( const auto v : vertices )
                {
                    const auto& point = solid.point( v );
                    for ( const local_index_t c : { 0, 1, 2 } )
                    {
                        on_face = on_face && point.value( c ) >= 10 &&
                                  point.value( c ) <= 45;
                    }
                    on_face = on_face && on_box( point, axis ) &&
                              point.value( axis ) ==
                                solid.point( vertices[0] ).value( axis );
                }
                if ( on_face )
                {
                    // Each facet gets its own triangle number on the one surface, and leaving the
                    // axis loop keeps it from being registered twice.
                    fixture.builder->add_macro_facet_info(
                      surface, triangle++, std::vector< index_t >{ f } );
                    break;
                }
            }
        }
        internal::BackgroundSolidPainter painter{ solid };
        for ( auto _ : state )
        {
            // Every iteration paints the same solid again, bounded by the same surface.
            painter.paint_volume( uuid{}, std::vector< uuid >{ surface }, {} );
        }
        state.SetItemsProcessed( state.iterations() * solid.nb_polyhedra() );
    }
    BENCHMARK( BM_PaintVolume )->Unit( benchmark::kMillisecond );

    /// Eight solids of about 100,000 tetrahedra optimised one after the
    /// other (argument 0) or on eight tasks at once (argument 1).
    void BM_OptimizeEightSolids( benchmark::State& state )
    {
        for ( auto _ : state )
        {
            state.PauseTiming();
            std::vector< std::unique_ptr< Optimising > > solids;
            for ( index_t s = 0; s < 8; s++ )
            {
                // Each Optimising is held by pointer, so it stays at one address while the vector
                // grows and its editors keep referring to the right members.
                solids.push_back(
                  std::make_unique< Optimising >( test::make_cube( 26, 0.1 ) ) );
            }
            state.ResumeTiming();
            if ( state.range( 0 ) == 0 )
            {
                for ( auto& solid : solids )
                {
                    internal::optimize_background_solid_elements(
                      solid->constrained, 0 );
                }
            }
            else
            {
                async::TaskGroup group;
                for ( auto& solid : solids )
                {
                    // The task captures a reference to the vector's element, so `solids` must
                    // neither change nor go away before wait() returns. Each task works on its own
                    // solid.
                    group.spawn(
                      [&solid]
                      {
                          internal::optimize_background_solid_elements(
                            solid->constrained, 0 );
                      } );
                }
                group.wait();
            }
        }
    }
    // Real time is needed to compare the two arguments: with tasks, the processor time of the
    // calling thread would miss work done on other threads.
    BENCHMARK( BM_OptimizeEightSolids )
      ->Arg( 0 )
      ->Arg( 1 )
      ->UseRealTime()
      ->Unit( benchmark::kMillisecond );
} // namespace
