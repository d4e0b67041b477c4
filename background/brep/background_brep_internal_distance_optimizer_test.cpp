/*
 * Tests how the internal distance optimizer runs its queue, using a subclass that logs what it is
 * asked and never edits the mesh itself. The tests fill the queue with add_elements and then call
 * process_queue. The base class passes a tetrahedron through custom_skip_element, which computes
 * its distances, and then hands the listed distances to the process_* overrides. These all end in
 * answer, which refuses or reports a success according to the nb_successes counter. The tests set
 * report and nb_successes before the run and read the logs after it.
 */
#include <absl/container/flat_hash_set.h>
#include <background/brep/background_brep_internal_distance_optimizer.h>
#include <background/brep/testing/background_brep_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::internal::BackgroundBRepConstraintModifier;
    using quarn::internal::BackgroundBRepInternalDistanceOptimizer;
    using quarn::internal::BlockTetrahedron;
    using quarn::internal::InternalDistance;
    using quarn::test::BackgroundBRepFixture;
    using quarn::test::cube_blocks_brep;
    using TetrahedronSet = absl::flat_hash_set< BlockTetrahedron >;

    /// Lists distances up to `threshold`, records what the queue asks and
    /// answers a success reporting `report` for the first `nb_successes`
    /// processings.
    class RecordingOptimizer : public BackgroundBRepInternalDistanceOptimizer
    {
    public:
        // The threshold feeds the distance computation of custom_skip_element; quiet decides
        // whether reaching a limit ends process_queue normally or with an exception.
        RecordingOptimizer( BackgroundBRepConstraintModifier& modifier,
                            double threshold,
                            bool quiet )
          : BackgroundBRepInternalDistanceOptimizer( modifier )
          , threshold_( threshold )
          , quiet_( quiet )
        {
        }

        // Mutable because custom_skip_element, which fills it, is const. It also holds the
        // tetrahedra that are then skipped, so it can be longer than processed.
        mutable std::vector< BlockTetrahedron > asked;
        // Holds one entry per run of consecutive calls on the same tetrahedron, not one per
        // configuration.
        std::vector< BlockTetrahedron > processed;
        // Holds one entry per configuration call, refused or not.
        std::vector< InternalDistance::KIND > kinds;
        std::vector< BlockTetrahedron > report;
        // Counts down at each success. At 0, its default, every configuration is refused.
        index_t nb_successes{ 0 };
        index_t nb_answered{ 0 };

    private:
        // The base class calls this after a success, not after a refusal; the tests rely on that
        // difference.
        void configuration_answered() override
        {
            nb_answered++;
        }

        // With true, process_queue returns at a limit; with false, it raises a KernovaException.
        bool stop_quietly_on_limit() const override { return quiet_; }

        bool double_skip_limit() const override { return true; }

        bool custom_skip_element( const ElementStamp& element ) const override
        {
            // Logged before the distances are computed, so a tetrahedron with no listed distance
            // is recorded as well.
            asked.push_back( element.element );
            return compute_tetrahedron_internal_distances(
              element.element, { threshold_, false } );
        }

        ProcessInfo default_failed_result(
          const BlockTetrahedron& tetrahedron ) const override
        {
            // Hands the refused tetrahedron back in the second field and leaves empty the third,
            // where answer puts its report.
            return { false, { tetrahedron }, {} };
        }

        // Shared end of the six process_* overrides, so the outcome depends on the counter alone
        // and not on the kind of distance. An empty optional is a refusal, after which the base
        // class goes on to the next listed distance.
        std::optional< ProcessInfo > answer(
          const BlockTetrahedron& tetrahedron,
          const InternalDistance& distance )
        {
            // Compares with the last entry only: six refused vertex pairs of one tetrahedron add
            // one entry here and six to kinds, while a later return to that tetrahedron adds a new
            // entry.
            if ( processed.empty() || !( processed.back() == tetrahedron ) )
            {
                processed.push_back( tetrahedron );
            }
            kinds.push_back( distance.kind );
            // Tested before the decrement, so the counter stops at 0.
            if ( nb_successes == 0 )
            {
                return std::nullopt;
            }
            nb_successes--;
            return ProcessInfo{ true, {}, report };
        }

        std::optional< ProcessInfo > process_vertex_vertex_configuration(
          const BlockTetrahedron& t,
          const InternalDistance& d ) override
        {
            return answer( t, d );
        }
        std::optional< ProcessInfo > process_triple_adjacency_configuration(
          const BlockTetrahedron& t,
          const InternalDistance& d ) override
        {
            return answer( t, d );
        }
        std::optional< ProcessInfo > process_double_adjacency_configuration(
          const BlockTetrahedron& t,
          const InternalDistance& d ) override
        {
            return answer( t, d );
        }
        std::optional< ProcessInfo > process_edge_vertex_configuration(
          const BlockTetrahedron& t,
          const InternalDistance& d ) override
        {
            return answer( t, d );
        }
        std::optional< ProcessInfo > process_facet_vertex_configuration(
          const BlockTetrahedron& t,
          const InternalDistance& d ) override
        {
            return answer( t, d );
        }
        std::optional< ProcessInfo > process_edge_edge_configuration(
          const BlockTetrahedron& t,
          const InternalDistance& d ) override
        {
            return answer( t, d );
        }

        double threshold_;
        bool quiet_;
    };

    // A cube of side 2 cut into two blocks at x = 1, with the constraint modifier the optimizers
    // take. The fixture base is built first, as the member is made from its brep, modifier and
    // builder.
    struct Queue : BackgroundBRepFixture
    {
        Queue()
          : BackgroundBRepFixture{ cube_blocks_brep( 2, 2 ) }
          , constrained{ { brep, *modifier }, builder, {} }
        {
        }

        std::vector< quarn::internal::BlockTetrahedron > every_tetrahedron()
          const
        {
            return quarn::test::every_block_tetrahedron( brep );
        }

        // Declared in the derived struct, so it is destroyed before the fixture parts it was built
        // from.
        BackgroundBRepConstraintModifier constrained;
    };

    // Uses a clone to get a second block object with the same uuid, which shows that the address
    // of the block plays no part in equality or hashing.
    TEST( BackgroundBRepQueue, BlockElementsAreEqualByBlockUuidAndIndex )
    {
        Queue queue;
        const auto& first = queue.block( 0 );
        const auto& second = queue.block( 1 );
        const auto copy = queue.brep.clone();
        const auto& same = copy.block( first.id() );
        EXPECT_EQ( BlockTetrahedron( first, 3 ), BlockTetrahedron( same, 3 ) );
        EXPECT_FALSE( BlockTetrahedron( first, 3 ) ==
                      BlockTetrahedron( second, 3 ) );
        EXPECT_FALSE( BlockTetrahedron( first, 3 ) ==
                      BlockTetrahedron( first, 4 ) );
        // Four entries, of which the first two are equal through the clone, leave three.
        const TetrahedronSet set{
            { first, 3 }, { same, 3 }, { second, 3 }, { first, 4 }
        };
        EXPECT_EQ( set.size(), 3 );
        // The lookup goes through the clone's block while the set was given the original, so the
        // hashes must agree as well as the comparison.
        EXPECT_TRUE( set.contains( BlockTetrahedron( same, 4 ) ) );
    }

    // Queues active and inactive tetrahedra together and checks that only active ones reach the
    // skip test, then that only those with a listed distance are processed.
    TEST( BackgroundBRepQueue, SkipsInactiveAndUnlistedTetrahedra )
    {
        Queue queue;
        // A split deactivates tetrahedra of both blocks.
        const auto& block = queue.block( 1 );
        // The edge from (1, 1, 1) to (1, 1, 2) lies in the cut plane x = 1, so both blocks hold
        // it. It is split at its midpoint.
        const auto a = quarn::test::block_vertex(
          queue.brep, block, quarn::test::cube_vertex( 2, 1, 1, 1 ) );
        const auto b = quarn::test::block_vertex(
          queue.brep, block, quarn::test::cube_vertex( 2, 1, 1, 2 ) );
        queue.modifier->split_edge(
          block,
          block.get_mesh()
            .polyhedron_facet_edge_from_vertices( { a, b } )
            .value(),
          quarn::Point< 3 >{ { 1, 1, 1.5 } } );
        // Taken after the split, so it lists both the replaced tetrahedra and the new ones.
        const auto all = queue.every_tetrahedron();
        TetrahedronSet active;
        for ( const auto& t : all )
        {
            if ( queue.modifier->is_tetrahedron_active( t.block(), t.element ) )
            {
                active.insert( t );
            }
        }
        // Makes sure there is something inactive to skip; otherwise the comparisons below would
        // prove nothing about it.
        ASSERT_LT( active.size(), all.size() );

        // Nothing is listed below a threshold of 0: nothing is processed.
        RecordingOptimizer none{ queue.constrained, 0, true };
        none.add_elements( all );
        none.process_queue();
        // Compared as sets, since the order of visits and possible repeats do not matter here.
        EXPECT_EQ( TetrahedronSet( none.asked.begin(), none.asked.end() ),
                   active );
        EXPECT_TRUE( none.processed.empty() );

        // Every edge listed: each active tetrahedron is processed on its six
        // vertex pairs, refused, then tried once more in the retry pass.
        RecordingOptimizer every{ queue.constrained, 1e9, true };
        every.add_elements( all );
        every.process_queue();
        EXPECT_EQ(
          TetrahedronSet( every.processed.begin(), every.processed.end() ),
          active );
        // A tetrahedron processed in both passes adds 2 to processed and 12 to kinds, so the ratio
        // stays 6.
        EXPECT_EQ( every.kinds.size(), 6 * every.processed.size() );
        EXPECT_EQ( every.nb_answered, 0 );
        for ( const auto kind : every.kinds )
        {
            EXPECT_EQ( kind, InternalDistance::KIND::vertex_vertex );
        }
    }

    // Lets one success report a tetrahedron that touches the cut plane, and checks that the visits
    // that follow are exactly the tetrahedra around its four vertices, on both sides of the plane.
    TEST( BackgroundBRepQueue,
          SuccessQueuesTheTetrahedraAroundUniqueVerticesInEveryBlock )
    {
        Queue queue;
        const auto& block = queue.block( 0 );
        // A tetrahedron of block 0 with a vertex on the cut plane x = 1.
        std::optional< BlockTetrahedron > reported;
        const auto& mesh = block.get_mesh();
        // The break below leaves only the inner loop; the test on reported ends this one.
        for ( index_t t = 0; t < mesh.nb_polyhedra() && !reported; t++ )
        {
            for ( const auto v : mesh.polyhedron_vertices( t ) )
            {
                if ( mesh.point( v ).value( 0 ) == 1 )
                {
                    reported.emplace( block, t );
                    break;
                }
            }
        }
        ASSERT_TRUE( reported );
        TetrahedronSet expected;
        for ( const auto v : mesh.polyhedron_vertices( reported->element ) )
        {
            // A unique vertex groups the block vertices at one place, so a vertex on the cut plane
            // brings in tetrahedra of both blocks.
            for ( const auto& around :
                  quarn::internal::tetrahedra_around_unique_vertex(
                    queue.brep,
                    queue.brep.unique_vertex( { block.component_id(), v } ) ) )
            {
                expected.insert( around );
            }
        }
        bool in_other_block{ false };
        for ( const auto& t : expected )
        {
            in_other_block |= t.block().id() != block.id();
        }
        // Guards the setup: without a neighbour in the other block, the final comparison would not
        // test the crossing.
        EXPECT_TRUE( in_other_block );

        RecordingOptimizer optimizer{ queue.constrained, 1e9, true };
        optimizer.report = { *reported };
        // The first configuration succeeds and brings the counter to 0, so the later ones are
        // refused and widen nothing further.
        optimizer.nb_successes = 1;
        const std::vector< BlockTetrahedron > first{ *reported };
        optimizer.add_elements( first );
        optimizer.process_queue();
        // The first visit succeeded; every later visit is one of the widened
        // tetrahedra.
        ASSERT_FALSE( optimizer.asked.empty() );
        EXPECT_EQ( optimizer.asked.front(), *reported );
        // Told of the answer once; the refusals that follow are not told.
        EXPECT_EQ( optimizer.nb_answered, 1 );
        // Leaves out the first visit, and being a set it absorbs the repeats of the retry pass.
        const TetrahedronSet later( optimizer.asked.begin() + 1,
                                    optimizer.asked.end() );
        // The reported tetrahedron surrounds its own vertices, so it is in expected too and must
        // be visited a second time.
        EXPECT_EQ( later, expected );
    }

    // Reaches the skip limit with refusals only, once quietly and once with an exception, then the
    // step limit with successes only.
    TEST( BackgroundBRepQueue, LimitsEndQuietlyOrRaise )
    {
        Queue queue;
        const auto all = queue.every_tetrahedron();
        RecordingOptimizer quiet{ queue.constrained, 1e9, true };
        quiet.add_elements( all );
        EXPECT_NO_THROW( quiet.process_queue() );

        RecordingOptimizer strict{ queue.constrained, 1e9, false };
        strict.add_elements( all );
        try
        {
            strict.process_queue();
            // Reached only if process_queue returns normally, which would otherwise let the test
            // pass unnoticed.
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_STREQ(
              error.what(),
              "[Orchestrator::process_queue] Too many skipped elements" );
        }

        // A success per step never ends by itself: the step limit (1000
        // for a short queue) stops it.
        RecordingOptimizer steps{ queue.constrained, 1e9, false };
        const std::vector< BlockTetrahedron > one{ all.front() };
        // Each success reports the same tetrahedron, which puts it back in the queue, so the queue
        // does not run empty.
        steps.report = one;
        // Far above the step limit, so the limit is what stops the run and not the end of the
        // successes.
        steps.nb_successes = 100000;
        steps.add_elements( one );
        try
        {
            steps.process_queue();
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_STREQ( error.what(),
                          "[Orchestrator::process_queue] Too many "
                          "steps while orchestrating elements" );
        }
        // Each step uses up one success: 99000 must remain.
        EXPECT_EQ( 100000 - steps.nb_successes, 1000 );
    }
} // namespace
