/*
 * Measures whole remeshing runs on jittered squares, a subdivided sphere and a folded grid,
 * together with the cost of single cuts. The common path is remesh_bench_run, which remeshes a
 * background, joins the filled regions to the output and returns size, quality, memory and a
 * digest as RemeshBenchFigures. Most benchmarks reach it through remesh_bench_time, which builds a
 * fresh mesh for each iteration because a run modifies its background. The two others call it
 * directly, one to set a run against the time of its cuts and one to run copies on several tasks
 * and compare their digests.
 */
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <bit>
#include <chrono>
#include <cmath>
#include <common/cutter/surface_cut_path.h>
#include <common/cutter/surface_path.h>
#include <common/cutter/testing/allocation_count.h>
#include <common/cutter/testing/cut_surfaces.h>
#include <common/cutter/testing/parallel_timing.h>
#include <common/metric/constant_metric.h>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <cstdint>
#include <functional>
#include <kernova/geometry/distance.h>
#include <random>
#include <simplex/frontal/fill_remaining.h>
#include <simplex/frontal/frontal_remesher.h>
#include <type_traits>
#include <vector>

namespace
{
    using quarn::index_t;

    // Any dimension other than 3 selects the 2D remesher.
    template< index_t D >
    using RemeshBenchRemesher =
      std::conditional_t< D == 3,
                          quarn::internal::FrontalRemesher3D,
                          quarn::internal::FrontalRemesher2D >;

    /// Output size and quality of one remeshing joined with its fills, the
    /// background's growth, and the memory of the run on its thread.
    struct RemeshBenchFigures
    {
        // Read before the run, which adds elements to the same surface. It is a divisor for the
        // memory figures.
        double nb_background_triangles{ 0 };
        // Vertices of the background after the run less those before it, that is, the points added
        // by cutting.
        double nb_new_background_vertices{ 0 };
        /// Peak of the run's allocations above what stays allocated at its
        /// end (the background's new elements and the joined output).
        double extra_bytes{ 0 };
        /// What stays allocated at the end of the run.
        double retained_bytes{ 0 };
        /// Of the output's points and triangles in order.
        std::uint64_t digest{ 14695981039346656037ULL };
        // Taken from the remesher's output before the fills are joined, so fill triangles are
        // counted apart. The angle and edge figures below cover both kinds.
        double nb_triangles{ 0 };
        double nb_fill_triangles{ 0 };
        // In degrees. It starts at the largest possible angle so that the first corner replaces
        // it, and it stays at 180 for an empty output.
        double min_angle{ 180 };
        // This and the next field first count corners, then become shares between 0 and 1 of all
        // corner angles.
        double under_20{ 0 };
        double under_30{ 0 };
        // Share of edges between 0.7 and 1.4 times the target length. An edge between two
        // triangles is seen once from each, so it weighs twice as much as a border edge.
        double edges_in_range{ 0 };
    };

    // Xor comes before the multiplication, so the result depends on the order of the values as
    // well as on the values. Unsigned overflow wraps around, which is well defined and wanted
    // here.
    void remesh_bench_mix( std::uint64_t& digest, std::uint64_t value )
    {
        digest = ( digest ^ value ) * 1099511628211ULL;
    }

    /// Remeshes the background, fills the remaining regions into the output,
    /// counting the allocations of the calling thread throughout, then
    /// shows the joined output to `inspect`.
    template< index_t D >
    RemeshBenchFigures remesh_bench_run(
      quarn::cutter_testing::CutSurface< D >& mesh,
      const std::vector< index_t >& locked,
      double target,
      const std::function< void( const quarn::TriangulatedSurface< D >& ) >&
        inspect = {} )
    {
        RemeshBenchFigures figures;
        figures.nb_background_triangles = mesh.surface->nb_polygons();
        const auto nb_background_vertices = mesh.surface->nb_vertices();
        auto& count = quarn::cutter_testing::allocation_count();
        // Counting starts from zero with the background already built, so the input mesh is not
        // part of the figures.
        count = { true, 0, 0 };
        quarn::TriangulatedSurfaceEpsilonModifier< D > modifier{
            *mesh.surface, *mesh.builder
        };
        const quarn::ConstantMetric< D > metric{ target };
        // The remesher is a temporary that dies at the end of this statement. Its working memory
        // can raise the peak but is gone when the live bytes are read, unlike that of the
        // modifier, which lives until the function returns.
        auto result =
          RemeshBenchRemesher< D >{
              *mesh.surface, *mesh.builder, modifier, metric, locked
          }
            .remesh();
        auto& output = *result.remeshed;
        figures.nb_triangles = output.nb_polygons();
        auto builder = quarn::TriangulatedSurfaceBuilder< D >::create( output );
        for ( auto& region : result.remaining )
        {
            // Gives, for each vertex of the filled region, the output vertex it stands on, or
            // NO_ID when it has none. The region's surface is read only after this call, so that
            // its vertices and the returned ids match.
            const auto filled =
              quarn::internal::FillRemaining< D >{ region }.fill();
            const auto& leftover = *region.surface;
            std::vector< index_t > joined( leftover.nb_vertices() );
            for ( index_t v = 0; v < leftover.nb_vertices(); ++v )
            {
                // Reusing the output's vertex joins the fill to the front along their common
                // border. Creating a point there instead would leave two vertices at the same
                // place and an open seam.
                joined[v] = filled[v] != quarn::NO_ID
                              ? filled[v]
                              : builder->create_point( leftover.point( v ) );
            }
            for ( index_t t = 0; t < leftover.nb_polygons(); ++t )
            {
                const auto v = leftover.polygon_vertices( t );
                // The ids are translated through joined, since those of the region mean nothing in
                // the output. Adjacencies are not computed, as the figures read only points and
                // triangle vertices.
                builder->create_triangle(
                  { joined[v[0]], joined[v[1]], joined[v[2]] } );
                figures.nb_fill_triangles++;
            }
        }
        // Frees the leftover regions while allocations are still counted, so that they do not end
        // up in the retained bytes.
        result.remaining.clear();
        count.counting = false;
        // With a peak of 900 MB and 600 MB still live, the run needed 300 MB beyond what it leaves
        // behind.
        figures.extra_bytes = static_cast< double >( count.peak - count.live );
        figures.retained_bytes = static_cast< double >( count.live );
        figures.nb_new_background_vertices =
          mesh.surface->nb_vertices() - nb_background_vertices;
        // An empty function tests false, so a caller that passes nothing skips this step. Counting
        // is already off, so what inspect allocates does not alter the memory figures.
        if ( inspect )
        {
            inspect( output );
        }
        for ( index_t v = 0; v < output.nb_vertices(); ++v )
        {
            for ( index_t d = 0; d < D; ++d )
            {
                // The bits of the coordinate are mixed in, not a rounded value, so outputs that
                // differ in the last binary digit of one coordinate normally get different
                // digests.
                remesh_bench_mix( figures.digest,
                                  std::bit_cast< std::uint64_t >(
                                    output.point( v ).value( d ) ) );
            }
        }
        double nb_angles = 0;
        double nb_edges = 0;
        for ( index_t t = 0; t < output.nb_polygons(); ++t )
        {
            const auto v = output.polygon_vertices( t );
            for ( index_t c = 0; c < 3; ++c )
            {
                // Vertex ids enter as well, so the same shape with another numbering, or with a
                // triangle starting at another corner, changes the digest.
                remesh_bench_mix( figures.digest, v[c] );
                const auto& p = output.point( v[c] );
                const auto& q = output.point( v[( c + 1 ) % 3] );
                const auto& r = output.point( v[( c + 2 ) % 3] );
                const auto a = quarn::point_point_distance( q, r );
                const auto b = quarn::point_point_distance( p, r );
                const auto e = quarn::point_point_distance( p, q );
                // The law of cosines for the angle at p, where a is the opposite side. With three
                // sides of 1 it gives (1 + 1 - 1) / 2 = 0.5, hence 60 degrees. Rounding can push a
                // nearly flat triangle just past 1 or -1, where acos would return NaN, so the
                // value is clamped.
                const auto cosine = std::clamp(
                  ( b * b + e * e - a * a ) / ( 2 * b * e ), -1., 1. );
                const auto angle =
                  std::acos( cosine ) * 180 / 3.14159265358979323846;
                figures.min_angle = std::min( figures.min_angle, angle );
                figures.under_20 += angle < 20 ? 1 : 0;
                figures.under_30 += angle < 30 ? 1 : 0;
                nb_angles++;
                // Each corner brings the edge that starts at it, so three corners cover the three
                // edges once. For a target of 4, an edge of 3 gives 0.75 and is in range, while
                // 5.8 gives 1.45 and is not.
                const auto ratio = e / target;
                figures.edges_in_range += ratio >= 0.7 && ratio <= 1.4 ? 1 : 0;
                nb_edges++;
            }
        }
        // Guards against dividing by zero on an empty output. One test is enough because angles
        // and edges are counted together.
        if ( nb_angles > 0 )
        {
            figures.under_20 /= nb_angles;
            figures.under_30 /= nb_angles;
            figures.edges_in_range /= nb_edges;
        }
        return figures;
    }

    /// Every `spacing`-th border vertex of an nx x ny grid, the corners too.
    std::vector< index_t > remesh_bench_border( index_t nx,
                                                index_t ny,
                                                index_t spacing )
    {
        std::vector< index_t > locked;
        const auto vertex = [nx]( index_t i, index_t j )
        { return i + j * ( nx + 1 ); };
        // Walks the four sides at once, each from its own corner and stopping before the next one,
        // so no corner is listed twice. For a 4 x 4 grid and a spacing of 2, k = 0 gives 0, 4, 24,
        // 20 and k = 2 gives 2, 14, 22, 10. The spacing must be at least 1, or the loop would not
        // end.
        for ( index_t k = 0; k < std::max( nx, ny ); k += spacing )
        {
            if ( k < nx )
            {
                locked.push_back( vertex( k, 0 ) );
            }
            if ( k < ny )
            {
                locked.push_back( vertex( nx, k ) );
            }
            if ( k < nx )
            {
                locked.push_back( vertex( nx - k, ny ) );
            }
            if ( k < ny )
            {
                locked.push_back( vertex( 0, ny - k ) );
            }
        }
        return locked;
    }

    /// An nx x ny grid like make_cut_grid's at z = 0, its half past the
    /// middle column folded up by 90 degrees, that column without jitter
    /// and no adjacency across it: the two faces share only its vertices.
    quarn::cutter_testing::CutSurface< 3 > remesh_bench_crease( index_t nx,
                                                                index_t ny )
    {
        auto mesh =
          quarn::cutter_testing::make_cut_grid< 3 >( nx, ny, 0.15, 7 );
        const auto middle = nx / 2;
        for ( index_t j = 0; j <= ny; ++j )
        {
            for ( index_t i = middle; i <= nx; ++i )
            {
                const auto v = i + j * ( nx + 1 );
                const auto& p = mesh.surface->point( v );
                // On the middle column the jitter is replaced by the exact grid position, so the
                // fold is a straight line that both faces share.
                const auto x = i == middle ? middle : p.value( 0 );
                const auto y = i == middle ? j : p.value( 1 );
                // The distance past the middle column becomes the height: with the fold at 100, a
                // point at x = 103 moves to x = 100, z = 3. This is a plain rotation, so the
                // folded triangles keep their shape.
                mesh.builder->set_point(
                  v,
                  quarn::Point< 3 >{ { static_cast< double >( middle ),
                                       static_cast< double >( y ),
                                       x - middle } } );
            }
        }
        for ( index_t t = 0; t < mesh.surface->nb_polygons(); ++t )
        {
            const auto v = mesh.surface->polygon_vertices( t );
            for ( const quarn::local_index_t e : { 0, 1, 2 } )
            {
                // The remainder by nx + 1 is a vertex's column, so this picks the edges that lie
                // along the fold. The loop meets each of them from both of its triangles, which
                // removes the adjacency on both sides.
                if ( v[e] % ( nx + 1 ) == middle &&
                     v[( e + 1 ) % 3] % ( nx + 1 ) == middle )
                {
                    mesh.builder->unset_polygon_adjacent( { t, e } );
                }
            }
        }
        return mesh;
    }

    /// An icosahedron subdivided `levels` times onto the unit sphere.
    quarn::cutter_testing::CutSurface< 3 > remesh_bench_sphere( index_t levels )
    {
        // The golden ratio, which places the twelve corners below so that all edges of the
        // icosahedron have the same length, here 2. Their radius is about 1.9, and the division by
        // the length near the end brings them onto the unit sphere.
        const double g = ( 1 + std::sqrt( 5. ) ) / 2;
        std::vector< quarn::Point< 3 > > points{
            quarn::Point< 3 >{ { -1, g, 0 } },
            quarn::Point< 3 >{ { 1, g, 0 } },
            quarn::Point< 3 >{ { -1, -g, 0 } },
            quarn::Point< 3 >{ { 1, -g, 0 } },
            quarn::Point< 3 >{ { 0, -1, g } },
            quarn::Point< 3 >{ { 0, 1, g } },
            quarn::Point< 3 >{ { 0, -1, -g } },
            quarn::Point< 3 >{ { 0, 1, -g } },
            quarn::Point< 3 >{ { g, 0, -1 } },
            quarn::Point< 3 >{ { g, 0, 1 } },
            quarn::Point< 3 >{ { -g, 0, -1 } },
            quarn::Point< 3 >{ { -g, 0, 1 } }
        };
        std::vector< std::array< index_t, 3 > > triangles{
            { 0, 11, 5 },  { 0, 5, 1 },  { 0, 1, 7 },  { 0, 7, 10 },
            { 0, 10, 11 }, { 1, 5, 9 },  { 5, 11, 4 }, { 11, 10, 2 },
            { 10, 7, 6 },  { 7, 1, 8 },  { 3, 9, 4 },  { 3, 4, 2 },
            { 3, 2, 6 },   { 3, 6, 8 },  { 3, 8, 9 },  { 4, 9, 5 },
            { 2, 4, 11 },  { 6, 2, 10 }, { 8, 6, 7 },  { 9, 8, 1 }
        };
        for ( index_t level = 0; level < levels; ++level )
        {
            // The map is made anew for each level, since the edges of one level do not occur in
            // the next. It gives the two triangles at an edge one common midpoint, which keeps the
            // mesh closed.
            absl::flat_hash_map< std::pair< index_t, index_t >, index_t >
              middles;
            const auto middle = [&]( index_t a, index_t b )
            {
                // Sorting the pair makes both directions of an edge the same key. The pair holds
                // references to the lambda's own parameters, so it is valid until the lambda
                // returns.
                const auto key = std::minmax( a, b );
                // The size is read before the point is added, so it is the index that the new
                // point will get. For an edge already met the stored index is kept.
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
                // Each triangle becomes one at each corner and one in the middle, all turning the
                // same way as the original. The number of triangles is therefore multiplied by 4
                // per level.
                finer.push_back( { a, ab, ca } );
                finer.push_back( { b, bc, ab } );
                finer.push_back( { c, ca, bc } );
                finer.push_back( { ab, bc, ca } );
            }
            triangles = std::move( finer );
        }
        // The library has to be initialised before the first surface is created.
        quarn::KernovaMeshLibrary::initialize();
        quarn::cutter_testing::CutSurface< 3 > result;
        result.surface = quarn::TriangulatedSurface< 3 >::create();
        result.builder =
          quarn::TriangulatedSurfaceBuilder< 3 >::create( *result.surface );
        for ( const auto& point : points )
        {
            // Midpoints stay on the flat faces during the subdivision and are pushed out to the
            // sphere only here. Scaling at the end leaves the triangles near the middle of a face
            // larger than those near its corners.
            const auto length =
              std::sqrt( point.value( 0 ) * point.value( 0 ) +
                         point.value( 1 ) * point.value( 1 ) +
                         point.value( 2 ) * point.value( 2 ) );
            result.builder->create_point( point * ( 1 / length ) );
        }
        for ( const auto& triangle : triangles )
        {
            result.builder->create_triangle( triangle );
        }
        // Runs once all triangles exist, since adjacencies are found by matching their edges.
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
        // The rate divides by the time of all iterations, so the triangles of one run are
        // multiplied by the number of runs. The figures come from the last run and stand for the
        // others. For example, 10,000 triangles in each of 3 runs over 6 seconds give 5,000 per
        // second.
        state.counters["triangles_per_second"] = benchmark::Counter(
          figures.nb_triangles * nb_runs, benchmark::Counter::kIsRate );
        // The same quantity inverted, so the example above gives 0.0002 seconds per triangle.
        state.counters["seconds_per_output_triangle"] = benchmark::Counter(
          figures.nb_triangles * nb_runs,
          benchmark::Counter::kIsRate | benchmark::Counter::kInvert );
        state.counters["new_background_vertices"] =
          figures.nb_new_background_vertices;
        state.counters["extra_bytes_per_background_triangle"] =
          figures.extra_bytes / figures.nb_background_triangles;
        state.counters["extra_bytes_per_output_triangle"] =
          figures.extra_bytes / figures.nb_triangles;
        // Below 1 within 150 B per background and 300 B per output triangle.
        state.counters["extra_bytes_over_allowance"] =
          figures.extra_bytes / ( 150 * figures.nb_background_triangles +
                                  300 * figures.nb_triangles );
        state.counters["retained_bytes_per_output_triangle"] =
          figures.retained_bytes / figures.nb_triangles;
    }

    /// Remeshes a fresh mesh from `make` per iteration, timing the run only.
    template< index_t D, typename Make >
    void remesh_bench_time(
      benchmark::State& state,
      const Make& make,
      const std::vector< index_t >& locked,
      double target,
      const std::function< void( const quarn::TriangulatedSurface< D >& ) >&
        inspect = {} )
    {
        RemeshBenchFigures figures;
        double nb_runs = 0;
        for ( auto _ : state )
        {
            // A run cuts its background, so each iteration needs a new mesh, built with the clock
            // stopped. The maker must number the vertices alike each time, because the locked list
            // is computed once for all iterations.
            state.PauseTiming();
            auto mesh = make();
            state.ResumeTiming();
            figures = remesh_bench_run< D >( mesh, locked, target, inspect );
            nb_runs++;
        }
        remesh_bench_report( state, figures, nb_runs );
    }

    /// (a) and (b): a square of n x n cells, metric `target`, every
    /// `spacing`-th border vertex locked.
    template< index_t D >
    void BM_FrontalRemeshSquare( benchmark::State& state )
    {
        // The arguments are the cells per side, the metric and the spacing of locked vertices, in
        // that order. They are integers, so the metric is a whole number here.
        const auto n = static_cast< index_t >( state.range( 0 ) );
        const auto target = static_cast< double >( state.range( 1 ) );
        const auto spacing = static_cast< index_t >( state.range( 2 ) );
        remesh_bench_time< D >(
          state,
          [n] {
              return quarn::cutter_testing::make_cut_grid< D >( n, n, 0.15, 7 );
          },
          remesh_bench_border( n, n, spacing ),
          target );
    }
    // Dividing the area by that of an equilateral triangle of the target side gives estimates of
    // about 10,400, 122,000 and 52,000 output triangles. Wall-clock time is used for the rates.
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
    // Growth of (a) to about 1,000,000 output triangles, once.
    BENCHMARK( BM_FrontalRemeshSquare< 3 > )
      ->Args( { 700, 1, 1 } )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
    BENCHMARK( BM_FrontalRemeshSquare< 2 > )
      ->Args( { 700, 1, 1 } )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// (c): the unit sphere of 327,680 triangles, no lock, metric 0.025.
    void BM_FrontalRemeshSphere( benchmark::State& state )
    {
        // Seven levels give 20 x 4^7 = 327,680 triangles. The surface is closed and the locked
        // list is empty, so the front has neither a border nor a locked vertex to start from.
        remesh_bench_time< 3 >(
          state, [] { return remesh_bench_sphere( 7 ); }, {}, 0.025 );
    }
    BENCHMARK( BM_FrontalRemeshSphere )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// (d): a 200 x 100 grid folded along its middle column, that column
    /// and the outer border locked, metric 1. Reports the output vertices
    /// on the crease and those of them used by both faces.
    void BM_FrontalRemeshCrease( benchmark::State& state )
    {
        constexpr index_t NX = 200;
        constexpr index_t NY = 100;
        // NX is even, so the halving is exact and gives 100, the same column on which
        // remesh_bench_crease folds the grid.
        constexpr double MIDDLE = NX / 2;
        auto locked = remesh_bench_border( NX, NY, 1 );
        // The two ends of the column, at j = 0 and j = NY, are already in the border list, so the
        // loop leaves them out to avoid duplicates.
        for ( index_t j = 1; j < NY; ++j )
        {
            locked.push_back( NX / 2 + j * ( NX + 1 ) );
        }
        // Both counts are filled through the lambda below and read after the timing loop, so they
        // describe the last iteration.
        double on_crease = 0;
        double shared = 0;
        const auto inspect =
          [&]( const quarn::TriangulatedSurface< 3 >& output )
        {
            // Bit 0: used by a triangle of the flat face, bit 1: of the
            // folded one.
            std::vector< unsigned > faces( output.nb_vertices(), 0 );
            for ( index_t t = 0; t < output.nb_polygons(); ++t )
            {
                const auto v = output.polygon_vertices( t );
                // The height is summed over the triangle because a single vertex on the crease
                // cannot tell the faces apart. Heights of 0, 0 and 1 sum to 1, which puts the
                // triangle on the folded face, while a triangle of the flat face sums to 0.
                double height = 0;
                for ( const auto vertex : v )
                {
                    height += output.point( vertex ).value( 2 );
                }
                for ( const auto vertex : v )
                {
                    // The bits are combined with an or, so a vertex used by both faces ends at 1 |
                    // 2 = 3, the value that is counted as shared below.
                    faces[vertex] |= height > 1e-9 ? 2U : 1U;
                }
            }
            // The lambda runs once per iteration, so without this reset the counts would add up.
            on_crease = 0;
            shared = 0;
            for ( index_t v = 0; v < output.nb_vertices(); ++v )
            {
                const auto& p = output.point( v );
                // Both conditions are needed: the whole folded face has x = 100 and the whole flat
                // face has z = 0. Only their intersection is the crease.
                if ( std::abs( p.value( 0 ) - MIDDLE ) < 1e-9 &&
                     std::abs( p.value( 2 ) ) < 1e-9 )
                {
                    on_crease++;
                    shared += faces[v] == 3 ? 1 : 0;
                }
            }
        };
        remesh_bench_time< 3 >(
          state,
          [] { return remesh_bench_crease( NX, NY ); },
          locked,
          1,
          inspect );
        state.counters["crease_output_vertices"] = on_crease;
        state.counters["crease_vertices_on_both_faces"] = shared;
    }
    BENCHMARK( BM_FrontalRemeshCrease )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// On (b)'s background, the seconds per crossing of cuts as long as the
    /// metric, made one after the other on one surface, and the whole run
    /// against that time for each new background vertex.
    void BM_FrontalRemeshCutRatio( benchmark::State& state )
    {
        constexpr index_t N = 600;
        constexpr double TARGET = 4;
        constexpr int NB_CUTS = 2000;
        for ( auto _ : state )
        {
            auto cut =
              quarn::cutter_testing::make_cut_grid< 3 >( N, N, 0.15, 7 );
            quarn::TriangulatedSurfaceEpsilonModifier< 3 > modifier{
                *cut.surface, *cut.builder
            };
            // A fixed seed makes each run attempt the same sequence of cuts.
            std::mt19937 random{ 11 };
            // Starting at least 4 cells from the border keeps the end of a cut of length 4 on the
            // grid: from i = 596 it reaches 600 at most.
            std::uniform_int_distribution< index_t > coordinate{ 4, N - 4 };
            std::uniform_real_distribution< double > turn{
                0, 2 * 3.14159265358979323846
            };
            // Room for the cuts' triangles: the figure leaves out the one
            // growth of the background's storage that so few crossings
            // would not amortise.
            cut.builder->reserve_triangles( cut.surface->nb_polygons() +
                                            50 * NB_CUTS );
            double cut_seconds = 0;
            double cut_cpu_seconds = 0;
            double nb_crossings = 0;
            double nb_refused = 0;
            for ( int c = 0; c < NB_CUTS; ++c )
            {
                const auto i = coordinate( random );
                const auto j = coordinate( random );
                const auto angle = turn( random );
                // The end is rounded to the nearest grid position. At 45 degrees both offsets are
                // 2.83 and become 3, so the end is begin + 3 + 3 x 601. One of the offsets always
                // rounds to at least 3, so the two ends never coincide.
                const auto begin = i + j * ( N + 1 );
                const auto end =
                  static_cast< index_t >(
                    std::lround( i + TARGET * std::cos( angle ) ) ) +
                  static_cast< index_t >(
                    std::lround( j + TARGET * std::sin( angle ) ) ) *
                    ( N + 1 );
                // The path and its crossings are found before the clocks start, so the measured
                // time is that of cutting the surface alone.
                std::vector< quarn::GeometricSurfacePath< 3 > > cuts;
                try
                {
                    const auto plane = quarn::cutter_testing::cutting_plane(
                      cut.surface->point( begin ), cut.surface->point( end ) );
                    const auto path =
                      quarn::SurfaceSegmentFinder3D{
                          *cut.surface, begin, end, plane
                      }
                        .find_path();
                    cuts = quarn::determine_cuts(
                      *cut.surface, begin, end, plane, path );
                }
                catch ( const quarn::KernovaException& )
                {
                    // A pair for which no path or cut can be determined is dropped before it adds
                    // to the crossings or the time.
                    continue;
                }
                for ( const auto& step : cuts )
                {
                    // A step at an existing vertex needs no new point, so it is not counted as a
                    // crossing.
                    nb_crossings += step.is_vertex() ? 0 : 1;
                }
                const auto cpu_start = quarn::cutter_testing::thread_seconds();
                const auto start = std::chrono::steady_clock::now();
                try
                {
                    benchmark::DoNotOptimize( quarn::cut_along_path< 3 >(
                      *cut.surface, modifier, begin, end, cuts ) );
                }
                catch ( const quarn::SurfaceCutPathException< 3 >& )
                {
                    // A refused cut is counted here, but its time is still added below and its
                    // crossings were added above, so the average includes it.
                    nb_refused++;
                }
                cut_seconds += quarn::cutter_testing::seconds_since( start );
                cut_cpu_seconds +=
                  quarn::cutter_testing::thread_seconds() - cpu_start;
            }
            // A second grid from the same arguments, because the first one has been altered by the
            // cuts. Both measurements thus start from the same background.
            auto mesh =
              quarn::cutter_testing::make_cut_grid< 3 >( N, N, 0.15, 7 );
            const auto locked = remesh_bench_border( N, N, 4 );
            const auto start = std::chrono::steady_clock::now();
            const auto cpu_start = quarn::cutter_testing::thread_seconds();
            const auto figures = remesh_bench_run< 3 >( mesh, locked, TARGET );
            const auto run_cpu_seconds =
              quarn::cutter_testing::thread_seconds() - cpu_start;
            const auto run_seconds =
              quarn::cutter_testing::seconds_since( start );
            // The mean time of one crossing, the unit against which the run is set. At 10
            // microseconds each, 100,000 new vertices would take 1 second of pure cutting, and a
            // run of 2.5 seconds would give a ratio of 2.5.
            const auto crossing_seconds = cut_seconds / nb_crossings;
            state.counters["seconds_per_crossing"] = crossing_seconds;
            state.counters["refused_cuts"] = nb_refused;
            state.counters["crossings"] = nb_crossings;
            state.counters["run_seconds"] = run_seconds;
            state.counters["new_background_vertices"] =
              figures.nb_new_background_vertices;
            // Goal: at most 3; the same from the thread's processor time,
            // steadier on a loaded machine.
            state.counters["run_over_crossings"] =
              run_seconds /
              ( figures.nb_new_background_vertices * crossing_seconds );
            state.counters["run_over_crossings_cpu"] =
              run_cpu_seconds / ( figures.nb_new_background_vertices *
                                  cut_cpu_seconds / nb_crossings );
        }
    }
    // One iteration is enough, since it already averages over the crossings of 2,000 attempted
    // cuts.
    BENCHMARK( BM_FrontalRemeshCutRatio )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// Eight copies of (a) at about 15,000 output triangles remeshed at
    /// once, one remesher per task, against one copy on one thread; the
    /// outputs must be identical.
    void BM_FrontalRemeshOnTasks( benchmark::State& state )
    {
        // An area of 81 x 81 = 6,561 divided by sqrt(3) / 4 gives about 15,150 triangles.
        constexpr index_t N = 81;
        const auto locked = remesh_bench_border( N, N, 1 );
        for ( auto _ : state )
        {
            state.PauseTiming();
            std::vector< quarn::cutter_testing::CutSurface< 3 > > meshes;
            // The bound is inclusive, which makes one mesh more than there are tasks. The single
            // run needs its own copy, because a run modifies the mesh it is given.
            for ( int t = 0; t <= quarn::cutter_testing::NB_TASKS; ++t )
            {
                meshes.push_back(
                  quarn::cutter_testing::make_cut_grid< 3 >( N, N, 0.15, 7 ) );
            }
            // Sized before the tasks start, so the vector does not move while they write. Each
            // call stores into its own element and needs no lock, and the locked list is only
            // read.
            std::vector< RemeshBenchFigures > figures( meshes.size() );
            state.ResumeTiming();
            const auto timings =
              quarn::cutter_testing::time_single_and_parallel(
                [&]( int t ) {
                    figures[t] = remesh_bench_run< 3 >( meshes[t], locked, 1 );
                } );
            quarn::cutter_testing::report(
              state,
              timings,
              static_cast< int >( figures[0].nb_triangles ),
              "triangles" );
            double identical = 1;
            for ( const auto& copy : figures )
            {
                // The product stays 1 only while each copy matches the first in digest and
                // triangle count. A single difference makes it 0 for good.
                identical *= copy.digest == figures[0].digest &&
                                 copy.nb_triangles == figures[0].nb_triangles
                               ? 1
                               : 0;
            }
            state.counters["outputs_identical"] = identical;
            state.counters["output_triangles"] = figures[0].nb_triangles;
        }
    }
    BENCHMARK( BM_FrontalRemeshOnTasks )
      ->Iterations( 1 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
} // namespace
