/*
 * Checks how the dispatcher walks a list of internal distances: it calls the operation object once
 * per distance, stops at the first answer, and gives up at the first distance of another kind than
 * the first. A recorder stands for the operation; its six methods all funnel into one function
 * that logs the kind carried by the distance and decides whether to answer.
 */
#include <background/common/detail/internal_distance_dispatch.h>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace
{
    using quarn::internal::InternalDistance;
    using quarn::internal::InternalDistances;
    using DistanceKind = InternalDistance::KIND;

    /// Records the configuration calls; answers for the listed call numbers.
    struct DispatchRecorder
    {
        // Logs the call before testing its number, so numbers start at 1 and the returned value
        // tells which call answered. The element must arrive unchanged as the 7 given to the
        // dispatcher.
        std::optional< int > answer( DistanceKind kind, int element )
        {
            calls.push_back( kind );
            EXPECT_EQ( element, 7 );
            if ( calls.size() == answered_call )
            {
                return static_cast< int >( calls.size() );
            }
            return std::nullopt;
        }

        std::optional< int > process_vertex_vertex_configuration(
          int element,
          const InternalDistance& distance )
        {
            return answer( distance.kind, element );
        }
        std::optional< int > process_edge_vertex_configuration(
          int element,
          const InternalDistance& distance )
        {
            return answer( distance.kind, element );
        }
        std::optional< int > process_facet_vertex_configuration(
          int element,
          const InternalDistance& distance )
        {
            return answer( distance.kind, element );
        }
        std::optional< int > process_edge_edge_configuration(
          int element,
          const InternalDistance& distance )
        {
            return answer( distance.kind, element );
        }
        std::optional< int > process_double_adjacency_configuration(
          int element,
          const InternalDistance& distance )
        {
            return answer( distance.kind, element );
        }
        std::optional< int > process_triple_adjacency_configuration(
          int element,
          const InternalDistance& distance )
        {
            return answer( distance.kind, element );
        }

        std::vector< DistanceKind > calls;
        // 1-based; 0 matches no call, since the log holds at least one entry when it is compared,
        // so such a recorder never answers.
        std::size_t answered_call{ 0 };
    };

    TEST( InternalDistanceDispatch,
          CallsTheOperationOfEachDistanceOfTheFirstKind )
    {
        // The third entry is a vertex_vertex between facet_vertex ones. The fourth has the first
        // kind again but must not be reached, so an unanswered search makes two calls, not three.
        const InternalDistances facets{ InternalDistance{ 0.1, 2 },
                                        InternalDistance{ 0.2, 0 },
                                        InternalDistance{ 0.1, { 0, 1 } },
                                        InternalDistance{ 0.3, 1 } };
        DispatchRecorder unanswered;
        EXPECT_FALSE(
          quarn::internal::detail::InternalDistanceDispatch::first_result(
            unanswered, 7, facets ) );
        // A distance of another kind ends the search.
        EXPECT_EQ(
          unanswered.calls,
          ( std::vector< DistanceKind >{ DistanceKind::facet_vertex,
                                         DistanceKind::facet_vertex } ) );

        DispatchRecorder second;
        // The first call returns nothing and the second returns 2, so the result shows that the
        // search went on after an empty answer.
        second.answered_call = 2;
        EXPECT_EQ(
          quarn::internal::detail::InternalDistanceDispatch::first_result(
            second, 7, facets ),
          2 );

        // One list for each remaining kind except none. The last two name their argument types to
        // pick the one-argument adjacency constructors.
        const InternalDistances kinds[] = {
            { InternalDistance{ 0.1, { 0, 1 } } },
            { InternalDistance{ 0.1, 0, { 1, 2 } } },
            { InternalDistance{ 0.1, { 0, 1 }, quarn::Point< 3 >{} } },
            { InternalDistance{
              std::array< quarn::local_index_t, 2 >{ 0, 1 } } },
            { InternalDistance{ quarn::local_index_t{ 3 } } },
        };
        for ( const auto& distances : kinds )
        {
            DispatchRecorder recorder;
            recorder.answered_call = 1;
            EXPECT_EQ(
              quarn::internal::detail::InternalDistanceDispatch::first_result(
                recorder, 7, distances ),
              1 );
            EXPECT_EQ(
              recorder.calls,
              ( std::vector< DistanceKind >{ distances.front().kind } ) );
        }

        // Ready to answer its first call, so the empty result can only come from the dispatcher
        // making no call for the none kind.
        DispatchRecorder none;
        none.answered_call = 1;
        EXPECT_FALSE(
          quarn::internal::detail::InternalDistanceDispatch::first_result(
            none, 7, InternalDistances{ InternalDistance{} } ) );
        EXPECT_TRUE( none.calls.empty() );
    }
} // namespace
