#include <benchmark/benchmark.h>
#include <cmath>
#include <common/metric/constant_metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <conversion/conversion_model_library.h>
#include <conversion/convert_meshes.h>
#include <conversion/testing/lattice_patches.h>
#include <functional>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/model/brep.h>
#include <map>
#include <memory>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/local_line_remesher.h>
#include <simplex/line/relax_lines.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/remesh_lines.h>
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
        static std::map< index_t, quarn::BRep > models;
        auto found = models.find( n );
        if ( found == models.end() )
        {
            quarn::ConversionModelLibrary::initialize();
            quarn::SimplexCornerLibrary::initialize();
            quarn::SimplexLine3dLibrary::initialize();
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
        explicit SheetState( index_t n, double target )
          : metric( target ), data( sheet( n ).clone(), output, metric )
        {
        }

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
} // namespace line_remeshing_bench
