#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/helpers/detail/colocation.h>

namespace quarn::detail
{
    TEST( Colocation, LeaderClusteringInPointOrder )
    {
        // Point 2 is farther than epsilon from leader 0 and opens a cluster;
        // point 4 is exactly epsilon away from leader 0.
        const std::vector< Point< 2 > > points{ Point< 2 >( { 0, 0 } ),
                                                Point< 2 >( { 0.8, 0 } ),
                                                Point< 2 >( { 1.5, 0 } ),
                                                Point< 2 >( { 1.9, 0 } ),
                                                Point< 2 >( { 0, 1 } ) };
        const auto colocation = colocate_points< 2 >( points, 1. );
        EXPECT_EQ( colocation.clusters,
                   ( std::vector< index_t >{ 0, 0, 1, 1, 0 } ) );
        EXPECT_EQ( colocation.leaders, ( std::vector< index_t >{ 0, 2 } ) );
        EXPECT_THROW( colocate_points< 2 >( points, -1. ), KernovaException );
    }

    TEST( Colocation, PairsAcrossCellSides )
    {
        // Each pair is within epsilon, its points on either side of 0 or of
        // a multiple of several epsilon, along one axis or both; the pairs
        // are far apart.
        constexpr double epsilon = 1e-6;
        std::vector< Point< 3 > > points;
        for ( const double side : { 0., 4e-6, 8e-6, 1e-5, 1., -3. } )
        {
            for ( const auto& offsets : std::vector< std::array< double, 3 > >{
                    { 4e-7, 0, 0 }, { 0, -4.5e-7, 0 }, { 3e-7, 2e-7, -2e-7 } } )
            {
                const auto base = static_cast< double >( points.size() );
                points.push_back( Point< 3 >( { side - offsets[0],
                                                base + side - offsets[1],
                                                side - offsets[2] } ) );
                points.push_back( Point< 3 >( { side + offsets[0],
                                                base + side + offsets[1],
                                                side + offsets[2] } ) );
            }
        }
        const auto colocation = colocate_points< 3 >( points, epsilon );
        ASSERT_EQ( colocation.leaders.size(), points.size() / 2 );
        for ( index_t p = 0; p < points.size(); ++p )
        {
            EXPECT_EQ( colocation.clusters[p], p / 2 );
        }
    }
} // namespace quarn::detail
