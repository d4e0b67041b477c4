/*
 * Times the bounding box tree on large generated inputs: construction from ready boxes,
 * construction straight from a surface, closest-triangle queries and the overlapping pairs of two
 * trees. The benchmarks on the triangle soup share one mesh, built on first use and kept out of
 * the timed loops. Every benchmark is registered with the arguments 1 and 0 and holds a control
 * object that caps TBB parallelism, so a single-thread run can be set against one on all threads.
 * Real time is reported because CPU time of the calling thread would leave out the work done by
 * the other threads.
 */
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <kernova/async/parallel_for.h>
#include <kernova/async/task.h>
#include <kernova/spatial/aabb.h>
#include <kernova/spatial/testing/surfaces.h>
#include <numbers>
#include <oneapi/tbb/global_control.h>
#include <random>

namespace
{
    using namespace quarn;

    constexpr index_t NB_TRIANGLES = 1000000;
    constexpr index_t NB_QUERIES = 1000000;

    /// Benchmark argument: number of threads, 0 for all.
    tbb::global_control threads( const benchmark::State& state )
    {
        // TBB doesn't accept a parallelism of 0, which leaves that value free to stand for all
        // threads.
        const auto nb = state.range( 0 ) == 0
                          ? async::hardware_concurrency()
                          : static_cast< index_t >( state.range( 0 ) );
        // The cap lasts only as long as the returned object, so callers keep it in a named
        // variable across their timing loop; a discarded temporary would lift it at once.
        return tbb::global_control{
            tbb::global_control::max_allowed_parallelism, nb
        };
    }

    const TriangulatedSurface< 3 >& soup()
    {
        // The static pointer keeps the mesh alive for the references handed out, and the library
        // can call a benchmark function several times without generating the soup again.
        static const auto mesh =
          spatial_testing::triangle_soup< 3 >( NB_TRIANGLES, 1, 0.002 );
        return *mesh;
    }

    void BM_build_tree_of_1M_triangles( benchmark::State& state )
    {
        const auto& mesh = soup();
        // Boxes are computed ahead of the loop, so only tree construction is timed here, unlike in
        // the next benchmark.
        std::vector< BoundingBox< 3 > > boxes( mesh.nb_polygons() );
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            boxes[t] = mesh.triangle( t ).bounding_box();
        }
        const auto control = threads( state );
        for ( auto _ : state )
        {
            // The temporary tree dies at the end of this statement, so its destruction is timed
            // too.
            benchmark::DoNotOptimize( AABBTree< 3 >{ boxes } );
        }
        state.SetItemsProcessed( state.iterations() * NB_TRIANGLES );
    }
    BENCHMARK( BM_build_tree_of_1M_triangles )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    void BM_create_tree_from_1M_triangle_surface( benchmark::State& state )
    {
        const auto& mesh = soup();
        const auto control = threads( state );
        for ( auto _ : state )
        {
            // Covers the boxes of the triangles as well as the tree, so the gap to the previous
            // benchmark shows what computing the boxes costs.
            benchmark::DoNotOptimize( create_aabb_tree( mesh ) );
        }
        state.SetItemsProcessed( state.iterations() * NB_TRIANGLES );
    }
    BENCHMARK( BM_create_tree_from_1M_triangle_surface )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    void BM_1M_closest_triangle_queries( benchmark::State& state )
    {
        const auto& mesh = soup();
        const auto tree = create_aabb_tree( mesh );
        const DistanceToTriangle< 3 > distance{ mesh };
        std::vector< Point< 3 > > queries( NB_QUERIES );
        // The fixed seed gives both thread counts the same queries.
        std::mt19937 random{ 2 };
        std::uniform_real_distribution< double > coordinate{ -0.1, 1.1 };
        for ( auto& query : queries )
        {
            query = Point< 3 >{ { coordinate( random ),
                                  coordinate( random ),
                                  coordinate( random ) } };
        }
        const auto control = threads( state );
        for ( auto _ : state )
        {
            std::atomic< index_t > checksum{ 0 };
            async::parallel_for(
              0,
              NB_QUERIES,
              [&]( index_t first, index_t last )
              {
                  // Summing locally touches the shared atomic once per range instead of once per
                  // query, which keeps contention out of the timing. The sum only serves to make
                  // each result used.
                  index_t local{ 0 };
                  for ( auto q = first; q < last; q++ )
                  {
                      local += std::get< 0 >(
                        tree.closest_element_box( queries[q], distance ) );
                  }
                  checksum += local;
              } );
            benchmark::DoNotOptimize( checksum.load() );
        }
        state.SetItemsProcessed( state.iterations() * NB_QUERIES );
    }
    BENCHMARK( BM_1M_closest_triangle_queries )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// Two wavy grids of 500k triangles each, crossing along a curve: the
    /// candidate pairs of a surface-intersection search.
    void BM_triangle_pairs_of_two_crossing_surfaces( benchmark::State& state )
    {
        const auto control = threads( state );
        constexpr index_t n = 500;
        const auto pi = std::numbers::pi;
        // Height stays between 0.45 and 0.55 with a period of 0.5 in u: u = 0.125 gives sin(pi /
        // 2) = 1, so z = 0.55.
        const auto first = spatial_testing::grid_surface(
          n,
          [pi]( double u, double v ) {
              return Point< 3 >{
                  { u, v, 0.5 + 0.05 * std::sin( 4 * pi * u ) }
              };
          } );
        // Here v is the height and y does the waving around 0.5, so this sheet stands upright
        // across the first.
        const auto second = spatial_testing::grid_surface(
          n,
          [pi]( double u, double v ) {
              return Point< 3 >{
                  { u, 0.5 + 0.05 * std::sin( 4 * pi * v ), v }
              };
          } );
        const auto first_tree = create_aabb_tree( *first );
        const auto second_tree = create_aabb_tree( *second );
        index_t nb_pairs{ 0 };
        for ( auto _ : state )
        {
            // Resetting in each iteration makes the reported counter the pairs of one traversal,
            // not a total that grows with the iterations.
            nb_pairs = 0;
            first_tree.compute_other_element_bbox_intersections(
              second_tree,
              [&nb_pairs]( index_t, index_t )
              {
                  nb_pairs++;
                  return false;
              } );
            benchmark::DoNotOptimize( nb_pairs );
        }
        state.counters["pairs"] = nb_pairs;
    }
    BENCHMARK( BM_triangle_pairs_of_two_crossing_surfaces )
      ->Arg( 1 )
      ->Arg( 0 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();
} // namespace
