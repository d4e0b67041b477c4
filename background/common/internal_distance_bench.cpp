/*
 * Times three ways of reading internal distances over one shared grid of tetrahedra: the minimal
 * distance, the listing under a per-tetrahedron threshold, and look-ups in a cache filled
 * beforehand. Each benchmark fetches the grid before its timed loop, so building it is not
 * measured, and counts tetrahedra as items, so the rates can be compared.
 */
#include <algorithm>
#include <background/common/internal_distance.h>
#include <benchmark/benchmark.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <kernova/geometry/distance.h>

namespace
{
    using namespace quarn;

    /// About 380,000 well-shaped tetrahedra.
    const TetrahedralSolid< 3 >& grid()
    {
        // Built on the first call and kept until the program ends; later calls reuse the same
        // solid.
        static const auto fixture = test::make_cube( 40, 0.1 );
        return *fixture.solid;
    }

    // Measures the six edges one by one. The listing benchmark calls it inside its timed loop, so
    // its cost is part of that result.
    double longest_edge( const Tetrahedron& tetrahedron )
    {
        const auto& v = tetrahedron.vertices();
        double longest{ 0 };
        for ( const auto& edge : detail::TETRAHEDRON_EDGE_VERTICES )
        {
            longest = std::max(
              longest, point_point_distance( v[edge[0]].get(), v[edge[1]].get() ) );
        }
        return longest;
    }

    void BM_MinimalInternalDistance( benchmark::State& state )
    {
        const auto& solid = grid();
        for ( auto _ : state )
        {
            for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                // Keeps the otherwise unused result alive, so the compiler cannot drop the
                // computation.
                benchmark::DoNotOptimize(
                  internal::minimal_tetrahedron_internal_distance(
                    solid.tetrahedron( t ) ) );
            }
        }
        state.SetItemsProcessed( state.iterations() * solid.nb_polyhedra() );
    }
    BENCHMARK( BM_MinimalInternalDistance )->Unit( benchmark::kMillisecond );

    /// The optimiser's skip test: a tenth of the longest edge.
    void BM_FastInternalDistances( benchmark::State& state )
    {
        const auto& solid = grid();
        std::int64_t nb_listed{ 0 };
        for ( auto _ : state )
        {
            for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                const auto threshold =
                  0.1 * longest_edge( solid.tetrahedron( t ) );
                const auto distances =
                  internal::fast_tetrahedron_internal_distances(
                    solid, t, { threshold, false } );
                // Summed over all iterations, so the counter grows with their number; it also
                // gives the lists a visible use.
                nb_listed += static_cast< std::int64_t >( distances.size() );
            }
        }
        state.SetItemsProcessed( state.iterations() * solid.nb_polyhedra() );
        state.counters["listed"] = static_cast< double >( nb_listed );
    }
    BENCHMARK( BM_FastInternalDistances )->Unit( benchmark::kMillisecond );

    /// Argument: number of distinct tetrahedra looked up again and again
    /// (a neighbourhood's worth, then the whole grid).
    void BM_InternalDistanceCacheHit( benchmark::State& state )
    {
        const auto& solid = grid();
        // Capped at the grid's size: 1000000 exceeds the roughly 380,000 tetrahedra and so means
        // all of them.
        const auto nb_tetrahedra = static_cast< index_t >( std::min< std::int64_t >(
          state.range( 0 ), solid.nb_polyhedra() ) );
        internal::FourPointsInternalDistance cache;
        for ( index_t t = 0; t < nb_tetrahedra; t++ )
        {
            // Meets each set of points before timing starts, so the timed loop looks up distances
            // computed already.
            cache.smallest_internal_distance( solid.tetrahedron( t ) );
        }
        for ( auto _ : state )
        {
            for ( index_t t = 0; t < nb_tetrahedra; t++ )
            {
                benchmark::DoNotOptimize(
                  cache.smallest_internal_distance( solid.tetrahedron( t ) ) );
            }
        }
        state.SetItemsProcessed( state.iterations() * nb_tetrahedra );
    }
    BENCHMARK( BM_InternalDistanceCacheHit )
      ->Arg( 10000 )
      ->Arg( 1000000 )
      ->Unit( benchmark::kMillisecond );
} // namespace
