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
} // namespace quarn::detail
