/*
 * Measures the conversion of surfaces into a BRep and several of its parts: merging, crease
 * cutting, sharp features, block building and the building of blocks from a solid. Large scenes
 * shared by benchmarks are built on first use and kept in function-local statics, and are fetched
 * before the timed loop. A thread argument limits oneTBB for the duration of a run. Where results
 * are costly to destroy, the timer is paused around their destruction, and counters report the
 * size of the result next to the time.
 */
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <conversion/add_sharp_features.h>
#include <conversion/blocks_builder_from_solid.h>
#include <conversion/build_blocks.h>
#include <conversion/conversion_model_library.h>
#include <conversion/convert_meshes.h>
#include <conversion/from_meshes_builder.h>
#include <conversion/testing/bench_tools.h>
#include <conversion/testing/lattice_patches.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/detail/surface_mesh_merger.h>
#include <kernova/mesh/testing/fixtures.h>
#include <kernova/model/brep.h>
#include <memory>
#include <numbers>
#include <oneapi/tbb/global_control.h>
#include <vector>

namespace
{
    using namespace quarn;
    using namespace quarn::bench;

    using Surfaces = quarn::bench::Surfaces;

    /// 36 x 2 x 118^2 = 1,002,528 triangles.
    const Surfaces& arrangement()
    {
        // Built on the first call and then shared; the library is initialized first because the
        // patches are meshes it has to know how to create.
        static const auto patches = []
        {
            ConversionModelLibrary::initialize();
            return box_and_middle_planes( 118 );
        }();
        return patches;
    }

    void convert_arrangement( benchmark::State& state )
    {
        // Fetched before the loop, so that building the scene is not timed.
        const auto& patches = arrangement();
        const auto surfaces = references< SurfaceMesh< 3 > >( patches );
        index_t nb_triangles{ 0 };
        for ( const auto& patch : patches )
        {
            nb_triangles += patch->nb_polygons();
        }
        // The limit holds as long as this object lives, so it has to stay in scope for the whole
        // loop.
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        std::int64_t peak{ 0 };
        index_t nb_blocks{ 0 };
        for ( auto _ : state )
        {
            // Created anew in each iteration, so that the peak belongs to one conversion and not
            // to the sum of them.
            PeakMemory memory;
            auto result = convert_meshes_into_brep( {}, {}, surfaces );
            nb_blocks = result.model.nb_blocks();
            peak = std::max( peak, memory.peak() );
            // The result is moved into an inner scope, which destroys it while the timer is
            // paused.
            state.PauseTiming();
            {
                auto dropped = std::move( result );
            }
            state.ResumeTiming();
        }
        state.counters["triangles"] = nb_triangles;
        state.counters["blocks"] = nb_blocks;
        // The cast avoids an integer division, which would cut the fraction off.
        state.counters["peak_bytes_per_triangle"] =
          static_cast< double >( peak ) / nb_triangles;
    }
    // Runs once with one thread and once with 0, meaning all threads. Real time is used because
    // the CPU time of the main thread would miss work done by oneTBB workers.
    BENCHMARK( convert_arrangement )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );

    /// The merging step of the conversion alone.
    void merge_arrangement( benchmark::State& state )
    {
        const auto surfaces = references< SurfaceMesh< 3 > >( arrangement() );
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        for ( auto _ : state )
        {
            // The merger is constructed inside the loop, so its set-up is timed, as is the
            // destruction of both the merger and the merged mesh.
            detail::SurfaceMeshMerger< 3 > merger{ surfaces, 1e-6 };
            auto merged = merger.merge();
            benchmark::DoNotOptimize( merged );
        }
    }
    BENCHMARK( merge_arrangement )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );

    /// The section of the prism, counter-clockwise: a half disc of radius 1
    /// on x < 0, continued smoothly by the square [0, 1] x [-1, 1] and the
    /// point (1.5, 0), so that the sides meet at 116.6, 126.9 and 116.6
    /// degrees at (1, -1), (1.5, 0) and (1, 1). Points of `nb` per unit of
    /// length roughly; the corners are points of the section.
    std::vector< std::array< double, 2 > > prism_section( double nb )
    {
        std::vector< std::array< double, 2 > > result;
        // Rounds to the nearest number of steps. For nb = 150 the arc gets 471, the two unit sides
        // 150 each and the two slanted sides, of length 1.118, 168 each, 1,107 points together.
        // The value of nb must be large enough that no side rounds to zero steps, or its first
        // corner would be lost.
        const auto count = [nb]( double length )
        { return static_cast< index_t >( std::lround( nb * length ) ); };
        const auto arc = count( std::numbers::pi );
        for ( index_t k = 0; k < arc; k++ )
        {
            // Goes from 90 degrees up to, but not including, 270: it starts at (0, 1), passes (-1,
            // 0) and stops short of (0, -1), which the corner list supplies.
            const auto angle =
              std::numbers::pi * ( 0.5 + static_cast< double >( k ) / arc );
            result.push_back( { std::cos( angle ), std::sin( angle ) } );
        }
        const std::array< std::array< double, 2 >, 5 > corners{ {
          { 0, -1 }, { 1, -1 }, { 1.5, 0 }, { 1, 1 }, { 0, 1 } } };
        for ( index_t c = 0; c + 1 < corners.size(); c++ )
        {
            const auto& from = corners[c];
            const auto& to = corners[c + 1];
            const auto steps = count(
              std::hypot( to[0] - from[0], to[1] - from[1] ) );
            // The end of a side is left out, as the next side starts with it; the last end, (0,
            // 1), is already the first point of the arc.
            for ( index_t k = 0; k < steps; k++ )
            {
                const auto t = static_cast< double >( k ) / steps;
                result.push_back( { from[0] + t * ( to[0] - from[0] ),
                                    from[1] + t * ( to[1] - from[1] ) } );
            }
        }
        return result;
    }

    /// A closed prism of height 1 over prism_section, in one surface with
    /// normals out: 90-degree edges around both caps, the three sharp
    /// vertical edges of the section, and a smooth half-cylinder side. The
    /// sides in cells of two triangles, each cap in rings scaled towards
    /// (0.5, 0); 2 r (3 m - 1) triangles for r section points and m levels.
    std::unique_ptr< TriangulatedSurface< 3 > > closed_prism( double nb,
                                                              index_t m )
    {
        auto mesh = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        const auto section = prism_section( nb );
        const auto ring = static_cast< index_t >( section.size() );
        // Levels are written one after the other into an empty mesh, so point r of level z has
        // index z * ring + r. The index computation below relies on this order.
        for ( index_t z = 0; z <= m; z++ )
        {
            for ( const auto& point : section )
            {
                builder->create_point( Point< 3 >{
                  { point[0], point[1], static_cast< double >( z ) / m } } );
            }
        }
        // The modulo closes the ring: with 1,107 points, r = 1,107 gives point 0 again.
        const auto side_vertex = [ring]( index_t z, index_t r )
        { return z * ring + r % ring; };
        for ( index_t z = 0; z < m; z++ )
        {
            for ( index_t r = 0; r < ring; r++ )
            {
                // Corners a and b are on the lower level, d and c above them. As the section runs
                // counter-clockwise, the order a, b, c gives a normal pointing out of the prism.
                const auto a = side_vertex( z, r );
                const auto b = side_vertex( z, r + 1 );
                const auto c = side_vertex( z + 1, r + 1 );
                const auto d = side_vertex( z + 1, r );
                builder->create_triangle( { a, b, c } );
                builder->create_triangle( { a, c, d } );
            }
        }
        for ( const bool top : { false, true } )
        {
            const double z = top ? 1. : 0.;
            // Callers pass vertices counter-clockwise as seen from above, which gives an upward
            // normal; the bottom cap swaps two of them so that its normal points down and out.
            const auto triangle = [&]( index_t a, index_t b, index_t c )
            {
                if ( top )
                {
                    builder->create_triangle( { a, b, c } );
                }
                else
                {
                    builder->create_triangle( { a, c, b } );
                }
            };
            const auto center =
              builder->create_point( Point< 3 >{ { 0.5, 0, z } } );
            // Ring s of m, scaled by s / m towards the centre; the last one
            // is the border of the sides.
            std::vector< index_t > inner;
            // The first ring makes a fan of r triangles, each further one a band of 2 r, hence r
            // (2 m - 1) per cap. Two caps and the 2 r m side triangles add up to the 2 r (3 m - 1)
            // stated above.
            for ( index_t s = 1; s <= m; s++ )
            {
                std::vector< index_t > outer;
                for ( index_t r = 0; r < ring; r++ )
                {
                    // The outermost ring reuses the side vertices of level 0 or m. New points at
                    // the same positions would leave caps and sides unconnected, and the surface
                    // open.
                    if ( s == m )
                    {
                        outer.push_back( side_vertex( top ? m : 0, r ) );
                        continue;
                    }
                    // For s = 75 of m = 150, the section point (1.5, 0) lands on (1, 0), halfway
                    // from the centre.
                    const auto scale = static_cast< double >( s ) / m;
                    outer.push_back( builder->create_point( Point< 3 >{
                      { 0.5 + scale * ( section[r][0] - 0.5 ),
                        scale * section[r][1], z } } ) );
                }
                for ( index_t r = 0; r < ring; r++ )
                {
                    const auto next = ( r + 1 ) % ring;
                    if ( s == 1 )
                    {
                        triangle( center, outer[r], outer[next] );
                        continue;
                    }
                    // Splits the quad between two rings along the diagonal from inner[r] to
                    // outer[next], with the same winding as the fan.
                    triangle( inner[r], outer[r], outer[next] );
                    triangle( inner[r], outer[next], inner[next] );
                }
                inner = std::move( outer );
            }
        }
        // Neighbours can be linked across every edge only once all triangles exist, so this comes
        // last.
        builder->compute_polygon_adjacencies();
        return mesh;
    }

    /// 2 x 1,107 x (3 x 150 - 1) = 994,086 triangles.
    const BRep& prism_model()
    {
        // Keeps the model of the conversion and drops its mappings.
        static const auto model = []
        {
            ConversionModelLibrary::initialize();
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > prism;
            prism.push_back( closed_prism( 150, 150 ) );
            return convert_meshes_into_brep(
                     {}, {}, references< SurfaceMesh< 3 > >( prism ) )
              .model;
        }();
        return model;
    }

    /// The normals, crease scan and cuts of one surface; arguments: threads
    /// (0 for all), angle in degrees.
    void sharp_creases( benchmark::State& state )
    {
        const auto& model = prism_model();
        // The prism goes in as one surface, so the first surface of the model is the one to
        // measure.
        const auto& mesh = model.surfaces().begin()->mesh();
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        // Turns an angle between faces into the cosine of the angle between their normals, which
        // is 180 degrees minus it. For 130 this is cos(50) = 0.643; the edge at 126.9 degrees has
        // normals 53.1 degrees apart, cosine 0.6, which is below the threshold.
        const auto threshold = std::cos(
          ( 180.0 - static_cast< double >( state.range( 1 ) ) ) *
          std::numbers::pi / 180.0 );
        index_t nb_cut{ 0 };
        for ( auto _ : state )
        {
            // The cut changes the mesh, so each iteration needs an untouched copy, made outside
            // the timing.
            state.PauseTiming();
            auto copy = mesh.clone();
            state.ResumeTiming();
            detail::cut_sharp_creases( *copy, threshold );
            state.PauseTiming();
            // Reset in each iteration, so the counter describes one cut mesh. It counts polygon
            // edges, so an edge cut between two triangles counts twice.
            nb_cut = 0;
            for ( index_t p = 0; p < copy->nb_polygons(); p++ )
            {
                nb_cut += copy->polygon_edges_on_border( p ).size();
            }
            copy.reset();
            // The benchmark library stops the timer itself when the loop ends, so the timer has to
            // be running again here.
            state.ResumeTiming();
        }
        state.counters["triangles"] = mesh.nb_polygons();
        state.counters["cut_polygon_edges"] = nb_cut;
    }
    // Four runs: one thread and all threads, each with 130 and 90 degrees.
    BENCHMARK( sharp_creases )
      ->ArgsProduct( { { 1, 0 }, { 130, 90 } } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// The conversion of the prism's surface alone.
    void convert_prism( benchmark::State& state )
    {
        const auto& model = prism_model();
        // The input is the surface mesh of the converted model, not the mesh first built for the
        // prism.
        const std::vector< std::reference_wrapper< const SurfaceMesh< 3 > > >
          surfaces{ model.surfaces().begin()->mesh() };
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        std::int64_t peak{ 0 };
        for ( auto _ : state )
        {
            PeakMemory memory;
            auto result = convert_meshes_into_brep( {}, {}, surfaces );
            peak = std::max( peak, memory.peak() );
            state.PauseTiming();
            {
                auto dropped = std::move( result );
            }
            state.ResumeTiming();
        }
        state.counters["peak_MiB"] = static_cast< double >( peak ) / ( 1 << 20 );
    }
    BENCHMARK( convert_prism )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );

    // Times the whole addition of sharp features at 130 degrees, not just the cutting. The model
    // is passed as const and the result is a new one, so no copy per iteration is needed.
    void sharp_features( benchmark::State& state )
    {
        const auto& model = prism_model();
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        index_t nb_lines{ 0 };
        index_t nb_corners{ 0 };
        index_t nb_surfaces{ 0 };
        std::int64_t peak{ 0 };
        for ( auto _ : state )
        {
            PeakMemory memory;
            auto result = add_sharp_features( model, 130 );
            peak = std::max( peak, memory.peak() );
            nb_lines = result.model.nb_lines();
            nb_corners = result.model.nb_corners();
            nb_surfaces = result.model.nb_surfaces();
            state.PauseTiming();
            {
                auto dropped = std::move( result );
            }
            state.ResumeTiming();
        }
        state.counters["lines"] = nb_lines;
        state.counters["corners"] = nb_corners;
        state.counters["surfaces"] = nb_surfaces;
        state.counters["peak_MiB"] = static_cast< double >( peak ) / ( 1 << 20 );
    }
    BENCHMARK( sharp_features )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );

    /// A model with the corners, lines and surfaces of the meshes, and no
    /// block.
    BRep without_blocks(
      std::vector< std::reference_wrapper< const PointSet< 3 > > > points,
      std::vector< std::reference_wrapper< const SurfaceMesh< 3 > > > surfaces )
    {
        BRep model;
        detail::BRepFromMeshesBuilder builder{ model, points, {}, surfaces };
        // Stops before the block step, which leaves the model in the state that build_blocks
        // requires.
        builder.build_brep_without_blocks();
        return model;
    }

    /// 1,000 disjoint spheres of 100 triangles on a 10^3 grid.
    const BRep& spheres_model()
    {
        static const auto model = []
        {
            ConversionModelLibrary::initialize();
            Surfaces spheres;
            for ( index_t i = 0; i < 1000; i++ )
            {
                // The digits of i give the grid position: 357 becomes (7, 5, 3). Centres are at
                // least 1 apart and radii are 0.4, so neighbours keep a gap of 0.2.
                spheres.push_back( fixtures::uv_sphere(
                  { static_cast< double >( i % 10 ),
                    static_cast< double >( ( i / 10 ) % 10 ),
                    static_cast< double >( i / 100 ) },
                  0.4,
                  10,
                  6 ) );
            }
            return without_blocks( {},
                                   references< SurfaceMesh< 3 > >( spheres ) );
        }();
        return model;
    }

    /// The unit box in 6 patches of 2 x 289^2 triangles (1,002,252), with
    /// 100 free points inside.
    const BRep& box_with_points_model()
    {
        static const auto model = []
        {
            ConversionModelLibrary::initialize();
            constexpr index_t n = 289;
            Surfaces faces;
            for ( index_t fixed = 0; fixed < 3; fixed++ )
            {
                for ( const index_t level : { index_t{ 0 }, n } )
                {
                    // Opposite faces differ in the last argument; build_blocks needs normals that
                    // agree over the closed box.
                    faces.push_back(
                      lattice_patch( n, n, fixed, level, 0, 0, level == 0 ) );
                }
            }
            auto points = PointSet< 3 >::create();
            auto builder = PointSetBuilder< 3 >::create( *points );
            for ( index_t i = 0; i < 100; i++ )
            {
                // Coordinates stay strictly inside the unit box: i = 0 gives (0.1, 0.1, 0.05) and
                // i = 99 gives (0.82, 0.82, 0.941). The integer division i / 10 picks the row.
                builder->create_point( Point< 3 >{ { 0.1 + 0.08 * ( i % 10 ),
                                                     0.1 + 0.08 * ( i / 10 ),
                                                     0.05 + 0.009 * i } } );
            }
            return without_blocks( { *points },
                                   references< SurfaceMesh< 3 > >( faces ) );
        }();
        return model;
    }

    // Takes a function instead of a model, so that a scene is built when its benchmark runs and
    // not at registration.
    void blocks_of( benchmark::State& state, const BRep& ( *scene )() )
    {
        const auto& model = scene();
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        index_t nb_blocks{ 0 };
        for ( auto _ : state )
        {
            state.PauseTiming();
            // build_blocks works in place and merely warns on a model with blocks, so reusing one
            // copy would time nothing after the first iteration.
            auto copy = model.clone();
            state.ResumeTiming();
            build_blocks( copy );
            nb_blocks = copy.nb_blocks();
            state.PauseTiming();
            {
                auto dropped = std::move( copy );
            }
            state.ResumeTiming();
        }
        state.counters["blocks"] = nb_blocks;
    }
    // Many small closed surfaces: the cost lies in nesting separate groups by rays.
    BENCHMARK_CAPTURE( blocks_of, spheres, &spheres_model )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
    // One closed group with many triangles, and free corners that have to be located in its block.
    BENCHMARK_CAPTURE( blocks_of, box_with_points, &box_with_points_model )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// 6 x 55^3 = 998,250 tetrahedra.
    constexpr index_t CUBE = 55;

    void blocks_from_solid( benchmark::State& state )
    {
        ConversionModelLibrary::initialize();
        const auto parts = static_cast< index_t >( state.range( 1 ) );
        // Read just before and after the solid is made, so that the difference is the memory the
        // solid keeps; library initialization comes earlier and is not counted.
        const auto before = allocated_bytes();
        const auto solid = tetrahedral_cube( CUBE, parts );
        const auto solid_bytes = allocated_bytes() - before;
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        std::int64_t peak{ 0 };
        index_t nb_blocks{ 0 };
        for ( auto _ : state )
        {
            // A fresh model for each iteration, as the builder fills the one it is given.
            BRep model;
            PeakMemory memory;
            BlocksBuilderFromSolid builder{ model, *solid };
            auto mappings = builder.build_blocks_step();
            benchmark::DoNotOptimize( mappings );
            peak = std::max( peak, memory.peak() );
            nb_blocks = model.nb_blocks();
            state.PauseTiming();
            {
                // Both the mappings and the model are destroyed in this scope, outside the timing.
                auto dropped_mappings = std::move( mappings );
                auto dropped_model = std::move( model );
            }
            state.ResumeTiming();
        }
        state.counters["tetrahedra"] = solid->nb_polyhedra();
        state.counters["blocks"] = nb_blocks;
        // A value of 1 means that the peak during building was as large as the solid itself.
        state.counters["added_memory_over_solid"] =
          static_cast< double >( peak ) / static_cast< double >( solid_bytes );
    }
    // Crosses the two thread settings with 2 and 10 parts, giving four runs.
    BENCHMARK( blocks_from_solid )
      ->ArgsProduct( { { 1, 0 }, { 2, 10 } } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );
} // namespace
