/*
 * Drives the advancing front on surfaces small enough to work out the expected outcome by hand. A
 * fixture owns the surface and the remesher, front_test_set_up brings the queue to its starting
 * state, and the tests then either pop and process elements themselves or hand the loop to
 * process_queue. Going step by step lets them check the front's invariants between two steps,
 * where a broken link shows before later steps hide it. Several checks are templates on the
 * dimension, run for 2 and 3. The last tests cover the loop's limits: its bound on pops and the
 * compaction of the working surface.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <gtest/gtest.h>
#include <simplex/frontal/testing/frontal_fixtures.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolygonEdge;
    namespace frontal = quarn::frontal_testing;

    /// Prepares, initialises and seeds the fixture's front.
    template< index_t D >
    void front_test_set_up( frontal::FrontalFixture< D >& fixture )
    {
        // The three calls go from the background to the attributes to the queue, and process_queue
        // throws if the queue was not initialised. The final check is an EXPECT, so a bad start is
        // reported and the calling test still goes on.
        auto& impl = fixture.impl();
        impl.prepare_background_surface();
        impl.initialize_attributes();
        impl.initialize_queue();
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
    }

    // Takes find_or_create_macro_edge through its three outcomes: an existing macro edge handed
    // back, a request refused, and a new macro edge cut into the surface. Each block builds its
    // own fixture, because a successful cut changes the surface.
    template< index_t D >
    void check_cut_requests()
    {
        using Impl = frontal::RemesherImpl< D >;
        // The 3 x 3 grid: vertex (i, j) is i + 4 j.
        {
            SCOPED_TRACE( "open macro edge from b to a" );
            frontal::FrontalFixture< D > fixture{
                quarn::modifier_testing::make_grid< D >( 3, 3 )
            };
            auto& impl = fixture.impl();
            // The macro edge is laid from 2 to 0 through vertex 1, along the bottom row. The
            // request below runs from 0 to 2, the opposite direction, which is how a triangle on
            // its other side would go along it.
            const auto id = fixture.lay( { 2, 1, 0 }, 0 );
            const auto nb_vertices = fixture.surface->nb_vertices();
            const frontal::MacroEdge< D > front{ *fixture.remesher, 4, 5,
                                                 frontal::BORDER_TYPE< D >::internal };
            typename Impl::ImproveCheck check{ front.point0 };
            // The third argument is the id that a created macro edge takes, as the last block
            // shows. An existing one keeps its own, so the side must carry the id from lay and not
            // 7.
            auto side = impl.find_or_create_macro_edge( 0, 2, 7, 0.05, check, front );
            ASSERT_TRUE( side );
            EXPECT_FALSE( side->created );
            EXPECT_EQ( side->macro_edge, id );
            EXPECT_EQ( side->from, 0 );
            EXPECT_EQ( side->to, 2 );
            // The two polygon edges are the pieces on either side of vertex 1. The vertex count
            // must stay as it was, since finding a macro edge cuts nothing.
            EXPECT_EQ( side->polygon_edges.size(), 2 );
            EXPECT_EQ( fixture.surface->nb_vertices(), nb_vertices );
            // Closed, it gives nothing; from a to b, nothing either.
            impl.macro_edge_triangles[id].second = 1;
            // With triangle 1 written as its second triangle, the macro edge has both sides taken,
            // so the request that succeeded above is refused. The request from 2 to 0 follows the
            // direction in which the edge was laid and is refused too.
            EXPECT_FALSE( impl.find_or_create_macro_edge( 0, 2, 7, 0.05, check, front ) );
            EXPECT_FALSE( impl.find_or_create_macro_edge( 2, 0, 7, 0.05, check, front ) );
            EXPECT_EQ( fixture.surface->nb_vertices(), nb_vertices );
        }
        {
            SCOPED_TRACE( "a cut point within 1e-6 of another macro vertex" );
            frontal::FrontalFixture< D > fixture{
                quarn::modifier_testing::make_grid< D >( 3, 3 )
            };
            auto& impl = fixture.impl();
            // These are the diagonal vertices (0, 0), (1, 1) and (2, 2): 5 is 1 + 4 x 1 and 10 is
            // 2 + 4 x 2. A straight cut from 0 to 10 therefore goes exactly through 5, which is
            // already a point of the output.
            for ( const index_t vertex : { 0, 5, 10 } )
            {
                impl.add_remeshed_point( vertex, false );
            }
            const frontal::MacroEdge< D > front{ *fixture.remesher, 4, 1,
                                                 frontal::BORDER_TYPE< D >::internal };
            typename Impl::ImproveCheck check{ front.point0 };
            const auto nb_vertices = fixture.surface->nb_vertices();
            const auto nb_polygons = fixture.surface->nb_polygons();
            // The refusal has to come before the surface is touched. Comparing both the vertex and
            // the polygon counts catches a cut that was made first and given up afterwards.
            EXPECT_FALSE( impl.find_or_create_macro_edge( 0, 10, 0, 0.05, check, front ) );
            EXPECT_EQ( fixture.surface->nb_vertices(), nb_vertices );
            EXPECT_EQ( fixture.surface->nb_polygons(), nb_polygons );
        }
        {
            SCOPED_TRACE( "a cut across the unit square" );
            frontal::FrontalFixture< D > fixture{
                quarn::modifier_testing::make_grid< D >( 1, 1 ), 1, { 0, 1, 2, 3 },
                false
            };
            auto& impl = fixture.impl();
            front_test_set_up( fixture );
            const frontal::MacroEdge< D > front{ *fixture.remesher, 0, 1,
                                                 frontal::BORDER_TYPE< D >::border };
            typename Impl::ImproveCheck check{ front.point0 };
            // Macro edges are numbered from 0, so their count is the next free id. It is read
            // before the call and passed in as the id of the new one.
            const auto id = impl.nb_macro_edges();
            auto side = impl.find_or_create_macro_edge( 1, 2, id, 0.05, check, front );
            ASSERT_TRUE( side );
            EXPECT_TRUE( side->created );
            EXPECT_EQ( side->macro_edge, id );
            // Here vertex (i, j) is i + 2 j, so the request joins (1, 0) to (0, 1) and crosses the
            // grid's other diagonal at its middle. That crossing becomes vertex 4, the fifth. The
            // count is asserted because the next check reads point 4.
            ASSERT_EQ( fixture.surface->nb_vertices(), 5 );
            EXPECT_TRUE( fixture.surface->point( 4 ).inexact_equal(
              quarn::modifier_testing::planar< D >( 0.5, 0.5 ) ) );
            EXPECT_EQ( side->polygon_edges.size(), 2 );
            for ( const auto& edge : side->polygon_edges )
            {
                // The pieces from 1 to 4 and from 4 to 2 must already be marked with the macro
                // edge's id before it is queued. They must also refer to active triangles, not to
                // those that the cut replaced.
                EXPECT_TRUE( impl.is_edge_on_macro_edge( id, edge ) );
                EXPECT_TRUE( fixture.modifier->is_triangle_active( edge.polygon_id ) );
            }
            // Queued, the reverse request finds it.
            EXPECT_EQ( impl.add_queue_element( side->from, side->to, 0,
                                               frontal::BORDER_TYPE< D >::internal ),
                       id );
            // Passing id + 1 makes a mistake visible: a second macro edge over the same path would
            // come back with that id instead of the first one's.
            const auto reverse =
              impl.find_or_create_macro_edge( 2, 1, id + 1, 0.05, check, front );
            ASSERT_TRUE( reverse );
            EXPECT_FALSE( reverse->created );
            EXPECT_EQ( reverse->macro_edge, id );
            EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
        }
    }

    TEST( FrontalCuts, existing_refused_and_new_macro_edges )
    {
        check_cut_requests< 2 >();
        check_cut_requests< 3 >();
    }

    template< index_t D >
    void check_equilateral()
    {
        // Side 1, corners locked, metric 1: one output triangle.
        frontal::FrontalFixture< D > fixture{
            quarn::modifier_testing::make_surface< D >(
              { { 0, 0 }, { 1, 0 }, { 0.5, std::sqrt( 3. ) / 2 } }, { { 0, 1, 2 } } ),
            1, { 0, 1, 2 }, false
        };
        auto& impl = fixture.impl();
        front_test_set_up( fixture );
        // With the three corners locked, each side of the triangle is one border macro edge.
        ASSERT_EQ( impl.nb_macro_edges(), 3 );
        // The element is copied before the pop, because top returns a reference that pop
        // invalidates.
        auto first = impl.queue.top();
        impl.queue.pop();
        EXPECT_TRUE( impl.process_queue_element( first ) );
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
        EXPECT_EQ( fixture.remesher->remeshed().nb_polygons(), 1 );
        // The one output triangle has id 0 and must close all three macro edges, the one it
        // started from and the two that its apex reached.
        for ( index_t m = 0; m < 3; ++m )
        {
            EXPECT_EQ( impl.macro_edge_triangles[m].second, 0 );
        }
        // The count has not moved, so the two other sides were found as existing macro edges and
        // none was created.
        EXPECT_EQ( impl.nb_macro_edges(), 3 );
        while ( !impl.queue.empty() )
        {
            // The two other elements are still queued although their macro edges are closed. The
            // queue does not drop them by itself, so whoever pops an element has to ask
            // skip_queue_element first.
            EXPECT_TRUE( impl.skip_queue_element( impl.queue.top() ) );
            impl.queue.pop();
        }
        EXPECT_EQ( impl.triangle_info->value( 0 ), 0 );
    }

    TEST( FrontalApexAndPoints, an_equilateral_triangle_in_one_step )
    {
        check_equilateral< 2 >();
        check_equilateral< 3 >();
    }

    /// Lands every apex on a corner that no open macro edge leaves.
    class FrontTestCornerApex : public quarn::internal::FrontalRemesher2D
    {
    public:
        using FrontalRemesher2D::FrontalRemesher2D;

        std::optional< Apex > compute_new_apex( const MacroEdge& edge,
                                                const quarn::Point< 2 >& ) override
        {
            // The position is only the middle of the edge, while the apex is given as corner 0
            // with NO_ID for a macro edge. That pairing is what the test needs, so the geometry of
            // the apex does not matter.
            const auto middle = ( edge.point0 + edge.point1 ) * 0.5;
            return Apex{ middle, 0, NO_ID, 0, 0, middle };
        }
    };

    TEST( FrontalApexAndPoints, a_corner_apex_without_macro_edge_is_no_border )
    {
        auto mesh = quarn::modifier_testing::make_grid< 2 >( 1, 1 );
        quarn::TriangulatedSurfaceEpsilonModifier< 2 > modifier{ *mesh.surface,
                                                                 *mesh.builder };
        const quarn::ConstantMetric< 2 > metric{ 1 };
        const std::vector< index_t > locked{ 0, 1, 2, 3 };
        FrontTestCornerApex remesher{ *mesh.surface, *mesh.builder, modifier, metric,
                                      locked };
        auto& impl = remesher.impl();
        impl.prepare_background_surface();
        impl.initialize_attributes();
        impl.initialize_queue();
        // One step is enough here, so the element is copied and not popped, and the rest of the
        // queue is left alone.
        auto edge = impl.queue.top();
        // Was: the retry test read the macro edge table at NO_ID.
        EXPECT_NO_THROW( impl.process_queue_element( edge ) );
        EXPECT_TRUE( frontal::check_front_invariants( remesher ) );
    }

    // Spells out the loop of pop, skip, update and process by hand so that the invariants can be
    // checked after each processed element.
    template< index_t D >
    void check_square_front()
    {
        frontal::FrontalFixture< D > fixture{
            quarn::modifier_testing::make_grid< D >( 1, 1 ), 1, { 0, 1, 2, 3 },
            false
        };
        auto& impl = fixture.impl();
        front_test_set_up( fixture );
        while ( !impl.queue.empty() )
        {
            auto edge = impl.queue.top();
            impl.queue.pop();
            if ( impl.skip_queue_element( edge ) )
            {
                continue;
            }
            // Steps taken since this element was queued may have cut the background, so it is
            // brought up to date with the modifier before use.
            edge.update( *fixture.modifier );
            // The return value is not tested, since a single element may fail without harm to the
            // result. What counts is the output once the queue is empty.
            impl.process_queue_element( edge );
            EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
        }
        auto result = impl.get_result();
        EXPECT_EQ( result.remeshed->nb_polygons(), 2 );
        EXPECT_EQ( result.remeshed->nb_vertices(), 4 );
        // Four output vertices that are all locked mean that the square was meshed from its
        // corners alone, without an added point. The empty remaining list means that no region was
        // left to fill.
        ASSERT_EQ( result.mapping.size(), 4 );
        for ( const auto& origin : result.mapping )
        {
            EXPECT_TRUE( origin.locked );
        }
        EXPECT_TRUE( result.remaining.empty() );
        for ( const index_t t : { 0, 1 } )
        {
            index_t nb_adjacent = 0;
            for ( const quarn::local_index_t e : { 0, 1, 2 } )
            {
                // The expression 1 - t names the other triangle, 1 for 0 and 0 for 1. Two
                // triangles on four vertices share one edge, so each must see the other exactly
                // once.
                nb_adjacent +=
                  result.remeshed->polygon_adjacent( { t, e } ) == 1 - t ? 1 : 0;
            }
            EXPECT_EQ( nb_adjacent, 1 ) << "triangle " << t;
        }
    }

    TEST( FrontalLoop, the_unit_square_in_two_triangles )
    {
        check_square_front< 2 >();
        check_square_front< 3 >();
    }

    TEST( FrontalLoop, remesh_runs_the_whole_sequence )
    {
        auto mesh = quarn::modifier_testing::make_grid< 3 >( 4, 4 );
        quarn::TriangulatedSurfaceEpsilonModifier< 3 > modifier{ *mesh.surface,
                                                                 *mesh.builder };
        const quarn::ConstantMetric< 3 > metric{ 2 };
        // A row of the 4 x 4 grid has 5 vertices, so the corners are 0, 4, 20 = 5 x 4 and 24.
        const std::vector< index_t > locked{ 0, 4, 20, 24 };
        frontal::Remesher< 3 > remesher{ *mesh.surface, *mesh.builder, modifier,
                                         metric, locked };
        auto result = remesher.remesh();
        EXPECT_GT( result.remeshed->nb_polygons(), 0 );
        EXPECT_TRUE( quarn::detail::check_mesh_invariants( *result.remeshed ) );
        // After remesh the queue is empty but was initialised, so a further process_queue has
        // nothing to do and throws nothing. The fixture below never initialised its queue and must
        // get the error instead.
        EXPECT_EQ( frontal::error_message( [&] { remesher.impl().process_queue(); } ),
                   "" );
        frontal::FrontalFixture< 2 > unset{ quarn::modifier_testing::make_grid< 2 >(
          1, 1 ) };
        EXPECT_EQ( frontal::error_message( [&] { unset.impl().process_queue(); } ),
                   "[Frontal::process_queue] initialize_queue must run first" );
    }

    TEST( FrontalLoop, bound_of_pops_names_the_surface_and_counts )
    {
        frontal::FrontalFixture< 2 > fixture{
            quarn::modifier_testing::make_grid< 2 >( 4, 4 ), 1, { 0, 4, 20, 24 },
            false
        };
        auto& impl = fixture.impl();
        // The bound on pops is worked out during this set-up. The number of metric-sized triangles
        // is 64 / sqrt(3), about 37, and the bound grows by a hundred times that.
        front_test_set_up( fixture );
        // 4 border macro edges, 16 / (sqrt(3) / 4) metric-sized triangles.
        EXPECT_NEAR( impl.max_queue_steps, 1016 + 6400 / std::sqrt( 3. ), 1e-9 );
        // Lowering the bound to 2 makes the third pop go over it, which is the 3 that the message
        // must report.
        impl.max_queue_steps = 2;
        const auto message =
          frontal::error_message( [&] { impl.process_queue(); } );
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // The text after it is left free.
        EXPECT_EQ( message.rfind( "[Frontal::process_queue] Too many steps "
                                  "while advancing the front of surface " +
                                    fixture.surface->id().string() +
                                    ": 3 macro edges popped, bound 2 from 4 "
                                    "border macro edges and ",
                                  0 ),
                   0 )
          << message;
    }

    /// The output of the 4 x 4 grid, corners locked, remeshed at 0.14
    /// (about 1200 triangles, past the size under which the working surface
    /// is never compacted), with the compaction passes or without them.
    std::unique_ptr< quarn::TriangulatedSurface< 3 > > remeshed_grid(
      bool compacted )
    {
        frontal::FrontalFixture< 3 > fixture{
            quarn::modifier_testing::make_grid< 3 >( 4, 4 ), 0.14,
            { 0, 4, 20, 24 }, false
        };
        auto& impl = fixture.impl();
        front_test_set_up( fixture );
        // A finite threshold shows that compaction is on by default for this size. Were it
        // infinite, both variants would run the same way and the comparison would prove nothing.
        EXPECT_LT( impl.next_compaction, std::numeric_limits< double >::infinity() );
        if ( !compacted )
        {
            impl.next_compaction = std::numeric_limits< double >::infinity();
        }
        const auto created_before = impl.created_at_compaction;
        impl.process_queue();
        // Checks that a pass took place when it was wanted and that none did when it was switched
        // off.
        EXPECT_EQ( impl.created_at_compaction > created_before, compacted );
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
        // The surface is moved out because the fixture is destroyed on return.
        return std::move( impl.get_result().remeshed );
    }

    TEST( FrontalLoop, compaction_leaves_the_output_as_it_was )
    {
        const auto compacted = remeshed_grid( true );
        const auto kept = remeshed_grid( false );
        ASSERT_GT( kept->nb_polygons(), 1000 );
        ASSERT_EQ( compacted->nb_vertices(), kept->nb_vertices() );
        ASSERT_EQ( compacted->nb_polygons(), kept->nb_polygons() );
        for ( index_t v = 0; v < kept->nb_vertices(); ++v )
        {
            // The comparison is exact, with no tolerance: compaction may change neither a
            // coordinate nor the order in which output vertices are numbered.
            ASSERT_EQ( compacted->point( v ), kept->point( v ) ) << v;
        }
        for ( index_t p = 0; p < kept->nb_polygons(); ++p )
        {
            ASSERT_EQ( compacted->polygon_vertices( p ), kept->polygon_vertices( p ) )
              << p;
        }
    }
} // namespace
