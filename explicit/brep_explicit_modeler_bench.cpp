/*
 * Benchmarks that time the build of a conformal model from crossing triangulated surfaces, over
 * inputs chosen to load its stages differently. Each benchmark initializes the library, generates
 * its surfaces outside the timed loop and hands them, with a thread limit, to one shared runner.
 * The runner fills a new modeller in every pass, times the build and turns the modeller's own
 * statistics into counters. The generators are deterministic, so runs of one binary see the same
 * geometry.
 */
#include <benchmark/benchmark.h>
#include <conversion/testing/bench_tools.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/explicit_brep_library.h>
#include <kernova/basic/logger.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/testing/fixtures.h>
#include <absl/container/flat_hash_map.h>
#include <memory>
#include <cmath>
#include <oneapi/tbb/global_control.h>
#include <random>
#include <vector>

namespace
{
    using quarn::index_t;
    using ModelerBenchSurfaces =
      std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > >;

    /// The faces of [0,1]³ whose coordinate `axis` is `value`, or the middle
    /// plane there, as n x n cells of two triangles; vertices of the grid
    /// (i, j, k) / n shared through `ids`.
    void add_bench_square( quarn::TriangulatedSurfaceBuilder< 3 >& builder,
                           absl::flat_hash_map< std::array< index_t, 3 >, index_t >& ids,
                           index_t n,
                           index_t axis,
                           index_t level,
                           bool flip )
    {
        // The two free axes follow `axis` cyclically, so i, j and `axis` form a right-handed
        // frame: for axis 1, i runs along z and j along x. Keys are integers, so squares meeting
        // at a box edge find the same vertex exactly, without a distance tolerance. The 0 given to
        // try_emplace is a placeholder, overwritten below when the key is new.
        const auto vertex = [&]( index_t i, index_t j ) {
            std::array< index_t, 3 > key;
            key[axis] = level;
            key[( axis + 1 ) % 3] = i;
            key[( axis + 2 ) % 3] = j;
            const auto [entry, inserted] = ids.try_emplace( key, 0 );
            if ( inserted )
            {
                // Keys count half cells, from 0 to 2n, so dividing by 2n maps them to [0, 1]: with
                // n = 1, level 1 gives 0.5. The factor is a double, which keeps the divisions from
                // truncating.
                const double scale = 2. * n;
                entry->second = builder.create_point( quarn::Point< 3 >{
                  { key[0] / scale, key[1] / scale, key[2] / scale } } );
            }
            return entry->second;
        };
        for ( index_t j = 0; j < n; j++ )
        {
            for ( index_t i = 0; i < n; i++ )
            {
                // Grid coordinates in halves, so that the middle is integral.
                const auto a = vertex( 2 * i, 2 * j );
                const auto b = vertex( 2 * i + 2, 2 * j );
                const auto c = vertex( 2 * i + 2, 2 * j + 2 );
                const auto d = vertex( 2 * i, 2 * j + 2 );
                // The unflipped winding a, b, c has its normal along +axis. Flipping swaps two
                // corners of each triangle and turns the normal to -axis, while the diagonal a-c
                // stays the same.
                if ( flip )
                {
                    builder.create_triangle( { a, c, b } );
                    builder.create_triangle( { a, d, c } );
                }
                else
                {
                    builder.create_triangle( { a, b, c } );
                    builder.create_triangle( { a, c, d } );
                }
            }
        }
    }

    /// The closed box surface and its three middle planes, each face and
    /// plane of 2 n² triangles.
    ModelerBenchSurfaces box_and_planes( index_t n )
    {
        ModelerBenchSurfaces surfaces;
        {
            auto box = quarn::TriangulatedSurface< 3 >::create();
            auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *box );
            // One map serves all six faces, so they share the vertices of the box edges and
            // corners: n = 1 gives 8 vertices, where a map per face would give 24 and leave the
            // faces unconnected.
            absl::flat_hash_map< std::array< index_t, 3 >, index_t > ids;
            for ( index_t axis = 0; axis < 3; axis++ )
            {
                // The face at 0 is flipped and the face at 2n is not, so all normals point out of
                // the box.
                add_bench_square( *builder, ids, n, axis, 0, true );
                add_bench_square( *builder, ids, n, axis, 2 * n, false );
            }
            builder->compute_polygon_adjacencies();
            surfaces.push_back( std::move( box ) );
        }
        for ( index_t axis = 0; axis < 3; axis++ )
        {
            auto plane = quarn::TriangulatedSurface< 3 >::create();
            auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *plane );
            // The map holds vertex indices of one surface, so each plane needs its own; indices
            // from another mesh would be meaningless here.
            absl::flat_hash_map< std::array< index_t, 3 >, index_t > ids;
            add_bench_square( *builder, ids, n, axis, n, false );
            builder->compute_polygon_adjacencies();
            surfaces.push_back( std::move( plane ) );
        }
        return surfaces;
    }

    /// Pairs of crossing spheres (radius 1, centres 1 apart), pairs 10 apart.
    ModelerBenchSurfaces sphere_pairs( index_t nb_pairs, index_t slices )
    {
        ModelerBenchSurfaces surfaces;
        for ( index_t pair = 0; pair < nb_pairs; pair++ )
        {
            // Each pair meets in a circle at half a unit from both centres. Pair p spans x from
            // 10p - 1 to 10p + 2, which leaves a gap of 7 before the next pair, so different pairs
            // never touch.
            for ( const double x : { 0., 1. } )
            {
                surfaces.push_back( quarn::fixtures::uv_sphere(
                  { x + 10. * pair, 0, 0 }, 1, slices, slices ) );
            }
        }
        return surfaces;
    }

    /// Builds a modeller of the surfaces on the given threads (0: all) and
    /// reports the stages of its build.
    void run_modeler_bench( benchmark::State& state,
                            const ModelerBenchSurfaces& surfaces,
                            index_t threads )
    {
        quarn::ExplicitBRepLibrary::initialize();
        quarn::Logger::set_level( quarn::Logger::LEVEL::warn );
        // The limit holds as long as this object lives, so it must stay in scope for the whole
        // loop.
        tbb::global_control control{ tbb::global_control::max_allowed_parallelism,
                                     threads == 0 ? quarn::async::hardware_concurrency()
                                                  : threads };
        index_t nb_triangles{ 0 };
        for ( const auto& surface : surfaces )
        {
            nb_triangles += surface->nb_polygons();
        }
        quarn::ExplicitBuildStatistics statistics;
        std::int64_t peak{ 0 };
        for ( auto _ : state )
        {
            // The build edits the meshes the modeller stores, so each pass needs a new modeller.
            // Filling it is kept out of the measured time.
            state.PauseTiming();
            auto modeler = std::make_unique< quarn::BRepExplicitModeler >(
              quarn::BoundingBox< 3 >{} );
            for ( const auto& surface : surfaces )
            {
                modeler->add_triangulated_surface( *surface );
            }
            state.ResumeTiming();
            quarn::bench::PeakMemory memory;
            auto result = modeler->build();
            benchmark::DoNotOptimize( result );
            peak = memory.peak();
            // Copied out before the reset below, which destroys the modeller that owns them. The
            // counters therefore describe the last pass.
            statistics = modeler->impl().statistics;
            state.PauseTiming();
            modeler.reset();
            state.ResumeTiming();
        }
        // These stages are summed over all group tries, so with several threads they can exceed
        // the wall time in `groups`: eight tries of 1 s side by side add 8 s here. The rate below
        // is thus per second of task work.
        const double group_seconds =
          statistics.solids + statistics.insertion + statistics.extraction_and_improvement;
        state.counters["input_triangles"] = nb_triangles;
        state.counters["iterations"] = statistics.iterations;
        state.counters["remodelled"] = statistics.remodelled_elements;
        state.counters["searches_s"] = statistics.searches;
        state.counters["solids_s"] = statistics.solids;
        state.counters["insertion_s"] = statistics.insertion;
        state.counters["extraction_improvement_s"] = statistics.extraction_and_improvement;
        state.counters["groups_wall_s"] = statistics.groups;
        state.counters["rebuild_s"] = statistics.rebuild;
        state.counters["conversion_s"] = statistics.conversion;
        // When no elements cross, no group runs and the sum is zero, so the rate is reported as 0.
        state.counters["remodelled_per_group_s"] =
          group_seconds > 0 ? statistics.remodelled_elements / group_seconds : 0;
        state.counters["peak_bytes_per_triangle"] =
          static_cast< double >( peak ) / nb_triangles;
    }

    /// Argument: cells per side of each face and plane (1, 31, 315: 18,
    /// 17,298 and 1.79 million input triangles; odd, so that the planes
    /// cross the faces and one another inside cells); all threads.
    void modeler_box_and_planes( benchmark::State& state )
    {
        // Needed here although the runner initializes too, because the surfaces are created before
        // the runner is called.
        quarn::ExplicitBRepLibrary::initialize();
        // Six faces and three planes of 2n² triangles make 18n²: for n = 31, 18 * 961 = 17,298.
        const auto surfaces = box_and_planes( static_cast< index_t >( state.range( 0 ) ) );
        run_modeler_bench( state, surfaces, 0 );
    }
    // Real time is used because work done on other threads would be missing from the main thread's
    // CPU time.
    BENCHMARK( modeler_box_and_planes )
      ->Arg( 1 )
      ->Arg( 31 )
      ->Arg( 315 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 1 );

    /// Sheets of one triangle, about 10 across, centred within 4 of one point
    /// in random directions: every sheet crosses most others in one group.
    ModelerBenchSurfaces many_bench_sheets( index_t nb_sheets )
    {
        // The seed is fixed and each sheet draws its numbers in turn, so a run of 10 sheets uses
        // the first 10 of a run of 40.
        std::mt19937_64 random{ 65 };
        std::uniform_real_distribution< double > uniform{ -1, 1 };
        // Points of the cube outside the unit ball are rejected, as normalizing them would favour
        // the diagonals. Those within 0.1 of the origin are rejected too, so that the division
        // never meets a tiny length.
        const auto unit = [&] {
            while ( true )
            {
                const std::array< double, 3 > d{ uniform( random ), uniform( random ),
                                                 uniform( random ) };
                const auto length = std::sqrt( d[0] * d[0] + d[1] * d[1] + d[2] * d[2] );
                if ( length > 0.1 && length <= 1 )
                {
                    return std::array< double, 3 >{ d[0] / length, d[1] / length,
                                                    d[2] / length };
                }
            }
        };
        ModelerBenchSurfaces surfaces;
        for ( index_t s = 0; s < nb_sheets; s++ )
        {
            std::array< double, 3 > centre;
            for ( auto& c : centre )
            {
                c = 50 + 4 * uniform( random );
            }
            const auto u = unit();
            const auto w = unit();
            auto sheet = quarn::TriangulatedSurface< 3 >::create();
            auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *sheet );
            // The corners are three of a parallelogram's four, with sides 10u and 10w from the
            // first. The centre is the midpoint of the side facing that corner. As u and w need
            // not be perpendicular, the area varies as 50 |u x w|.
            for ( const auto& [a, b] : { std::pair{ -1., -1. }, { 1., -1. }, { -1., 1. } } )
            {
                builder->create_point( quarn::Point< 3 >{
                  { centre[0] + 5 * ( a * u[0] + b * w[0] ),
                    centre[1] + 5 * ( a * u[1] + b * w[1] ),
                    centre[2] + 5 * ( a * u[2] + b * w[2] ) } } );
            }
            builder->create_triangle( { 0, 1, 2 } );
            builder->compute_polygon_adjacencies();
            surfaces.push_back( std::move( sheet ) );
        }
        return surfaces;
    }

    /// Argument: sheets (see many_bench_sheets), one thread: the
    /// insertion of one group of many small surfaces.
    void modeler_many_sheets( benchmark::State& state )
    {
        quarn::ExplicitBRepLibrary::initialize();
        const auto surfaces = many_bench_sheets( static_cast< index_t >( state.range( 0 ) ) );
        run_modeler_bench( state, surfaces, 1 );
    }
    BENCHMARK( modeler_many_sheets )
      ->DenseRange( 10, 40, 10 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 1 );

    /// Two crossing spheres of about 100,000 triangles each, all threads.
    void modeler_two_spheres( benchmark::State& state )
    {
        quarn::ExplicitBRepLibrary::initialize();
        // Static, so the spheres are generated once even if the function is called again, and only
        // after the library is initialized.
        static const auto surfaces = sphere_pairs( 1, 224 );
        run_modeler_bench( state, surfaces, 0 );
    }
    BENCHMARK( modeler_two_spheres )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 1 );

    /// 16 disjoint pairs of crossing spheres of about 2,000 triangles each;
    /// argument: threads (1 or 8).
    void modeler_sphere_pairs( benchmark::State& state )
    {
        quarn::ExplicitBRepLibrary::initialize();
        // Both thread counts share these 32 surfaces, so their times compare directly. Pairs do
        // not cross one another, which gives the build separate groups to run side by side.
        static const auto surfaces = sphere_pairs( 16, 32 );
        run_modeler_bench( state, surfaces, static_cast< index_t >( state.range( 0 ) ) );
    }
    BENCHMARK( modeler_sphere_pairs )
      ->Arg( 1 )
      ->Arg( 8 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 1 );
} // namespace
