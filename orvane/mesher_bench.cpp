#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <common/metric/metric_constraints.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <conversion/add_sharp_features.h>
#include <ctime>
#include <explicit/brep_explicit_modeler.h>
#include <fstream>
#include <kernova/basic/logger.h>
#include <kernova/geometry/vector.h>
#include <kernova/inspector/brep_inspection.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <malloc.h>
#include <numbers>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <orvane/detail/mesher_element_origins.h>
#include <orvane/detail/mesher_model_check.h>
#include <orvane/mesher.h>
#include <orvane/orvane_library.h>
#include <orvane/testing/mesher_scenes.h>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/relax_lines.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/remesh_lines.h>
#include <simplex/surface/remesh_surfaces.h>
#include <simplex/surface/surface_relaxer.h>
#include <string>
#include <sys/resource.h>

namespace
{
    using MesherBenchClock = std::chrono::steady_clock;

    double mesher_bench_peak_memory_bytes();

    double mesher_bench_seconds_since( MesherBenchClock::time_point start )
    {
        return std::chrono::duration< double >( MesherBenchClock::now() -
                                                start )
          .count();
    }

    /// CPU time of the process (all threads).
    double mesher_bench_process_cpu_seconds()
    {
        timespec now{};
        clock_gettime( CLOCK_PROCESS_CPUTIME_ID, &now );
        return static_cast< double >( now.tv_sec ) +
               static_cast< double >( now.tv_nsec ) * 1e-9;
    }

    /// Clocks of the stages one after the other: "t_<stage>" is the wall
    /// time, "cpu_<stage>" the CPU time of all threads (their ratio is the
    /// stage's use of the threads), "hwm_<stage>_mib" the peak resident
    /// memory at the stage's end (the stage whose figure rises holds the
    /// peak).
    class MesherBenchStageClock
    {
    public:
        explicit MesherBenchStageClock( benchmark::State& state )
          : state_( state )
        {
        }

        void stop( const std::string& stage )
        {
            state_.counters["t_" + stage] =
              mesher_bench_seconds_since( start_ );
            state_.counters["cpu_" + stage] =
              mesher_bench_process_cpu_seconds() - cpu_start_;
            state_.counters["hwm_" + stage + "_mib"] =
              mesher_bench_peak_memory_bytes() / ( 1 << 20 );
            start_ = MesherBenchClock::now();
            cpu_start_ = mesher_bench_process_cpu_seconds();
        }

    private:
        benchmark::State& state_;
        MesherBenchClock::time_point start_{ MesherBenchClock::now() };
        double cpu_start_{ mesher_bench_process_cpu_seconds() };
    };

    /// Smallest triangle angle in degrees, share of the edges within
    /// [0.7, 1.4] x target, number of triangles.
    struct MesherBenchQuality
    {
        double min_angle{ 180 };
        double share_within{ 0 };
        double triangles{ 0 };
    };

    MesherBenchQuality mesher_bench_quality( const quarn::BRep& model,
                                             double target )
    {
        MesherBenchQuality quality;
        double edges{ 0 };
        double within{ 0 };
        for ( const auto& surface : model.surfaces() )
        {
            const auto& mesh = surface.get_mesh();
            quality.triangles += mesh.nb_polygons();
            for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                for ( quarn::local_index_t e = 0; e < 3; e++ )
                {
                    const quarn::PolygonEdge edge{ p, e };
                    const auto length = mesh.edge_length( edge );
                    // Each inner edge is seen from its two triangles.
                    const double weight =
                      mesh.is_edge_on_border( edge ) ? 1. : 0.5;
                    edges += weight;
                    if ( length >= 0.7 * target && length <= 1.4 * target )
                    {
                        within += weight;
                    }
                    const auto& a =
                      mesh.point( mesh.polygon_vertex( { p, e } ) );
                    const auto& b = mesh.point( mesh.polygon_vertex(
                      { p,
                        static_cast< quarn::local_index_t >( ( e + 1 ) %
                                                             3 ) } ) );
                    const auto& c = mesh.point( mesh.polygon_vertex(
                      { p,
                        static_cast< quarn::local_index_t >( ( e + 2 ) %
                                                             3 ) } ) );
                    const quarn::Vector< 3 > ab{ a, b };
                    const quarn::Vector< 3 > ac{ a, c };
                    const auto cosine =
                      ab.dot( ac ) / ( ab.length() * ac.length() );
                    quality.min_angle =
                      std::min( quality.min_angle,
                                std::acos( std::clamp( cosine, -1., 1. ) ) *
                                  180. / std::numbers::pi );
                }
            }
        }
        quality.share_within = edges > 0 ? within / edges : 0;
        return quality;
    }

    /// Starts a new peak of the resident memory where the system allows it
    /// (else the peak stays that of the whole process). The heap freed by
    /// the earlier runs goes back to the system first: the new peak starts
    /// from what the process still holds, not from the last run's high
    /// water mark.
    void mesher_bench_reset_peak_memory()
    {
        malloc_trim( 0 );
        std::ofstream{ "/proc/self/clear_refs" } << "5";
    }

    /// The field of /proc/self/status in bytes, nothing where the system
    /// has no such file.
    std::optional< double > mesher_bench_status_bytes( const std::string& field )
    {
        std::ifstream status{ "/proc/self/status" };
        std::string line;
        while ( std::getline( status, line ) )
        {
            if ( line.rfind( field, 0 ) == 0 )
            {
                return std::stod( line.substr( field.size() ) ) * 1024.;
            }
        }
        return std::nullopt;
    }

    /// Peak resident memory since the last reset.
    double mesher_bench_peak_memory_bytes()
    {
        if ( const auto peak = mesher_bench_status_bytes( "VmHWM:" ) )
        {
            return *peak;
        }
        rusage usage{};
        getrusage( RUSAGE_SELF, &usage );
        return static_cast< double >( usage.ru_maxrss ) * 1024.;
    }

    /// Resident memory now (0 where the system does not tell).
    double mesher_bench_resident_memory_bytes()
    {
        return mesher_bench_status_bytes( "VmRSS:" ).value_or( 0. );
    }

    /// The mesher's chain with a clock on each stage.
    void mesher_bench_stage_times(
      benchmark::State& state,
      const quarn::mesher_testing::MesherScene& scene,
      double target )
    {
        quarn::BRepExplicitModeler modeler{ scene.box };
        for ( const auto& surface : scene.surfaces )
        {
            modeler.add_triangulated_surface( *surface );
        }
        mesher_bench_reset_peak_memory();
        MesherBenchStageClock clock{ state };
        auto built = modeler.build();
        clock.stop( "explicit_build" );
        auto sharp = quarn::add_sharp_features( built.model, 120. );
        // As the Mesher: the working surfaces would copy the origins.
        quarn_orvane::detail::delete_mesher_element_origins( sharp.model );
        clock.stop( "sharp_features" );
        quarn::BRepMetricConstraints constraints{ sharp.model };
        constraints.set_default_metric( target );
        const auto& metric = constraints.build_metric();
        clock.stop( "metric" );
        quarn::BRep output;
        quarn::RemeshingData< quarn::BRep > data{ std::move( sharp.model ),
                                                  output,
                                                  metric };
        clock.stop( "split_and_copy" );
        quarn::remesh_corners( data );
        quarn::remesh_lines( data );
        clock.stop( "corners_and_lines" );
        quarn::remesh_surfaces( data );
        clock.stop( "surfaces" );
        quarn::relax_lines( output, data.output_modifier(), metric );
        clock.stop( "line_relaxation" );
        quarn::relax_surfaces(
          output, data.output_modifier(), { true, true, std::cref( metric ) } );
        clock.stop( "surface_relaxation" );
        data.output_modifier().clean();
        clock.stop( "cleans" );
        quarn_orvane::detail::check_remeshed_model( output );
        clock.stop( "check" );
    }

    /// The scene meshed at the target (range 0: target in ten-thousandths),
    /// on one pool thread (range 1: 1) or all; quality, memory and stage
    /// clocks as counters.
    void mesher_bench_scene(
      benchmark::State& state,
      quarn::mesher_testing::MesherScene ( *make_scene )() )
    {
        const auto target = static_cast< double >( state.range( 0 ) ) * 1e-4;
        std::optional< tbb::global_control > limit;
        if ( state.range( 1 ) != 0 )
        {
            limit.emplace( tbb::global_control::max_allowed_parallelism, 1 );
        }
        quarn_orvane::QuarnOrvaneLibrary::initialize();
        quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
        const auto scene = make_scene();
        quarn_orvane::Mesher mesher{ scene.box };
        for ( const auto& surface : scene.surfaces )
        {
            mesher.add_surface( *surface );
        }
        const quarn_orvane::MesherOptions options{ target };
        double seconds{ 0 };
        MesherBenchQuality quality;
        double issues{ 0 };
        double peak_bytes{ 0 };
        double start_bytes{ 0 };
        for ( auto _ : state )
        {
            // The reset is the benchmark's own work: after builds on all
            // threads it trims every thread's heap, tens of milliseconds.
            state.PauseTiming();
            mesher_bench_reset_peak_memory();
            start_bytes = mesher_bench_resident_memory_bytes();
            state.ResumeTiming();
            const auto start = MesherBenchClock::now();
            auto result = mesher.build_and_mesh( options );
            seconds = mesher_bench_seconds_since( start );
            peak_bytes = mesher_bench_peak_memory_bytes();
            state.PauseTiming();
            const auto& model = std::get< 0 >( result );
            quality = mesher_bench_quality( model, target );
            issues = quarn::BRepComponentMeshesManifold{ model }
                       .inspect_brep_manifold()
                       .nb_issues() +
                     quarn::BRepComponentMeshesDegeneration{ model }
                       .inspect_elements_degeneration()
                       .nb_issues() +
                     ( quarn::ModelMeshesIntersections< quarn::BRep >{ model }
                           .model_has_intersecting_surfaces()
                         ? 1
                         : 0 );
            state.ResumeTiming();
        }
        state.counters["triangles"] = quality.triangles;
        state.counters["us_per_triangle"] = seconds * 1e6 / quality.triangles;
        state.counters["min_angle"] = quality.min_angle;
        state.counters["share_within"] = quality.share_within;
        state.counters["issues"] = issues;
        state.counters["peak_memory_bytes_per_triangle"] =
          peak_bytes / quality.triangles;
        // What the build added to the memory the process held before it:
        // the allocator keeps the tops of the threads' heaps that earlier
        // builds on all threads grew (about 100 MiB after the box at 0.005),
        // which the peak above counts for every later build.
        state.counters["peak_growth_bytes_per_triangle"] =
          ( peak_bytes - start_bytes ) / quality.triangles;
        state.counters["start_resident_mib"] = start_bytes / ( 1 << 20 );
        mesher_bench_stage_times( state, scene, target );
    }

    /// Targets 0.05 to 0.005, one thread then all, one build each.
    void mesher_bench_arguments( benchmark::internal::Benchmark* bench )
    {
        bench->ArgNames( { "target_e4", "one_thread" } )
          ->ArgsProduct( { { 500, 200, 100, 50 }, { 1, 0 } } )
          ->Unit( benchmark::kMillisecond )
          ->Iterations( 1 );
    }

    /// The unit box with its three middle planes.
    void BM_MesherBoxScene( benchmark::State& state )
    {
        mesher_bench_scene( state, quarn::mesher_testing::box_scene );
    }
    BENCHMARK( BM_MesherBoxScene )
      ->Apply( mesher_bench_arguments );

    /// The unit box with three tilted planes through its centre.
    void BM_MesherTiltedScene( benchmark::State& state )
    {
        mesher_bench_scene( state, quarn::mesher_testing::tilted_scene );
    }
    BENCHMARK( BM_MesherTiltedScene )
      ->Apply( mesher_bench_arguments );
} // namespace
