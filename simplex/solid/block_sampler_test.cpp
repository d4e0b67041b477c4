/*
 * Tests the geometric helpers of the block sampler on the cube fixture, through a small subclass
 * that fills in the remaining virtual methods with empty results. The expected values are worked
 * out by hand from a constant metric: apexes of a regular tetrahedron in one test, and neighbour
 * pairs placed just inside and just outside the distance bounds in the other. Degenerate and
 * invalid input is covered as well.
 */
#include <simplex/solid/block_sampler.h>

#include <cmath>
#include <common/metric/constant_metric.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/model/testing/model_fixtures.h>
#include <limits>
#include <vector>

namespace
{
    using quarn::Point;
    using quarn::internal::Triangle;

    // Makes the base class usable on its own. The empty overrides play no part in the methods
    // under test.
    class BlockSamplerTestSampler : public quarn::internal::BlockSampler
    {
    public:
        using quarn::internal::BlockSampler::BlockSampler;

        void insert_existing_points() override {}

        std::vector< Triangle > initial_queue_elements() override
        {
            return {};
        }

        quarn::internal::PotentialPoints compute_potential_points(
          const Triangle& ) const override
        {
            return {};
        }
    };

    TEST( BlockSampler, ComputesApexCandidates )
    {
        const auto cube = quarn::fixtures::cube_brep();
        const double h = 0.3;
        const quarn::ConstantMetric< 3 > metric{ h };
        const BlockSamplerTestSampler sampler{ cube.model,
                                               cube.model.block( cube.block ),
                                               metric };
        // Equilateral with side h in the plane z = 1. Its corners run counterclockwise seen from
        // above, so the normal points towards +z.
        const Triangle equilateral{ Point< 3 >{ { 0, 0, 1 } },
                                    Point< 3 >{ { h, 0, 1 } },
                                    Point< 3 >{ { h / 2, h * std::sqrt( 3. ) / 2,
                                                  1 } } };
        const auto candidates = sampler.compute_apex_candidates( equilateral );
        EXPECT_EQ( candidates.h, h );
        // The mean corner distance is h / sqrt(3), so d * d = h * h * 2 / 3. For h = 0.3 that is
        // 0.09 - 0.03 = 0.06 and d is about 0.245.
        const auto d = h * std::sqrt( 2. / 3. );
        EXPECT_NEAR( candidates.distance, d, 1e-15 );
        // Fatal, since the loop below indexes both points.
        ASSERT_EQ( candidates.points.size(), 2 );
        const auto barycenter = equilateral.barycenter();
        for ( const auto k : { 0, 1 } )
        {
            // The point on the side of the normal comes first, so k = 0 lies above the plane and k
            // = 1 below.
            const auto expected_z = 1 + ( k == 0 ? d : -d );
            EXPECT_NEAR( candidates.points[k].value( 0 ),
                         barycenter.value( 0 ), 1e-15 );
            EXPECT_NEAR( candidates.points[k].value( 1 ),
                         barycenter.value( 1 ), 1e-15 );
            EXPECT_NEAR( candidates.points[k].value( 2 ), expected_z, 1e-15 );
        }

        // Three points on the x axis have no normal, which must end in an empty result and not in
        // an exception.
        const Triangle degenerate{ Point< 3 >{ { 0, 0, 0 } },
                                   Point< 3 >{ { 1, 0, 0 } },
                                   Point< 3 >{ { 2, 0, 0 } } };
        const auto none = sampler.compute_apex_candidates( degenerate );
        EXPECT_EQ( none.h, 0 );
        EXPECT_TRUE( none.points.empty() );

        // The average of this metric is NaN, so the constructor itself has to raise.
        const quarn::ConstantMetric< 3 > wrong{
            std::numeric_limits< double >::quiet_NaN()
        };
        EXPECT_THROW( BlockSamplerTestSampler(
                        cube.model, cube.model.block( cube.block ), wrong ),
                      quarn::KernovaException );
    }

    TEST( BlockSampler, BuildsTrianglesTowardsCloseNeighbourPairs )
    {
        const auto cube = quarn::fixtures::cube_brep();
        const quarn::ConstantMetric< 3 > metric{ 1 };
        const BlockSamplerTestSampler sampler{ cube.model,
                                               cube.model.block( cube.block ),
                                               metric };
        // With h = 2.5, pairs strictly between 1e-6 and 3 apart.
        const Point< 3 > p{ { 0, 0, 0 } };
        // The offset 2^-20 is about 9.54e-7, just under the lower bound. It also brings points 1
        // and 2 to slightly less than 3 apart, so that pair is kept while (0,2) is not.
        const std::vector< Point< 3 > > neighbours{
            Point< 3 >{ { 1, 0, 0 } }, Point< 3 >{ { 1, 0, std::ldexp( 1., -20 ) } },
            Point< 3 >{ { 1, 0, 3 } }, Point< 3 >{ { 1, 0, 2.5 } }
        };
        const auto triangles = sampler.compute_new_elements( neighbours, 2.5, p );
        // (0,1): 2^-20 < 1e-6 apart, no; (0,2): exactly 3 apart, no; (0,3),
        // (1,2), (1,3), (2,3) yes.
        const std::vector< std::pair< int, int > > pairs{
            { 0, 3 }, { 1, 2 }, { 1, 3 }, { 2, 3 }
        };
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ( triangles.size(), pairs.size() );
        for ( std::size_t t = 0; t < pairs.size(); t++ )
        {
            // The new point is the first vertex and the pair follows in index order; the triangles
            // come out in the order of the two nested loops.
            EXPECT_EQ( triangles[t].vertices()[0], p );
            EXPECT_EQ( triangles[t].vertices()[1], neighbours[pairs[t].first] );
            EXPECT_EQ( triangles[t].vertices()[2], neighbours[pairs[t].second] );
        }
        // One neighbour makes no pair, so no triangle is built.
        EXPECT_TRUE(
          sampler.compute_new_elements( { neighbours[0] }, 2.5, p ).empty() );

        // The boundary surfaces of the cube together span the unit box, though each one alone is
        // flat.
        const auto box = sampler.compute_bbox();
        EXPECT_EQ( box.min(), ( Point< 3 >{ { 0, 0, 0 } } ) );
        EXPECT_EQ( box.max(), ( Point< 3 >{ { 1, 1, 1 } } ) );
    }
} // namespace
