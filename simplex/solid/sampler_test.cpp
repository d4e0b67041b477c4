/*
 * Drives the sampler with a scripted subclass, so that the grid, the distance rules and the limits
 * can be tested without a mesh. The script supplies the box, the existing points and the
 * candidates of each front element, and records the neighbours the sampler passes back. One test
 * checks which candidates are placed and which neighbours they get. The other checks the grid
 * dimensions and the inputs that must throw.
 */
#include <simplex/solid/sampler.h>

#include <common/metric/constant_metric.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::Point;
    using quarn::internal::Edge;
    using quarn::internal::PotentialPoints;

    Point< 3 > sampler_test_point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    /// Edge sampler scripted by the test: a box, points already there, one
    /// initial element per candidate list (consumed in call order), and a
    /// record of the neighbours handed to compute_new_elements.
    class SamplerTestSampler : public quarn::internal::Sampler< Edge >
    {
    public:
        SamplerTestSampler( const quarn::Metric< 3 >& metric,
                            quarn::BoundingBox< 3 > box,
                            std::vector< Point< 3 > > existing,
                            std::vector< PotentialPoints > candidates )
          : quarn::internal::Sampler< Edge >( metric ),
            box_( std::move( box ) ),
            existing_( std::move( existing ) ),
            candidates_( std::move( candidates ) )
        {
        }

        // Runs after the grid is set up, which add_cell_point requires. The existing points only
        // act as obstacles and neighbours and do not appear in the accepted points.
        void insert_existing_points() override
        {
            for ( const auto& point : existing_ )
            {
                add_cell_point( point );
            }
        }

        // Only the number of elements matters, one per scripted list. Their end points are not
        // read.
        std::vector< Edge > initial_queue_elements() override
        {
            return std::vector< Edge >( candidates_.size() );
        }

        // Ignores the element and hands out the next script entry. at() throws if the sampler
        // processes more elements than were scripted.
        PotentialPoints compute_potential_points( const Edge& ) const override
        {
            return candidates_.at( next_++ );
        }

        // Returning no element keeps the queue to the scripted ones. The sampler calls this only
        // for a point with at least two neighbour entries, so a candidate without a recorded list
        // had fewer.
        std::vector< Edge > compute_new_elements(
          absl::Span< const Point< 3 > > points,
          double,
          const Point< 3 >& ) const override
        {
            neighbours_.emplace_back( points.begin(), points.end() );
            return {};
        }

        quarn::BoundingBox< 3 > compute_bbox() const override { return box_; }

        using quarn::internal::Sampler< Edge >::cell_length;
        using quarn::internal::Sampler< Edge >::cells_number;

        [[nodiscard]] const std::vector< std::vector< Point< 3 > > >&
        neighbours() const
        {
            return neighbours_;
        }

    private:
        quarn::BoundingBox< 3 > box_;
        std::vector< Point< 3 > > existing_;
        std::vector< PotentialPoints > candidates_;
        // Mutable because the overrides that advance the script and record the neighbours are
        // const in the base class.
        mutable std::size_t next_{ 0 };
        mutable std::vector< std::vector< Point< 3 > > > neighbours_;
    };

    quarn::BoundingBox< 3 > sampler_test_box( const Point< 3 >& min,
                                              const Point< 3 >& max )
    {
        quarn::BoundingBox< 3 > box;
        box.add_point( min );
        box.add_point( max );
        return box;
    }

    // The accepted points are looked up by element, so the order of those pairs is free, while the
    // points within an element and the neighbour lists must match in order.
    struct SamplerTestCase
    {
        std::string name;
        std::vector< Point< 3 > > existing;
        std::vector< PotentialPoints > candidates;
        // Accepted points per element, and the neighbour lists handed to
        // compute_new_elements, in order.
        std::vector< std::pair< index_t, std::vector< Point< 3 > > > > accepted;
        std::vector< std::vector< Point< 3 > > > neighbours;
    };

    TEST( Sampler, PlacesCandidatesByDistance )
    {
        // Grid [0, 4]^3, cells of 0.5 (h = 1: too close below 0.5,
        // neighbours below 1.5); points off the cell faces but the last.
        const auto centre = sampler_test_point( 1.125, 2.25, 2.375 );
        // Moves along x only, so the distance between two such points is the difference of their
        // offsets. The offsets used at a limit, such as 0.5 and 2.5, are exact binary fractions,
        // so rounding cannot blur a strict comparison.
        const auto at = [&centre]( double dx )
        { return sampler_test_point( 1.125 + dx, 2.25, 2.375 ); };
        // Lies on cell faces in all three directions, since 2 / 0.5 = 4 is whole, and so belongs
        // to eight cells.
        const auto vertex = sampler_test_point( 2, 2, 2 );
        // In the second case the candidate is 1 and 1.5 away from the existing points, and 1.5 is
        // not below the radius, so one neighbour remains. In the third the nearer point, at 0.875,
        // must come first although it was inserted last. In the fourth, 0.2 is too close to the
        // centre just placed, while 0.6 is not. In the last, one existing point at 0.7 is found
        // through eight cells, which is enough entries to trigger compute_new_elements.
        const std::vector< SamplerTestCase > cases{
            { "candidate exactly DISTANCE * h away is accepted",
              { centre },
              { { 1, { { 3, at( 0.5 ) } } } },
              { { 3, { at( 0.5 ) } } },
              {} },
            { "one neighbour: placed, no element; exactly F * h is no "
              "neighbour",
              { centre, at( 2.5 ) },
              { { 1, { { 4, at( 1 ) } } } },
              { { 4, { at( 1 ) } } },
              {} },
            { "two neighbours sorted by distance",
              { at( 1.25 ), at( -0.875 ) },
              { { 1, { { 0, centre } } } },
              { { 0, { centre } } },
              { { at( -0.875 ), at( 1.25 ) } } },
            { "second close candidate of an element rejected",
              {},
              { { 1, { { 7, centre }, { 7, at( 0.2 ) }, { 7, at( 0.6 ) } } } },
              { { 7, { centre, at( 0.6 ) } } },
              {} },
            { "candidate outside the grid skipped",
              {},
              { { 1, { { 1, sampler_test_point( 5, 2, 2 ) } } },
                { 1, { { 2, at( 1 ) } } } },
              { { 2, { at( 1 ) } } },
              {} },
            { "point on cell faces listed and collected once per cell",
              { vertex },
              { { 1, { { quarn::NO_ID, sampler_test_point( 2.7, 2, 2 ) } } } },
              { { quarn::NO_ID, { sampler_test_point( 2.7, 2, 2 ) } } },
              { std::vector< Point< 3 > >( 8, vertex ) } },
        };
        const quarn::ConstantMetric< 3 > metric{ 1 };
        for ( const auto& item : cases )
        {
            SCOPED_TRACE( item.name );
            SamplerTestSampler sampler{
                metric,
                sampler_test_box( sampler_test_point( 0, 0, 0 ),
                                  sampler_test_point( 4, 4, 4 ) ),
                item.existing, item.candidates
            };
            const auto accepted = sampler.sample();
            // Comparing the sizes catches points accepted for an unexpected element, which the
            // loop below would not look at.
            EXPECT_EQ( accepted.size(), item.accepted.size() );
            for ( const auto& [element, points] : item.accepted )
            {
                // Fatal, because at() would throw for a missing element. It ends the whole test,
                // so later cases do not run after such a failure.
                ASSERT_TRUE( accepted.contains( element ) ) << element;
                EXPECT_EQ( accepted.at( element ), points );
            }
            EXPECT_EQ( sampler.neighbours(), item.neighbours );
        }
    }

    // Checks the cell counts for a box that is flat along y, then every limit that makes sample()
    // throw: too many cells, too many points, a bad average metric and an empty box.
    TEST( Sampler, SetsGridUpAndBoundsIt )
    {
        const quarn::ConstantMetric< 3 > metric{ 1 };
        {
            SamplerTestSampler sampler{
                metric,
                sampler_test_box( sampler_test_point( 1, 0, 0 ),
                                  sampler_test_point( 3.2, 0, 1 ) ),
                {}, {}
            };
            sampler.sample();
            // The cell length is DISTANCE times the average metric, 0.5 * 1. The extents 2.2, 0
            // and 1 then need 4.4, 0 and 2 cells, which become 5, 1 and 2.
            EXPECT_EQ( sampler.cell_length(), 0.5 );
            EXPECT_EQ( sampler.cells_number(),
                       ( std::array< index_t, 3 >{ 5, 1, 2 } ) );
        }
        {
            SCOPED_TRACE( "grid cap" );
            // 200 / 0.5 = 400 cells per axis make 64 million cells, above the cap of 2^25 =
            // 33554432. The check comes before the grid is created, so the test does not allocate
            // them.
            SamplerTestSampler sampler{
                metric,
                sampler_test_box( sampler_test_point( 0, 0, 0 ),
                                  sampler_test_point( 200, 200, 200 ) ),
                {}, {}
            };
            EXPECT_THROW( sampler.sample(), quarn::KernovaException );
        }
        {
            SCOPED_TRACE( "placed points cap" );
            // A box of 0.2 fits in a single cell, which allows 64 points. With h = 0 both search
            // distances are zero, so the identical candidates neither reject one another nor count
            // as neighbours, and the 65th placement passes the cap.
            std::vector< PotentialPoints > candidates(
              65, PotentialPoints{ 0, { { 0, sampler_test_point( 0.1, 0.1,
                                                                 0.1 ) } } } );
            SamplerTestSampler sampler{
                metric,
                sampler_test_box( sampler_test_point( 0, 0, 0 ),
                                  sampler_test_point( 0.2, 0.2, 0.2 ) ),
                {}, candidates
            };
            try
            {
                sampler.sample();
                ADD_FAILURE();
            }
            catch ( const quarn::KernovaException& error )
            {
                EXPECT_NE( std::string{ error.what() }.find(
                             "[Sampler::sample] Too many sampled points" ),
                           std::string::npos );
            }
        }
        // Zero and negative averages fail the sign check, and infinity fails the finiteness check.
        for ( const double average :
              { 0., -1., std::numeric_limits< double >::infinity() } )
        {
            const quarn::ConstantMetric< 3 > wrong{ average };
            SamplerTestSampler sampler{
                wrong,
                sampler_test_box( sampler_test_point( 0, 0, 0 ),
                                  sampler_test_point( 1, 1, 1 ) ),
                {}, {}
            };
            EXPECT_THROW( sampler.sample(), quarn::KernovaException )
              << average;
        }
        // No point was added to this box, so it has no valid extent. The metric is valid, which
        // leaves the box as the only reason to throw.
        SamplerTestSampler empty{ metric, quarn::BoundingBox< 3 >{}, {}, {} };
        EXPECT_THROW( empty.sample(), quarn::KernovaException );
    }
} // namespace
