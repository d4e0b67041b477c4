#pragma once

// The skip test and the dispatch by kind shared by the internal-distance
// optimisers of background solids and of background models; each optimiser
// befriends InternalDistanceDispatch and gives it is_element_active,
// custom_skip_element and the six process_*_configuration operations on its
// own element type.

#include <background/common/internal_distance.h>
#include <optional>

namespace quarn::internal::detail
{
    struct InternalDistanceDispatch
    {
        /// An element of an inactive tetrahedron is skipped; an active one
        /// is skipped when the optimiser's own test says so.
        template< typename Optimizer, typename Stamp >
        static bool skip( Optimizer& optimizer, const Stamp& stamp )
        {
            return !optimizer.is_element_active( stamp.element ) ||
                   optimizer.custom_skip_element( stamp );
        }

        /// The result of the first configuration operation that answers one,
        /// over the distances of the first distance's kind in list order
        /// (a distance of another kind ends the search); no value when none
        /// answers.
        template< typename Optimizer, typename Element >
        static auto first_result( Optimizer& optimizer,
                                  const Element& element,
                                  const InternalDistances& distances )
          -> decltype( optimizer.process_vertex_vertex_configuration(
            element,
            distances.front() ) )
        {
            using KIND = InternalDistance::KIND;
            for ( const auto& distance : distances )
            {
                if ( distance.kind != distances.front().kind )
                {
                    break;
                }
                decltype( optimizer.process_vertex_vertex_configuration(
                  element, distance ) ) result;
                switch ( distance.kind )
                {
                    case KIND::vertex_vertex:
                        result = optimizer.process_vertex_vertex_configuration(
                          element, distance );
                        break;
                    case KIND::edge_vertex:
                        result = optimizer.process_edge_vertex_configuration(
                          element, distance );
                        break;
                    case KIND::facet_vertex:
                        result = optimizer.process_facet_vertex_configuration(
                          element, distance );
                        break;
                    case KIND::edge_edge:
                        result = optimizer.process_edge_edge_configuration(
                          element, distance );
                        break;
                    case KIND::double_adjacency:
                        result =
                          optimizer.process_double_adjacency_configuration(
                            element, distance );
                        break;
                    case KIND::triple_adjacency:
                        result =
                          optimizer.process_triple_adjacency_configuration(
                            element, distance );
                        break;
                    case KIND::none:
                        break;
                }
                if ( result )
                {
                    return result;
                }
            }
            return std::nullopt;
        }
    };
} // namespace quarn::internal::detail
