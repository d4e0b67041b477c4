/*
 * Measures the time of geometric predicates and of a point to triangle distance on points prepared
 * before the timed loop. Each benchmark makes its own set of points and hands it to run_on_groups
 * with a lambda, which is called on four points per iteration. Random points show the usual cost,
 * while the coplanar benchmark shows the cost of degenerate input.
 */
#include <benchmark/benchmark.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/geometry/sign.h>
#include <random>
#include <vector>

namespace
{
    using namespace quarn;

    constexpr std::size_t NB_POINTS = 4096;

    std::vector< Point< 3 > > random_points( std::uint64_t seed )
    {
        // The fixed seed makes repeated runs of one build work on the same points, so their
        // timings can be compared.
        std::mt19937_64 random{ seed };
        std::uniform_real_distribution< double > unit{ -1., 1. };
        std::vector< Point< 3 > > points( NB_POINTS );
        for ( auto& point : points )
        {
            point =
              Point< 3 >{ { unit( random ), unit( random ), unit( random ) } };
        }
        return points;
    }

    /// Runs `operation` on consecutive groups of four points.
    template< typename Operation >
    void run_on_groups( benchmark::State& state,
                        const std::vector< Point< 3 > >& points,
                        const Operation& operation )
    {
        std::size_t i = 0;
        for ( auto _ : state )
        {
            // DoNotOptimize keeps the result alive; without it the compiler could drop a call
            // whose value is never used.
            benchmark::DoNotOptimize( operation(
              points[i], points[i + 1], points[i + 2], points[i + 3] ) );
            // The modulus 4093 keeps i at 4092 or less, so i + 3 stays within the 4096 points.
            // After 4092 the index wraps to 4096 % 4093 = 3, and the next pass forms different
            // groups.
            i = ( i + 4 ) % ( NB_POINTS - 3 );
        }
        // One item is one call of the operation, not one point.
        state.SetItemsProcessed( state.iterations() );
    }

    void BM_orient3d_random( benchmark::State& state )
    {
        run_on_groups(
          state,
          random_points( 1 ),
          []( const auto& a, const auto& b, const auto& c, const auto& d )
          { return detail::orient3d( a, b, c, d ); } );
    }
    BENCHMARK( BM_orient3d_random );

    void BM_tetrahedron_volume_sign_random( benchmark::State& state )
    {
        run_on_groups(
          state,
          random_points( 2 ),
          []( const auto& a, const auto& b, const auto& c, const auto& d ) {
              // Building the Tetrahedron is part of the measured time.
              return tetrahedron_volume_sign( Tetrahedron{ a, b, c, d } );
          } );
    }
    BENCHMARK( BM_tetrahedron_volume_sign_random );

    // Exactly coplanar inputs (on the plane x = y): every call takes the
    // exact stage. With the offset 1000, the differences are exact.
    void BM_orient3d_coplanar( benchmark::State& state )
    {
        auto points = random_points( 3 );
        const auto offset = static_cast< double >( state.range( 0 ) );
        for ( auto& point : points )
        {
            for ( local_index_t i = 0; i < 3; i++ )
            {
                point.set_value( i, point.value( i ) + offset );
            }
            // Copied after the offset has been added, so x equals y bit for bit whatever rounding
            // the addition caused.
            point.set_value( 0, point.value( 1 ) );
        }
        run_on_groups(
          state,
          points,
          []( const auto& a, const auto& b, const auto& c, const auto& d )
          { return detail::orient3d( a, b, c, d ); } );
    }
    // Registers two runs; the argument is read as state.range( 0 ) and becomes the offset.
    BENCHMARK( BM_orient3d_coplanar )->Arg( 0 )->Arg( 1000 );

    void BM_point_triangle_distance_random( benchmark::State& state )
    {
        run_on_groups(
          state,
          random_points( 4 ),
          []( const auto& p, const auto& a, const auto& b, const auto& c ) {
              // The first point of each group is the query and the other three form the triangle.
              return point_triangle_distance( p, Triangle< 3 >{ a, b, c } );
          } );
    }
    BENCHMARK( BM_point_triangle_distance_random );
} // namespace
