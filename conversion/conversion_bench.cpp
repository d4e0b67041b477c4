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
        static const auto patches = []
        {
            ConversionModelLibrary::initialize();
            return box_and_middle_planes( 118 );
        }();
        return patches;
    }

    void convert_arrangement( benchmark::State& state )
    {
        const auto& patches = arrangement();
        const auto surfaces = references< SurfaceMesh< 3 > >( patches );
        index_t nb_triangles{ 0 };
        for ( const auto& patch : patches )
        {
            nb_triangles += patch->nb_polygons();
        }
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        std::int64_t peak{ 0 };
        index_t nb_blocks{ 0 };
        for ( auto _ : state )
        {
            PeakMemory memory;
            auto result = convert_meshes_into_brep( {}, {}, surfaces );
            nb_blocks = result.model.nb_blocks();
            peak = std::max( peak, memory.peak() );
            state.PauseTiming();
            {
                auto dropped = std::move( result );
            }
            state.ResumeTiming();
        }
        state.counters["triangles"] = nb_triangles;
        state.counters["blocks"] = nb_blocks;
        state.counters["peak_bytes_per_triangle"] =
          static_cast< double >( peak ) / nb_triangles;
    }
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

    /// A closed prism over the regular hexagon of circumradius 1, of height
    /// 1, in one surface with normals out: the sides in 6m x m cells of two
    /// triangles, each cap in m rings around its centre; 24 m^2 triangles.
    std::unique_ptr< TriangulatedSurface< 3 > > hexagonal_prism( index_t m )
    {
        auto mesh = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        std::array< Point< 3 >, 7 > corners;
        for ( index_t i = 0; i < 7; i++ )
        {
            const auto angle = std::numbers::pi / 3 * ( i % 6 );
            corners[i] =
              Point< 3 >{ { std::cos( angle ), std::sin( angle ), 0 } };
        }
        const auto ring_point = [&]( index_t r, double scale, double z )
        {
            const auto side = r / m;
            const auto t = static_cast< double >( r % m ) / m;
            Point< 3 > point;
            for ( index_t d = 0; d < 2; d++ )
            {
                point.set_value( d,
                                 scale * ( corners[side].value( d ) +
                                           t * ( corners[side + 1].value( d ) -
                                                 corners[side].value( d ) ) ) );
            }
            point.set_value( 2, z );
            return point;
        };
        // Side vertices: level z (0..m), ring index r (0..6m).
        const auto ring = 6 * m;
        for ( index_t z = 0; z <= m; z++ )
        {
            for ( index_t r = 0; r < ring; r++ )
            {
                builder->create_point(
                  ring_point( r, 1, static_cast< double >( z ) / m ) );
            }
        }
        const auto side_vertex = [ring]( index_t z, index_t r )
        { return z * ring + r % ring; };
        for ( index_t z = 0; z < m; z++ )
        {
            for ( index_t r = 0; r < ring; r++ )
            {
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
            const auto level = top ? m : 0;
            const double z = top ? 1. : 0.;
            // Rings s = 0 (centre) .. m (the side's border), 6s vertices.
            std::vector< std::vector< index_t > > rings( m + 1 );
            rings[0].push_back(
              builder->create_point( Point< 3 >{ { 0, 0, z } } ) );
            for ( index_t s = 1; s < m; s++ )
            {
                for ( index_t q = 0; q < 6 * s; q++ )
                {
                    // Point q of ring s: side q / s, step q % s of s.
                    const auto side = q / s;
                    const auto t = static_cast< double >( q % s ) / s;
                    Point< 3 > point;
                    for ( index_t d = 0; d < 2; d++ )
                    {
                        point.set_value(
                          d,
                          static_cast< double >( s ) / m *
                            ( corners[side].value( d ) +
                              t * ( corners[side + 1].value( d ) -
                                    corners[side].value( d ) ) ) );
                    }
                    point.set_value( 2, z );
                    rings[s].push_back( builder->create_point( point ) );
                }
            }
            for ( index_t r = 0; r < ring; r++ )
            {
                rings[m].push_back( side_vertex( level, r ) );
            }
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
            for ( index_t s = 1; s <= m; s++ )
            {
                const auto& outer = rings[s];
                const auto& inner = rings[s - 1];
                for ( index_t side = 0; side < 6; side++ )
                {
                    const auto out = [&]( index_t j )
                    { return outer[( side * s + j ) % outer.size()]; };
                    const auto in = [&]( index_t j ) {
                        return s == 1 ? inner[0]
                                      : inner[( side * ( s - 1 ) + j ) %
                                              inner.size()];
                    };
                    for ( index_t j = 0; j < s; j++ )
                    {
                        triangle( out( j ), out( j + 1 ), in( j ) );
                    }
                    for ( index_t j = 0; j + 1 < s; j++ )
                    {
                        triangle( in( j ), out( j + 1 ), in( j + 1 ) );
                    }
                }
            }
        }
        builder->compute_polygon_adjacencies();
        return mesh;
    }

    /// 24 x 204^2 = 998,784 triangles.
    const BRep& prism_model()
    {
        static const auto model = []
        {
            ConversionModelLibrary::initialize();
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > prism;
            prism.push_back( hexagonal_prism( 204 ) );
            return convert_meshes_into_brep(
                     {}, {}, references< SurfaceMesh< 3 > >( prism ) )
              .model;
        }();
        return model;
    }

    /// The normals, crease scan and cuts of one surface.
    void sharp_creases( benchmark::State& state )
    {
        const auto& model = prism_model();
        const auto& mesh = model.surfaces().begin()->mesh();
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        const auto threshold =
          std::cos( ( 180.0 - 130.0 ) * std::numbers::pi / 180.0 );
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto copy = mesh.clone();
            state.ResumeTiming();
            detail::cut_sharp_creases( *copy, threshold );
            state.PauseTiming();
            copy.reset();
            state.ResumeTiming();
        }
        state.counters["triangles"] = mesh.nb_polygons();
    }
    BENCHMARK( sharp_creases )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    void sharp_features( benchmark::State& state )
    {
        const auto& model = prism_model();
        tbb::global_control control{
            tbb::global_control::max_allowed_parallelism, nb_threads( state )
        };
        index_t nb_lines{ 0 };
        for ( auto _ : state )
        {
            auto result = add_sharp_features( model, 130 );
            nb_lines = result.model.nb_lines();
            state.PauseTiming();
            {
                auto dropped = std::move( result );
            }
            state.ResumeTiming();
        }
        state.counters["lines"] = nb_lines;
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
                    faces.push_back(
                      lattice_patch( n, n, fixed, level, 0, 0, level == 0 ) );
                }
            }
            auto points = PointSet< 3 >::create();
            auto builder = PointSetBuilder< 3 >::create( *points );
            for ( index_t i = 0; i < 100; i++ )
            {
                builder->create_point( Point< 3 >{ { 0.1 + 0.08 * ( i % 10 ),
                                                     0.1 + 0.08 * ( i / 10 ),
                                                     0.05 + 0.009 * i } } );
            }
            return without_blocks( { *points },
                                   references< SurfaceMesh< 3 > >( faces ) );
        }();
        return model;
    }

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
    BENCHMARK_CAPTURE( blocks_of, spheres, &spheres_model )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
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
            BRep model;
            PeakMemory memory;
            BlocksBuilderFromSolid builder{ model, *solid };
            auto mappings = builder.build_blocks_step();
            benchmark::DoNotOptimize( mappings );
            peak = std::max( peak, memory.peak() );
            nb_blocks = model.nb_blocks();
            state.PauseTiming();
            {
                auto dropped_mappings = std::move( mappings );
                auto dropped_model = std::move( model );
            }
            state.ResumeTiming();
        }
        state.counters["tetrahedra"] = solid->nb_polyhedra();
        state.counters["blocks"] = nb_blocks;
        state.counters["added_memory_over_solid"] =
          static_cast< double >( peak ) / static_cast< double >( solid_bytes );
    }
    BENCHMARK( blocks_from_solid )
      ->ArgsProduct( { { 1, 0 }, { 2, 10 } } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime()
      ->Iterations( 2 );
} // namespace
