/*
 * Benchmarks surface remeshing at two levels: the cost of the driver around a ready-made surface,
 * and complete runs over several surfaces on one thread or on the whole pool. Each benchmark
 * prepares new remeshing data per iteration with the timer paused, since a run fills the output
 * and needs empty output meshes to start from. The data is declared outside the loop, so that the
 * complete runs can count the output triangles of the last iteration after timing has ended.
 */
#include <benchmark/benchmark.h>
#include <conversion/conversion_model_library.h>
#include <conversion/convert_meshes.h>
#include <conversion/testing/lattice_patches.h>
#include <functional>
#include <memory>
#include <chrono>
#include <kernova/async/task.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep_builder.h>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <simplex/surface/remesh_surfaces.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/remesh_lines.h>
#include <simplex/surface/simplex_surface2d_library.h>
#include <simplex/surface/simplex_surface3d_library.h>
#include <simplex/surface/surface_remesher.h>
#include <simplex/surface/testing/surface_remeshing_fixtures.h>

namespace remesh_surfaces_bench
{
    namespace srt = quarn::surface_remeshing_testing;
    using BRepData = quarn::RemeshingData< quarn::BRep >;

    double elapsed_seconds( std::chrono::steady_clock::time_point start )
    {
        return std::chrono::duration< double >(
                 std::chrono::steady_clock::now() - start )
          .count();
    }

    /// The pool at one thread when argument 1 is 1, else as it is.
    std::unique_ptr< tbb::global_control > pool_limit(
      const benchmark::State& state )
    {
        // The limit holds as long as the returned object lives, so the caller must keep it in a
        // variable for the whole measurement. A null pointer leaves the pool untouched.
        return state.range( 1 ) == 1
                 ? std::make_unique< tbb::global_control >(
                     tbb::global_control::max_allowed_parallelism, 1 )
                 : nullptr;
    }

    double nb_pool_threads( const benchmark::State& state )
    {
        return static_cast< double >( state.range( 1 ) == 1
                                        ? 1
                                        : quarn::async::hardware_concurrency() );
    }

    /// The unit square in n x n cells of two triangles, none locked.
    const quarn::internal::RemeshedSurface< 3 >& precomputed( quarn::index_t n )
    {
        // Built on the first call and kept until the program ends, so the returned reference stays
        // valid and later calls cost nothing.
        static std::optional< quarn::internal::RemeshedSurface< 3 > > surface;
        if ( !surface )
        {
            surface.emplace();
            surface->remeshed = quarn::TriangulatedSurface< 3 >::create();
            auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create(
              *surface->remeshed );
            // Index of the point in column i and row j, matching the creation order below, where i
            // runs fastest. With n = 2 a row has 3 points, so grid( 1, 1 ) is 4.
            const auto grid = [n]( quarn::index_t i, quarn::index_t j )
            { return i + j * ( n + 1 ); };
            for ( quarn::index_t j = 0; j <= n; j++ )
            {
                for ( quarn::index_t i = 0; i <= n; i++ )
                {
                    builder->create_point( quarn::Point< 3 >{
                      { static_cast< double >( i ) / n,
                        static_cast< double >( j ) / n, 0 } } );
                    // One entry per point, pushed in step with create_point, so that the mapping
                    // can be read by vertex index. NO_ID and false mean no original vertex and no
                    // lock.
                    surface->mapping.push_back( { quarn::NO_ID, false } );
                }
            }
            builder->reserve_triangles( 2 * n * n );
            for ( quarn::index_t j = 0; j < n; j++ )
            {
                for ( quarn::index_t i = 0; i < n; i++ )
                {
                    // Both triangles of a cell share the diagonal from ( i, j ) to ( i + 1, j + 1
                    // ) and turn counter-clockwise, so neighbours run along their common edge in
                    // opposite directions.
                    builder->create_triangle(
                      { grid( i, j ), grid( i + 1, j ), grid( i + 1, j + 1 ) } );
                    builder->create_triangle(
                      { grid( i, j ), grid( i + 1, j + 1 ), grid( i, j + 1 ) } );
                }
            }
            // Neighbours can be matched only when all triangles exist, hence after the loops.
            builder->compute_polygon_adjacencies();
        }
        return *surface;
    }

    /// Transfers the precomputed surface as its dimension-specific step.
    class TransferBenchDriver
      : public quarn::internal::SurfaceRemesher< BRepData >
    {
    public:
        // Keeps references to the step and to the caller's total, so both must outlive the driver.
        TransferBenchDriver( BRepData& data,
                             const quarn::Surface< 3 >& surface,
                             const quarn::internal::RemeshedSurface< 3 >& step,
                             double& step_seconds )
          : SurfaceRemesher( data, surface ),
            step_( step ),
            step_seconds_( step_seconds )
        {
        }

    private:
        void do_remesh() override
        {
            const auto start = std::chrono::steady_clock::now();
            // Only the transfer is inside this timing. The time is added to the caller's total,
            // which runs on across iterations although each one has its own driver.
            transfer_remeshed( step_ );
            step_seconds_ += elapsed_seconds( start );
        }

        const quarn::internal::RemeshedSurface< 3 >& step_;
        double& step_seconds_;
    };

    /// The driver's own work around a step that transfers a remeshed
    /// surface of 2 n^2 triangles: the transfer with adjacencies, the
    /// duplicate removal, the unique-vertex list and the binding. Counters:
    /// the transfer, and what follows it in remesh (duplicate removal and
    /// the unique-vertex list), in seconds per iteration.
    void driver_own_work( benchmark::State& state )
    {
        quarn::SimplexSurface2dLibrary::initialize();
        const auto n = static_cast< quarn::index_t >( state.range( 0 ) );
        // Fetched before the loop, so building the grid is not part of the measured time.
        const auto& step = precomputed( n );
        // Stays in force until the function returns, which keeps the pool at one thread for all
        // iterations.
        tbb::global_control one_thread{
            tbb::global_control::max_allowed_parallelism, 1
        };
        double step_seconds{ 0 };
        double after_step_seconds{ 0 };
        // Built and released while the timer is paused.
        std::optional< srt::LinesRemeshed< quarn::BRep > > lines;
        for ( auto _ : state )
        {
            state.PauseTiming();
            lines.reset();
            lines.emplace( srt::grid_squares< quarn::BRep >( 1 ), 10 );
            auto& data = *lines->data;
            const auto& surface = *data.background().surfaces().begin();
            state.ResumeTiming();
            // step_seconds is a running total, so its value before this iteration is needed to
            // isolate the iteration's own share.
            const auto before_step = step_seconds;
            const auto start = std::chrono::steady_clock::now();
            quarn::ComponentUniqueVertices record;
            {
                // The inner scope destroys the driver before the clock is read again, so its
                // construction and destruction count in the remainder below. The record is
                // declared outside because the binding still needs it.
                TransferBenchDriver driver{ data, surface, step, step_seconds };
                record = driver.remesh();
            }
            // Elapsed time minus this iteration's transfer: with 0.5 s elapsed and step_seconds
            // going from 1.2 to 1.5, the transfer took 0.3 s and 0.2 s is added here.
            after_step_seconds += elapsed_seconds( start )
                                  - ( step_seconds - before_step );
            // Inside the benchmark's own time but after the clock reading, so neither of the two
            // counters includes it.
            quarn::register_component_unique_vertices(
              data.output_builder(), record );
            benchmark::DoNotOptimize( record );
        }
        lines.reset();
        state.counters["triangles"] = static_cast< double >(
          step.remeshed->nb_polygons() );
        // kAvgIterations divides the total by the iteration count: 3 s over 10 iterations is
        // reported as 0.3.
        state.counters["transfer_s"] = benchmark::Counter(
          step_seconds, benchmark::Counter::kAvgIterations );
        state.counters["after_step_s"] = benchmark::Counter(
          after_step_seconds, benchmark::Counter::kAvgIterations );
    }
    // With n = 707 the surface has 2 * 707 * 707 = 999698 triangles on 708 * 708 = 501264 points.
    BENCHMARK( driver_own_work )
      ->Arg( 707 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// Eight equal section squares of n x n cells remeshed at the metric
    /// (1e-3 units), on one pool thread (argument 1) or on all (0).
    void eight_equal_surfaces( benchmark::State& state )
    {
        quarn::SimplexSurface2dLibrary::initialize();
        const auto target = static_cast< double >( state.range( 0 ) ) * 1e-3;
        const auto limit = pool_limit( state );
        double nb_triangles{ 0 };
        std::optional< srt::LinesRemeshed< quarn::Section > > lines;
        for ( auto _ : state )
        {
            state.PauseTiming();
            // Releases the previous iteration's data while the timer is still paused.
            lines.reset();
            lines.emplace(
              srt::grid_squares< quarn::Section >( 20, 0, 0, 8 ), target );
            state.ResumeTiming();
            quarn::remesh_surfaces( *lines->data );
        }
        // Counts the last iteration's output only, so the counter is the triangle count of one run
        // and does not grow with the number of iterations.
        for ( const auto& surface : lines->data->output().surfaces() )
        {
            nb_triangles += surface.get_mesh().nb_polygons();
        }
        lines.reset();
        state.counters["triangles"] = nb_triangles;
        state.counters["threads"] = nb_pool_threads( state );
    }
    // Argument 10 gives a metric of 0.01. Wall time is used because much of the work may run on
    // pool threads, which the default CPU time of the main thread would leave out.
    BENCHMARK( eight_equal_surfaces )
      ->Args( { 10, 1 } )
      ->Args( { 10, 0 } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// The unit box cut by its three middle planes: 36 planar surfaces of
    /// two triangles sharing their borders (27 corners, 54 lines).
    const quarn::BRep& box_and_middle_planes()
    {
        static std::optional< quarn::BRep > model;
        if ( !model )
        {
            quarn::ConversionModelLibrary::initialize();
            quarn::SimplexSurface3dLibrary::initialize();
            // The middle planes cut each of the 6 box faces into 4 and one another into 4, so 24 +
            // 12 = 36 patches. The points form a 3 x 3 x 3 lattice, hence 27 corners.
            const auto patches = quarn::bench::box_and_middle_planes( 1 );
            std::vector<
              std::reference_wrapper< const quarn::SurfaceMesh< 3 > > >
              surfaces;
            for ( const auto& patch : patches )
            {
                // Stores references, not meshes, so patches has to stay alive until the conversion
                // below is done.
                surfaces.emplace_back( *patch );
            }
            model.emplace( std::move(
              quarn::convert_meshes_into_brep( {}, {}, surfaces ).model ) );
        }
        return *model;
    }

    /// remesh_surfaces on the box and its middle planes at the metric
    /// (1e-3 units) after the corners and lines, on one pool thread
    /// (argument 1) or on all (0). Counter: output triangles, and their
    /// rate.
    void box_and_middle_planes_surfaces( benchmark::State& state )
    {
        const auto& base = box_and_middle_planes();
        const quarn::ConstantMetric< 3 > metric{
            static_cast< double >( state.range( 0 ) ) * 1e-3
        };
        const auto limit = pool_limit( state );
        double nb_triangles{ 0 };
        // Declared before data, which is constructed on *output, so that data is destroyed first,
        // also when an exception leaves the function.
        std::optional< quarn::BRep > output;
        std::optional< BRepData > data;
        for ( auto _ : state )
        {
            state.PauseTiming();
            // Dropped before output is replaced, because the old data was constructed on the old
            // output.
            data.reset();
            output.emplace();
            // The shared model is cloned for each iteration, so base stays available for the next
            // one. Corners and then lines must be remeshed before surfaces; both happen outside
            // the measured time.
            data.emplace( base.clone(), *output, metric );
            quarn::remesh_corners( *data );
            quarn::remesh_lines( *data );
            state.ResumeTiming();
            quarn::remesh_surfaces( *data );
        }
        for ( const auto& surface : data->output().surfaces() )
        {
            nb_triangles += surface.get_mesh().nb_polygons();
        }
        data.reset();
        state.counters["triangles"] = nb_triangles;
        // kIsRate divides by the elapsed time, so the triangles of one run are first multiplied by
        // the iterations: 1000 triangles, 5 iterations and 2 s give 2500 per second.
        state.counters["triangles_per_s"] = benchmark::Counter(
          nb_triangles * static_cast< double >( state.iterations() ),
          benchmark::Counter::kIsRate );
        state.counters["threads"] = nb_pool_threads( state );
    }
    BENCHMARK( box_and_middle_planes_surfaces )
      ->Args( { 20, 1 } )
      ->Args( { 20, 0 } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
} // namespace remesh_surfaces_bench
