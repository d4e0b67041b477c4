#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <common/cutter/testing/cut_surfaces.h>
#include <common/metric/constant_metric.h>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <kernova/geometry/distance.h>
#include <simplex/frontal/fill_remaining.h>
#include <simplex/frontal/frontal_remesher.h>
#include <type_traits>
#include <vector>

namespace
{
    using quarn::index_t;

    template< index_t D >
    using RemeshBenchRemesher = std::conditional_t< D == 3,
                                                    quarn::internal::FrontalRemesher3D,
                                                    quarn::internal::FrontalRemesher2D >;

    /// Output size and quality of one remeshing joined with its fills.
    struct RemeshBenchFigures
    {
        double nb_triangles{ 0 };
        double nb_fill_triangles{ 0 };
        double min_angle{ 180 };
        double under_20{ 0 };
        double under_30{ 0 };
        double edges_in_range{ 0 };
    };

    template< index_t D >
    RemeshBenchFigures remesh_bench_run(
      quarn::cutter_testing::CutSurface< D >& mesh,
      const std::vector< index_t >& locked,
      double target )
    {
        quarn::TriangulatedSurfaceEpsilonModifier< D > modifier{ *mesh.surface,
                                                                 *mesh.builder };
        const quarn::ConstantMetric< D > metric{ target };
        auto result = RemeshBenchRemesher< D >{ *mesh.surface, *mesh.builder,
                                                modifier, metric, locked }
                        .remesh();
        auto& output = *result.remeshed;
        RemeshBenchFigures figures;
        figures.nb_triangles = output.nb_polygons();
        auto builder = quarn::TriangulatedSurfaceBuilder< D >::create( output );
        for ( auto& region : result.remaining )
        {
            const auto filled = quarn::internal::FillRemaining< D >{ region }.fill();
            const auto& leftover = *region.surface;
            std::vector< index_t > joined( leftover.nb_vertices() );
            for ( index_t v = 0; v < leftover.nb_vertices(); ++v )
            {
                joined[v] = filled[v] != quarn::NO_ID
                              ? filled[v]
                              : builder->create_point( leftover.point( v ) );
            }
            for ( index_t t = 0; t < leftover.nb_polygons(); ++t )
            {
                const auto v = leftover.polygon_vertices( t );
                builder->create_triangle( { joined[v[0]], joined[v[1]], joined[v[2]] } );
                figures.nb_fill_triangles++;
            }
        }
        double nb_angles = 0;
        double nb_edges = 0;
        for ( index_t t = 0; t < output.nb_polygons(); ++t )
        {
            const auto v = output.polygon_vertices( t );
            for ( index_t c = 0; c < 3; ++c )
            {
                const auto& p = output.point( v[c] );
                const auto& q = output.point( v[( c + 1 ) % 3] );
                const auto& r = output.point( v[( c + 2 ) % 3] );
                const auto a = quarn::point_point_distance( q, r );
                const auto b = quarn::point_point_distance( p, r );
                const auto e = quarn::point_point_distance( p, q );
                const auto cosine =
                  std::clamp( ( b * b + e * e - a * a ) / ( 2 * b * e ), -1., 1. );
                const auto angle = std::acos( cosine ) * 180 / 3.14159265358979323846;
                figures.min_angle = std::min( figures.min_angle, angle );
                figures.under_20 += angle < 20 ? 1 : 0;
                figures.under_30 += angle < 30 ? 1 : 0;
                nb_angles++;
                const auto ratio = e / target;
                figures.edges_in_range += ratio >= 0.7 && ratio <= 1.4 ? 1 : 0;
                nb_edges++;
            }
        }
        if ( nb_angles > 0 )
        {
            figures.under_20 /= nb_angles;
            figures.under_30 /= nb_angles;
            figures.edges_in_range /= nb_edges;
        }
        return figures;
    }

    /// Every `spacing`-th border vertex of an n x n grid, the corners too.
    std::vector< index_t > remesh_bench_border( index_t n, index_t spacing )
    {
        std::vector< index_t > locked;
        const auto vertex = [n]( index_t i, index_t j ) { return i + j * ( n + 1 ); };
        for ( index_t k = 0; k < n; k += spacing )
        {
            locked.push_back( vertex( k, 0 ) );
            locked.push_back( vertex( n, k ) );
            locked.push_back( vertex( n - k, n ) );
            locked.push_back( vertex( 0, n - k ) );
        }
        return locked;
    }

    /// An icosahedron subdivided `levels` times onto the unit sphere.
    quarn::cutter_testing::CutSurface< 3 > remesh_bench_sphere( index_t levels )
    {
        const double g = ( 1 + std::sqrt( 5. ) ) / 2;
        std::vector< quarn::Point< 3 > > points{
            quarn::Point< 3 >{ { -1, g, 0 } }, quarn::Point< 3 >{ { 1, g, 0 } },
            quarn::Point< 3 >{ { -1, -g, 0 } }, quarn::Point< 3 >{ { 1, -g, 0 } },
            quarn::Point< 3 >{ { 0, -1, g } }, quarn::Point< 3 >{ { 0, 1, g } },
            quarn::Point< 3 >{ { 0, -1, -g } }, quarn::Point< 3 >{ { 0, 1, -g } },
            quarn::Point< 3 >{ { g, 0, -1 } }, quarn::Point< 3 >{ { g, 0, 1 } },
            quarn::Point< 3 >{ { -g, 0, -1 } }, quarn::Point< 3 >{ { -g, 0, 1 } }
        };
        std::vector< std::array< index_t, 3 > > triangles{
            { 0, 11, 5 }, { 0, 5, 1 },  { 0, 1, 7 },   { 0, 7, 10 }, { 0, 10, 11 },
            { 1, 5, 9 },  { 5, 11, 4 }, { 11, 10, 2 }, { 10, 7, 6 }, { 7, 1, 8 },
            { 3, 9, 4 },  { 3, 4, 2 },  { 3, 2, 6 },   { 3, 6, 8 },  { 3, 8, 9 },
            { 4, 9, 5 },  { 2, 4, 11 }, { 6, 2, 10 },  { 8, 6, 7 },  { 9, 8, 1 }
        };
        for ( index_t level = 0; level < levels; ++level )
        {
            absl::flat_hash_map< std::pair< index_t, index_t >, index_t > middles;
            const auto middle = [&]( index_t a, index_t b )
            {
                const auto key = std::minmax( a, b );
                const auto [found, inserted] = middles.try_emplace(
                  key, static_cast< index_t >( points.size() ) );
                if ( inserted )
                {
                    points.push_back( ( points[a] + points[b] ) * 0.5 );
                }
                return found->second;
            };
            std::vector< std::array< index_t, 3 > > finer;
            for ( const auto& [a, b, c] : triangles )
            {
                const auto ab = middle( a, b );
                const auto bc = middle( b, c );
                const auto ca = middle( c, a );
                finer.push_back( { a, ab, ca } );
                finer.push_back( { b, bc, ab } );
                finer.push_back( { c, ca, bc } );
                finer.push_back( { ab, bc, ca } );
            }
            triangles = std::move( finer );
        }
        quarn::KernovaMeshLibrary::initialize();
        quarn::cutter_testing::CutSurface< 3 > result;
        result.surface = quarn::TriangulatedSurface< 3 >::create();
        result.builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *result.surface );
        for ( const auto& point : points )
        {
            const auto length = std::sqrt( point.value( 0 ) * point.value( 0 ) +
                                           point.value( 1 ) * point.value( 1 ) +
                                           point.value( 2 ) * point.value( 2 ) );
            result.builder->create_point( point * ( 1 / length ) );
        }
        for ( const auto& triangle : triangles )
        {
            result.builder->create_triangle( triangle );
        }
        result.builder->compute_polygon_adjacencies();
        return result;
    }

    void remesh_bench_report( benchmark::State& state,
                              const RemeshBenchFigures& figures,
                              double nb_runs )
    {
        state.counters["output_triangles"] = figures.nb_triangles;
        state.counters["fill_triangles"] = figures.nb_fill_triangles;
        state.counters["min_angle"] = figures.min_angle;
        state.counters["share_under_20"] = figures.under_20;
        state.counters["share_under_30"] = figures.under_30;
        state.counters["edges_in_range"] = figures.edges_in_range;
        state.counters["triangles_per_second"] = benchmark::Counter(
          figures.nb_triangles * nb_runs, benchmark::Counter::kIsRate );
    }

    /// (a) and (b): a square of n x n cells, metric `target`, every
    /// `spacing`-th border vertex locked.
    template< index_t D >
    void BM_FrontalRemeshSquare( benchmark::State& state )
    {
        const auto n = static_cast< index_t >( state.range( 0 ) );
        const auto target = static_cast< double >( state.range( 1 ) );
        const auto spacing = static_cast< index_t >( state.range( 2 ) );
        const auto locked = remesh_bench_border( n, spacing );
        RemeshBenchFigures figures;
        double nb_runs = 0;
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto mesh = quarn::cutter_testing::make_cut_grid< D >( n, n, 0.15, 7 );
            state.ResumeTiming();
            figures = remesh_bench_run< D >( mesh, locked, target );
            nb_runs++;
        }
        remesh_bench_report( state, figures, nb_runs );
    }
    BENCHMARK( BM_FrontalRemeshSquare< 3 > )
      ->Args( { 67, 1, 1 } )
      ->Args( { 230, 1, 1 } )
      ->Args( { 600, 4, 4 } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
    BENCHMARK( BM_FrontalRemeshSquare< 2 > )
      ->Args( { 67, 1, 1 } )
      ->Args( { 230, 1, 1 } )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// (c): the unit sphere of 327,680 triangles, no lock, metric 0.025.
    void BM_FrontalRemeshSphere( benchmark::State& state )
    {
        RemeshBenchFigures figures;
        double nb_runs = 0;
        for ( auto _ : state )
        {
            state.PauseTiming();
            auto mesh = remesh_bench_sphere( 7 );
            state.ResumeTiming();
            figures = remesh_bench_run< 3 >( mesh, {}, 0.025 );
            nb_runs++;
        }
        remesh_bench_report( state, figures, nb_runs );
    }
    BENCHMARK( BM_FrontalRemeshSphere )->Unit( benchmark::kMillisecond )->UseRealTime();
} // namespace
