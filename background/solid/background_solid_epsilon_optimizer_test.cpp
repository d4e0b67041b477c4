/*
 * Checks the epsilon repair of a constrained solid by breaking a small solid on purpose, running
 * the repair and examining what is left. Most cases split a tetrahedron 1e-8 from a vertex, edge
 * or facet through the fixture's modifier, declare the new vertex immutable, and pass the
 * tetrahedra made by the split to the repair. Others build a degenerate solid by hand, or hand
 * over a sound one that must come back unchanged. Vertex indices held across a repair go through
 * the modifier's updated_vertex before use, since a merge may have replaced them. The last test
 * runs a whole editing chain on several tasks and compares its counts with a sequential run.
 */
#include <absl/algorithm/container.h>
#include <algorithm>
#include <background/common/internal_distance.h>
#include <background/solid/background_solid_decimator.h>
#include <background/solid/background_solid_epsilon_optimizer.h>
#include <background/solid/background_solid_optimizer.h>
#include <background/solid/background_solid_painter.h>
#include <background/solid/testing/constrained_fixture.h>
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/async/task.h>
#include <kernova/basic/uuid.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/vector.h>
#include <numeric>
#include <string>
#include <vector>

namespace
{
    using namespace quarn;
    using quarn::internal::InternalDistance;

    /// Where a tetrahedron is split, 1e-8 from one of its parts.
    enum struct NEAR
    {
        vertex,
        edge,
        facet
    };

    /// A point inside the tetrahedron 1e-8 from its vertex 0, the middle of
    /// its edge (0, 1), or the middle of its facet 3.
    Point< 3 > near_point( const Tetrahedron& tetrahedron, NEAR near )
    {
        // The anchor lies on the boundary of the tetrahedron and the barycenter strictly inside
        // it, so a short step from one to the other ends inside as long as the tetrahedron is much
        // larger than 1e-8.
        const auto& v = tetrahedron.vertices();
        const auto centre = tetrahedron.barycenter();
        Point< 3 > anchor;
        if ( near == NEAR::vertex )
        {
            anchor = v[0].get();
        }
        else if ( near == NEAR::edge )
        {
            anchor = ( v[0].get() + v[1].get() ) * 0.5;
        }
        else
        {
            // Facet 3 is the one opposite vertex 3, so its middle is the mean of vertices 0, 1 and
            // 2.
            anchor = ( v[0].get() + v[1].get() + v[2].get() ) / 3.;
        }
        // Normalising first makes the step 1e-8 long whatever the size of the tetrahedron, well
        // under the 1e-6 at which the repair sees a degeneracy.
        const auto direction = Vector< 3 >{ anchor, centre }.normalize();
        return anchor + Point< 3 >{ { direction.value( 0 ) * 1e-8,
                                      direction.value( 1 ) * 1e-8,
                                      direction.value( 2 ) * 1e-8 } };
    }

    // One scenario: a cube built from grid and jitter, and the tetrahedra to split in it. The
    // indices must exist in that cube, so a change of grid may call for other indices.
    struct EpsilonCase
    {
        std::string name;
        index_t grid;
        double jitter;
        NEAR near;
        /// Tetrahedra split, one per spread position.
        std::vector< index_t > tetrahedra;
    };
} // namespace

// Runs each scenario on a fresh fixture: three splits that leave near-degenerate tetrahedra, one
// repair over all of them, then checks on the returned indices, the constraints, the volume, the
// distances and the inserted vertices.
TEST( EpsilonOptimizer, RepairsNearDegenerateSplits )
{
    const std::vector< EpsilonCase > cases{
        { "near a vertex", 2, 0, NEAR::vertex, { 0, 17, 40 } },
        { "near an edge", 2, 0, NEAR::edge, { 0, 17, 40 } },
        { "near a facet", 2, 0, NEAR::facet, { 0, 17, 40 } },
        { "near an edge, jittered", 3, 0.1, NEAR::edge, { 30, 81, 130 } },
        { "near a facet, jittered", 3, 0.1, NEAR::facet, { 30, 81, 130 } },
    };
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        quarn::test::ConstrainedFixture fixture{ quarn::test::make_cube(
          test.grid, test.jitter ) };
        // Taken before the splits, so that the comparison below covers both the splits and the
        // repair.
        const auto volume = fixture.volume();
        std::vector< index_t > split_tetrahedra;
        std::vector< std::pair< index_t, Point< 3 > > > inserted;
        for ( const auto t : test.tetrahedra )
        {
            const auto point =
              near_point( fixture.solid().tetrahedron( t ), test.near );
            const auto info = fixture.modifier.split_tetrahedron( t, point );
            // Without this constraint a collapse could carry the inserted vertex away to a
            // neighbour; the last loop of the test relies on it staying within GLOBAL_EPSILON of
            // its point.
            fixture.constrained.constraints().immuable_vertices.push_back(
              info.new_vertex );
            inserted.emplace_back( info.new_vertex, point );
            for ( const auto& mapping : info.tetrahedra )
            {
                split_tetrahedra.push_back( mapping.new_element );
            }
        }
        // Counted after the splits, so that indices from here on belong to the repair alone.
        const auto nb_before = fixture.solid().nb_polyhedra();
        const auto created =
          internal::epsilon_optimize_background_solid_elements(
            fixture.constrained, split_tetrahedra );

        // The result must list each created index in order, even those replaced later in the run:
        // with 60 tetrahedra before and 63 after, it expects 60, 61, 62.
        std::vector< index_t > expected_created( fixture.solid().nb_polyhedra() -
                                                 nb_before );
        std::iota( expected_created.begin(), expected_created.end(), nb_before );
        EXPECT_EQ( created, expected_created );
        EXPECT_TRUE( fixture.problems().empty() );
        // Repairs may bend a border edge or facet by the 1e-8 of the split.
        EXPECT_NEAR( fixture.volume(), volume, 1e-7 );
        EXPECT_FALSE( fixture.has_forbidden_element() );
        for ( const auto t : fixture.active_tetrahedra() )
        {
            // The repair answers for the tetrahedra it was given and those it created. An original
            // tetrahedron that was neither split nor replaced is passed over, so that a flaw of
            // the starting cube does not count against the repair.
            if ( t < nb_before &&
                 std::find( split_tetrahedra.begin(), split_tetrahedra.end(),
                            t ) == split_tetrahedra.end() )
            {
                continue;
            }
            EXPECT_TRUE( internal::fast_tetrahedron_internal_distances(
                           fixture.solid(), t, { GLOBAL_EPSILON, true } )
                           .empty() )
              << t;
        }
        for ( const auto& [vertex, point] : inserted )
        {
            // An inserted vertex may have been merged with one close to it. The check follows it
            // to the vertex that stands for it now, which must still belong to a tetrahedron and
            // lie near the requested point.
            const auto updated = fixture.modifier.updated_vertex( vertex );
            EXPECT_FALSE( fixture.solid().is_vertex_isolated( updated ) );
            EXPECT_LE(
              point_point_distance( fixture.solid().point( updated ), point ),
              GLOBAL_EPSILON );
        }
    }
}

// Covers both overloads on a solid with nothing to repair: an empty list, then the whole solid
// from index 0. Equal total and active counts show that no tetrahedron was added or replaced.
TEST( EpsilonOptimizer, LeavesSoundTetrahedraAlone )
{
    quarn::test::ConstrainedFixture fixture{ quarn::test::make_cube( 2, 0.1 ) };
    const auto nb_tetrahedra = fixture.solid().nb_polyhedra();
    EXPECT_TRUE( internal::epsilon_optimize_background_solid_elements(
                   fixture.constrained, absl::Span< const index_t >{} )
                   .empty() );
    EXPECT_TRUE(
      internal::epsilon_optimize_background_solid_elements( fixture.constrained, 0 )
        .empty() );
    EXPECT_EQ( fixture.solid().nb_polyhedra(), nb_tetrahedra );
    EXPECT_EQ( fixture.active_tetrahedra().size(), nb_tetrahedra );
    // The index is one past the last tetrahedron, the smallest that must be refused. The braces
    // make a list holding that one index, not a list of that length.
    EXPECT_THROW( internal::epsilon_optimize_background_solid_elements(
                    fixture.constrained, std::vector< index_t >{ nb_tetrahedra } ),
                  KernovaException );
}

TEST( EpsilonOptimizer, MergesCoincidentImmutableVertices )
{
    // The octahedron's ring vertex 2 doubled at the same point: the
    // tetrahedron {0, 1, 2, 6} has a zero edge between two immutable
    // vertices.
    auto solid = quarn::test::make_solid(
      { Point< 3 >{ { 0, 0, -1 } }, Point< 3 >{ { 0, 0, 1 } },
        Point< 3 >{ { 1, 0, 0 } }, Point< 3 >{ { 0, 1, 0 } },
        Point< 3 >{ { -1, 0, 0 } }, Point< 3 >{ { 0, -1, 0 } },
        Point< 3 >{ { 1, 0, 0 } } },
      { { 0, 1, 6, 3 }, { 0, 1, 3, 4 }, { 0, 1, 4, 5 }, { 0, 1, 5, 2 },
        { 0, 1, 2, 6 } } );
    // Both ends of the zero edge are immutable, which would forbid an ordinary collapse;
    // coincident vertices have to merge all the same.
    quarn::test::ConstrainedFixture::Constraints constraints;
    constraints.immuable_vertices = { 2, 6 };
    quarn::test::ConstrainedFixture fixture{ std::move( solid ),
                                             std::move( constraints ) };
    internal::epsilon_optimize_background_solid_elements( fixture.constrained, 0 );
    EXPECT_EQ( fixture.modifier.updated_vertex( 2 ),
               fixture.modifier.updated_vertex( 6 ) );
    EXPECT_TRUE( fixture.problems().empty() );
}

namespace
{
    /// Expects every edge of an active tetrahedron to be held by as many
    /// active tetrahedra as the walk around it reaches: one ring or fan.
    void expect_edges_in_one_ring( const quarn::test::ConstrainedFixture& fixture )
    {
        // Compares two independent counts for each edge: a plain search over the active tetrahedra
        // and the walk through adjacencies. If a swap made a second edge between two vertices
        // already joined, the walk would stay in one of the two rings, say 3 tetrahedra, while the
        // search finds those of both, say 7.
        const auto& result = fixture.solid();
        const auto active = fixture.active_tetrahedra();
        for ( const auto t : active )
        {
            for ( local_index_t f = 0; f < 4; f++ )
            {
                // Four facets with three edges each visit the six edges of a tetrahedron twice,
                // once from each facet that holds them.
                for ( local_index_t e = 0; e < 3; e++ )
                {
                    const PolyhedronFacetEdge edge{ { t, f }, e };
                    const auto ends =
                      result.polyhedron_facet_edge_vertices( edge );
                    const auto holding = std::count_if(
                      active.begin(), active.end(),
                      [&]( index_t other )
                      {
                          const auto vertices =
                            result.polyhedron_vertices( other );
                          return absl::c_linear_search( vertices, ends[0] ) &&
                                 absl::c_linear_search( vertices, ends[1] );
                      } );
                    EXPECT_EQ( result.polyhedra_around_edge( edge ).size(),
                               static_cast< std::size_t >( holding ) )
                      << "edge " << ends[0] << "-" << ends[1];
                }
            }
        }
    }
} // namespace

TEST( EpsilonOptimizer, SwapsNoEdgeOntoAnExistingOne )
{
    // A vertex 1e-8 from an edge or a facet whose swap towards it, or split
    // merged with it (retry pass), would make an edge that another
    // tetrahedron already holds: the bipyramid's ring vertex 2 near its
    // axis {0, 1} ({2, 4} exists), vertex 0 of the pair near their shared
    // facet ({0, 4} exists).
    const std::vector< std::pair< std::string, quarn::test::SolidFixture ( * )() > >
      cases{
          { "edge",
            []
            {
                return quarn::test::make_bipyramid_with_diagonal(
                  Point< 3 >{ { 1e-8, 0, 0 } } );
            } },
          { "facet",
            []
            {
                // Puts the vertex 1e-8 from the plane x + y + z = 1: the coordinates sum to 1 -
                // 3e-8 / sqrt(3), and dividing the missing part by the normal's length sqrt(3)
                // gives 1e-8.
                const double third = 1. / 3. - 1e-8 / std::sqrt( 3. );
                return quarn::test::make_two_tetrahedra_with_diagonal(
                  Point< 3 >{ { third, third, third } } );
            } },
      };
    for ( const auto& [name, make] : cases )
    {
        SCOPED_TRACE( name );
        quarn::test::ConstrainedFixture fixture{ make() };
        try
        {
            internal::epsilon_optimize_background_solid_elements(
              fixture.constrained, 0 );
        }
        catch ( const KernovaException& )
        {
            // Leaving the degeneracy is allowed; corrupting the solid is
            // not.
        }
        // Checked whether the repair ended or raised, since a raising run keeps the edits it made.
        expect_edges_in_one_ring( fixture );
        // Comparing with an empty list rather than calling empty() makes a failure print the
        // problems found.
        EXPECT_EQ( fixture.problems(), std::vector< std::string >{} );
    }
}

TEST( EpsilonOptimizer, SplitsAnEdgeOnlyWhenNothingElseHelps )
{
    // A vertex 1e-8 inside from a border edge: collapses would move the
    // immutable vertex or pull a border vertex inside, a swap of a border
    // edge needs an apex on the border; so the edge is split at the vertex
    // in the retry pass, which forbids the edge and keeps the vertex where
    // it stands.
    quarn::test::ConstrainedFixture fixture{ quarn::test::make_cube( 2 ) };
    const auto& solid = fixture.solid();
    // Read before the split replaces tetrahedron 0. These are the ends of the edge that near_point
    // uses for NEAR::edge.
    const std::array< index_t, 2 > edge{ solid.polyhedron_vertex( { 0, 0 } ),
                                         solid.polyhedron_vertex( { 0, 1 } ) };
    // The scenario rests on this: for an edge inside the solid other repairs could apply and the
    // expectations below would mean nothing.
    ASSERT_TRUE( solid.is_edge_on_border( edge ) );
    const auto point = near_point( solid.tetrahedron( 0 ), NEAR::edge );
    const auto info = fixture.modifier.split_tetrahedron( 0, point );
    fixture.constrained.constraints().immuable_vertices.push_back(
      info.new_vertex );
    std::vector< index_t > split;
    for ( const auto& mapping : info.tetrahedra )
    {
        split.push_back( mapping.new_element );
    }
    internal::epsilon_optimize_background_solid_elements(
      fixture.constrained, split );
    EXPECT_TRUE( fixture.constrained.constraints().forbidden_edges.is_forbidden(
      edge, fixture.modifier ) );
    // Exact equality, not a tolerance: the edge has to come to the vertex, and the vertex may not
    // move at all.
    EXPECT_EQ(
      solid.point( fixture.modifier.updated_vertex( info.new_vertex ) ), point );
    EXPECT_TRUE( fixture.problems().empty() );
    EXPECT_FALSE( fixture.has_forbidden_element() );
}

namespace
{
    /// Splits a tetrahedron near a facet, repairs, optimises, decimates and
    /// paints one solid; returns what became of it.
    std::vector< index_t > edit_one_solid( index_t seed )
    {
        // Even seeds get a jitter of 0.05 and odd ones 0.1, so that neighbouring tasks work on
        // different solids.
        quarn::test::ConstrainedFixture fixture{ quarn::test::make_cube(
          3, 0.05 * ( 1 + seed % 2 ) ) };
        const auto t = 20 + seed;
        const auto info = fixture.modifier.split_tetrahedron(
          t, near_point( fixture.solid().tetrahedron( t ), NEAR::facet ) );
        std::vector< index_t > split;
        for ( const auto& mapping : info.tetrahedra )
        {
            split.push_back( mapping.new_element );
        }
        internal::epsilon_optimize_background_solid_elements(
          fixture.constrained, split );
        internal::optimize_background_solid_elements( fixture.constrained, 0 );
        // The decimator and the painter take the solid itself, not the fixture's modifier, so
        // replaced elements have to be gone and the indices compact before they start.
        fixture.modifier.clean();
        auto& solid = *fixture.background.solid;
        const auto nb_optimized = solid.nb_polyhedra();
        internal::BackgroundSolidDecimator decimator{ solid };
        decimator.decimate();
        internal::BackgroundSolidPainter painter{ solid };
        const uuid block;
        painter.paint_volume( block, {}, {} );
        // The counts after optimisation and after decimation serve as a fingerprint of the run.
        // Equal counts do not compare coordinates.
        return { nb_optimized, solid.nb_polyhedra(), solid.nb_vertices() };
    }
} // namespace

TEST( EpsilonOptimizer, SolidsAreOptimisedOnConcurrentTasks )
{
    constexpr index_t NB_SOLIDS = 4;
    std::vector< std::vector< index_t > > sequential;
    for ( index_t s = 0; s < NB_SOLIDS; s++ )
    {
        sequential.push_back( edit_one_solid( s ) );
    }
    // Sized before any task starts, so that each task writes its own slot and the vector does not
    // reallocate under the others.
    std::vector< std::vector< index_t > > concurrent( NB_SOLIDS );
    async::TaskGroup group;
    std::vector< async::Task< void > > tasks;
    for ( index_t s = 0; s < NB_SOLIDS; s++ )
    {
        // The index is captured by value because the loop changes it while tasks may still be
        // waiting to run.
        tasks.push_back( group.spawn(
          [&concurrent, s] { concurrent[s] = edit_one_solid( s ); } ) );
    }
    group.wait();
    async::get_in_order( tasks );
    EXPECT_EQ( concurrent, sequential );
}
