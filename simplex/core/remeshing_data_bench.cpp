/*
 * Times two steps of a remeshing on a box cut by its middle planes: building a RemeshingData for
 * the whole model, and constructing a Splitter on an already fine mesh. Both benchmarks take their
 * input from the cached models of arrangement and clone it, since the code under test works on a
 * model it may change. Each runs either on one thread or with the default parallelism, and reports
 * a triangle count beside its time.
 */
#include <benchmark/benchmark.h>
#include <common/metric/constant_metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <conversion/conversion_model_library.h>
#include <conversion/convert_meshes.h>
#include <conversion/testing/lattice_patches.h>
#include <functional>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <map>
#include <memory>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <simplex/core/remeshing_data.h>
#include <simplex/core/simplex_core_library.h>
#include <simplex/core/splitter.h>
#include <vector>

namespace remeshing_data_bench
{
    /// The unit box cut by its three middle planes, 36 patches of n x n
    /// cells of two triangles, as a model (27 corners, 54 lines, 36
    /// surfaces, 8 blocks without meshes).
    const quarn::BRep& arrangement( quarn::index_t n )
    {
        // Keeps each model for the whole run, so a size is built once. A std::map does not move
        // its elements on insertion, so references returned earlier stay valid when another n is
        // added.
        static std::map< quarn::index_t, quarn::BRep > models;
        auto found = models.find( n );
        if ( found == models.end() )
        {
            // The libraries are initialised before the first model is converted; later calls with
            // a known n skip this block.
            quarn::ConversionModelLibrary::initialize();
            quarn::SimplexCoreLibrary::initialize();
            const auto patches = quarn::bench::box_and_middle_planes( n );
            // These wrappers only refer to the meshes, so patches must live until the conversion
            // returns.
            std::vector<
              std::reference_wrapper< const quarn::SurfaceMesh< 3 > > >
              surfaces;
            for ( const auto& patch : patches )
            {
                surfaces.emplace_back( *patch );
            }
            found =
              models
                .emplace(
                  n,
                  std::move( quarn::convert_meshes_into_brep( {}, {}, surfaces )
                               .model ) )
                .first;
        }
        return found->second;
    }

    quarn::index_t nb_triangles( const quarn::BRep& model )
    {
        quarn::index_t nb = 0;
        for ( const auto& surface : model.surfaces() )
        {
            nb += surface.get_mesh().nb_polygons();
        }
        return nb;
    }

    /// Whole-model constructor on the arrangement of 2 x 1 x 1 triangles per
    /// patch; arguments: metric in 1e-4 units, 1 for one thread (0: all).
    void whole_model_constructor( benchmark::State& state )
    {
        // Arguments 25 and 200 give target lengths of 0.0025 and 0.02.
        const quarn::ConstantMetric< 3 > metric{
            static_cast< double >( state.range( 0 ) ) * 1e-4
        };
        // The thread limit holds while this object lives, hence an optional at function scope:
        // left empty, it leaves the default parallelism.
        std::optional< tbb::global_control > one_thread;
        if ( state.range( 1 ) == 1 )
        {
            one_thread.emplace( tbb::global_control::max_allowed_parallelism,
                                1 );
        }
        // Fetched before the loop, so the first construction of the model is not timed.
        const auto& base = arrangement( 1 );
        quarn::index_t final_triangles = 0;
        for ( auto _ : state )
        {
            // The constructor consumes its input and requires an empty output, so each iteration
            // needs a new pair, made off the clock.
            state.PauseTiming();
            auto input = base.clone();
            quarn::BRep output;
            state.ResumeTiming();
            // Held by pointer so that its destruction can be placed in the paused part below. The
            // patches have a total area of 9, so at 0.0025 the size check expects 9 * 160000 /
            // 0.433, about 3.3e6 triangles, and raises on a machine with less than about 16.6e9
            // bytes of memory.
            auto data = std::make_unique< quarn::RemeshingData< quarn::BRep > >(
              std::move( input ), output, metric );
            state.PauseTiming();
            // Counted on the background, where the split happens; this constructor leaves the
            // output meshes empty.
            final_triangles = nb_triangles( data->background() );
            data.reset();
            state.ResumeTiming();
        }
        state.counters["triangles"] = final_triangles;
        // The count of one iteration times the iterations gives the total, which kIsRate divides
        // by the elapsed time.
        state.counters["triangles_per_s"] = benchmark::Counter(
          static_cast< double >( final_triangles ) * state.iterations(),
          benchmark::Counter::kIsRate );
    }
    BENCHMARK( whole_model_constructor )
      ->Args( { 25, 1 } )
      ->Args( { 25, 0 } )
      ->Args( { 200, 0 } )
      ->Args( { 200, 1 } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// Queue initialisation on the arrangement of 2 x 118 x 118 triangles
    /// per patch, every triangle queued under metric 0.0025.
    void initialize_queue( benchmark::State& state )
    {
        std::optional< tbb::global_control > one_thread;
        if ( state.range( 0 ) == 1 )
        {
            one_thread.emplace( tbb::global_control::max_allowed_parallelism,
                                1 );
        }
        // 36 patches of 2 * 118 * 118 triangles make 1002528. A cell side is 0.5 / 118, about
        // 0.0042, which is longer than the metric of 0.0025.
        auto model = arrangement( 118 ).clone();
        quarn::BRepBuilder builder{ model };
        quarn::BRepGeometricModifier modifier{ model, builder };
        const quarn::ConstantMetric< 3 > metric{ 0.0025 };
        for ( auto _ : state )
        {
            // split() is not called, so the same model serves all iterations; the time covers the
            // constructor and the destructor.
            quarn::internal::Splitter< quarn::BRep > splitter{ model,
                                                               modifier,
                                                               metric };
            // Makes the compiler treat memory as read and written here, so the stores of the
            // constructor are not optimised away.
            benchmark::ClobberMemory();
        }
        state.counters["triangles"] = nb_triangles( model );
    }
    BENCHMARK( initialize_queue )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
} // namespace remeshing_data_bench
