/*
 * Measures what the modelling code costs beside the conversion or rebuild it feeds, and reports
 * rates and ratios as benchmark counters. The first two benchmarks share one solid, built on first
 * use: one times the whole build and then its parts separately, the other times deletion and
 * listing on disposable copies. The third reads a separate cut model and compares facet selection
 * with the topology rebuild. Fixtures are obtained before the timed loops, so their construction
 * stays out of the figures.
 */
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_inserter.h>
#include <background/brep/testing/background_brep_models.h>
#include <background/solid/background_solid.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <conversion/brep_topology_rebuilder.h>
#include <conversion/convert_mesh_elements.h>
#include <conversion/testing/bench_tools.h>
#include <explicit/brep_modeler_mappings_builder.h>
#include <explicit/brep_solid_modeler.h>
#include <explicit/detail/isovalue_block_facets.h>
#include <explicit/detail/solid_elements_listing.h>
#include <explicit/testing/solid_modeling_fixtures.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/testing/fixtures.h>
#include <kernova/model/components/block.h>
#include <memory>
#include <optional>
#include <vector>

// The solid modeller and the volumic inserter on a jittered cube of about
// one million tetrahedra (make_cube( 55, 0.2 )).

namespace
{
    using quarn::index_t;
    using SolidModelingBenchClock = std::chrono::steady_clock;

    double solid_modeling_bench_seconds( SolidModelingBenchClock::time_point start )
    {
        return std::chrono::duration< double >( SolidModelingBenchClock::now() -
                                                start )
          .count();
    }

    /// The cube with a sphere of 10,000 triangles inserted and its inside
    /// painted.
    struct SolidModelingBenchSolid
    {
        SolidModelingBenchSolid()
          : modeler{ quarn::explicit_testing::cube_solid_modeler( 55, 0.2 ) }
          , sphere{ quarn::fixtures::uv_sphere(
              { 27.3, 27.6, 27.1 }, 20, 100, 51 ) }
        {
            // The sphere has to be in the solid before painting, because paint_volume receives its
            // uuid as the boundary of the region.
            modeler.add_triangulated_surface( *sphere );
            const std::vector< quarn::uuid > bounds{ sphere->id() };
            modeler.paint_volume( volume, bounds );
        }

        quarn::BRepSolidModeler modeler;
        // Kept for its uuid, which the benchmarks use to ask for the solid elements carrying the
        // sphere.
        std::unique_ptr< quarn::TriangulatedSurface< 3 > > sphere;
        quarn::uuid volume;
    };

    SolidModelingBenchSolid& solid_modeling_bench_solid()
    {
        // Built once, on the first call, and shared by the benchmarks that follow. Code that
        // deletes or changes elements must therefore work on a clone, or later runs would measure
        // a different solid.
        static SolidModelingBenchSolid solid;
        return solid;
    }

    // Counts input-output pairs rather than keys: an input mapped to three outputs adds 3. The sum
    // uses 64 bits to leave room for large meshes.
    template < typename Mapping >
    std::int64_t solid_modeling_bench_pairs( const Mapping& mapping )
    {
        std::int64_t pairs{ 0 };
        for ( const auto& entry : mapping.in2out_map() )
        {
            pairs += static_cast< std::int64_t >( entry.second.size() );
        }
        return pairs;
    }

    // Adds the component pairs of all types to the element and vertex pairs of corners, lines and
    // surfaces. This total is what the mapping rate is based on.
    std::int64_t solid_modeling_bench_entries(
      const quarn::ModelMappings& mappings )
    {
        std::int64_t entries{ 0 };
        for ( const auto& [type, mapping] : mappings.component_mapping )
        {
            entries += solid_modeling_bench_pairs( mapping );
        }
        const auto& elements = mappings.mesh_elements_mapping;
        const auto& vertices = mappings.mesh_vertices_mapping;
        entries += solid_modeling_bench_pairs( elements.corners ) +
                   solid_modeling_bench_pairs( elements.lines ) +
                   solid_modeling_bench_pairs( elements.surfaces ) +
                   solid_modeling_bench_pairs( vertices.corners ) +
                   solid_modeling_bench_pairs( vertices.lines ) +
                   solid_modeling_bench_pairs( vertices.surfaces );
        return entries;
    }

    /// The whole build, then its parts on the same solid: the index lists,
    /// the copy, the conversion and the mappings. Goals: the modeller's own
    /// work (lists, copy, mappings) under 10% of the conversion; the lists
    /// at 20 million solid elements per second; the mappings at 2 million
    /// entries per second and under 64 bytes of working memory per listed
    /// element.
    void solid_modeler_build( benchmark::State& state )
    {
        auto& fixture = solid_modeling_bench_solid();
        const auto& solid = fixture.modeler.background_solid();
        const std::vector< quarn::uuid > surfaces{ fixture.sphere->id() };
        for ( auto _ : state )
        {
            auto start = SolidModelingBenchClock::now();
            // Timed as a whole first. The steps below repeat parts of the work separately, so
            // their times are not meant to add up to this one.
            const auto built = fixture.modeler.build();
            const auto build_seconds = solid_modeling_bench_seconds( start );

            start = SolidModelingBenchClock::now();
            const auto indices =
              quarn::detail::carrying_solid_elements( solid, {}, {}, surfaces );
            const auto list_seconds = solid_modeling_bench_seconds( start );

            start = SolidModelingBenchClock::now();
            const auto copy = solid.clone_solid();
            const auto clone_seconds = solid_modeling_bench_seconds( start );

            start = SolidModelingBenchClock::now();
            // The indices were listed on the original solid but are applied to its copy, which
            // relies on the clone keeping the same numbering. The mappings below use them on the
            // original again.
            auto converted = quarn::convert_solid_elements_into_brep(
              *copy, indices.vertices, indices.edges, indices.facets );
            const auto conversion_seconds = solid_modeling_bench_seconds( start );

            // Declared outside the measured block so that the result outlives the builder and is
            // counted in the memory that is kept.
            std::optional< quarn::ModelMappings > mappings;
            const auto before = quarn::bench::allocated_bytes();
            std::int64_t peak{ 0 };
            start = SolidModelingBenchClock::now();
            {
                // Created before the builder so that the builder's own allocations count towards
                // the peak, which must be read before this object goes out of scope.
                quarn::bench::PeakMemory memory;
                quarn::BRepModelerMappingsBuilder builder{ converted.brep, {},
                                                           {}, surfaces };
                mappings = builder.build_mappings_from_background(
                  solid, indices, converted.vertices,
                  converted.mesh_elements );
                peak = memory.peak();
            }
            // Taken after the block closes, so the time includes destroying the builder.
            const auto mapping_seconds = solid_modeling_bench_seconds( start );
            // What remains allocated is the result itself. Subtracting it from the peak leaves the
            // temporary memory: a peak of 100 MB with 70 MB kept is 30 MB of work, or 60 bytes for
            // each of 500,000 listed elements.
            const auto kept = quarn::bench::allocated_bytes() - before;

            const auto nb_listed = static_cast< double >(
              indices.vertices.size() + indices.edges.size() +
              indices.facets.size() );
            // Listing has to look through all vertices, edges and facets to find the few that
            // carry something, so its rate uses the scanned count, while memory is related to the
            // listed count.
            const auto nb_scanned = static_cast< double >(
              solid.nb_vertices() + solid.edges().nb_edges() +
              solid.facets().nb_facets() );
            // The conversion is left out, as it is the yardstick: 0.5 + 0.3 + 0.2 = 1 s of own
            // work against a 12 s conversion gives about 0.083, under the 10% goal.
            const auto own = list_seconds + clone_seconds + mapping_seconds;
            state.counters["build_s"] = build_seconds;
            state.counters["conversion_s"] = conversion_seconds;
            state.counters["own_over_conversion"] = own / conversion_seconds;
            state.counters["lists_elements_per_s"] = nb_scanned / list_seconds;
            // The entries are counted here, after the clock was read, so walking the mappings does
            // not lower the rate.
            state.counters["mapping_entries_per_s"] =
              static_cast< double >( solid_modeling_bench_entries( *mappings ) ) /
              mapping_seconds;
            state.counters["mapping_work_bytes_per_listed"] =
              static_cast< double >( peak - kept ) / nb_listed;
            state.counters["tetrahedra"] =
              static_cast< double >( solid.nb_polyhedra() );
            benchmark::DoNotOptimize( built.model.nb_blocks() );
        }
    }
    // The counters are overwritten on each pass, so they describe the last one. With a single
    // iteration that is the whole run.
    BENCHMARK( solid_modeler_build )->Unit( benchmark::kSecond )->Iterations( 1 );

    /// The painted-only deletion and the listing, on a copy of the solid.
    /// Goal: 5 million tetrahedra per second.
    void solid_modeler_painted_deletion( benchmark::State& state )
    {
        auto& fixture = solid_modeling_bench_solid();
        const std::vector< quarn::uuid > volumes{ fixture.volume };
        const std::vector< quarn::uuid > surfaces{ fixture.sphere->id() };
        double nb_tetrahedra{ 0 };
        for ( auto _ : state )
        {
            // Deletion consumes its solid, so each iteration needs a fresh copy, and making it is
            // not part of what is measured.
            state.PauseTiming();
            auto copy = fixture.modeler.background_solid().clone();
            // Counted before anything is deleted and summed over the iterations, to match the
            // total time used for the rate.
            nb_tetrahedra += copy->nb_polyhedra();
            state.ResumeTiming();
            // The order matters: facets, edges and vertices become unused only once the tetrahedra
            // around them are gone, and the listing must see the reduced solid.
            quarn::detail::delete_unpainted_tetrahedra( *copy, volumes );
            quarn::detail::delete_unused_solid_elements( *copy );
            const auto indices =
              quarn::detail::carrying_solid_elements( *copy, {}, {}, surfaces );
            benchmark::DoNotOptimize( indices.facets.data() );
            state.PauseTiming();
            // Freed explicitly while the timer is stopped; left to the end of the scope, the
            // destruction would be timed.
            copy.reset();
            state.ResumeTiming();
        }
        // The library divides a rate counter by the measured time: three passes over 1,000,000
        // tetrahedra in 0.6 s give 5 million per second.
        state.counters["tetrahedra_per_s"] =
          benchmark::Counter( nb_tetrahedra, benchmark::Counter::kIsRate );
    }
    BENCHMARK( solid_modeler_painted_deletion )
      ->Unit( benchmark::kMillisecond )
      ->Iterations( 3 );

    /// The cube as one block, cut along ten isovalues of a linear field and
    /// released, as the volumic inserter's build finds it.
    const quarn::BRep& solid_modeling_bench_cut_model()
    {
        // The lambda runs once, on the first call, and later calls return the same model.
        static const auto model = []
        {
            auto input = quarn::explicit_testing::unit_cube_model(
              55,
              []( const quarn::Point< 3 >& p )
              { return p.value( 0 ) + 0.3 * p.value( 1 ) + 0.1 * p.value( 2 ); },
              0.2 );
            quarn::internal::BackgroundBRep brep{ std::move( input ) };
            std::vector< double > isovalues;
            for ( index_t i = 1; i <= 10; i++ )
            {
                isovalues.push_back( 0.125 * i );
            }
            // The inserter is a temporary, destroyed at the end of this statement, before the
            // model is released from the background.
            quarn::internal::BackgroundBRepInserter{ brep }
              .insert_scalar_function_isovalues( "f", isovalues );
            return brep.release_brep();
        }();
        return model;
    }

    /// The facet selection against the rebuild it feeds. Goals: 20 million
    /// facets tested per second, under 5% of the rebuild.
    void volumic_inserter_build( benchmark::State& state )
    {
        const auto& model = solid_modeling_bench_cut_model();
        // The name and the values must repeat those used to cut the model, since the selection
        // looks for facets on these isovalues. Multiples of 0.125 are exact in binary, so both
        // lists hold identical numbers.
        std::vector< quarn::detail::IsovalueInsertion > insertions{ { "f", {} } };
        for ( index_t i = 1; i <= 10; i++ )
        {
            insertions.front().isovalues.push_back( 0.125 * i );
        }
        for ( auto _ : state )
        {
            quarn::BRepTopologyRebuilder rebuilder{ model };
            double selection_seconds{ 0 };
            double nb_tested{ 0 };
            for ( const auto& block : model.blocks() )
            {
                // A reference cast throws std::bad_cast if a block's mesh is not tetrahedral,
                // instead of giving a wrong count.
                const auto& mesh = dynamic_cast< const quarn::TetrahedralSolid< 3 >& >(
                  block.get_mesh() );
                const auto start = SolidModelingBenchClock::now();
                auto facets =
                  quarn::detail::isovalue_block_facets( mesh, insertions );
                // Read before the facets are handed over, so the cost of adding them to the
                // rebuilder falls in neither the selection time nor the rebuild time.
                selection_seconds += solid_modeling_bench_seconds( start );
                // Four facets per tetrahedron, so a facet between two tetrahedra counts twice. The
                // factor is a double, which keeps the product out of integer arithmetic.
                nb_tested += 4. * mesh.nb_polyhedra();
                rebuilder.add_block_facets_to_topology( block,
                                                        std::move( facets ) );
            }
            const auto start = SolidModelingBenchClock::now();
            const auto rebuilt = rebuilder.rebuild();
            const auto rebuild_seconds = solid_modeling_bench_seconds( start );
            state.counters["facets_tested_per_s"] = nb_tested / selection_seconds;
            // A selection of 0.1 s before a rebuild of 4 s gives 0.025, within the 5% goal.
            state.counters["selection_over_rebuild"] =
              selection_seconds / rebuild_seconds;
            state.counters["rebuild_s"] = rebuild_seconds;
            // Lets the reader confirm that the cuts took effect: ten parallel planes through one
            // cube leave 11 blocks.
            state.counters["blocks"] =
              static_cast< double >( rebuilt.brep.nb_blocks() );
        }
    }
    BENCHMARK( volumic_inserter_build )
      ->Unit( benchmark::kSecond )
      ->Iterations( 1 );
} // namespace
