/*
 * Times the repair stage on two models: a box with nothing to repair, which shows the cost of the
 * trees and of passes without repairs, and an almost-touching pair whose crossings have to be
 * removed. The box benchmarks go from the whole entry point down to its parts: output trees,
 * set-up, passes. A model first receives its background surfaces, is then started, then given its
 * output meshes, and only after that handed to the stage. The two benchmarks of the whole entry
 * point build a fresh model in each iteration with the timer paused; the others reuse one box.
 */
#include <absl/container/flat_hash_set.h>
#include <benchmark/benchmark.h>
#include <kernova/async/parallel_for.h>
#include <kernova/spatial/aabb.h>
#include <memory>
#include <oneapi/tbb/global_control.h>
#include <simplex/repair_brep_surfaces.h>
#include <simplex/testing/surface_repair_fixture.h>
#include <vector>

namespace
{
    namespace repair_bench_fx = quarn::surface_repair_testing;
    using quarn::index_t;

    /// The box [0, 1]^3 cut by the planes x, y, z = 0.5: 36 flat surfaces of
    /// n x n cells each (2 n^2 triangles), output equal to background, no
    /// crossing.
    struct CutBox
    {
        // Held by pointer, so that moving a CutBox leaves the model at its address and references
        // into it stay valid.
        std::unique_ptr< repair_bench_fx::RepairModel > model;
        // Background identifiers in creation order: the index is 12 * axis + 4 * level + quarter,
        // levels being counted from 0.
        std::vector< quarn::uuid > surfaces;
    };

    // Works in two rounds: all background surfaces are added before start(), and the output meshes
    // are set after it. The plans are kept in between, so that both sides get the same points and
    // triangles.
    CutBox cut_box( index_t n )
    {
        CutBox box;
        box.model = std::make_unique< repair_bench_fx::RepairModel >();
        std::vector< repair_bench_fx::MeshPlan > plans;
        for ( index_t axis = 0; axis < 3; axis++ )
        {
            for ( const double level : { 0., 0.5, 1. } )
            {
                // The remainder picks the half along u and the integer division the half along v:
                // quarter 1 gives u0 = 0.5 and v0 = 0, quarter 3 gives 0.5 for both.
                for ( index_t quarter = 0; quarter < 4; quarter++ )
                {
                    const double u0 = 0.5 * ( quarter % 2 );
                    const double v0 = 0.5 * ( quarter / 2 );
                    auto plan = repair_bench_fx::grid_plan(
                      repair_bench_fx::steps( u0, u0 + 0.5, n ),
                      repair_bench_fx::steps( v0, v0 + 0.5, n ),
                      [level]( double, double ) { return level; } );
                    // The plan is a height field (u, v, level). A cyclic turn of the coordinates
                    // puts the level on the wanted axis without mirroring the triangles: for axis
                    // 1, x = v, y = level and z = u.
                    for ( auto& point : plan.points )
                    {
                        std::array< double, 3 > values{};
                        values[axis] = point.value( 2 );
                        values[( axis + 1 ) % 3] = point.value( 0 );
                        values[( axis + 2 ) % 3] = point.value( 1 );
                        point = quarn::Point< 3 >{ values };
                    }
                    // Added before the plan is moved away below. Surfaces and plans grow together,
                    // which lets the second round pair them by index.
                    box.surfaces.push_back( box.model->add_surface( plan ) );
                    plans.push_back( std::move( plan ) );
                }
            }
        }
        // The side of a grid cell, so the value follows the refinement: about 0.019 for 26 cells
        // and 0.006 for 83.
        box.model->start( 0.5 / n );
        index_t label{ 0 };
        for ( index_t s = 0; s < plans.size(); s++ )
        {
            box.model->set_surface(
              box.surfaces[s],
              plans[s],
              repair_bench_fx::labels( label, plans[s].points.size() ) );
            // The next surface starts its labels after those of this one, so points that coincide
            // on a common border line are not given a common label range.
            label += plans[s].points.size();
        }
        return box;
    }

    /// Argument: cells per surface side (26: about 50,000 triangles in all,
    /// 83: about 500,000).
    void BM_RepairStageWithoutCrossing( benchmark::State& state )
    {
        for ( auto _ : state )
        {
            // repair_surfaces() may edit the output and ends with a clean, so no iteration starts
            // from the model of the previous one.
            state.PauseTiming();
            auto box = cut_box( state.range( 0 ) );
            state.ResumeTiming();
            quarn::detail::repair_surfaces( box.model->data() );
        }
    }
    // The count is fixed because the library would otherwise choose it from the timed part alone
    // and repeat the untimed building of the box as often.
    BENCHMARK( BM_RepairStageWithoutCrossing )
      ->Arg( 26 )
      ->Arg( 83 )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 3 );

    /// The output trees alone, built as the stage builds them.
    void BM_RepairOutputTreesOnly( benchmark::State& state )
    {
        auto box = cut_box( state.range( 0 ) );
        const auto& output = box.model->output();
        // Pointers give the parallel loop access by index. They hold because nothing edits the
        // output model here.
        std::vector< const quarn::Surface< 3 >* > surfaces;
        for ( const auto& surface : output.surfaces() )
        {
            surfaces.push_back( &surface );
        }
        for ( auto _ : state )
        {
            std::vector< quarn::AABBTree< 3 > > trees( surfaces.size() );
            // Each task writes only its own element of a vector sized beforehand, so no lock is
            // needed.
            quarn::async::parallel_for(
              0,
              static_cast< index_t >( surfaces.size() ),
              [&]( index_t s ) {
                  trees[s] = quarn::create_aabb_tree( surfaces[s]->get_mesh() );
              } );
            benchmark::DoNotOptimize( trees.data() );
        }
    }
    BENCHMARK( BM_RepairOutputTreesOnly )
      ->Arg( 26 )
      ->Arg( 83 )
      ->Unit( benchmark::kMillisecond );

    /// Boxes, output trees and neighbours; arguments: cells, threads.
    void BM_RepairSetUp( benchmark::State& state )
    {
        auto box = cut_box( state.range( 0 ) );
        // The limit holds as long as this object lives, hence for the whole timing loop; the box
        // above is built before it applies.
        const tbb::global_control threads{
            tbb::global_control::max_allowed_parallelism,
            static_cast< std::size_t >( state.range( 1 ) )
        };
        for ( auto _ : state )
        {
            // A new stage in each iteration, so that set_up() starts from empty caches. The box
            // can be reused, as set_up() builds caches and edits no surface.
            quarn::detail::RepairBRepSurfaces stage{ box.model->data() };
            stage.set_up();
            benchmark::DoNotOptimize( stage.output_trees().size() );
        }
    }
    BENCHMARK( BM_RepairSetUp )
      ->Args( { 83, 1 } )
      ->Args( { 83, 8 } )
      ->Unit( benchmark::kMillisecond );

    /// The first pass, then a pass after an edit of one surface of 36
    /// (argument 1): only that surface's tree is rebuilt.
    void BM_RepairPass( benchmark::State& state )
    {
        auto box = cut_box( 83 );
        quarn::detail::RepairBRepSurfaces stage{ box.model->data() };
        stage.set_up();
        stage.repair_degenerate_blocks();
        // Index 13 is axis 1, level 0, quarter 1: the part of the plane y = 0 with x in [0, 0.5]
        // and z in [0.5, 1].
        const auto& one =
          box.model->output_surface( box.surfaces[state.range( 0 ) ? 13 : 0] );
        for ( auto _ : state )
        {
            state.PauseTiming();
            // repair() goes over flagged surfaces, so surfaces are marked again before each run;
            // marking also empties their output trees, whose rebuilding is then part of the timed
            // pass.
            if ( state.range( 0 ) )
            {
                stage.mark_modified_surfaces( { one.id() } );
            }
            else
            {
                for ( const auto& id : box.surfaces )
                {
                    // The stage expects output identifiers here, while the box keeps those of the
                    // background surfaces.
                    stage.mark_modified_surfaces(
                      { box.model->output_surface( id ).id() } );
                }
            }
            state.ResumeTiming();
            stage.repair();
        }
    }
    BENCHMARK( BM_RepairPass )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Unit( benchmark::kMillisecond );

    /// The almost-touching sheet (its coarse output chords dip through the
    /// square) over a square output of `cells` cells a side, on one thread;
    /// counters: records of the first detection of each order of the pair,
    /// vertices added.
    void BM_RepairAlmostTouching( benchmark::State& state )
    {
        const tbb::global_control threads{
            tbb::global_control::max_allowed_parallelism, 1
        };
        const std::vector< double > xs{ -2, -1.5, -0.5, 0.5, 1.5, 2 };
        double records{ 0 };
        double added{ 0 };
        for ( auto _ : state )
        {
            state.PauseTiming();
            repair_bench_fx::RepairModel model;
            const auto fixture = repair_bench_fx::almost_touching(
              model, 0.05, 1.1, xs, state.range( 0 ) );
            model.start( 1 );
            repair_bench_fx::set_almost_touching_output( model, fixture );
            const auto& square = model.output_surface( fixture.square.surface );
            const auto& sheet = model.output_surface( fixture.sheet.surface );
            const auto square_tree =
              quarn::create_aabb_tree( square.get_mesh() );
            const auto sheet_tree = quarn::create_aabb_tree( sheet.get_mesh() );
            // Detection is not symmetric: it looks for edges of the first surface through
            // triangles of the second, so both orders are counted. This happens before the repair,
            // which changes the meshes the two trees were built on.
            for ( const auto& found :
                  { quarn::detail::find_surface_intersections( model.output(),
                                                               model.modifier(),
                                                               square,
                                                               square_tree,
                                                               sheet,
                                                               sheet_tree ),
                    quarn::detail::find_surface_intersections( model.output(),
                                                               model.modifier(),
                                                               sheet,
                                                               sheet_tree,
                                                               square,
                                                               square_tree ) } )
            {
                records += found.crossings.size() + found.coincidences.size();
            }
            const auto before = model.output().nb_unique_vertices();
            state.ResumeTiming();
            quarn::detail::repair_surfaces( model.data() );
            added += model.output().nb_unique_vertices() - before;
        }
        // The sum over the iterations divided by their number, so the records of one model.
        state.counters["records"] =
          benchmark::Counter( records, benchmark::Counter::kAvgIterations );
        // The same sum divided by the measured time; the detections that counted the records ran
        // with the timer paused.
        state.counters["records_per_second"] =
          benchmark::Counter( records, benchmark::Counter::kIsRate );
        state.counters["new_vertices"] =
          benchmark::Counter( added, benchmark::Counter::kAvgIterations );
    }
    BENCHMARK( BM_RepairAlmostTouching )
      ->Arg( 64 )
      ->Arg( 256 )
      ->Unit( benchmark::kMillisecond );
} // namespace
