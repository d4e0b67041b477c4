/*
 * Times the line stages on synthetic input: placing points along one polyline, remeshing corners
 * and lines, relaxing, splitting and repairing them, and searching for repair candidates. The
 * placement cases hand a bare mesh to the remesher, while the others work on whole models made of
 * square patches or of separate lines. Sheet and arc models are built once and cached, and each
 * run works on a clone because the stages edit their data. The stages a run depends on, corners
 * before lines before relaxation or repair, are done with the clock paused.
 */
#include <benchmark/benchmark.h>
#include <cmath>
#include <common/metric/constant_metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <conversion/conversion_model_library.h>
#include <conversion/convert_meshes.h>
#include <conversion/testing/lattice_patches.h>
#include <functional>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <map>
#include <memory>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/local_line_remesher.h>
#include <simplex/line/relax_lines.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/remesh_lines.h>
#include <simplex/line/repair_model_lines.h>
#include <simplex/line/simplex_corner_library.h>
#include <simplex/line/simplex_line3d_library.h>
#include <vector>

namespace line_remeshing_bench
{
    using quarn::index_t;

    std::unique_ptr< quarn::EdgedCurve< 3 > > polyline(
      const std::vector< quarn::Point< 3 > >& points )
    {
        quarn::KernovaMeshLibrary::initialize();
        auto mesh = quarn::EdgedCurve< 3 >::create();
        auto builder = quarn::EdgedCurveBuilder< 3 >::create( *mesh );
        for ( const auto& point : points )
        {
            builder->create_point( point );
        }
        for ( index_t v = 0; v + 1 < points.size(); v++ )
        {
            builder->create_edge( v, v + 1 );
        }
        return mesh;
    }

    // Runs the remesher over the whole polyline in each iteration and reports the placed points as
    // a counter. With `items_per_run` 0 the item rate counts those points, otherwise the given
    // number. The mesh needs at least one edge, since the end is found from nb_edges() - 1.
    void place( benchmark::State& state,
                const quarn::EdgedCurve< 3 >& mesh,
                double target,
                index_t items_per_run )
    {
        const quarn::ConstantMetric< 3 > metric{ target };
        const quarn::EdgeVertex start{ 0, 0 };
        const quarn::EdgeVertex end{ mesh.nb_edges() - 1, 1 };
        std::size_t nb_points{ 0 };
        for ( auto _ : state )
        {
            // The remesher is built anew in each iteration, so its construction is part of the
            // time. 3 is the minimum vertex count, and the last two arguments are the identifiers
            // of the record, which nothing here reads.
            quarn::internal::LocalLineRemesher< 3 > remesher{ metric, mesh,
              start, end, 3, 0, {}, {} };
            auto result = remesher.compute_line_points();
            nb_points = result.first.size();
            benchmark::DoNotOptimize( result );
        }
        state.counters["placed"] = static_cast< double >( nb_points );
        state.SetItemsProcessed( static_cast< int64_t >( state.iterations() )
                                 * ( items_per_run == 0 ? nb_points
                                                        : items_per_run ) );
    }

    /// One straight edge of length 1,000,000, target 1: items are placed
    /// points.
    void straight_edge( benchmark::State& state )
    {
        const auto mesh = polyline( { quarn::Point< 3 >{ { 0, 0, 0 } },
          quarn::Point< 3 >{ { 1e6, 0, 0 } } } );
        place( state, *mesh, 1, 0 );
    }
    BENCHMARK( straight_edge )->Unit( benchmark::kMillisecond );

    /// A helix of 1,000,000 input edges, target 10 input edges: items are
    /// input edges.
    void helix( benchmark::State& state )
    {
        constexpr index_t NB_EDGES = 1000000;
        std::vector< quarn::Point< 3 > > points;
        points.reserve( NB_EDGES + 1 );
        for ( index_t i = 0; i <= NB_EDGES; i++ )
        {
            // Each step turns 0.01 rad and rises 0.001, so all edges have the same length, about
            // 0.01005, and edge 0 can stand for the rest when the target is set to ten of them,
            // about 0.1005. The whole curve makes some 1,590 turns.
            const double angle = 0.01 * i;
            points.push_back( quarn::Point< 3 >{
              { std::cos( angle ), std::sin( angle ), 0.001 * i } } );
        }
        const auto mesh = polyline( points );
        place( state, *mesh, 10 * mesh->edge_length( 0 ), NB_EDGES );
    }
    BENCHMARK( helix )->Unit( benchmark::kMillisecond );

    /// [0,1]^2 cut into n x n square patches of two triangles, one surface
    /// each, as a model: (n+1)^2 corners and 2n(n+1) lines.
    const quarn::BRep& sheet( index_t n )
    {
        // Models are kept by n until the process ends, so that later iterations and benchmarks
        // reuse them. The returned reference stays valid when another size is added, since
        // std::map does not move its elements. The map has no lock, so calls must not overlap.
        static std::map< index_t, quarn::BRep > models;
        auto found = models.find( n );
        if ( found == models.end() )
        {
            quarn::ConversionModelLibrary::initialize();
            quarn::SimplexCornerLibrary::initialize();
            quarn::SimplexLine3dLibrary::initialize();
            // The patches own the meshes that `surfaces` refers to, so they must live until the
            // conversion has returned.
            quarn::bench::Surfaces patches;
            std::vector<
              std::reference_wrapper< const quarn::SurfaceMesh< 3 > > >
              surfaces;
            for ( index_t j = 0; j < n; j++ )
            {
                for ( index_t i = 0; i < n; i++ )
                {
                    patches.push_back(
                      quarn::bench::lattice_patch( 1, n, 2, 0, i, j, false ) );
                    surfaces.emplace_back( *patches.back() );
                }
            }
            found = models
                      .emplace( n, std::move( quarn::convert_meshes_into_brep(
                                                {}, {}, surfaces )
                                                .model ) )
                      .first;
        }
        return found->second;
    }

    // Caps TBB at one thread for as long as the returned object lives, so a caller must keep it in
    // a variable through its timed loop. An argument other than 1 gives an empty optional and sets
    // no cap.
    std::optional< tbb::global_control > thread_limit( int64_t one_thread )
    {
        std::optional< tbb::global_control > limit;
        if ( one_thread == 1 )
        {
            limit.emplace( tbb::global_control::max_allowed_parallelism, 1 );
        }
        return limit;
    }

    /// Remeshing state of the sheet with a constant metric of 0.001 (each
    /// patch of side 1/n split to edges of at most 0.002).
    struct SheetState
    {
        // The remeshing data gets a clone, so the cached sheet stays as built for the next
        // iteration. The first call for a given n also pays for building that sheet.
        explicit SheetState( index_t n, double target )
          : metric( target ), data( sheet( n ).clone(), output, metric )
        {
        }

        // `data` is constructed from `metric` and `output`, so it must be declared after both:
        // members are initialized in this order and destroyed in reverse, which also lets `data`
        // go first.
        quarn::ConstantMetric< 3 > metric;
        quarn::BRep output;
        quarn::RemeshingData< quarn::BRep > data;
    };

    /// Arguments: patches per side, 1 for one thread (0: all).
    void remesh_sheet_corners( benchmark::State& state )
    {
        const auto limit = thread_limit( state.range( 1 ) );
        const auto n = static_cast< index_t >( state.range( 0 ) );
        for ( auto _ : state )
        {
            state.PauseTiming();
            // A pointer instead of a plain local lets reset() below drop the state while the clock
            // is paused; a local would be destroyed at the end of the loop body, after timing has
            // resumed.
            auto sheet_state = std::make_unique< SheetState >( n, 0.001 );
            state.ResumeTiming();
            quarn::remesh_corners( sheet_state->data );
            state.PauseTiming();
            sheet_state.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed( static_cast< int64_t >( state.iterations() )
                                 * ( n + 1 ) * ( n + 1 ) );
    }
    BENCHMARK( remesh_sheet_corners )
      ->Args( { 100, 1 } )
      ->Args( { 100, 0 } )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 3 );

    /// Arguments: patches per side, 1 for one thread (0: all). Items are
    /// lines.
    void remesh_sheet_lines( benchmark::State& state )
    {
        const auto limit = thread_limit( state.range( 1 ) );
        const auto n = static_cast< index_t >( state.range( 0 ) );
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto sheet_state = std::make_unique< SheetState >( n, 0.001 );
            quarn::remesh_corners( sheet_state->data );
            state.ResumeTiming();
            quarn::remesh_lines( sheet_state->data );
            state.PauseTiming();
            sheet_state.reset();
            state.ResumeTiming();
        }
        // A sheet has n + 1 rows of n horizontal lines and as many vertical ones: 2 * 10 * 11 =
        // 220 for n = 10 and 2 * 100 * 101 = 20,200 for n = 100.
        state.SetItemsProcessed( static_cast< int64_t >( state.iterations() )
                                 * 2 * n * ( n + 1 ) );
    }
    BENCHMARK( remesh_sheet_lines )
      ->Args( { 10, 1 } )
      ->Args( { 100, 1 } )
      ->Args( { 100, 0 } )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 3 );

    /// The sheet's background model after remesh_lines, relaxed with metric
    /// 0.004 (most line edges collapse). Items are lines.
    void relax_sheet_lines( benchmark::State& state )
    {
        const auto n = static_cast< index_t >( state.range( 0 ) );
        // The sheet is remeshed at 0.001 and relaxed at 0.004. The relaxer collapses edges shorter
        // than half its metric, here 0.002, so the edges left by remeshing fall largely below the
        // limit.
        const quarn::ConstantMetric< 3 > relaxation{ 0.004 };
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto sheet_state = std::make_unique< SheetState >( n, 0.001 );
            quarn::remesh_corners( sheet_state->data );
            quarn::remesh_lines( sheet_state->data );
            auto& data = sheet_state->data;
            state.ResumeTiming();
            quarn::relax_lines(
              data.background(), data.background_modifier(), relaxation );
            state.PauseTiming();
            sheet_state.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed( static_cast< int64_t >( state.iterations() )
                                 * 2 * n * ( n + 1 ) );
    }
    BENCHMARK( relax_sheet_lines )
      ->Arg( 100 )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 1 );

    /// The sheet after corner and line remeshing at 0.1 / n (ten output
    /// edges per line), repaired: nothing conflicts. Arguments: patches per
    /// side, 1 for one thread (0: all). Items are lines.
    void repair_sheet_lines( benchmark::State& state )
    {
        const auto limit = thread_limit( state.range( 1 ) );
        const auto n = static_cast< index_t >( state.range( 0 ) );
        for ( auto _ : state )
        {
            state.PauseTiming();
            // The target scales with the patch side 1 / n: 0.01 on sides of 0.1 for n = 10, 0.001
            // on sides of 0.01 for n = 100.
            auto sheet_state = std::make_unique< SheetState >( n, 0.1 / n );
            quarn::remesh_corners( sheet_state->data );
            quarn::remesh_lines( sheet_state->data );
            state.ResumeTiming();
            quarn::repair_lines( sheet_state->data );
            state.PauseTiming();
            sheet_state.reset();
            state.ResumeTiming();
        }
        state.SetItemsProcessed( static_cast< int64_t >( state.iterations() )
                                 * 2 * n * ( n + 1 ) );
    }
    BENCHMARK( repair_sheet_lines )
      ->Args( { 10, 0 } )
      ->Args( { 100, 0 } )
      ->Args( { 100, 1 } )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 3 );

    /// Lines of the given points, each between two corners of its own when
    /// `corners` is set; every vertex gets its own unique vertex.
    quarn::BRep polylines_model(
      const std::vector< std::vector< quarn::Point< 3 > > >& lines,
      bool corners )
    {
        quarn::SimplexCornerLibrary::initialize();
        quarn::SimplexLine3dLibrary::initialize();
        quarn::BRep model;
        quarn::BRepBuilder builder{ model };
        for ( const auto& points : lines )
        {
            const auto id = builder.add_line();
            {
                auto mesh = builder.line_mesh_builder( id );
                for ( const auto& point : points )
                {
                    mesh->create_point( point );
                }
                for ( index_t v = 0; v + 1 < points.size(); v++ )
                {
                    mesh->create_edge( v, v + 1 );
                }
            }
            const auto& line = model.line( id );
            // Reserves one run of consecutive unique vertices per line, so vertex v gets first +
            // v: 10, 11 and 12 for three points when first is 10. Lines do not share one, even
            // where their points coincide.
            auto first = builder.create_unique_vertices(
              static_cast< index_t >( points.size() ) );
            for ( index_t v = 0; v < points.size(); v++ )
            {
                builder.set_unique_vertex( { line.component_id(), v }, first + v );
            }
            if ( !corners )
            {
                continue;
            }
            // Both ends become corners. The point list must not be empty here, as size() - 1 would
            // wrap.
            for ( const index_t v :
                  { index_t{ 0 }, static_cast< index_t >( points.size() - 1 ) } )
            {
                const auto corner = builder.add_corner();
                builder.corner_mesh_builder( corner )->create_point( points[v] );
                // The corner's vertex 0 takes the unique vertex of the line end, which is how the
                // model knows that they are the same place; the boundary relationship then records
                // that the corner ends the line.
                builder.set_unique_vertex(
                  { model.corner( corner ).component_id(), 0 }, first + v );
                builder.add_corner_line_boundary_relationship(
                  model.corner( corner ), line );
            }
        }
        return model;
    }

    /// 500 pairs of quarter circles of radius 1 and 1.02 in 2,000 edges
    /// each, remeshed at 0.1: the outer chords come within the metric of the
    /// inner line and bulge from their arc above 5% of the gap.
    const quarn::BRep& arcs()
    {
        static const quarn::BRep model = [] {
            std::vector< std::vector< quarn::Point< 3 > > > lines;
            for ( index_t pair = 0; pair < 500; pair++ )
            {
                // The gap between the arcs is 0.02, well inside the metric of 0.1. A chord of
                // length 0.1 on radius 1.02 bulges by 0.1^2 / (8 * 1.02), about 0.0012, which is
                // above 5% of the gap, 0.001.
                for ( const double radius : { 1., 1.02 } )
                {
                    auto& points = lines.emplace_back();
                    for ( index_t i = 0; i <= 2000; i++ )
                    {
                        const auto angle = 0.5 * M_PI * i / 2000.;
                        // Pairs sit on a grid of 25 columns and 20 rows with a step of 3, so pair
                        // 27 is moved by (6, 3). Arcs of different pairs stay at least 1.98 apart,
                        // far beyond the metric, so one pair does not disturb another.
                        points.push_back( quarn::Point< 3 >{
                          { radius * std::cos( angle ) + 3. * ( pair % 25 ),
                            radius * std::sin( angle ) + 3. * ( pair / 25 ),
                            0 } } );
                    }
                }
            }
            return polylines_model( lines, true );
        }();
        return model;
    }

    // Arcs after corner and line remeshing, ready for the repair that is timed. The constructor
    // runs both stages in the order they need, so creating one is costly and belongs in paused
    // time.
    struct ArcsState
    {
        ArcsState() : metric( 0.1 ), data( arcs().clone(), output, metric )
        {
            quarn::remesh_corners( data );
            quarn::remesh_lines( data );
        }

        // Sums the vertices of the output lines. A split adds one vertex, so the growth of this
        // sum during a repair is the number of edges split: from 17 to 33 vertices means 16
        // splits.
        index_t nb_output_vertices() const
        {
            index_t count{ 0 };
            for ( const auto& line : data.output().lines() )
            {
                count += line.get_mesh().nb_vertices();
            }
            return count;
        }

        quarn::ConstantMetric< 3 > metric;
        quarn::BRep output;
        quarn::RemeshingData< quarn::BRep > data;
    };

    /// Argument: 1 for one thread (0: all). Items are repaired (split)
    /// output edges.
    void repair_arcs( benchmark::State& state )
    {
        const auto limit = thread_limit( state.range( 0 ) );
        int64_t nb_repaired{ 0 };
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto arcs_state = std::make_unique< ArcsState >();
            const auto before = arcs_state->nb_output_vertices();
            state.ResumeTiming();
            quarn::repair_lines( arcs_state->data );
            state.PauseTiming();
            nb_repaired += arcs_state->nb_output_vertices() - before;
            arcs_state.reset();
            state.ResumeTiming();
        }
        state.counters["repaired per run"] = static_cast< double >(
          nb_repaired / static_cast< int64_t >( state.iterations() ) );
        state.SetItemsProcessed( nb_repaired );
    }
    BENCHMARK( repair_arcs )
      ->Arg( 1 )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 3 );

    /// The bare split of line edges through the model editor, one core: a
    /// line of 100,000 edges, each split at its middle. Items are splits.
    void split_line_edges( benchmark::State& state )
    {
        const auto limit = thread_limit( 1 );
        constexpr index_t NB_EDGES = 100000;
        std::vector< quarn::Point< 3 > > points;
        for ( index_t i = 0; i <= NB_EDGES; i++ )
        {
            points.push_back( quarn::Point< 3 >{ { 0.001 * i, 0, 0 } } );
        }
        const auto line_model = polylines_model( { points }, true );
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto model = line_model.clone();
            quarn::BRepBuilder builder{ model };
            quarn::BRepGeometricModifier modifier{ model, builder };
            const auto& line = *model.lines().begin();
            state.ResumeTiming();
            // The bound is the original edge count although the mesh grows by one edge per split.
            // Edge e is cut at the middle it had at the start, 0.0035 for e = 3, so a split must
            // leave the indices of the edges still to come unchanged.
            for ( index_t e = 0; e < NB_EDGES; e++ )
            {
                modifier.split_edge(
                  line, e, quarn::Point< 3 >{ { 0.001 * e + 0.0005, 0, 0 } } );
            }
        }
        state.SetItemsProcessed(
          static_cast< int64_t >( state.iterations() ) * NB_EDGES );
    }
    BENCHMARK( split_line_edges )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 3 );

    /// The candidate search alone on 64 lines of 100,000 vertices.
    /// Argument: 1 for one thread (0: all). Items are lines.
    void line_repair_candidates( benchmark::State& state )
    {
        const auto limit = thread_limit( state.range( 0 ) );
        // Built on the first call and shared by both thread settings; the search is timed on the
        // same model in each iteration, so no clone is made.
        static const quarn::BRep model = [] {
            std::vector< std::vector< quarn::Point< 3 > > > lines( 64 );
            for ( index_t l = 0; l < lines.size(); l++ )
            {
                for ( index_t i = 0; i < 100000; i++ )
                {
                    const auto angle = 0.001 * i;
                    lines[l].push_back( quarn::Point< 3 >{
                      { std::cos( angle ) + l, std::sin( angle ), 1e-5 * i } } );
                }
            }
            return polylines_model( lines, false );
        }();
        const quarn::ConstantMetric< 3 > metric{ 0.01 };
        for ( auto _ : state )
        {
            absl::flat_hash_map< quarn::uuid, std::vector< quarn::uuid > >
              candidates;
            absl::flat_hash_map< quarn::uuid, bool > flags;
            quarn::internal::compute_line_candidates(
              model, metric, candidates, flags );
            benchmark::DoNotOptimize( candidates );
        }
        state.SetItemsProcessed(
          static_cast< int64_t >( state.iterations() ) * 64 );
    }
    BENCHMARK( line_repair_candidates )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 5 );
} // namespace line_remeshing_bench
