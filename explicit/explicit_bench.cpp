/*
 * Times the main steps of explicit modelling with Google Benchmark: the search for crossing
 * elements, the refinement of the background solid, the extraction and simplification of surface
 * pieces, and the snapping of near-parallel sheets. The spheres and the metric are costly inputs,
 * so each is built once on first use and then shared read-only; steps that modify their input get
 * a fresh one, built while the timer is paused, or run once. Wall-clock time is reported
 * throughout, because processor time would by default cover the main thread and miss the work of
 * the others.
 */
#include <benchmark/benchmark.h>
#include <common/metric/grid_metric.h>
#include <common/metric/modeler_metric.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <conversion/testing/bench_tools.h>
#include <explicit/brep_explicit_modeler.h>
#include <explicit/build_solid.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/near_parallel_sheets.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/intersection_search.h>
#include <explicit/meshes_extracterfrom_background_solid.h>
#include <explicit/surface_polygon_simplifier.h>
#include <explicit/testing/explicit_meshes.h>
#include <explicit/testing/extraction_fixture.h>
#include <explicit/testing/random_scene.h>
#include <explicit/tetrahedron_split_candidate.h>
#include <kernova/spatial/grid_to_solid.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/testing/fixtures.h>
#include <kernova/spatial/grid.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <oneapi/tbb/global_control.h>
#include <vector>

namespace
{
    /// Two closed spheres of 2 x 500 x 500 triangles crossing each other.
    struct ExplicitBenchSpheres
    {
        ExplicitBenchSpheres()
        {
            // The library is initialised here, ahead of the first mesh, so that a benchmark run
            // alone through a filter finds it ready.
            quarn::ExplicitBRepLibrary::initialize();
            for ( const double x : { 0., 0.7 } )
            {
                // Two equal spheres with centres at x = 0 and x = 0.7 meet in the plane x = 0.35,
                // so the search has a full circle of crossing triangles to find.
                spheres.push_back(
                  quarn::fixtures::uv_sphere( { x, 0, 0 }, 1, 500, 501 ) );
                meshes.surfaces.emplace_back( *spheres.back() );
            }
        }

        quarn::index_t nb_triangles() const
        {
            return spheres[0]->nb_polygons() + spheres[1]->nb_polygons();
        }

        // Declared before the list of inputs, hence destroyed after it. The meshes sit behind
        // pointers, so they keep their address when this vector grows.
        std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > > spheres;
        quarn::Meshes meshes;
    };

    const ExplicitBenchSpheres& explicit_bench_spheres()
    {
        // Built at the first call, which the benchmarks make before their timed loop, so the
        // construction is not measured.
        static const ExplicitBenchSpheres spheres;
        return spheres;
    }

    /// The whole search (merge, three passes, join); argument: threads (0:
    /// all).
    void explicit_search_spheres( benchmark::State& state )
    {
        const auto& spheres = explicit_bench_spheres();
        // The limit holds as long as this object lives, that is until the benchmark returns. It
        // comes after the spheres are fetched, so it does not slow their construction.
        tbb::global_control control{ tbb::global_control::max_allowed_parallelism,
                                     quarn::bench::nb_threads( state ) };
        quarn::index_t nb_pairs{ 0 };
        std::int64_t peak{ 0 };
        for ( auto _ : state )
        {
            quarn::bench::PeakMemory memory;
            const auto result =
              quarn::detail::search_crossing_elements( spheres.meshes );
            // Pairs and peak are overwritten by each run: the counters show the last one, not a
            // sum or a mean.
            nb_pairs = result.map.nb_pairs();
            peak = memory.peak();
        }
        state.counters["pairs"] = nb_pairs;
        // The peak is divided by the triangles of both spheres together, so with 1,000,000
        // triangles a peak of 500,000,000 bytes reads 500.
        state.counters["peak_bytes_per_triangle"] =
          static_cast< double >( peak ) / spheres.nb_triangles();
    }
    BENCHMARK( explicit_search_spheres )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );

    /// One pass of the search alone, on all threads; argument: 0 the merge
    /// (search context), 1 the inspector pass, 2 the tree pass, 3 the
    /// merge-loss pass.
    void explicit_search_pass( benchmark::State& state )
    {
        const auto& spheres = explicit_bench_spheres();
        const auto pass = state.range( 0 );
        std::unique_ptr< quarn::detail::SearchContext > context;
        // Passes 1 to 3 need a finished context, made here outside the timing. For pass 0 making
        // the context is the very thing measured, so it happens in the loop instead.
        if ( pass != 0 )
        {
            context = std::make_unique< quarn::detail::SearchContext >(
              spheres.meshes );
        }
        for ( auto _ : state )
        {
            switch ( pass )
            {
            case 0:
                // Each run builds and destroys a whole context, both inside the timing; handing
                // over the merged surface keeps the compiler from dropping the work.
                benchmark::DoNotOptimize(
                  quarn::detail::SearchContext{ spheres.meshes }.merged_surface );
                break;
            case 1:
                benchmark::DoNotOptimize(
                  quarn::detail::inspector_pass( *context ).nb_pairs() );
                break;
            case 2:
                benchmark::DoNotOptimize(
                  quarn::detail::tree_pass( *context ).nb_pairs() );
                break;
            // Reached for argument 3, the last value of the registered range 0 to 3.
            default:
                benchmark::DoNotOptimize(
                  quarn::detail::merge_loss_pass( *context ).contains_elements() );
            }
        }
    }
    BENCHMARK( explicit_search_pass )
      ->DenseRange( 0, 3 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );

    /// The modeller metric of the vertices of the unit square in
    /// 2 x 316 x 316 triangles.
    struct ExplicitBenchMetric
    {
        ExplicitBenchMetric()
        {
            quarn::ExplicitBRepLibrary::initialize();
            constexpr quarn::index_t n{ 316 };
            // Both bounds are included, which gives 317 x 317 = 100,489 points in the plane z = 0.
            for ( quarn::index_t j = 0; j <= n; j++ )
            {
                for ( quarn::index_t i = 0; i <= n; i++ )
                {
                    // The casts matter: an integer division would give 0 for every index below n
                    // and pile the points up on the corners of the square.
                    modeler.add_point( quarn::Point< 3 >{
                      { static_cast< double >( i ) / n,
                        static_cast< double >( j ) / n, 0 } } );
                }
            }
            // Only the address of the built metric is kept, so the modeller must live as long as
            // it is used. The accessor below hands out a reference to one static object, which
            // keeps the two together.
            metric = &modeler.build();
            box = modeler.grid().grid_bounding_box();
        }

        quarn::internal::ModelerMetric< 3 > modeler;
        const quarn::GridMetric< 3 >* metric{ nullptr };
        quarn::BoundingBox< 3 > box;
    };

    const ExplicitBenchMetric& explicit_bench_metric()
    {
        static const ExplicitBenchMetric metric;
        return metric;
    }

    std::unique_ptr< quarn::TetrahedralSolid< 3 > > explicit_bench_grid_solid()
    {
        const auto& metric = explicit_bench_metric();
        // The target length is the median of the metric and the number of cells is capped at
        // 100,000. Each call makes a new solid owned by the caller, who is free to modify it.
        return quarn::convert_grid_into_tetrahedral_solid(
          quarn::build_grid_from_bbox_target_length_and_maximum_cell_number(
            metric.box, metric.metric->median_metric(), 100000 ) );
    }

    /// The solid over the metric's box; counters: tetrahedra of the grid and
    /// of the result, tetrahedra added per second.
    void explicit_build_solid( benchmark::State& state )
    {
        const auto& metric = explicit_bench_metric();
        // This grid solid is built for its count alone and freed at once; the solids timed below
        // are separate objects.
        const double before = explicit_bench_grid_solid()->nb_polyhedra();
        double after{ 0 };
        for ( auto _ : state )
        {
            after = quarn::internal::build_solid( metric.box, *metric.metric )
                      ->nb_polyhedra();
        }
        state.counters["tetrahedra_before"] = before;
        state.counters["tetrahedra_after"] = after;
        // A rate counter is divided by the total measured time, whereas the difference is the gain
        // of one run, hence the factor. Two runs adding 300,000 each in 4 s give 150,000 per
        // second.
        state.counters["added_per_second"] = benchmark::Counter(
          ( after - before ) * state.iterations(), benchmark::Counter::kIsRate );
    }
    BENCHMARK( explicit_build_solid )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );

    /// The editor's edge split alone on the same grid solid: the longest
    /// edge of each of its first 50,000 tetrahedra split at its middle.
    void explicit_split_edge_rate( benchmark::State& state )
    {
        double added{ 0 };
        for ( auto _ : state )
        {
            // The splits change the solid, so each run starts from a new one, built with the timer
            // stopped.
            state.PauseTiming();
            auto solid = explicit_bench_grid_solid();
            auto builder = quarn::TetrahedralSolidBuilder< 3 >::create( *solid );
            const double before = solid->nb_polyhedra();
            state.ResumeTiming();
            {
                quarn::TetrahedralSolidModifier modifier{ *solid, *builder };
                // The bound is fixed, so the grid solid has to hold at least 50,000 tetrahedra.
                for ( quarn::index_t t = 0; t < 50000; t++ )
                {
                    // Splitting an edge replaces all the tetrahedra around it, so a later index
                    // may already have been deactivated by an earlier split.
                    if ( !modifier.is_tetrahedron_active( t ) )
                    {
                        continue;
                    }
                    const auto candidate =
                      quarn::internal::TetrahedronSplitCandidate::of_tetrahedron(
                        *solid, t );
                    modifier.split_edge( candidate.edge, candidate.midpoint );
                }
                // Pausing inside the scope leaves the destruction of the modifier untimed. As for
                // the count, an edge with 5 tetrahedra around it gets 10 new ones while the 5 old
                // ones stay counted, so the total grows by 10 and half of that is the gain.
                state.PauseTiming();
                // Each split deactivates as many tetrahedra as it adds.
                added += ( solid->nb_polyhedra() - before ) / 2;
            }
            solid.reset();
            // The timer must be running again when the loop takes its next step, as the library
            // stops it itself after the last run.
            state.ResumeTiming();
        }
        // The gain is already summed over the runs, so unlike the rate of the solid build it takes
        // no factor for their number.
        state.counters["added_per_second"] =
          benchmark::Counter( added, benchmark::Counter::kIsRate );
    }
    BENCHMARK( explicit_split_edge_rate )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );
    /// A background solid of 46^3 unit cells (about 600,000 tetrahedra)
    /// with a wavy sheet of 968 triangles inserted across its middle; each
    /// run extracts everything from a fresh copy, then improves every
    /// piece. Counters: the extraction's time (walk and post-processing),
    /// piece triangles per second of extraction and of improvement, and the
    /// triangles per piece before and after the improvement.
    void explicit_extract_and_improve( benchmark::State& state )
    {
        quarn::ExplicitBRepLibrary::initialize();
        constexpr quarn::index_t n{ 46 };
        constexpr quarn::index_t cells{ 22 };
        quarn::explicit_testing::Coordinates points;
        std::vector< std::array< quarn::index_t, 3 > > triangles;
        for ( quarn::index_t j = 0; j <= cells; j++ )
        {
            for ( quarn::index_t i = 0; i <= cells; i++ )
            {
                // Coordinates run from 1.3 to 44.7, which keeps the border of the sheet 1.3 inside
                // the solid of side 46. The product is in floating point before the division, so
                // nothing is truncated.
                const auto x = 1.3 + ( n - 2.6 ) * i / cells;
                const auto y = 1.3 + ( n - 2.6 ) * j / cells;
                // The height stays between 20.37 and 26.37, far from the bottom and top of the
                // solid.
                points.push_back(
                  { x, y, n / 2. + 0.37 + 3 * std::sin( 0.31 * x + 0.17 * y ) } );
            }
        }
        for ( quarn::index_t j = 0; j < cells; j++ )
        {
            for ( quarn::index_t i = 0; i < cells; i++ )
            {
                // A row holds 23 vertices. For i = 2 and j = 1, v is 25 and the triangles are 25,
                // 26, 49 and 25, 49, 48: they run along their shared diagonal in opposite
                // directions, so the sheet is consistently oriented.
                const auto v = i + j * ( cells + 1 );
                triangles.push_back( { v, v + 1, v + cells + 2 } );
                triangles.push_back( { v, v + cells + 2, v + cells + 1 } );
            }
        }
        const auto sheet =
          quarn::explicit_testing::make_surface( points, triangles );
        quarn::Meshes inputs;
        inputs.surfaces.emplace_back( *sheet );
        double extraction{ 0 };
        double improvement{ 0 };
        double pieces{ 0 };
        double before{ 0 };
        double after{ 0 };
        double tetrahedra{ 0 };
        for ( auto _ : state )
        {
            state.PauseTiming();
            // Insertion cuts the solid, so each run needs an untouched one.
            quarn::explicit_testing::ExtractionSolid scene{ { n, n, n },
                                                            { 0, 0, 0 } };
            tetrahedra = scene.solid().nb_polyhedra();
            {
                // The inner scope ends the inserter before the extracter is made on the same
                // solid.
                quarn::internal::BackgroundSolidInserter inserter{
                    scene.solid()
                };
                inserter.insert_surface( *sheet );
            }
            quarn::internal::MeshesExtracterfromBackgroundSolid extracter{
                scene.solid(), inputs
            };
            state.ResumeTiming();
            // The benchmark's own timer adds extraction and improvement together; this second
            // clock tells them apart.
            auto start = std::chrono::steady_clock::now();
            quarn::explicit_testing::extract_everything( extracter );
            extraction += std::chrono::duration< double >(
              std::chrono::steady_clock::now() - start )
                            .count();
            state.PauseTiming();
            // These three counts restart with each run and so describe a single one, while the two
            // durations add up over all the runs.
            pieces = 0;
            before = 0;
            after = 0;
            for ( auto& [id, surface_pieces] : extracter.surfaces() )
            {
                for ( auto& [polygon, piece] : surface_pieces )
                {
                    pieces++;
                    before += piece.mesh->nb_polygons();
                }
            }
            state.ResumeTiming();
            start = std::chrono::steady_clock::now();
            for ( auto& [id, surface_pieces] : extracter.surfaces() )
            {
                for ( auto& [polygon, piece] : surface_pieces )
                {
                    // The simplifier works on the piece in place, which is why the loops take
                    // references and why the triangles were counted beforehand.
                    quarn::internal::SurfacePolygonSimplifier{ scene.solid(),
                                                               piece }
                      .apply();
                }
            }
            improvement += std::chrono::duration< double >(
              std::chrono::steady_clock::now() - start )
                             .count();
            state.PauseTiming();
            for ( auto& [id, surface_pieces] : extracter.surfaces() )
            {
                for ( auto& [polygon, piece] : surface_pieces )
                {
                    after += piece.mesh->nb_polygons();
                }
            }
            state.ResumeTiming();
        }
        const auto runs = static_cast< double >( state.iterations() );
        state.counters["tetrahedra"] = tetrahedra;
        state.counters["pieces"] = pieces;
        state.counters["extraction_ms"] = 1000 * extraction / runs;
        // One run's triangles times the number of runs, over the summed time: 30,000 triangles in
        // each of two runs lasting 3 s in all give 20,000 per second.
        state.counters["extracted_triangles_per_s"] =
          before * runs / extraction;
        state.counters["improvement_ms"] = 1000 * improvement / runs;
        state.counters["improved_triangles_per_s"] =
          before * runs / improvement;
        state.counters["triangles_per_piece_before"] = before / pieces;
        state.counters["triangles_per_piece_after"] = after / pieces;
    }
    BENCHMARK( explicit_extract_and_improve )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 1 );
    /// The snapping of near-parallel sheets over many small sheets: pairs
    /// of unit squares (two triangles each) scattered in a box of side 100
    /// with random turns, the second of each pair 5e-7 above the first;
    /// argument: number of surfaces.
    void explicit_near_parallel_snap( benchmark::State& state )
    {
        quarn::ExplicitBRepLibrary::initialize();
        quarn::BoundingBox< 3 > box;
        box.add_point( quarn::Point< 3 >{ { 0, 0, 0 } } );
        box.add_point( quarn::Point< 3 >{ { 100, 100, 100 } } );
        quarn::BRepExplicitModeler modeler{ box };
        // The fixed seed gives the same scene at each call, and the smaller scene is the beginning
        // of the larger one.
        std::mt19937_64 random{ 7 };
        std::uniform_real_distribution< double > unit{ -1, 1 };
        const auto nb_surfaces = static_cast< quarn::index_t >( state.range( 0 ) );
        // Each turn adds two surfaces, so an argument of 600 makes 300 pairs. The arguments have
        // to be even for the surface count to match.
        for ( quarn::index_t pair = 0; 2 * pair < nb_surfaces; pair++ )
        {
            // Centres fall between 5 and 95 on each axis, leaving the unit squares room inside the
            // box whichever way they are turned.
            const std::array< double, 3 > centre{ 50 + 45 * unit( random ),
                                                  50 + 45 * unit( random ),
                                                  50 + 45 * unit( random ) };
            const auto u = quarn::explicit_testing::scene_normalized(
              { unit( random ), unit( random ), unit( random ) } );
            // The cross product makes v perpendicular to u. Both have length 1, so the normal has
            // too, and the offset below is a true distance between the sheets.
            const auto v = quarn::explicit_testing::scene_normalized(
              quarn::explicit_testing::scene_cross(
                u, { unit( random ), unit( random ), unit( random ) } ) );
            auto normal = quarn::explicit_testing::scene_cross( u, v );
            // At 5e-7 the second square lies within the snapping distance of 1.5e-6, so its
            // corners are moved onto those of the first.
            for ( const double offset : { 0., 5e-7 } )
            {
                quarn::explicit_testing::SceneSheet sheet{
                    quarn::explicit_testing::scene_add( centre, normal, offset ), u, v,
                    0.5, 1
                };
                modeler.add_triangulated_surface(
                  *quarn::explicit_testing::make_sheet_surface( sheet ) );
            }
        }
        for ( auto _ : state )
        {
            // The snapping moves the stored vertices, and a vertex already on its target is left
            // alone. A second run would find the pairs joined and time less work, hence the single
            // iteration registered below.
            quarn::detail::snap_near_parallel_sheets( modeler.impl() );
        }
        state.counters["surfaces"] = static_cast< double >( nb_surfaces );
    }
    BENCHMARK( explicit_near_parallel_snap )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Arg( 600 )
      ->Arg( 6000 )
      ->Iterations( 1 );
} // namespace

