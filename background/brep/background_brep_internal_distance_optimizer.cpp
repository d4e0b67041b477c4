/*
 * Drives the repair of tetrahedra whose internal distances are too short, and supplies the helpers
 * that gather block tetrahedra. For each queue entry, a subclass's skip test fills one shared
 * distance list through the compute methods, and the processing step then reads that list, so the
 * two must run in this order for the same entry. Configuration operations of the subclasses edit
 * the model, with helpers here to find edges, remove an edge and report the result. The processing
 * step widens a successful report to all tetrahedra around the touched vertices, so that the
 * neighbourhood is examined again in every block.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_edit_rules.h>
#include <background/brep/background_brep_internal_distance_optimizer.h>
#include <background/common/detail/internal_distance_dispatch.h>
#include <background/solid/background_solid.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <kernova/basic/exception.h>

namespace quarn
{
    namespace internal
    {
        std::vector< BlockTetrahedron > tetrahedra_around_unique_vertex(
          const BackgroundBRep& brep,
          index_t unique_vertex )
        {
            std::vector< BlockTetrahedron > tetrahedra;
            for ( const auto& copy :
                  brep.component_mesh_vertices( unique_vertex ) )
            {
                // A unique vertex may also have copies on components that are not blocks. These
                // are passed over because the lookup below expects the id of a block.
                if ( !is_block_vertex( copy ) )
                {
                    continue;
                }
                const auto& block = brep.block( copy.component_id.id() );
                for ( const auto& around :
                      block.get_mesh().polyhedra_around_vertex( copy.vertex ) )
                {
                    tetrahedra.emplace_back( block, around.polyhedron_id );
                }
            }
            return tetrahedra;
        }

        // Take the counts before the edits and hand them to created_tetrahedra before the model is
        // cleaned, since renumbering would make them meaningless.
        std::vector< std::pair< uuid, index_t > > block_tetrahedron_counts(
          const BackgroundBRep& brep )
        {
            std::vector< std::pair< uuid, index_t > > counts;
            for ( const auto& block : brep.blocks() )
            {
                counts.emplace_back( block.id(),
                                     block.get_mesh().nb_polyhedra() );
            }
            return counts;
        }

        // Relies on edits appending tetrahedra at the end of a block's mesh. With a recorded count
        // of 10 and 13 tetrahedra now, it returns 10, 11 and 12; with an unchanged count it
        // returns none for that block.
        std::vector< BlockTetrahedron > created_tetrahedra(
          const BackgroundBRep& brep,
          const std::vector< std::pair< uuid, index_t > >& counts )
        {
            std::vector< BlockTetrahedron > created;
            for ( const auto& block : brep.blocks() )
            {
                // Stays 0 when no record matches, so a block that appeared after the counting is
                // listed whole.
                index_t first{ 0 };
                for ( const auto& [id, count] : counts )
                {
                    if ( id == block.id() )
                    {
                        first = count;
                        break;
                    }
                }
                for ( auto t = first; t < block.get_mesh().nb_polyhedra(); t++ )
                {
                    created.emplace_back( block, t );
                }
            }
            return created;
        }

        std::vector< BlockTetrahedron > report_tetrahedra(
          const BackgroundBRep& brep,
          const BackgroundBRepConstraintModifier::BlockTetrahedra& tetrahedra )
        {
            std::vector< BlockTetrahedron > output;
            for ( const auto& [id, indices] : tetrahedra )
            {
                const auto& block = brep.block( id );
                for ( const auto t : indices )
                {
                    output.emplace_back( block, t );
                }
            }
            return output;
        }

        // For the edge {3, 1} the result is {0, 2}, whatever the order of the input. The edge must
        // hold two different local indices from 0 to 3, because otherwise more than two vertices
        // would be left for the two slots.
        std::array< local_index_t, 2 > opposite_local_edge(
          const std::array< local_index_t, 2 >& edge )
        {
            std::array< local_index_t, 2 > opposite{ NO_LID, NO_LID };
            local_index_t nb_opposite{ 0 };
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                if ( v != edge[0] && v != edge[1] )
                {
                    opposite[nb_opposite++] = v;
                }
            }
            return opposite;
        }

        // Stops at the first bad tetrahedron. The block is tested before the index, and only the
        // index range is compared, so an inactive tetrahedron still passes.
        void check_block_tetrahedra(
          const BackgroundBRep& brep,
          absl::Span< const BlockTetrahedron > tetrahedra,
          std::string_view function )
        {
            for ( const auto& tetrahedron : tetrahedra )
            {
                const auto& block = tetrahedron.block();
                if ( !brep.has_block( block.id() ) ||
                     tetrahedron.element >= block.get_mesh().nb_polyhedra() )
                {
                    throw KernovaException( "[",
                                            function,
                                            "] Tetrahedron ",
                                            tetrahedron.element,
                                            " is not in Block ",
                                            block.id().string() );
                }
            }
        }

        class BackgroundBRepInternalDistanceOptimizer::Impl
        {
        public:
            // Carries the distances from the skip test to process_element. It sits behind a
            // pointer, which is why the const compute methods can replace it.
            InternalDistances distances;
        };

        BackgroundBRepInternalDistanceOptimizer::
          BackgroundBRepInternalDistanceOptimizer(
            BackgroundBRepConstraintModifier& modifier )
          : BackgroundBRepOrchestrator< index_t >( modifier )
          , impl_{ std::make_unique< Impl >() }
        {
        }

        // Defined here because destroying the unique pointer needs the complete Impl type.
        BackgroundBRepInternalDistanceOptimizer::
          ~BackgroundBRepInternalDistanceOptimizer() = default;

        // The previous list is overwritten even when the new one is empty, so distances of an
        // earlier tetrahedron cannot leak into this one. A skip test can use the answer directly:
        // true means there is nothing to repair.
        bool BackgroundBRepInternalDistanceOptimizer::
          compute_tetrahedron_internal_distances(
            const BlockTetrahedron& tetrahedron,
            const InternalDistance::Options& options ) const
        {
            impl_->distances = fast_tetrahedron_internal_distances(
              mesh().background_solid( tetrahedron.block() ),
              tetrahedron.element,
              options );
            return impl_->distances.empty();
        }

        // Hands over only the tetrahedron's geometry, not the solid, so neighbours cannot
        // influence the result. With a ratio of 0.1 and a longest edge of 5, the threshold is 0.5.
        bool BackgroundBRepInternalDistanceOptimizer::
          compute_relative_tetrahedron_internal_distances(
            const BlockTetrahedron& tetrahedron, double ratio ) const
        {
            impl_->distances = fast_tetrahedron_internal_distances_relative(
              mesh()
                .background_solid( tetrahedron.block() )
                .tetrahedron( tetrahedron.element ),
              ratio );
            return impl_->distances.empty();
        }

        std::vector< BlockTetrahedron >
        BackgroundBRepInternalDistanceOptimizer::get_output(
          const BackgroundBRepConstraintModifier::BlockTetrahedra& tetrahedra )
          const
        {
            return report_tetrahedra( mesh(), tetrahedra );
        }

        // The tetrahedra listed here are the ones process_element starts from when it widens the
        // result, so a tetrahedron left out of the report does not contribute its vertices.
        auto BackgroundBRepInternalDistanceOptimizer::edit_result(
          const BackgroundBRepConstraintModifier::BlockTetrahedra& tetrahedra )
          const -> ProcessInfo
        {
            return { true, {}, get_output( tetrahedra ) };
        }

        index_t BackgroundBRepInternalDistanceOptimizer::block_vertex(
          const BlockTetrahedron& tetrahedron,
          local_index_t local ) const
        {
            return solid( tetrahedron.block() )
              .polyhedron_vertex( { tetrahedron.element, local } );
        }

        // Local indices are first turned into mesh vertices, because the edge search works on
        // those.
        PolyhedronFacetEdge
        BackgroundBRepInternalDistanceOptimizer::tetrahedron_edge(
          const BlockTetrahedron& tetrahedron,
          local_index_t from,
          local_index_t to ) const
        {
            return solid( tetrahedron.block() )
              .polyhedron_facet_edge_from_vertices(
                { block_vertex( tetrahedron, from ),
                  block_vertex( tetrahedron, to ) },
                tetrahedron.element )
              .value();
        }

        // For a distance between local vertices 0 and 3, the second edge joins 1 and 2. Together
        // the two edges cover all four vertices.
        std::array< PolyhedronFacetEdge, 2 >
        BackgroundBRepInternalDistanceOptimizer::edge_and_opposite_edge(
          const BlockTetrahedron& tetrahedron,
          const InternalDistance& distance ) const
        {
            const auto opposite = opposite_local_edge( distance.vertices );
            return {
                tetrahedron_edge(
                  tetrahedron, distance.vertices[0], distance.vertices[1] ),
                tetrahedron_edge( tetrahedron, opposite[0], opposite[1] )
            };
        }

        // Reads the block edges from the model in its current state. The temporary built for them
        // lives until the call returns, so the other overload can safely refer to it.
        auto BackgroundBRepInternalDistanceOptimizer::remove_edge(
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          absl::FunctionRef< std::optional< ProcessInfo >( index_t ) > swap )
          -> std::optional< ProcessInfo >
        {
            return remove_edge( block, edge, { mesh(), block, edge }, swap );
        }

        auto BackgroundBRepInternalDistanceOptimizer::remove_edge(
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          const SwapEdgeBlockEdges& block_edges,
          absl::FunctionRef< std::optional< ProcessInfo >( index_t ) > swap )
          -> std::optional< ProcessInfo >
        {
            // The rule is checked before the ring is gathered or a swap is tried, so a refusal
            // leaves the model untouched.
            if ( !is_edge_removal_allowed(
                   modifiable_object(), block, edge, block_edges ) )
            {
                return std::nullopt;
            }
            const auto& mesh = solid( block );
            // The vertex pair and the ring are read before any swap, because a successful swap
            // changes the mesh and the edge handle may no longer denote this edge.
            const auto vertices = mesh.polyhedron_facet_edge_vertices( edge );
            const auto ring = one_ring_vertices(
              mesh, vertices, mesh.polyhedra_around_edge( edge ) );
            // Apexes are tried one after another against the same edge, so a swap that gives no
            // value must leave the mesh as it was. If the first apex gives none and the second
            // answers, the remaining ones are not tried.
            for ( const auto apex : ring.vertices )
            {
                if ( auto result = swap( apex ) )
                {
                    // The pair is forbidden only after a success. Failed attempts leave the
                    // constraints as they were, so the edge can be tried again later.
                    constraint_modifier()
                      .constraints( block )
                      .forbidden_edges.add( vertices );
                    return result;
                }
            }
            // The same answer as for a refused removal, so a caller cannot tell the two cases
            // apart.
            return std::nullopt;
        }

        // The dispatch struct is a friend, which gives it access to the private activity test and
        // the subclass hooks.
        bool BackgroundBRepInternalDistanceOptimizer::skip_element(
          const ElementStamp& element )
        {
            return detail::InternalDistanceDispatch::skip( *this, element );
        }

        bool BackgroundBRepInternalDistanceOptimizer::is_element_active(
          const BlockTetrahedron& tetrahedron ) const
        {
            return modifier().is_tetrahedron_active( tetrahedron.block(),
                                                     tetrahedron.element );
        }

        auto BackgroundBRepInternalDistanceOptimizer::process_element(
          const ElementStamp& element ) -> ProcessInfo
        {
            // No distances are computed here. The list must still be the one stored for this
            // entry, so nothing may run the compute methods for another tetrahedron in between.
            const auto result = detail::InternalDistanceDispatch::first_result(
              *this, element.element, impl_->distances );
            if ( !result )
            {
                return default_failed_result( element.element );
            }
            // Runs while the reported indices are still needed below, so an override must not
            // renumber the tetrahedra.
            configuration_answered();
            // Every tetrahedron around a unique vertex of the reported active
            // tetrahedra is visited again, in every block.
            const auto& brep = mesh();
            // Keeps each unique vertex once. The linear search suits the short list an edit gives:
            // two tetrahedra sharing a facet contribute 5 vertices. Beyond 32 entries the vector
            // moves to the heap and still works.
            absl::InlinedVector< index_t, 32 > unique_vertices;
            for ( const auto& reported : result->updated_elements )
            {
                const auto& block = reported.block();
                // A reported tetrahedron may already be inactive, for instance when a later step
                // of the same edit replaced it. Its vertices are ignored.
                if ( !modifier().is_tetrahedron_active( block,
                                                        reported.element ) )
                {
                    continue;
                }
                for ( const auto vertex :
                      block.get_mesh().polyhedron_vertices( reported.element ) )
                {
                    // Copies of one vertex in different blocks map to the same unique vertex, so
                    // an edit on a block boundary gathers that neighbourhood once.
                    const auto unique =
                      brep.unique_vertex( { block.component_id(), vertex } );
                    if ( std::find( unique_vertices.begin(),
                                    unique_vertices.end(),
                                    unique ) == unique_vertices.end() )
                    {
                        unique_vertices.push_back( unique );
                    }
                }
            }
            // Built afresh, so of the operation's result only the reported tetrahedra count. If
            // all of these are inactive, the outcome is a success with nothing to queue.
            ProcessInfo widened;
            widened.success = true;
            for ( const auto unique : unique_vertices )
            {
                auto around = tetrahedra_around_unique_vertex( brep, unique );
                // Duplicates are kept: a tetrahedron is added once for each of its gathered
                // vertices, so an active reported one with four distinct unique vertices appears
                // four times.
                widened.updated_elements.insert( widened.updated_elements.end(),
                                                 around.begin(),
                                                 around.end() );
            }
            return widened;
        }
    } // namespace internal
} // namespace quarn
