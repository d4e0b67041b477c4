/*
 * Exercises the front's building blocks in isolation, without running a remeshing to its end. The
 * first group covers the records: macro edge heights, the pop order of the queue, interpolation of
 * a target point and the ordering of candidate vertices. The second covers the remesher's life:
 * which surface attributes exist between construction and destruction, how queued edges create
 * output vertices, and what remains after the output has been taken. The refusal cases also check
 * that a throw leaves the surface or the front as it was. Several checks are templates on the
 * dimension, run for 2 and 3.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <simplex/frontal/testing/frontal_fixtures.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    namespace frontal = quarn::frontal_testing;

    /// A triangle whose first two vertices are `length` apart.
    template< index_t D >
    frontal::FrontalFixture< D > records_fixture( double length, double target )
    {
        // With a positive length the corners run counter-clockwise, and the third stays at (0, 1)
        // whatever the length, so only the side from 0 to 1 varies between cases.
        return frontal::FrontalFixture< D >{
            quarn::modifier_testing::make_surface< D >(
              { { 0, 0 }, { length, 0 }, { 0, 1 } }, { { 0, 1, 2 } } ),
            target
        };
    }

    template< index_t D >
    void check_records_heights()
    {
        // The height is that of an isosceles triangle on the edge, whose two equal sides measure
        // g: height² = g² - length² / 4. For length 1 and g 2 this is 4 - 0.25 = 3.75, the square
        // of sqrt(15) / 2.
        struct Case
        {
            double length;
            double target;
            double g;
            double height;
        };
        // The rows span the ratio of target to length. At 3 to 1, g stops at twice the length; at
        // ratios 1 and 1.5 it equals the target. The two small targets both fit length / 2 +
        // target / 4, for example 1 + 0.125 = 1.125. A g above half the length is what keeps the
        // square root real.
        const std::vector< Case > cases{
            { 1, 3, 2, std::sqrt( 15. ) / 2 },
            { 1, 1, 1, std::sqrt( 3. ) / 2 },
            { 1, 1.5, 1.5, std::sqrt( 2. ) },
            { 2, 0.5, 1.125, 0.515388 },
            { 1, 0.4, 0.6, 0.331662 },
        };
        for ( const auto& c : cases )
        {
            SCOPED_TRACE( std::to_string( c.length ) + " " +
                          std::to_string( c.target ) );
            auto fixture = records_fixture< D >( c.length, c.target );
            // The record is built directly rather than through add_queue_element, so its values
            // are examined without touching the queue.
            const frontal::MacroEdge< D > edge{
                *fixture.remesher, 0, 1, frontal::BORDER_TYPE< D >::border
            };
            EXPECT_DOUBLE_EQ( edge.length, c.length );
            EXPECT_DOUBLE_EQ( edge.target, c.target );
            // The last two expected heights are decimals rounded to six places, hence the loose
            // tolerance. The check on g that follows rebuilds the side from height and length and
            // holds it to 1e-12.
            EXPECT_NEAR( edge.height, c.height, 1e-6 );
            EXPECT_NEAR(
              std::sqrt( edge.height * edge.height +
                         edge.length * edge.length / 4 ),
              c.g, 1e-12 );
            EXPECT_EQ( edge.id, 0 );
            // The apex is not chosen at construction, so a new record carries NO_ID there.
            EXPECT_EQ( edge.apex_vertex, NO_ID );
        }
    }

    TEST( FrontalRemesherRecords, heights_follow_the_metric )
    {
        check_records_heights< 2 >();
        check_records_heights< 3 >();
    }

    // The border type outranks length: the border edge of length 4 leaves the queue before the
    // internal one of length 1. Length decides only within one type.
    TEST( FrontalRemesherRecords, queue_pops_border_first_then_shorter )
    {
        // Vertices on the x axis: edge (0, v) is v long.
        frontal::FrontalFixture< 3 > fixture{ quarn::modifier_testing::make_surface< 3 >(
          { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 0, 1 } },
          { { 0, 1, 5 }, { 1, 2, 5 }, { 2, 3, 5 }, { 3, 4, 5 } } ) };
        auto& impl = fixture.impl();
        const auto border = frontal::BORDER_TYPE< 3 >::border;
        const auto internal = frontal::BORDER_TYPE< 3 >::internal;
        // The insertion order is deliberately unlike the expected order, and the pair (0, 1) is
        // queued under both types so that equal lengths can be separated by type alone.
        impl.add_queue_element( 0, 1, 0, internal );
        impl.add_queue_element( 0, 4, NO_ID, border );
        impl.add_queue_element( 0, 3, 0, internal );
        impl.add_queue_element( 0, 2, NO_ID, border );
        impl.add_queue_element( 0, 1, NO_ID, border );
        std::vector< std::pair< bool, double > > popped;
        while ( !impl.queue.empty() )
        {
            // Each element is read before pop removes it, as top refers to the element in the
            // queue.
            popped.emplace_back( impl.queue.top().type == border,
                                 impl.queue.top().length );
            impl.queue.pop();
        }
        const std::vector< std::pair< bool, double > > expected{
            { true, 1 }, { true, 2 }, { true, 4 }, { false, 1 }, { false, 3 }
        };
        // Exact comparison of doubles works here because the lengths are differences of small
        // integers, which floating point represents exactly.
        EXPECT_EQ( popped, expected );
    }

    TEST( FrontalRemesherRecords, target_point_interpolates_unclamped )
    {
        using Remesher = quarn::internal::FrontalRemesher< 2 >;
        // Distances to c = (0, 3) drive the interpolation: a is 3 away and b is 5 away, from the
        // 3-4-5 triangle.
        const quarn::Point< 2 > a{ { 0, 0 } };
        const quarn::Point< 2 > b{ { 4, 0 } };
        const quarn::Point< 2 > c{ { 0, 3 } };
        struct Case
        {
            quarn::Point< 2 > a;
            quarn::Point< 2 > b;
            double value;
            quarn::Point< 2 > expected;
        };
        // Value 4 lies halfway between 3 and 5 and gives (2, 0). Value 6 has ratio (6 - 3) / (5 -
        // 3) = 1.5 and lands beyond b at (6, 0), so the ratio is not clamped to 1. The other rows
        // return the second point unchanged, which avoids dividing by a tiny or negative
        // difference. In the last row plain interpolation would also give (2, 0), so the expected
        // (0, 0) tells the two paths apart.
        const std::vector< Case > cases{
            { a, b, 4, quarn::Point< 2 >{ { 2, 0 } } },
            { a, b, 6, quarn::Point< 2 >{ { 6, 0 } } },
            { a, quarn::Point< 2 >{ { 5e-7, 0 } }, 4,
              quarn::Point< 2 >{ { 5e-7, 0 } } },
            // b farther from c than a by less than 1e-6.
            { a, quarn::Point< 2 >{ { 1e-3, 0 } }, 4,
              quarn::Point< 2 >{ { 1e-3, 0 } } },
            // b nearer c than a.
            { b, a, 4, a },
        };
        for ( const auto& test : cases )
        {
            const auto result = Remesher::target_point( test.a, test.b, c,
                                                        test.value );
            EXPECT_NEAR( result.value( 0 ), test.expected.value( 0 ), 1e-12 );
            EXPECT_NEAR( result.value( 1 ), test.expected.value( 1 ), 1e-12 );
        }
    }

    // Sorting goes by the second value first and falls back on the vertex when those are equal,
    // which makes the order independent of insertion. Here 0.5 puts 9 first, the tie at 1 puts 3
    // before 7, and 2 puts the other 3 last.
    TEST( FrontalRemesherRecords, potential_points_tie_by_vertex )
    {
        using PotentialPoint = frontal::RemesherImpl< 3 >::PotentialPoint;
        std::vector< PotentialPoint > points{
            { 7, 1. }, { 3, 1. }, { 9, 0.5 }, { 3, 2. }
        };
        std::sort( points.begin(), points.end() );
        const std::vector< index_t > order{ 9, 3, 7, 3 };
        for ( std::size_t p = 0; p < order.size(); ++p )
        {
            EXPECT_EQ( points[p].vertex, order[p] );
        }
        // Equality looks at the vertex alone, unlike the ordering: two entries for vertex 3 are
        // equal although one sorts before the other. Code that mixes the two must not expect them
        // to agree.
        EXPECT_TRUE( ( PotentialPoint{ 3, 1. } == PotentialPoint{ 3, 2. } ) );
        EXPECT_FALSE( ( PotentialPoint{ 3, 1. } == PotentialPoint{ 7, 1. } ) );
    }

    // Follows the attributes through construction, optional initialization and destruction. The
    // vertex attribute comes with the constructor, while the two polygon attributes wait for
    // initialize_attributes, and the remesher's end removes whichever exist.
    template< index_t D >
    void check_lifecycle_attributes( bool initialize )
    {
        auto mesh = quarn::modifier_testing::make_grid< D >( 1, 1 );
        {
            frontal::FrontalFixture< D > fixture{ std::move( mesh ), 1, { 0 },
                                                  false };
            // The managers belong to the surface held by the fixture, so these references stay
            // usable after the remesher is reset below.
            const auto& kept_vertices =
              fixture.surface->vertex_attribute_manager();
            const auto& kept_polygons =
              fixture.surface->polygon_attribute_manager();
            EXPECT_TRUE( kept_vertices.attribute_exists( "vertex info" ) );
            EXPECT_FALSE( kept_polygons.attribute_exists( "triangle info" ) );
            EXPECT_FALSE( kept_polygons.attribute_exists( "edge info" ) );
            // Vertex 0 is locked, yet it is not a macro vertex at this stage: the constructor
            // alone does not register the locked vertices. Asking about a triangle throws instead
            // of answering false, because its attribute does not exist until initialize_attributes
            // has run.
            EXPECT_FALSE( fixture.remesher->is_macro_vertex( 0 ) );
            EXPECT_THROW( fixture.remesher->is_macro_triangle( 0 ),
                          quarn::KernovaException );
            if ( initialize )
            {
                fixture.impl().initialize_attributes();
                EXPECT_TRUE( kept_polygons.attribute_exists( "triangle info" ) );
                EXPECT_TRUE( kept_polygons.attribute_exists( "edge info" ) );
                EXPECT_FALSE( fixture.remesher->is_macro_triangle( 1 ) );
                EXPECT_TRUE(
                  frontal::check_front_invariants( *fixture.remesher ) );
            }
            // Destroying the remesher must clean the surface on both paths, including the one
            // where the polygon attributes were never created.
            fixture.remesher.reset();
            EXPECT_FALSE( kept_vertices.attribute_exists( "vertex info" ) );
            EXPECT_FALSE( kept_polygons.attribute_exists( "triangle info" ) );
            EXPECT_FALSE( kept_polygons.attribute_exists( "edge info" ) );
        }
    }

    TEST( FrontalRemesherLifecycle, attributes_live_with_the_remesher )
    {
        for ( const bool initialize : { false, true } )
        {
            SCOPED_TRACE( initialize );
            check_lifecycle_attributes< 2 >( initialize );
            check_lifecycle_attributes< 3 >( initialize );
        }
    }

    TEST( FrontalRemesherLifecycle, queued_vertices_get_output_vertices )
    {
        frontal::FrontalFixture< 3 > fixture{ quarn::modifier_testing::make_grid< 3 >(
          1, 1 ) };
        auto& impl = fixture.impl();
        EXPECT_EQ( impl.add_remeshed_point( 3, true ), 0 );
        // Queuing an edge creates output vertices for ends that have none. Output 0 already
        // belongs to background vertex 3, so 0 and 1 become outputs 1 and 2; the value returned is
        // the macro edge index, not a vertex.
        EXPECT_EQ( impl.add_queue_element(
                     0, 1, NO_ID, frontal::BORDER_TYPE< 3 >::border ),
                   0 );
        EXPECT_EQ(
          impl.add_queue_element( 1, 3, 5, frontal::BORDER_TYPE< 3 >::internal ),
          1 );
        // Vertex 1 received output 2 through the queue, so the call returns that index instead of
        // adding a second vertex. The mapping below shows that its lock flag stays false even
        // though true is passed now.
        EXPECT_EQ( impl.add_remeshed_point( 1, true ), 2 );
        const std::vector< quarn::internal::VertexOrigin > mapping{
            { 3, true }, { 0, false }, { 1, false }
        };
        EXPECT_EQ( fixture.remesher->mapping(), mapping );
        EXPECT_EQ( fixture.remesher->remeshed().nb_vertices(), 3 );
        EXPECT_EQ( impl.queue.size(), 2 );
        EXPECT_EQ( impl.macro_edge_ends[1], ( std::pair< index_t, index_t >{
                                               1, 3 } ) );
        // The triangle given to add_queue_element becomes the first of the pair; NO_ID as the
        // second means the macro edge is still open.
        EXPECT_EQ( impl.macro_edge_triangles[1],
                   ( std::pair< index_t, index_t >{ 5, NO_ID } ) );
        // Lay both so that the walk invariant holds.
        impl.update_macro_edge( fixture.chain_edges( { 0, 1 } ), 0 );
        impl.update_macro_edge( fixture.chain_edges( { 1, 3 } ), 1 );
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );

        // Taking the output hands over the mesh and the mapping, which leaves the remesher without
        // either. Later calls to remeshed or common_output throw, so the output can be taken once.
        const auto output = fixture.remesher->common_output();
        EXPECT_EQ( output.remeshed->nb_vertices(), 3 );
        EXPECT_EQ( output.mapping, mapping );
        EXPECT_TRUE( output.remaining.empty() );
        EXPECT_TRUE( fixture.remesher->mapping().empty() );
        EXPECT_THROW( (void) fixture.remesher->remeshed(),
                      quarn::KernovaException );
        EXPECT_THROW( fixture.remesher->common_output(),
                      quarn::KernovaException );
    }

    TEST( FrontalRemesherLifecycle, refusals )
    {
        auto mesh = quarn::modifier_testing::make_grid< 3 >( 1, 1 );
        auto other = quarn::modifier_testing::make_grid< 3 >( 1, 1 );
        quarn::TriangulatedSurfaceEpsilonModifier< 3 > modifier{ *mesh.surface,
                                                                 *mesh.builder };
        quarn::TriangulatedSurfaceEpsilonModifier< 3 > other_modifier{
            *other.surface, *other.builder
        };
        const quarn::ConstantMetric< 3 > metric{ 1 };
        // The grid has vertices 0 to 3, so 4 is the first index past the end, while 0 shows that a
        // valid entry does not hide the bad one.
        const std::vector< index_t > past{ 0, 4 };
        const std::vector< index_t > none;
        const auto expect_refusal = [&]( const auto& make,
                                         const std::string& message )
        {
            try
            {
                make();
                ADD_FAILURE() << "no refusal: " << message;
            }
            catch ( const quarn::KernovaException& error )
            {
                EXPECT_NE( std::string{ error.what() }.find( message ),
                           std::string::npos )
                  << error.what();
            }
            // Checked after each refusal: a constructor that throws must not leave its attribute
            // on the surface, since no destructor will run to remove it.
            EXPECT_FALSE( mesh.surface->vertex_attribute_manager()
                            .attribute_exists( "vertex info" ) );
        };
        expect_refusal(
          [&]
          {
              quarn::internal::FrontalRemesher3D remesher{
                  *mesh.surface, *mesh.builder, modifier, metric, past
              };
          },
          "Locked vertex 4" );
        expect_refusal(
          [&]
          {
              quarn::internal::FrontalRemesher3D remesher{
                  *mesh.surface, *mesh.builder, other_modifier, metric, none
              };
          },
          "modifier edits another surface" );
        expect_refusal(
          [&]
          {
              quarn::internal::FrontalRemesher3D remesher{
                  *mesh.surface, *other.builder, modifier, metric, none
              };
          },
          "not the modifier's builder" );
    }

    TEST( FrontalRemesherLifecycle, metric_refusal_queues_nothing )
    {
        // A target has to be finite and positive. NaN needs its own row because it compares false
        // with everything, so a test such as target <= 0 would let it through.
        for ( const double target :
              { 0., -1., std::nan( "" ), HUGE_VAL } )
        {
            SCOPED_TRACE( target );
            frontal::FrontalFixture< 2 > fixture{
                quarn::modifier_testing::make_grid< 2 >( 1, 1 ), target
            };
            auto& impl = fixture.impl();
            try
            {
                impl.add_queue_element( 0, 1, NO_ID,
                                        frontal::BORDER_TYPE< 2 >::border );
                ADD_FAILURE() << "metric accepted";
            }
            catch ( const quarn::KernovaException& error )
            {
                EXPECT_NE(
                  std::string{ error.what() }.find(
                    "[FrontalRemesher::MacroEdge] Invalid metric value: " ),
                  std::string::npos );
            }
            // The metric is evaluated before anything is recorded: the refused edge leaves no
            // table entry, no queue element and no output vertex for its ends.
            EXPECT_EQ( impl.nb_macro_edges(), 0 );
            EXPECT_TRUE( impl.queue.empty() );
            EXPECT_EQ( fixture.remesher->remeshed().nb_vertices(), 0 );
            EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
        }
    }
} // namespace
