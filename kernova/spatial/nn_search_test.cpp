/*
 * Compares the k-d tree search with a brute-force ordering of the same points, for exact equality
 * of the index lists, ties included. The generators are seeded with constants, so the same points
 * come back on each run. Further tests run queries in parallel, check how colocated points are
 * numbered, and check which inputs are refused and which give an empty answer.
 */
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/async/parallel_for.h>
#include <kernova/basic/exception.h>
#include <kernova/spatial/nn_search.h>
#include <numeric>
#include <random>

namespace
{
    using namespace quarn;

    // Sums the squared axis differences in the same order as the leaf scan of the search, so that
    // ties and radius limits come out the same on both sides.
    template< index_t dimension >
    double distance( const Point< dimension >& a, const Point< dimension >& b )
    {
        double result{ 0 };
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            const auto delta = a.value( axis ) - b.value( axis );
            result += delta * delta;
        }
        return std::sqrt( result );
    }

    /// Every index sorted by distance to the query, then by index.
    template< index_t dimension >
    std::vector< index_t > brute_force_order(
      const std::vector< Point< dimension > >& points,
      const Point< dimension >& query )
    {
        std::vector< index_t > order( points.size() );
        std::iota( order.begin(), order.end(), 0u );
        std::sort( order.begin(),
                   order.end(),
                   [&]( index_t a, index_t b )
                   {
                       const auto da = distance( points[a], query );
                       const auto db = distance( points[b], query );
                       return da < db || ( da == db && a < b );
                   } );
        return order;
    }

    /// Random points on a coarse lattice, so that many distances tie and
    /// some points repeat.
    template< index_t dimension >
    std::vector< Point< dimension > > lattice_points( std::mt19937& random,
                                                      index_t nb )
    {
        std::uniform_int_distribution< int > coordinate( 0, 6 );
        std::vector< Point< dimension > > points( nb );
        for ( auto& point : points )
        {
            for ( local_index_t axis = 0; axis < dimension; axis++ )
            {
                // Multiples of 0.5 from 0 to 3 are exact in binary, so equal distances tie
                // exactly. In 2D there are 7 * 7 = 49 positions for 300 points, which forces
                // repeats.
                point.set_value( axis, 0.5 * coordinate( random ) );
            }
        }
        return points;
    }

    template< index_t dimension >
    void check_against_brute_force()
    {
        std::mt19937 random{ 42 };
        const auto points = lattice_points< dimension >( random, 300 );
        const NNSearch< dimension > search{ points };
        ASSERT_EQ( search.nb_points(), 300 );
        for ( int test = 0; test < 100; test++ )
        {
            // Queries on the points (which are included) and off them.
            auto query = lattice_points< dimension >( random, 1 ).front();
            // Scaling by 1.1 takes the nonzero coordinates off the lattice.
            if ( test % 2 == 1 )
            {
                query = query * 1.1;
            }
            const auto order = brute_force_order( points, query );
            EXPECT_EQ( search.closest_neighbor( query ), order.front() );
            // The list covers one point, a few, a leaf's worth of 8, more than the 16 candidates
            // kept inline, exactly all the points, and more than exist, where the result is cut at
            // 300.
            for ( const index_t k : { 1u, 5u, 8u, 40u, 300u, 1000u } )
            {
                const std::vector< index_t > expected(
                  order.begin(),
                  order.begin() + std::min< std::size_t >( k, order.size() ) );
                EXPECT_EQ( search.neighbors( query, k ), expected )
                  << "k = " << k;
            }
            // Between lattice points, 0.5 and 1.5 are distances that occur, so they test the
            // inclusive limit; 0 finds only points equal to the query, and 0.75 falls between two
            // possible distances.
            for ( const auto radius : { 0., 0.5, 0.75, 1.5 } )
            {
                std::vector< index_t > expected;
                for ( const auto index : order )
                {
                    if ( distance( points[index], query ) <= radius )
                    {
                        expected.push_back( index );
                    }
                }
                EXPECT_EQ( search.radius_neighbors( query, radius ), expected )
                  << "radius = " << radius;
            }
        }
    }

    TEST( NNSearch, NeighborsMatchBruteForce2D )
    {
        check_against_brute_force< 2 >();
    }

    TEST( NNSearch, NeighborsMatchBruteForce3D )
    {
        check_against_brute_force< 3 >();
    }

    TEST( NNSearch, ConcurrentQueries )
    {
        std::mt19937 random{ 3 };
        std::uniform_real_distribution< double > coordinate( -1, 1 );
        std::vector< Point< 3 > > points( 5000 );
        for ( auto& point : points )
        {
            // Braced initialisers are evaluated from left to right, so the sequence of draws is
            // fixed.
            point = Point< 3 >{ { coordinate( random ),
                                  coordinate( random ),
                                  coordinate( random ) } };
        }
        const NNSearch< 3 > search{ points };
        std::vector< std::vector< index_t > > expected( points.size() );
        for ( index_t i = 0; i < points.size(); i++ )
        {
            expected[i] = search.neighbors( points[i] * 0.9, 8 );
        }
        std::vector< std::vector< index_t > > found( points.size() );
        // Each index writes its own element of a vector sized beforehand, so the tasks share
        // nothing but the search and the points, which they read.
        async::parallel_for( 0,
                             static_cast< index_t >( points.size() ),
                             [&]( index_t i ) {
                                 found[i] =
                                   search.neighbors( points[i] * 0.9, 8 );
                             } );
        EXPECT_EQ( found, expected );
    }

    TEST( NNSearch, ColocationNumbersClustersByFirstOccurrence )
    {
        const Point< 3 > a{ { 0., 0., 0. } };
        const Point< 3 > b{ { 1., 0., 0. } };
        const Point< 3 > c{ { 0., 1., 0. } };
        const Point< 3 > near_a{ { 5e-7, 0., 0. } };
        // Within epsilon of near_a but not of a: leaders do not chain.
        const Point< 3 > beyond_a{ { 1.2e-6, 0., 0. } };
        const NNSearch< 3 > search{ { b, a, near_a, c, b, beyond_a, a } };
        const auto info = search.colocated_index_mapping();
        // Input points 1, 2 and 6 fall to the cluster of a. The expectation needs a default
        // epsilon of at least 5e-7 and below 1.2e-6.
        EXPECT_EQ( info.colocated_mapping,
                   ( std::vector< index_t >{ 0, 1, 1, 2, 0, 3, 1 } ) );
        EXPECT_EQ( info.nb_unique_points(), 4 );
        EXPECT_EQ( info.unique_points,
                   ( std::vector< Point< 3 > >{ b, a, c, beyond_a } ) );

        // A point joins the lowest-numbered leader within epsilon.
        const NNSearch< 2 > line{ { Point< 2 >{ { 0., 0. } },
                                    Point< 2 >{ { 1., 0. } },
                                    Point< 2 >{ { 0.5, 0. } } } };
        // Point 2 lies at exactly 0.5 from both others. Leader 0 takes it first, so leader 1 keeps
        // its cluster to itself; with 0.4 below, each point stands alone.
        const auto joined = line.colocated_index_mapping( 0.5 );
        EXPECT_EQ( joined.colocated_mapping,
                   ( std::vector< index_t >{ 0, 1, 0 } ) );
        EXPECT_EQ( line.colocated_index_mapping( 0.4 ).nb_unique_points(), 3 );

        // An empty search is valid: these calls answer with nothing, while closest_neighbor
        // raises.
        const NNSearch< 3 > empty{ {} };
        EXPECT_EQ( empty.colocated_index_mapping().nb_unique_points(), 0 );
        EXPECT_TRUE( empty.neighbors( a, 3 ).empty() );
    }

    TEST( NNSearch, RefusesInvalidInput )
    {
        const auto nan = std::nan( "" );
        EXPECT_THROW( NNSearch< 2 >( { Point< 2 >{ { 0., nan } } } ),
                      KernovaException );
        const NNSearch< 2 > empty{ {} };
        EXPECT_THROW( empty.closest_neighbor( Point< 2 >{ { 0., 0. } } ),
                      KernovaException );
        const NNSearch< 2 > search{ { Point< 2 >{ { 0., 0. } } } };
        EXPECT_THROW( search.neighbors( Point< 2 >{ { nan, 0. } }, 1 ),
                      KernovaException );
        EXPECT_THROW( search.radius_neighbors( Point< 2 >{ { 0., 0. } }, nan ),
                      KernovaException );
        EXPECT_THROW( search.colocated_index_mapping( -1 ), KernovaException );
        EXPECT_THROW( search.point( 1 ), KernovaException );
        // A negative radius is not refused, unlike a negative epsilon: no point can be that close,
        // so the answer is empty.
        EXPECT_TRUE(
          search.radius_neighbors( Point< 2 >{ { 0., 0. } }, -1 ).empty() );
    }
} // namespace
