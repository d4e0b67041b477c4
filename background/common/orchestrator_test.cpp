/*
 * Runs Orchestrator< index_t > on small scripted queues and checks the order of its processings
 * and the way it ends. A test subclass records each processing with its stamp and pass, then asks
 * a behaviour function for the result, so a case is a list of elements, a behaviour and the visits
 * expected from them. Tables of such cases go through helpers that run the same queue quiet and
 * raising; the later tests drive the object directly to look at budgets, exceptions and what is
 * still queued. In the traces below, the skip count means the consecutive failed or passed-over
 * visits.
 */
#include <background/common/orchestrator.h>
#include <functional>
#include <sstream>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <string>
#include <tuple>
#include <vector>

namespace
{
    using quarn::index_t;
    using Base = quarn::internal::Orchestrator< index_t >;
    using ElementStamp = Base::ElementStamp;
    using ProcessInfo = Base::ProcessInfo;

    /// One processing as the test saw it.
    struct Visit
    {
        friend bool operator==( const Visit&, const Visit& ) = default;

        // Lets a failed comparison print a visit readably, for instance {3, 1, retry} for element
        // 3 under stamp 1 in the retry pass.
        friend std::ostream& operator<<( std::ostream& out, const Visit& v )
        {
            return out << "{" << v.element << ", " << v.stamp << ", "
                       << ( v.retry ? "retry" : "first" ) << "}";
        }

        index_t element;
        std::uint32_t stamp;
        bool retry;
    };

    /// Answers of a processing, given the entry, whether the queue is in its
    /// retry pass and how many processings came before.
    using Behaviour =
      std::function< ProcessInfo( const ElementStamp&, bool, std::size_t ) >;

    // Scripted subclass: the base class decides what is visited and when, while the answers come
    // from the constructor arguments and from public fields to be set before the queue runs. The
    // recorded visits grow over the object's life, so a run that compares them needs a fresh
    // object.
    class TestOrchestrator : public Base
    {
    public:
        TestOrchestrator( bool quiet, bool doubled, Behaviour behaviour )
          : quiet_{ quiet }
          , doubled_{ doubled }
          , behaviour_{ std::move( behaviour ) }
        {
        }

        std::vector< index_t > skipped_elements;
        std::vector< Visit > visits;
        /// Visits of entries holding their element's current stamp.
        std::size_t nb_skip_tests{ 0 };
        /// Counted as visits by each processing.
        std::uint64_t nb_examined_per_processing{ 0 };

        using Base::current_entry;
        using Base::queued_elements;

    private:
        bool skip_element( const ElementStamp& entry ) override
        {
            // Counted before the search, so elements that turn out to be skipped are included.
            nb_skip_tests++;
            for ( const auto element : skipped_elements )
            {
                if ( element == entry.element )
                {
                    return true;
                }
            }
            return false;
        }

        ProcessInfo process_element( const ElementStamp& entry ) override
        {
            // Recorded before the behaviour runs, so a processing that throws still appears in
            // visits. The index passed on, size minus one, is the number of processings before
            // this one: 0 for the first.
            visits.push_back( { entry.element, entry.stamp, retry_pass() } );
            count_visits( nb_examined_per_processing );
            return behaviour_( entry, retry_pass(), visits.size() - 1 );
        }

        bool stop_quietly_on_limit() const override
        {
            return quiet_;
        }

        bool double_skip_limit() const override
        {
            return doubled_;
        }

        bool quiet_;
        bool doubled_;
        Behaviour behaviour_;
    };

    // The three helpers fill ProcessInfo in member order: success flag, requeued elements, updated
    // elements. A success that lists nothing lets its element leave the queue.
    ProcessInfo success( std::vector< index_t > updated = {} )
    {
        return { true, {}, std::move( updated ) };
    }

    // The element goes back under its current stamp, so its refusal still counts and it can be
    // tried again only in the retry pass.
    ProcessInfo requeue_failure( index_t element )
    {
        return { false, { element }, {} };
    }

    // The element gets a new stamp and is untried again, but the failure still adds one to the
    // skip count. When 0 is refused and names only 7, that count of 1 equals the queue length, so
    // the retry pass is on and 7 is passed over untried until the count is 3, above the doubled
    // limit of 2.
    ProcessInfo update_failure( index_t element )
    {
        return { false, {}, { element } };
    }

    // Compared for equality with the whole text of the exception, so a changed wording fails the
    // tests.
    const std::string SKIP_MESSAGE =
      "[Orchestrator::process_queue] Too many skipped elements";
    const std::string STEP_MESSAGE =
      "[Orchestrator::process_queue] Too many steps while orchestrating "
      "elements";
    const std::string VISIT_MESSAGE =
      "[Orchestrator::process_queue] Too many visits while orchestrating "
      "elements";

    struct OrchestratorCase
    {
        std::string name;
        std::vector< index_t > elements;
        // True allows twice as many consecutive failed or passed-over visits: with three entries,
        // the seventh ends the run instead of the fourth.
        bool doubled;
        Behaviour behaviour;
        std::vector< Visit > expected_visits;
        /// The message a raising queue ends with; empty when it ends
        /// normally, and then a quiet queue ends alike.
        std::string limit_message;
    };

    // Expected visits list processings only; stale and passed-over entries leave no trace in them.
    // Thus { 4, 4 } gives one processing, under stamp 1, because queueing 4 again made its entry
    // under stamp 0 stale. In the same way a success listing 4, 5, 4, 4 queues 4 under stamps 0, 1
    // and 2, and only the last of these is processed, after 5.
    std::vector< OrchestratorCase > orchestrator_cases()
    {
        // With 0, 1 and 2 always refused, the skip count is 3 after the first round, equal to the
        // queue length, and the retry pass starts. Retrying 0 makes it 4, above the single limit
        // of 3. Under the doubled limit of 6 all three are retried, then passing over 0 makes 7.
        const auto always_requeued = []( const ElementStamp& entry, bool,
                                         std::size_t )
        { return requeue_failure( entry.element ); };
        return {
            { "empty queue", {}, false, always_requeued, {}, "" },
            { "stale entry dropped",
              { 4, 4 },
              false,
              []( const ElementStamp&, bool, std::size_t )
              { return success(); },
              { { 4, 1, false } },
              "" },
            { "retry pass then doubled skip limit",
              { 0, 1, 2 },
              true,
              always_requeued,
              { { 0, 0, false },
                { 1, 0, false },
                { 2, 0, false },
                { 0, 0, true },
                { 1, 0, true },
                { 2, 0, true } },
              SKIP_MESSAGE },
            { "retry pass then single skip limit",
              { 0, 1, 2 },
              false,
              always_requeued,
              { { 0, 0, false },
                { 1, 0, false },
                { 2, 0, false },
                { 0, 0, true } },
              SKIP_MESSAGE },
            { "failure naming the element as updated is a fresh try",
              { 3, 8, 9 },
              false,
              []( const ElementStamp& entry, bool, std::size_t index )
              {
                  // The refusal of 3 queues it behind 8 and 9 under stamp 1. Their successes set
                  // the skip count back to 0, so 3 is visited outside the retry pass, as an
                  // untried element.
                  return index == 0 ? update_failure( entry.element )
                                    : success();
              },
              { { 3, 0, false }, { 8, 0, false }, { 9, 0, false },
                { 3, 1, false } },
              "" },
            { "failure naming the element as requeued waits for the retry",
              { 3, 8, 9 },
              false,
              []( const ElementStamp& entry, bool, std::size_t index )
              {
                  // Here 3 keeps stamp 0 and its refusal. After 8 and 9 it is alone in the queue
                  // with a skip count of 0, so it is passed over once; the count is then 1, the
                  // queue length, and the next visit retries it.
                  return index == 0 ? requeue_failure( entry.element )
                                    : success();
              },
              { { 3, 0, false }, { 8, 0, false }, { 9, 0, false },
                { 3, 0, true } },
              "" },
            { "untried entry passed over during the retry pass",
              { 0 },
              true,
              []( const ElementStamp&, bool, std::size_t )
              { return update_failure( 7 ); },
              { { 0, 0, false } },
              SKIP_MESSAGE },
            { "a success in the retry pass resets the skip count",
              { 0, 1 },
              true,
              []( const ElementStamp& entry, bool retry, std::size_t )
              {
                  // Refusing 0 twice and 1 once brings the skip count to 3, and the successful
                  // retry of 1 sets it back to 0. Only 0 is left, refused in both passes, and its
                  // third pass-over exceeds the doubled limit of 2 for one entry.
                  return retry && entry.element == 1
                           ? success()
                           : requeue_failure( entry.element );
              },
              { { 0, 0, false },
                { 1, 0, false },
                { 0, 0, true },
                { 1, 0, true } },
              SKIP_MESSAGE },
            { "success requeues its neighbourhood under new stamps",
              { 0, 1 },
              false,
              []( const ElementStamp& entry, bool, std::size_t index )
              {
                  // The success of 0 queues 1 under stamp 1 and 2 under stamp 0, behind the
                  // initial entry of 1, which is now stale and gets dropped. Then 1 succeeds,
                  // while 2 is refused and, as the only entry, retried at once; its second refusal
                  // makes the skip count 2, above the limit of 1.
                  return index == 0 ? success( { 1, 2 } )
                                    : entry.element == 1 && entry.stamp == 1
                                        ? success()
                                        : requeue_failure( entry.element );
              },
              { { 0, 0, false },
                { 1, 1, false },
                { 2, 0, false },
                { 2, 0, true } },
              SKIP_MESSAGE },
            { "an element listed again in one result is visited at its "
              "last place, under its last stamp",
              { 3 },
              false,
              []( const ElementStamp&, bool, std::size_t index )
              { return index == 0 ? success( { 4, 5, 4, 4 } ) : success(); },
              { { 3, 0, false }, { 5, 0, false }, { 4, 2, false } },
              "" },
            { "an element's last place in an earlier result does not hide "
              "it in a later one",
              { 3 },
              false,
              []( const ElementStamp&, bool, std::size_t index )
              {
                  // 6 is last at place 3 of the first list, and place 3 of
                  // the second holds 5.
                  return index == 0   ? success( { 4, 5, 4, 6 } )
                         : index == 1 ? success( { 6, 8, 9, 5 } )
                                      : success();
              },
              { { 3, 0, false },
                { 5, 0, false },
                { 4, 1, false },
                { 6, 1, false },
                { 8, 0, false },
                { 9, 0, false },
                { 5, 1, false } },
              "" },
        };
    }

    /// Runs the queue; returns the message of the KernovaException raised,
    /// or an empty string.
    std::string run_orchestrator( TestOrchestrator& orchestrator,
                     const std::vector< index_t >& elements )
    {
        orchestrator.add_elements( elements );
        // Only KernovaException is turned into text; other exceptions, such as those thrown by a
        // behaviour, reach the test.
        try
        {
            orchestrator.process_queue();
        }
        catch ( const quarn::KernovaException& exception )
        {
            return exception.what();
        }
        // Reached when the queue emptied and also when a limit ended it quietly, so callers need
        // the visits to tell the two apart.
        return {};
    }

    /// Runs the queue quiet and raising: the same visits, and the message
    /// only when raising.
    void expect_orchestrator_run( const std::vector< index_t >& elements,
                                  bool doubled,
                                  const Behaviour& behaviour,
                                  const std::vector< Visit >& expected_visits,
                                  const std::string& limit_message )
    {
        for ( const auto quiet : { true, false } )
        {
            SCOPED_TRACE( quiet ? "quiet" : "raising" );
            // A new object for each mode, because recorded visits and stamps stay in one that has
            // run. The behaviour can choose by its index argument, which starts again from 0.
            TestOrchestrator orchestrator{ quiet, doubled, behaviour };
            const auto message = run_orchestrator( orchestrator, elements );
            EXPECT_EQ( orchestrator.visits, expected_visits );
            EXPECT_EQ( message, quiet ? "" : limit_message );
        }
    }

    /// Processings written "3" (element 3 under stamp 0, first pass) or
    /// "3.1r" (under stamp 1, retry pass), separated by spaces.
    std::vector< Visit > written_visits( const std::string& text )
    {
        std::vector< Visit > visits;
        std::istringstream words{ text };
        std::string word;
        while ( words >> word )
        {
            // The extraction never yields an empty word here, so back() is valid. For "3.1r" the
            // last letter sets retry and is then removed, which leaves element 3 and stamp 1 to
            // read.
            Visit visit{ 0, 0, word.back() == 'r' };
            if ( visit.retry )
            {
                word.pop_back();
            }
            // Without a dot, find gives npos and substr( 0, npos ) is the whole word, so "3" is
            // element 3 and the stamp stays 0.
            const auto dot = word.find( '.' );
            visit.element =
              static_cast< index_t >( std::stoul( word.substr( 0, dot ) ) );
            if ( dot != std::string::npos )
            {
                visit.stamp = static_cast< std::uint32_t >(
                  std::stoul( word.substr( dot + 1 ) ) );
            }
            visits.push_back( visit );
        }
        return visits;
    }

    /// A queue run under both skip limits; each run ends at its limit.
    struct SkipLimitCase
    {
        std::string name;
        std::vector< index_t > elements;
        Behaviour behaviour;
        /// The processings with the skip limit the queue length, then
        /// twice the queue length.
        std::string single_limit_visits;
        std::string doubled_limit_visits;
    };

    // The two strings of a case share their beginning, because the limit does not change the order
    // of the visits, only how long the run lasts; the doubled one goes on with more retries.
    std::vector< SkipLimitCase > skip_limit_cases()
    {
        // Element 2 succeeds, the others are refused and name themselves
        // as requeued.
        const auto two_succeeds = []( const ElementStamp& entry, bool,
                                      std::size_t )
        {
            // With { 0, 1, 2 }, 0 and 1 are refused and the success of 2 clears the skip count.
            // Both are then passed over, which makes 2, and the retry of 0 makes 3, above the
            // single limit of 2.
            return entry.element == 2 ? success()
                                      : requeue_failure( entry.element );
        };
        return {
            // Once 4 succeeded, refused 1 and 3 are passed over until the
            // skip count reaches the queue length (2): the retry pass
            // begins at 1.
            { "even elements succeed, odd ones are requeued",
              { 0, 1, 2, 3, 4 },
              []( const ElementStamp& entry, bool, std::size_t )
              {
                  // Retrying 1 makes the skip count 3, above the single limit of 2. With a limit
                  // of 4, element 3 is retried too, and passing over 1 again makes 5.
                  return entry.element % 2 == 0
                           ? success()
                           : requeue_failure( entry.element );
              },
              "0 1 2 3 4 1r",
              "0 1 2 3 4 1r 3r" },
            // After 3's refusal the skip count is 1 with 0, 1, 3 queued: 0
            // and 1 are passed over and the retry pass begins at 3.
            { "the retry pass begins where the passed-over visits end",
              { 0, 1, 2, 3 },
              []( const ElementStamp& entry, bool retry, std::size_t )
              {
                  // Retrying 3 makes the skip count 4, above the single limit of 3. The doubled
                  // limit of 6 leaves room for 0 and 1, and the next pass-over exceeds it.
                  return entry.element == 2 && !retry
                           ? success()
                           : requeue_failure( entry.element );
              },
              "0 1 2 3 3r",
              "0 1 2 3 3r 0r 1r" },
            // 0 is refused and names itself and 2, still queued: 2 is then
            // queued twice under one stamp, refused at its first entry and
            // retried at its second, with success.
            { "a refusal requeuing a still-queued element",
              { 0, 1, 2 },
              []( const ElementStamp& entry, bool retry, std::size_t )
              {
                  switch ( entry.element )
                  {
                  case 0:
                      return ProcessInfo{ false, { 0, 2 }, {} };
                  case 1:
                      return success();
                  default:
                      // Element 2 does not list itself, so its refusal uses up its entry and the
                      // one added by 0 remains. When 0 is refused again in the retry pass it adds
                      // another entry of 2, which the doubled limit leaves time to retry.
                      return ProcessInfo{ retry, {}, {} };
                  }
              },
              "0 1 2 2r 0r",
              "0 1 2 2r 0r 2r" },
            // The stale first entry of 0 counts in the queue length until
            // it is dropped.
            { "a stale entry of the initial elements",
              { 0, 1, 2, 0 },
              two_succeeds,
              "1 2 0.1 0.1r",
              "1 2 0.1 0.1r 1r" },
            // 2 succeeds after 0 and 1 were refused and lists 3, 4, 3: the
            // first entry of 3 is stale at once and counts until dropped.
            { "an element listed twice by a success after refusals",
              { 0, 1, 2 },
              []( const ElementStamp& entry, bool, std::size_t )
              {
                  // After the success the queue holds 0, 1, the stale 3, 4 and the current 3.
                  // Passing over 0 and 1 makes the skip count 2 and refusing 4 and 3 makes it 4,
                  // the queue length once the stale entry is gone, so 0 is retried next.
                  return entry.element == 2 ? success( { 3, 4, 3 } )
                                            : requeue_failure( entry.element );
              },
              "0 1 2 4 3.1 0r",
              "0 1 2 4 3.1 0r 1r 4r 3.1r" },
            { "a success giving a refused element a fresh try",
              { 0, 1, 2 },
              []( const ElementStamp& entry, bool, std::size_t )
              {
                  // Naming 1 gives it stamp 1, so it is tried before the retry pass while 0 is
                  // merely passed over. That pass-over and the new refusal of 1 make the skip
                  // count 2, the queue length, and the retries start at 0.
                  return entry.element == 2 ? success( { 1 } )
                                            : requeue_failure( entry.element );
              },
              "0 1 2 1.1 0r",
              "0 1 2 1.1 0r 1.1r" },
            { "requeued refusals before a success",
              { 0, 1, 2 },
              two_succeeds,
              "0 1 2 0r",
              "0 1 2 0r 1r" },
        };
    }
} // namespace

TEST( Orchestrator, VisitsAndLimits )
{
    for ( const auto& test : orchestrator_cases() )
    {
        SCOPED_TRACE( test.name );
        expect_orchestrator_run( test.elements, test.doubled, test.behaviour,
                                 test.expected_visits, test.limit_message );
    }
}

TEST( Orchestrator, SkipLimitsCountTheQueuedEntries )
{
    for ( const auto& test : skip_limit_cases() )
    {
        SCOPED_TRACE( test.name );
        // Each case makes four runs: both limits, each quiet and raising.
        for ( const auto doubled : { false, true } )
        {
            SCOPED_TRACE( doubled ? "doubled limit" : "single limit" );
            expect_orchestrator_run(
              test.elements, doubled, test.behaviour,
              written_visits( doubled ? test.doubled_limit_visits
                                      : test.single_limit_visits ),
              SKIP_MESSAGE );
        }
    }
}

TEST( Orchestrator, SkippedEntriesAreDroppedWithoutCounting )
{
    TestOrchestrator orchestrator{ false, false,
                                   []( const ElementStamp&, bool, std::size_t )
                                   { return success(); } };
    // If skips counted, three of them with one entry left would exceed the single limit of 1 and
    // raise. Instead these entries just leave the queue, and 4 is processed outside the retry
    // pass.
    orchestrator.skipped_elements = { 1, 2, 3 };
    EXPECT_EQ( run_orchestrator( orchestrator, { 1, 2, 3, 4 } ), "" );
    EXPECT_EQ( orchestrator.visits, ( std::vector< Visit >{ { 4, 0, false } } ) );
}

TEST( Orchestrator, StepLimitFromQueueLength )
{
    // Each success queues its element again: the queue never empties.
    const auto endless = []( const ElementStamp& entry, bool, std::size_t )
    { return success( { entry.element } ); };
    // The limit is 100 steps per queued entry with a floor of 1000: 1 and 10 entries both give
    // 1000, and 11 entries give 1100, the first size above the floor.
    for ( const auto& [nb_elements, max_steps] :
          { std::tuple{ 1u, 1000u }, { 10u, 1000u }, { 11u, 1100u } } )
    {
        std::vector< index_t > elements( nb_elements );
        for ( index_t e = 0; e < nb_elements; e++ )
        {
            elements[e] = e;
        }
        for ( const auto quiet : { true, false } )
        {
            TestOrchestrator orchestrator{ quiet, false, endless };
            EXPECT_EQ( run_orchestrator( orchestrator, elements ),
                       quiet ? "" : STEP_MESSAGE );
            // The limit is tested before each processing, so max_steps of them complete and the
            // next one does not begin. The visit budget does not interfere: each requeue under a
            // new stamp is worth 16 visits and costs one.
            EXPECT_EQ( orchestrator.visits.size(), max_steps );
        }
    }
}

TEST( Orchestrator, VisitBudget )
{
    // Each success queues its element again, under a new stamp or not.
    const auto renewed = []( const ElementStamp& entry, bool, std::size_t )
    { return success( { entry.element } ); };
    // These requeues keep their stamps, so the budget stays at its minimum of 10,000. Between two
    // successes of 0 the skip count climbs only to 100, below the queue length of 101, so the
    // retry pass never starts.
    const auto kept = []( const ElementStamp& entry, bool, std::size_t )
    {
        // Element 0 succeeds and is requeued as it is; the others fail
        // and cycle round the queue between its successes.
        return entry.element == 0 ? ProcessInfo{ true, { 0 }, {} }
                                  : requeue_failure( entry.element );
    };
    // Element 4 listed five times: four entries go stale at once.
    const auto repeated = []( const ElementStamp&, bool, std::size_t index )
    { return index == 0 ? success( { 4, 4, 4, 4, 4 } ) : success(); };
    // Element 0 succeeds and the other 100 are refused, so one round takes 101 visits. The
    // successes fall on visits 1, 102, 203 and so on, the hundredth on 1 + 99 x 101 = 10,000.
    std::vector< index_t > many( 101 );
    for ( index_t e = 0; e < many.size(); e++ )
    {
        many[e] = e;
    }
    struct VisitBudgetCase
    {
        std::string name;
        std::vector< index_t > elements;
        // Passed to count_visits by each processing, on top of the visit of the entry itself.
        std::uint64_t nb_examined;
        Behaviour behaviour;
        std::size_t nb_processings;
        std::string limit_message;
    };
    // The first case spends 1 + 20000 visits on one processing and stops before the second. In the
    // next, a processing costs 1 + 15 = 16 visits and its requeue earns 16, so the step limit of
    // 1000 comes first. In the last two, 9996 visits and four stale entries leave nothing for the
    // final entry of 4, and 9999 visits and one stale entry use up the budget while three more are
    // queued.
    const std::vector< VisitBudgetCase > cases{
        { "a processing examining more than the minimum budget",
          { 3 }, 20000, renewed, 1, VISIT_MESSAGE },
        { "each element queued afresh pays for 16 visits", { 3 }, 15,
          renewed, 1000, STEP_MESSAGE },
        // The 100 failed entries are walked once per success: the 10,000
        // visits allowed end the queue after 100 failures and 100
        // successes, where the step limit (10,100 successes) would take a
        // million visits.
        { "failed entries cycling between successes", many, 0, kept, 200,
          VISIT_MESSAGE },
        // 1 + 9994 visits, the four stale entries of element 4, then its
        // last entry: the 10,000th visit.
        { "stale entries of one result count as visits", { 3 }, 9994,
          repeated, 2, "" },
        { "the last entry of a repeated element beyond the budget", { 3 },
          9995, repeated, 1, VISIT_MESSAGE },
        { "the budget ending among the stale entries", { 3 }, 9998,
          repeated, 1, VISIT_MESSAGE },
    };
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        for ( const auto quiet : { true, false } )
        {
            TestOrchestrator orchestrator{ quiet, false, test.behaviour };
            orchestrator.nb_examined_per_processing = test.nb_examined;
            EXPECT_EQ( run_orchestrator( orchestrator, test.elements ),
                       quiet ? "" : test.limit_message );
            EXPECT_EQ( orchestrator.visits.size(), test.nb_processings );
        }
    }
}

TEST( Orchestrator, LastSuccessReachingStepLimitEndsNormally )
{
    // 1000 successes, the last of which leaves the queue empty.
    TestOrchestrator orchestrator{ false, false,
                                   []( const ElementStamp& entry, bool,
                                       std::size_t index )
                                   {
                                       // Indices 0 to 998 requeue the element and index 999, the
                                       // thousandth success, does not. The step limit is then
                                       // reached with nothing left to process, and an emptied
                                       // queue returns normally even in raising mode.
                                       return index + 1 < 1000
                                                ? success( { entry.element } )
                                                : success();
                                   } };
    EXPECT_EQ( run_orchestrator( orchestrator, { 5 } ), "" );
    EXPECT_EQ( orchestrator.visits.size(), 1000 );
}

TEST( Orchestrator, RequeuingANeverQueuedElementFails )
{
    TestOrchestrator orchestrator{ false, false,
                                   []( const ElementStamp&, bool, std::size_t )
                                   { return requeue_failure( 9 ); } };
    orchestrator.add_elements( std::vector< index_t >{ 0 } );
    // Element 9 was never queued and so has no current stamp to be requeued under. The broken
    // precondition shows as std::out_of_range, not as one of the limit messages.
    EXPECT_THROW( orchestrator.process_queue(), std::out_of_range );
}

TEST( Orchestrator, CurrentEntryKeptAfterAnException )
{
    TestOrchestrator orchestrator{ false, false,
                                   []( const ElementStamp& entry, bool,
                                       std::size_t ) -> ProcessInfo
                                   {
                                       if ( entry.element == 2 )
                                       {
                                           throw std::runtime_error( "edit" );
                                       }
                                       return success();
                                   } };
    EXPECT_FALSE( orchestrator.current_entry().has_value() );
    orchestrator.add_elements( std::vector< index_t >{ 1, 2, 3 } );
    EXPECT_THROW( orchestrator.process_queue(), std::runtime_error );
    // Element 1 succeeded and 3 was not reached, so the entry kept is the one whose processing
    // threw. The assertion ends the test if it is absent, as the next lines dereference the
    // optional.
    ASSERT_TRUE( orchestrator.current_entry().has_value() );
    EXPECT_EQ( orchestrator.current_entry()->element, 2 );
    EXPECT_EQ( orchestrator.current_entry()->stamp, 0 );
}

TEST( Orchestrator, QueuedElementsListCurrentStampsOnce )
{
    // Element 1 fails and is queued under a new stamp (its old entry, added
    // twice, goes stale); element 3 raises while 1 and 4 still wait.
    TestOrchestrator orchestrator{ false, false,
                                   []( const ElementStamp& entry, bool,
                                       std::size_t ) -> ProcessInfo
                                   {
                                       if ( entry.element == 3 )
                                       {
                                           throw std::runtime_error( "edit" );
                                       }
                                       return entry.element == 1
                                                ? update_failure( 1 )
                                                : success();
                                   } };
    EXPECT_TRUE( orchestrator.queued_elements().empty() );
    orchestrator.add_elements( std::vector< index_t >{ 1, 2, 1, 3, 4 } );
    // The entries are 1 under stamp 0, 2, 1 under stamp 1, 3 and 4. The first is stale and left
    // out, so 1 is listed at its later place.
    EXPECT_EQ( orchestrator.queued_elements(),
               ( std::vector< index_t >{ 2, 1, 3, 4 } ) );
    EXPECT_THROW( orchestrator.process_queue(), std::runtime_error );
    EXPECT_EQ( orchestrator.current_entry()->element, 3 );
    // Element 3 left the queue when its visit began, so it is missing although its processing did
    // not finish. Element 1 was refused under stamp 1 and went to the back under stamp 2, hence
    // after 4.
    EXPECT_EQ( orchestrator.queued_elements(),
               ( std::vector< index_t >{ 4, 1 } ) );
}

TEST( Orchestrator, EachRetryAfterASuccessFollowsAWalkOfTheRefused )
{
    // Every element is refused once, then succeeds in the retry pass. The
    // first retry comes right after the refusals; after each success, the
    // refused elements left are passed over (one skip test each) until the
    // skip count reaches the queue length, and the next one is retried.
    constexpr index_t NB_REFUSED = 100;
    TestOrchestrator orchestrator{ false, true,
                                   []( const ElementStamp& entry, bool retry,
                                       std::size_t )
                                   {
                                       return retry
                                                ? success()
                                                : requeue_failure( entry.element );
                                   } };
    std::vector< index_t > elements( NB_REFUSED );
    std::vector< Visit > expected;
    for ( index_t e = 0; e < NB_REFUSED; e++ )
    {
        elements[e] = e;
        expected.push_back( { e, 0, false } );
    }
    // Passed-over elements cycle to the back, so after 0 succeeds, a walk over 1 to 99 brings 1 to
    // the front again with a skip count of 99, the queue length. The retries therefore keep the
    // order of the first tries.
    for ( index_t e = 0; e < NB_REFUSED; e++ )
    {
        expected.push_back( { e, 0, true } );
    }
    // The empty message shows that no limit was met: the 100 + 100 + 4950 = 5150 visits stay
    // within the budget of 10,000, and the 100 successes are far from the step limit of 10,000.
    EXPECT_EQ( run_orchestrator( orchestrator, elements ), "" );
    EXPECT_EQ( orchestrator.visits, expected );
    // The processings, and walks of 99, 98, ..., 1 entries.
    EXPECT_EQ( orchestrator.nb_skip_tests,
               2 * NB_REFUSED + NB_REFUSED * ( NB_REFUSED - 1 ) / 2 );
}
