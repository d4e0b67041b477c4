/*
 * Repairs nearly degenerate tetrahedra of a boundary model in place, working through a queue of
 * block tetrahedra. The optimizer class gives the queue one operation per kind of degeneracy; an
 * operation answers the result of its edit, or nothing when it refuses to edit. In the first pass
 * edges and facets are swapped under tests on rules, inversion and flatness, and the retry pass
 * turns to split-collapses. The free function at the end checks the input, notes the tetrahedron
 * count of each block, runs the queue and lists what was created from those counts, so the counts
 * must be taken before the first edit.
 */
#include <algorithm>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_edit_rules.h>
#include <background/brep/background_brep_epsilon_optimizer.h>
#include <background/brep/background_brep_internal_distance_optimizer.h>
#include <background/solid/background_solid.h>
#include <common/modifier/model_validity.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/sign.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <optional>

namespace
{
    using namespace quarn;
    using namespace quarn::internal;

    /// Removes degeneracies of 1e-6 or less: merges close vertices, removes
    /// adjacencies, swaps when the swap adds no flat tetrahedron and inverts
    /// none (any allowed swap in the retry pass), and split-collapses in the
    /// retry pass. Swaps and split-collapses that would make an edge or a
    /// facet that a block already holds are refused.
    class BackgroundBRepEpsilonOptimizer
      : public BackgroundBRepInternalDistanceOptimizer
    {
    public:
        BackgroundBRepEpsilonOptimizer(
          BackgroundBRepConstraintModifier& modifier,
          std::optional< std::size_t > max_repairs )
          : BackgroundBRepInternalDistanceOptimizer( modifier ),
            max_repairs_( max_repairs )
        {
        }

    private:
        // The epsilon run must not end as if it had succeeded while degeneracies remain: giving up
        // is reported by an exception. The generic optimizer answers the opposite.
        bool stop_quietly_on_limit() const override { return false; }

        bool double_skip_limit() const override { return true; }

        // Answers true when the tetrahedron needs no repair. One that needs a repair is also
        // charged to the budget here, before any operation is tried on it, so a tetrahedron that
        // comes back in the queue is charged again.
        bool custom_skip_element( const ElementStamp& element ) const override
        {
            const auto skip = compute_tetrahedron_internal_distances(
              element.element, { GLOBAL_EPSILON, true } );
            // The order of the tests matters: the counter moves only for a degenerate tetrahedron
            // and only when there is a budget. With a budget of 2 the counter reads 1, then 2, and
            // both pass; the third degenerate tetrahedron makes it 3 and raises. A budget of 0
            // raises at the first one.
            if ( !skip && max_repairs_ && ++nb_repairs_ > *max_repairs_ )
            {
                throw KernovaException(
                  "[BackgroundBRepEpsilonOptimizer] Too many repairs" );
            }
            return skip;
        }

        ProcessInfo default_failed_result(
          const BlockTetrahedron& tetrahedron ) const override
        {
            // Nothing was edited: the flag is false, the tetrahedron itself is handed back in the
            // second member, and the third, which elsewhere carries tetrahedra made by a repair,
            // stays empty.
            return { false, { tetrahedron }, {} };
        }

        std::optional< ProcessInfo > process_vertex_vertex_configuration(
          const BlockTetrahedron& tetrahedron,
          const InternalDistance& distance ) override
        {
            const auto a = block_vertex( tetrahedron, distance.vertices[0] );
            const auto b = block_vertex( tetrahedron, distance.vertices[1] );
            // The merge is made without asking the constraint rules first, unlike the swaps below.
            return edit_result( constraint_modifier().collapse_edge(
              tetrahedron.block(),
              tetrahedron_edge(
                tetrahedron, distance.vertices[0], distance.vertices[1] ),
              { b, a } ) );
        }

        std::optional< ProcessInfo > process_triple_adjacency_configuration(
          const BlockTetrahedron& tetrahedron,
          const InternalDistance& distance ) override
        {
            // As for the vertex merge, no rule is consulted. The vertex is a local index from 0 to
            // 3 and has a meaning only together with the tetrahedron.
            return edit_result( constraint_modifier().remove_triple_adjacency(
              tetrahedron.block(), { tetrahedron.element, distance.vertex } ) );
        }

        std::optional< ProcessInfo > process_double_adjacency_configuration(
          const BlockTetrahedron& tetrahedron,
          const InternalDistance& distance ) override
        {
            return edit_result( constraint_modifier().remove_double_adjacency(
              tetrahedron.block(),
              tetrahedron_edge(
                tetrahedron, distance.vertices[0], distance.vertices[1] ) ) );
        }

        std::optional< ProcessInfo > process_edge_vertex_configuration(
          const BlockTetrahedron& tetrahedron,
          const InternalDistance& distance ) override
        {
            // The apex is the tetrahedron's vertex lying close to the edge. Both passes get rid of
            // the edge in favour of connections to that vertex: by a swap at first, by splitting
            // the edge and collapsing the new vertex onto the apex in the retry pass.
            const auto& block = tetrahedron.block();
            const auto apex = block_vertex( tetrahedron, distance.vertex );
            const auto swapped = tetrahedron_edge(
              tetrahedron, distance.vertices[0], distance.vertices[1] );
            if ( retry_pass() )
            {
                // The split-collapse skips the swap rules and the flatness count, so the test for
                // an edge or facet that already exists has to be made here. In the first pass
                // try_swap_edge makes the same test itself.
                if ( makes_existing_edge( block, swapped, apex ) )
                {
                    return std::nullopt;
                }
                return edit_result( constraint_modifier().split_collapse_edge(
                  block, swapped, apex ) );
            }
            return try_swap_edge( block, swapped, apex );
        }

        std::optional< ProcessInfo > process_facet_vertex_configuration(
          const BlockTetrahedron& tetrahedron,
          const InternalDistance& distance ) override
        {
            const auto& block = tetrahedron.block();
            // Facet i of a tetrahedron is the one facing its local vertex i, so the index of the
            // close vertex also names the facet.
            const PolyhedronFacet facet{ tetrahedron.element, distance.vertex };
            // This test stands before the choice of pass because the swap and the split-collapse
            // both join the close vertex to the vertex across the facet; if that edge exists
            // already, neither may run.
            if ( is_swap_facet_diagonal_existing( solid( block ), facet ) )
            {
                return std::nullopt;
            }
            if ( retry_pass() )
            {
                return edit_result( constraint_modifier().split_collapse_facet(
                  block,
                  facet,
                  block_vertex( tetrahedron, distance.vertex ) ) );
            }
            if ( !is_swap_facet_allowed( modifiable_object(),
                                         block,
                                         facet,
                                         constraint_modifier().constraints() ) )
            {
                return std::nullopt;
            }
            const auto& mesh = solid( block );
            // The count is missing when a resulting tetrahedron would be inverted, and otherwise
            // gives the number of flat ones. Test whether it is present, not whether it is zero.
            const auto after = compute_number_of_negative_tetrahedra(
              tetrahedra_after_swap_facet( mesh, facet ).tetrahedra );
            if ( !after )
            {
                return std::nullopt;
            }
            // The two tetrahedra on either side of the facet, which the swap replaces. The facet
            // must have a neighbour at this point: value() raises when there is none.
            const std::array< Tetrahedron, 2 > removed{
                mesh.tetrahedron( tetrahedron.element ),
                mesh.tetrahedron( mesh.polyhedron_adjacent( facet ).value() )
            };
            const auto before =
              compute_number_of_negative_tetrahedra( removed );
            // Flat tetrahedra may not increase: with one flat before, one flat after is accepted
            // and two are refused. A missing count before means that one of the two is already
            // inverted, and the swap is refused as well.
            if ( !before || *after > *before )
            {
                return std::nullopt;
            }
            return edit_result(
              constraint_modifier().swap_facet( block, facet ) );
        }

        std::optional< ProcessInfo > process_edge_edge_configuration(
          const BlockTetrahedron& tetrahedron,
          const InternalDistance& distance ) override
        {
            const auto& block = tetrahedron.block();
            const auto edges = edge_and_opposite_edge( tetrahedron, distance );
            // Either of the two close edges may go, so the opposite edge is tried once the first
            // has failed. These swaps are tried in the retry pass too, where try_swap_edge drops
            // its limit on flat tetrahedra.
            for ( const auto& removed : edges )
            {
                if ( auto result = remove_edge(
                       block,
                       removed,
                       [&]( index_t apex )
                       { return try_swap_edge( block, removed, apex ); } ) )
                {
                    return result;
                }
            }
            // The last resort, reached when neither edge could be removed: both edges are split
            // and the new vertices merged at the point of the distance. It is refused when the
            // merge would join the same vertices twice.
            if ( retry_pass() &&
                 !is_split_split_merge_joining_twice(
                   solid( block ), edges[0], edges[1] ) )
            {
                return edit_result( constraint_modifier().split_split_collapse(
                  block, edges[0], edges[1], distance.point ) );
            }
            return std::nullopt;
        }

        /// Whether the edge's swap towards the apex, or the split of the
        /// edge collapsed onto the apex, would make an edge or a facet that
        /// already exists in some block holding the edge.
        bool makes_existing_edge( const Block< 3 >& block,
                                  const PolyhedronFacetEdge& edge,
                                  index_t apex ) const
        {
            const auto& brep = mesh();
            // Block edge and apex are turned into model-wide vertex numbers, because the other
            // blocks holding the same edge number their vertices differently.
            return makes_existing_edge(
              quarn::detail::block_component_mesh_edges(
                brep, edge_unique_vertices( brep, block, edge ) ),
              brep.unique_vertex( { block.component_id(), apex } ) );
        }

        /// Whether swapping a listed edge towards a copy of the apex in its
        /// block would make an edge or a facet that already exists.
        bool makes_existing_edge(
          const absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >&
            block_edges,
          index_t apex_unique ) const
        {
            const auto& brep = mesh();
            const auto& copies = brep.component_mesh_vertices( apex_unique );
            for ( const auto& [id, edges] : block_edges )
            {
                // Inside this loop mesh is the solid of one block and hides the method mesh(), so
                // the model must be reached through brep.
                const auto& mesh = solid( brep.block( id ) );
                for ( const auto& copy : copies )
                {
                    // A copy's vertex number has a meaning in its own block only. One block may
                    // hold several copies of the apex, so all of its copies are tested against all
                    // of its listed edges.
                    if ( copy.component_id.id() != id )
                    {
                        continue;
                    }
                    for ( const auto& edge : edges )
                    {
                        if ( is_swap_edge_diagonal_existing(
                               mesh, edge, copy.vertex ) )
                        {
                            return true;
                        }
                    }
                }
            }
            return false;
        }

        /// Swaps the edge towards the apex when the rules allow it, it
        /// inverts no tetrahedron of any block and, outside the retry pass,
        /// it leaves at most as many flat tetrahedra as there are
        /// non-positive ones around the edge.
        std::optional< ProcessInfo > try_swap_edge(
          const Block< 3 >& block,
          const PolyhedronFacetEdge& swapped,
          index_t apex )
        {
            if ( !is_swap_edge_allowed( modifiable_object(),
                                        block,
                                        swapped,
                                        apex,
                                        constraint_modifier().constraints() ) )
            {
                return std::nullopt;
            }
            const auto& brep = mesh();
            const auto block_edges = quarn::detail::block_component_mesh_edges(
              brep, edge_unique_vertices( brep, block, swapped ) );
            const auto apex_unique =
              brep.unique_vertex( { block.component_id(), apex } );
            // Summed over all blocks, as is the count before: a flat tetrahedron gained in one
            // block may be made up for by one lost in another.
            index_t after{ 0 };
            for ( const auto& [id, tetrahedra] :
                  quarn::detail::tetrahedra_after_swap_edge(
                    brep, block_edges, apex_unique ) )
            {
                const auto count =
                  compute_number_of_negative_tetrahedra( tetrahedra );
                // An inversion in a single block is enough to refuse the swap, in the retry pass
                // as well.
                if ( !count )
                {
                    return std::nullopt;
                }
                after += *count;
            }
            index_t before{ 0 };
            for ( const auto& [id, edges] : block_edges )
            {
                const auto& mesh = solid( brep.block( id ) );
                for ( const auto& block_edge : edges )
                {
                    for ( const auto t :
                          mesh.polyhedra_around_edge( block_edge ) )
                    {
                        // Flat and inverted tetrahedra both count here. An edge with one flat and
                        // one inverted tetrahedron around it gives 2, so up to 2 flat ones may be
                        // left after the swap.
                        if ( tetrahedron_volume_sign( mesh.tetrahedron( t ) ) !=
                             SIGN::positive )
                        {
                            before++;
                        }
                    }
                }
            }
            // The retry pass lifts the limit on flat tetrahedra but not the test for existing
            // edges. The lists read above still hold, as nothing has been edited yet.
            if ( ( !retry_pass() && before < after ) ||
                 makes_existing_edge( block_edges, apex_unique ) )
            {
                return std::nullopt;
            }
            return edit_result(
              constraint_modifier().swap_edge( block, swapped, apex ) );
        }

        // Without a value there is no budget, and nb_repairs_ then stays at zero.
        std::optional< std::size_t > max_repairs_;
        // Mutable because the counting happens in custom_skip_element, which is const.
        mutable std::size_t nb_repairs_{ 0 };
    };

    std::vector< BlockTetrahedron > run_brep_epsilon_optimizer(
      BackgroundBRepConstraintModifier& modifier,
      absl::Span< const BlockTetrahedron > tetrahedra,
      std::optional< std::size_t > max_repairs )
    {
        // A reference to the model being edited, so the listing after the run sees its new
        // tetrahedra.
        const auto& brep = modifier.brep().object;
        check_block_tetrahedra(
          brep, tetrahedra, "epsilon_optimize_background_brep_elements" );
        Logger::log_trace( "EPSILON OPTIMIZE BEGINING " );
        // Must precede the first edit: new tetrahedra are recognised by their number alone. A
        // block that grows from 100 to 107 tetrahedra answers 100 to 106.
        const auto counts = block_tetrahedron_counts( brep );
        {
            BackgroundBRepEpsilonOptimizer optimizer{ modifier, max_repairs };
            optimizer.add_elements( tetrahedra );
            // An exception raised here leaves the function at once, so neither the list of created
            // tetrahedra nor the closing trace is produced.
            optimizer.process_queue();
        }
        auto created = created_tetrahedra( brep, counts );
        Logger::log_trace( "EPSILON OPTIMIZE ENDED " );
        return created;
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        std::vector< BlockTetrahedron >
        epsilon_optimize_background_brep_elements(
          BackgroundBRepConstraintModifier& modifier,
          absl::Span< const BlockTetrahedron > tetrahedra )
        {
            return run_brep_epsilon_optimizer(
              modifier, tetrahedra, std::nullopt );
        }

        std::vector< BlockTetrahedron >
        epsilon_optimize_background_brep_elements(
          BackgroundBRepConstraintModifier& modifier,
          absl::Span< const BlockTetrahedron > tetrahedra,
          std::size_t max_repairs )
        {
            // Zero passed here is a real budget that allows no repair at all, not a way to ask for
            // none.
            return run_brep_epsilon_optimizer(
              modifier, tetrahedra, max_repairs );
        }
    } // namespace internal
} // namespace quarn
