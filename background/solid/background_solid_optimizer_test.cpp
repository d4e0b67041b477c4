/*
 * Checks which edit the optimizer makes, what it must leave alone and that repeated runs agree, on
 * small solids mostly spoiled by moving a few vertices. A test builds a solid, hands it to a
 * constrained fixture, runs the optimizer and then looks at validity, volume, the smallest
 * internal distance or which vertices went out of use. A run does not clean the solid, so
 * collapsed vertices still count in nb_vertices() and replaced tetrahedra in nb_polyhedra(), and
 * the checks rely on this. One test drives the repair queue through a small orchestrator of its
 * own.
 */
#include <background/solid/background_solid_optimizer.h>
#include <background/solid/background_solid_orchestrator.h>
#include <background/solid/testing/constrained_fixture.h>
#include <background/solid/testing/solid_digest.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
    using namespace quarn;

    Point< 3 > optimizer_point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    /// The edit a repair is expected to make.
    enum struct EDIT
    {
        collapse,
        edge_swap,
        facet_swap
    };

    // One badly shaped solid with the edit that should repair it; `name` labels failures through
    // SCOPED_TRACE.
    struct OptimizerCase
    {
        std::string name;
        test::SolidFixture solid;
        EDIT edit;
    };

    /// make_cube(2) with its centre vertex (index 13) at the point.
    test::SolidFixture cube_with_centre( const Point< 3 >& centre )
    {
        auto fixture = test::make_cube( 2 );
        // The centre is the only vertex of this grid off its border, so moving it inside the cube
        // leaves the outer shape and the volume as they were.
        fixture.builder->set_point( test::cube_vertex( 2, 1, 1, 1 ), centre );
        return fixture;
    }

    /// make_octahedron with ring vertex 2 moved next to the axis edge.
    test::SolidFixture wedged_octahedron()
    {
        auto fixture = test::make_octahedron();
        fixture.builder->set_point( 2, optimizer_point( 0.05, 0, 0 ) );
        return fixture;
    }

    /// make_two_tetrahedra with vertex 0 close to the shared facet.
    test::SolidFixture capped_pair()
    {
        auto fixture = test::make_two_tetrahedra();
        fixture.builder->set_point( 0, optimizer_point( 0.3, 0.3, 0.3 ) );
        return fixture;
    }

    std::vector< OptimizerCase > optimizer_cases()
    {
        // Each case is moved in by push_back, where building the vector from a braced list would
        // copy the solids.
        std::vector< OptimizerCase > result;
        // The centre ends 0.036 from vertex (1, 1, 2), the root of 0.02² + 0.03², well under a
        // tenth of the longest edge of the tetrahedra around it, which is at least 1.
        result.push_back( { "short edge",
                            cube_with_centre( optimizer_point( 1.02, 1, 1.97 ) ),
                            EDIT::collapse } );
        result.push_back(
          { "vertex next to an edge", wedged_octahedron(), EDIT::edge_swap } );
        result.push_back(
          { "vertex next to a facet", capped_pair(), EDIT::facet_swap } );
        return result;
    }
} // namespace

TEST( InternalDistanceOptimizer, RepairsWithTheEditOfTheKind )
{
    for ( auto& test : optimizer_cases() )
    {
        SCOPED_TRACE( test.name );
        // Moves the solid out of the case, which is why the loop takes its cases by non-const
        // reference.
        test::ConstrainedFixture fixture{ std::move( test.solid ) };
        const auto volume = fixture.volume();
        const auto smallest = fixture.smallest_internal_distance();
        const auto nb_vertices = fixture.solid().nb_vertices();
        const auto nb_tetrahedra = fixture.solid().nb_polyhedra();
        internal::optimize_background_solid_elements( fixture.constrained, 0 );
        EXPECT_TRUE( fixture.problems().empty() );
        // In the collapse case this also checks where the merged vertex goes: (1, 1, 2) lies on
        // the flat top of the cube, and pulling it down to the centre's place would dent the top
        // and lose volume.
        EXPECT_NEAR( fixture.volume(), volume, 1e-12 );
        EXPECT_GT( fixture.smallest_internal_distance(), smallest );
        // Counts the vertices still in use. A collapse leaves the vertices it retires in the solid
        // as isolated ones, so nb_vertices() alone would not show the loss.
        const auto nb_active_vertices = [&fixture]
        {
            index_t count{ 0 };
            for ( index_t v = 0; v < fixture.solid().nb_vertices(); v++ )
            {
                count += fixture.solid().is_vertex_isolated( v ) ? 0 : 1;
            }
            return count;
        }();
        switch ( test.edit )
        {
        case EDIT::collapse:
            // Exactly one collapse is expected: of the 27 vertices of the cube, 26 stay in use.
            EXPECT_EQ( nb_active_vertices + 1, nb_vertices );
            break;
        case EDIT::edge_swap:
        case EDIT::facet_swap:
            // A swap reconnects the vertices there are, so none is lost, and its new tetrahedra
            // are added to the count while the replaced ones stay in it.
            EXPECT_EQ( nb_active_vertices, nb_vertices );
            EXPECT_GT( fixture.solid().nb_polyhedra(), nb_tetrahedra );
            break;
        }
    }
}

TEST( InternalDistanceOptimizer, NeverLowersTheSmallestDistance )
{
    // A jittered grid with a few inner vertices pushed towards neighbours.
    auto solid = test::make_cube( 4, 0.2 );
    // These moves give several bad spots of different sorts. Before jitter, the first vertex ends
    // about 0.14 from (2, 1, 1) and the second 0.05 from (2, 3, 2), while the third goes half a
    // cell along two axes.
    for ( const auto& [vertex, point] :
          { std::pair{ test::cube_vertex( 4, 1, 1, 1 ), optimizer_point( 1.9, 1.1, 1 ) },
            std::pair{ test::cube_vertex( 4, 2, 2, 2 ), optimizer_point( 2, 2.95, 2 ) },
            std::pair{ test::cube_vertex( 4, 3, 1, 2 ), optimizer_point( 3, 1.5, 2.5 ) } } )
    {
        solid.builder->set_point( vertex, point );
    }
    test::ConstrainedFixture fixture{ std::move( solid ) };
    const auto volume = fixture.volume();
    const auto smallest = fixture.smallest_internal_distance();
    internal::optimize_background_solid_elements( fixture.constrained, 0 );
    EXPECT_TRUE( fixture.problems().empty() );
    EXPECT_NEAR( fixture.volume(), volume, 1e-9 );
    // Equality is allowed here, unlike in the test of single edits: the worst tetrahedron may be
    // one that no allowed edit improves.
    EXPECT_GE( fixture.smallest_internal_distance(), smallest );
}

TEST( InternalDistanceOptimizer, KeepsImmutableShortEdges )
{
    test::ConstrainedFixture::Constraints constraints;
    // Both ends of the short edge are fixed, so neither can be merged into the other.
    constraints.immuable_vertices = { test::cube_vertex( 2, 1, 1, 1 ),
                                      test::cube_vertex( 2, 1, 1, 2 ) };
    test::ConstrainedFixture fixture{ cube_with_centre( optimizer_point( 1.02, 1, 1.97 ) ),
                                      std::move( constraints ) };
    const auto nb_tetrahedra = fixture.solid().nb_polyhedra();
    internal::optimize_background_solid_elements( fixture.constrained, 0 );
    for ( index_t v = 0; v < fixture.solid().nb_vertices(); v++ )
    {
        // A collapsed vertex would map to the one that replaced it. Every vertex mapping to itself
        // shows that no collapse happened anywhere, not just at the short edge.
        EXPECT_EQ( fixture.modifier.updated_vertex( v ), v );
    }
    EXPECT_TRUE( fixture.problems().empty() );
    const auto nb_after = fixture.solid().nb_polyhedra();
    // Swaps are still allowed around the fixed vertices and add tetrahedra, so the count may grow.
    EXPECT_GE( nb_after, nb_tetrahedra );
    // With `first` equal to the number of tetrahedra there is nothing to visit, and the count must
    // stay the same.
    internal::optimize_background_solid_elements( fixture.constrained, nb_after );
    EXPECT_EQ( fixture.solid().nb_polyhedra(), nb_after );
}

namespace
{
    /// Refuses each tetrahedron once, then swaps the axis edge of the
    /// octahedron during the retry pass.
    class RetrySwap : public internal::BackgroundSolidOrchestrator
    {
    public:
        explicit RetrySwap( internal::BackgroundSolidConstraintModifier& modifier )
          : BackgroundSolidOrchestrator( modifier )
        {
        }

        // Set by the first retried tetrahedron and read by the test. It also stops a second swap:
        // the first one removes edge (0, 1), so looking that edge up again would find nothing for
        // value() to return.
        bool swapped{ false };

    private:
        bool custom_skip_element( const ElementStamp& /*unused*/ ) override
        {
            return false;
        }

        ProcessInfo process_element( const ElementStamp& element ) override
        {
            if ( !retry_pass() || swapped )
            {
                return { false, { element.element }, {} };
            }
            swapped = true;
            // The edge is looked up by its vertices, whichever tetrahedron is being retried,
            // because all four tetrahedra of the octahedron share it.
            const auto edge =
              mesh().polyhedron_facet_edge_from_vertices( { 0, 1 } ).value();
            return { true, {}, swap_edge( edge, 2 ) };
        }

        bool stop_quietly_on_limit() const override
        {
            return true;
        }

        bool double_skip_limit() const override
        {
            return false;
        }
    };
} // namespace

TEST( InternalDistanceOptimizer, RetryPassForbidsTheRemovedEdge )
{
    test::ConstrainedFixture fixture{ test::make_octahedron() };
    RetrySwap orchestrator{ fixture.constrained };
    orchestrator.add_elements( std::vector< index_t >{ 0, 1, 2, 3 } );
    orchestrator.process_queue();
    // Without a swap no edge was removed, and the check on forbidden edges below would mean
    // nothing.
    ASSERT_TRUE( orchestrator.swapped );
    // RetrySwap never touches the forbidden edges itself, so this entry has to come from the
    // handling of its swap in the retry pass.
    EXPECT_TRUE( fixture.constrained.constraints().forbidden_edges.is_forbidden(
      { 0, 1 }, fixture.modifier ) );
    EXPECT_TRUE( fixture.problems().empty() );
}

TEST( InternalDistanceOptimizer, LeavesCrossingEdgesAlone )
{
    // A sliver: its opposite edges (0, 1) and (2, 3) pass 0.05 apart, a
    // twentieth of its longest edge, and no vertex is that close to anything.
    test::ConstrainedFixture fixture{ test::make_solid(
      { optimizer_point( 0, 0, 0 ), optimizer_point( 1, 0, 0 ), optimizer_point( 0.5, -0.5, 0.05 ), optimizer_point( 0.5, 0.5, 0.05 ) },
      { { 0, 1, 2, 3 } } ) };
    // Makes sure that the solid really shows the case under test: at the optimizer's threshold of
    // a tenth, the first distance reported is between two edges. Otherwise the run could leave the
    // tetrahedron alone for another reason.
    ASSERT_EQ( internal::fast_tetrahedron_internal_distances(
                 fixture.solid(), 0, { 0.1, false } )
                 .front()
                 .kind,
               internal::InternalDistance::KIND::edge_edge );
    internal::optimize_background_solid_elements( fixture.constrained, 0 );
    // An edit would add tetrahedra or retire this one, so a count of 1 with tetrahedron 0 still
    // active means that nothing was done.
    EXPECT_EQ( fixture.solid().nb_polyhedra(), 1 );
    EXPECT_TRUE( fixture.modifier.is_tetrahedron_active( 0 ) );
}

TEST( InternalDistanceOptimizer, RunsAfterAVertexMovedGiveTheSolidOfAFreshRun )
{
    // Each run is made on a solid the earlier runs optimised, after its
    // centre vertex moved, and on a fresh copy of that solid: tetrahedra
    // keep their indices but not their shape, and nothing of an earlier
    // run may be read as still true.
    test::ConstrainedFixture repeated{ test::make_cube( 2 ) };
    const auto centre = test::cube_vertex( 2, 1, 1, 1 );
    for ( const auto& point : { optimizer_point( 1, 1, 1 ),
                                optimizer_point( 1.1, 0.9, 1.05 ),
                                optimizer_point( 1.02, 1, 1.97 ) } )
    {
        SCOPED_TRACE( point.string() );
        // The centre must still be in use when it is moved, so only the last point may lead to a
        // collapse.
        repeated.background.builder->set_point( centre, point );
        test::ConstrainedFixture fresh{ test::make_cube( 2 ) };
        fresh.background.builder->set_point( centre, point );
        const auto before = test::digest::solid_digest( repeated.solid() );
        // Comparing the results makes sense only if both runs start from equal solids. As `fresh`
        // has never been optimised, this also shows that the earlier runs on `repeated` changed
        // nothing but what the move has since overwritten.
        ASSERT_EQ( before, test::digest::solid_digest( fresh.solid() ) );
        internal::optimize_background_solid_elements( repeated.constrained, 0 );
        internal::optimize_background_solid_elements( fresh.constrained, 0 );
        EXPECT_TRUE( repeated.problems().empty() );
        EXPECT_EQ( test::digest::solid_digest( repeated.solid() ),
                   test::digest::solid_digest( fresh.solid() ) );
    }
    // The last point makes a short edge, which the run collapses.
    EXPECT_TRUE( repeated.solid().is_vertex_isolated( centre ) ||
                 repeated.solid().is_vertex_isolated(
                   test::cube_vertex( 2, 1, 1, 2 ) ) );
}

TEST( InternalDistanceOptimizer, LeavesTetrahedraOfBeforeTheStepAloneUnlessAnEditChangesThem )
{
    // Two short edges, one in the cells of z below 2 (the tetrahedra below
    // 192), one in those above; a repair above reaches the cells below it
    // through the vertices of z = 2.
    auto cube = test::make_cube( 4 );
    const auto below = test::cube_vertex( 4, 1, 1, 1 );
    const auto above = test::cube_vertex( 4, 3, 3, 3 );
    cube.builder->set_point( below, optimizer_point( 1.02, 1, 1.97 ) );
    cube.builder->set_point( above, optimizer_point( 3.02, 3, 3.97 ) );
    test::ConstrainedFixture fixture{ std::move( cube ) };
    // Either end may be the one retired, so one isolated end is enough. The fixture is captured by
    // reference, and each call sees the solid as it is then.
    const auto collapsed = [&fixture]( index_t vertex, index_t other ) {
        return fixture.solid().is_vertex_isolated( vertex ) ||
               fixture.solid().is_vertex_isolated( other );
    };
    // The step is the upper half: 4 x 4 x 2 cells of six tetrahedra each make the 192 below it.
    // Passing the number of vertices as `first_vertex` means that no older tetrahedron is taken in
    // through its vertices.
    internal::optimize_background_solid_elements(
      fixture.constrained, 192, fixture.solid().nb_vertices() );
    EXPECT_TRUE( fixture.problems().empty() );
    EXPECT_TRUE( collapsed( above, test::cube_vertex( 4, 3, 3, 4 ) ) );
    EXPECT_FALSE( collapsed( below, test::cube_vertex( 4, 1, 1, 2 ) ) );
    // Taken as changed in place: a tetrahedron holding a vertex from
    // first_vertex on.
    internal::optimize_background_solid_elements(
      fixture.constrained, fixture.solid().nb_polyhedra(), below );
    EXPECT_TRUE( fixture.problems().empty() );
    EXPECT_TRUE( collapsed( below, test::cube_vertex( 4, 1, 1, 2 ) ) );
}
