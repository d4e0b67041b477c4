/*
 * Times the library's heavier spatial operations: rasterizing a sphere's triangles into a grid,
 * building and querying a nearest-neighbour search, and converting a grid into a tetrahedral
 * solid. The geometry and points are prepared before the timed loops, so their cost stays out of
 * the measurements. The sphere and the queried search are function-local statics, built on first
 * use and then shared read-only by later runs. Fixed seeds give the random points the same values
 * from one run to the next.
 */
#include <benchmark/benchmark.h>
#include <cmath>
#include <kernova/async/parallel_for.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/spatial/grid_to_solid.h>
#include <kernova/spatial/nn_search.h>
#include <kernova/spatial/rasterize.h>
#include <numbers>
#include <random>

namespace
{
    using namespace quarn;

    /// A closed latitude-longitude sphere of about 2 * nu * nv triangles.
    struct Sphere
    {
        std::vector< Point< 3 > > points;
        std::vector< std::array< index_t, 3 > > triangles;
    };

    // Point 0 is the south pole, then come nv - 1 rings of nu points from south to north, then the
    // north pole. Each of the nu sectors gives one triangle per pole and 2 (nv - 2) between the
    // rings, so 2 nu (nv - 1) triangles in total. A closed surface needs nu >= 3 and nv >= 2.
    Sphere make_sphere( index_t nu, index_t nv )
    {
        Sphere sphere;
        const auto pi = std::numbers::pi;
        sphere.points.push_back( Point< 3 >{ { 0., 0., -1. } } );
        for ( index_t v = 1; v < nv; v++ )
        {
            const auto theta = pi * v / nv - pi / 2;
            for ( index_t u = 0; u < nu; u++ )
            {
                const auto phi = 2 * pi * u / nu;
                sphere.points.push_back(
                  Point< 3 >{ { std::cos( theta ) * std::cos( phi ),
                                std::cos( theta ) * std::sin( phi ),
                                std::sin( theta ) } } );
            }
        }
        sphere.points.push_back( Point< 3 >{ { 0., 0., 1. } } );
        // The modulo closes the seam: with nu = 1000, ring( 2, 1000 ) is 1001, the same point as
        // ring( 2, 0 ). Without it the last sector would reach into the next ring.
        const auto ring = [nu]( index_t v, index_t u )
        { return 1 + ( v - 1 ) * nu + u % nu; };
        const auto top = static_cast< index_t >( sphere.points.size() - 1 );
        for ( index_t u = 0; u < nu; u++ )
        {
            // Triangles are wound to face outwards, so two neighbours run through their shared
            // edge in opposite directions. This is why the southern fan lists u + 1 before u and
            // the northern one does the reverse.
            sphere.triangles.push_back( { 0, ring( 1, u + 1 ), ring( 1, u ) } );
            sphere.triangles.push_back(
              { top, ring( nv - 1, u ), ring( nv - 1, u + 1 ) } );
            for ( index_t v = 1; v + 1 < nv; v++ )
            {
                sphere.triangles.push_back(
                  { ring( v, u ), ring( v, u + 1 ), ring( v + 1, u + 1 ) } );
                sphere.triangles.push_back(
                  { ring( v, u ), ring( v + 1, u + 1 ), ring( v + 1, u ) } );
            }
        }
        return sphere;
    }

    const Sphere& million_triangle_sphere()
    {
        // 2 x 1000 x (501 - 1) gives exactly 1,000,000 triangles, on 500,002 points.
        static const auto sphere = make_sphere( 1000, 501 );
        return sphere;
    }

    LightRegularGrid< 3 > grid_around_sphere()
    {
        // 100 cells of 0.0202 span 2.02 along each axis, from -1.01 to 1.01, which leaves a margin
        // of 0.01 around the unit sphere.
        return { Point< 3 >{ { -1.01, -1.01, -1.01 } },
                 { 100, 100, 100 },
                 { 0.0202, 0.0202, 0.0202 } };
    }

    void BM_ConservativeRasterizeTriangles( benchmark::State& state )
    {
        const auto& sphere = million_triangle_sphere();
        const auto grid = grid_around_sphere();
        for ( auto _ : state )
        {
            std::size_t nb_cells{ 0 };
            for ( const auto& t : sphere.triangles )
            {
                const Triangle< 3 > triangle{ sphere.points[t[0]],
                                              sphere.points[t[1]],
                                              sphere.points[t[2]] };
                // Summing the sizes makes use of each result; a cell reached by several triangles
                // is counted once for each of them.
                nb_cells +=
                  conservative_rasterize_triangle( grid, triangle ).size();
            }
            benchmark::DoNotOptimize( nb_cells );
        }
        state.counters["triangles"] =
          static_cast< double >( sphere.triangles.size() );
    }
    BENCHMARK( BM_ConservativeRasterizeTriangles )
      ->Unit( benchmark::kMillisecond );

    void BM_RasterizeClosedSurface( benchmark::State& state )
    {
        const auto& sphere = million_triangle_sphere();
        const auto grid = grid_around_sphere();
        for ( auto _ : state )
        {
            // Hands over the whole sphere in one call, where the benchmark above makes one call
            // per triangle.
            benchmark::DoNotOptimize( detail::rasterize_closed_surface(
              grid, sphere.points, sphere.triangles ) );
        }
    }
    BENCHMARK( BM_RasterizeClosedSurface )->Unit( benchmark::kMillisecond );

    std::vector< Point< 3 > > random_points( index_t nb, unsigned seed )
    {
        std::mt19937 random{ seed };
        std::uniform_real_distribution< double > coordinate( 0, 1 );
        std::vector< Point< 3 > > points( nb );
        for ( auto& point : points )
        {
            // A braced list is evaluated from left to right, so the three draws have a fixed order
            // and a seed keeps giving the same points.
            point = Point< 3 >{ { coordinate( random ),
                                  coordinate( random ),
                                  coordinate( random ) } };
        }
        return points;
    }

    constexpr index_t MILLION = 1000000;

    const NNSearch< 3 >& million_point_search()
    {
        static const NNSearch< 3 > search{ random_points( MILLION, 1 ) };
        return search;
    }

    void BM_NNSearchBuild( benchmark::State& state )
    {
        const auto points = random_points( MILLION, 1 );
        for ( auto _ : state )
        {
            // The temporary dies at the end of the statement, so the time covers destroying the
            // search as well as building it.
            benchmark::DoNotOptimize( NNSearch< 3 >{ points } );
        }
    }
    BENCHMARK( BM_NNSearchBuild )->Unit( benchmark::kMillisecond );

    /// One million 8-nearest-neighbour queries, on one thread (argument 0)
    /// or on every thread of the pool (argument 1).
    void BM_NNSearchNeighbors( benchmark::State& state )
    {
        const auto& search = million_point_search();
        // Seed 2 differs from the seed 1 of the indexed points, so the queries are not the indexed
        // points themselves.
        const auto queries = random_points( MILLION, 2 );
        const bool parallel = state.range( 0 ) != 0;
        for ( auto _ : state )
        {
            std::vector< index_t > closest( queries.size() );
            // Each call writes only closest[q], so parallel calls never write to the same element.
            const auto query = [&]( index_t q )
            { closest[q] = search.neighbors( queries[q], 8 ).front(); };
            if ( parallel )
            {
                async::parallel_for(
                  0, static_cast< index_t >( queries.size() ), query );
            }
            else
            {
                for ( index_t q = 0; q < queries.size(); q++ )
                {
                    query( q );
                }
            }
            benchmark::DoNotOptimize( closest.data() );
        }
        // kIsRate divides the total number of queries over the iterations by the elapsed time.
        state.counters["queries/s"] = benchmark::Counter(
          static_cast< double >( queries.size() ) * state.iterations(),
          benchmark::Counter::kIsRate );
    }
    // Real time is needed for the parallel case: the CPU time of the calling thread would miss the
    // work done by the pool's threads.
    BENCHMARK( BM_NNSearchNeighbors )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Unit( benchmark::kMillisecond )
      ->UseRealTime();

    /// The background grid size of the explicit modeller: 100000 cells.
    void BM_ConvertGridIntoTetrahedralSolid( benchmark::State& state )
    {
        KernovaMeshLibrary::initialize();
        const LightRegularGrid< 3 > grid{ Point< 3 >{ { 0., 0., 0. } },
                                          { 50, 50, 40 },
                                          { 1., 1., 1. } };
        for ( auto _ : state )
        {
            benchmark::DoNotOptimize(
              convert_grid_into_tetrahedral_solid( grid ) );
        }
    }
    BENCHMARK( BM_ConvertGridIntoTetrahedralSolid )
      ->Unit( benchmark::kMillisecond );
} // namespace
