/*
 * Improves the tetrahedra of a background model's blocks by swapping facets and edges and, when a
 * metric is given, collapsing short edges. For each block in turn a relaxer queues the edges and
 * inner facets of the active tetrahedra, then works through the queue. An edit is simulated or
 * checked before it is applied, and the tetrahedra it leaves active put their own edges and facets
 * back in the queue. Handles in the queue can therefore go stale, which is why entries are tested
 * against the current mesh before use. Elements met in the retry pass go to a local run of the
 * generic optimiser instead.
 */
#include <simplex/solid/relax_background_blocks.h>

#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/brep/background_brep_constraint_modifier.h>
#include <background/brep/background_brep_generic_optimizer.h>
#include <background/brep/background_brep_modifier.h>
#include <background/brep/background_brep_orchestrator.h>
#include <background/brep/block_element.h>
#include <background/common/detail/orchestrator_impl.h>
#include <common/metric/metric.h>
#include <common/modifier/model_collapse_validity.h>
#include <common/modifier/model_validity.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <cstdint>
#include <kernova/basic/logger.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/point.h>
#include <kernova/model/components/block.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <simplex/solid/detail/block_relaxation.h>
#include <simplex/solid/relax_blocks.h>
#include <utility>
#include <vector>

namespace
{
    /// An edge or facet of a block mesh, known by its sorted vertices; the
    /// handle reaches it through a tetrahedron.
    struct RelaxElement
    {
        // The kind tells which of the two handles below is set; the other keeps its default value
        // and must not be read.
        enum KIND : std::int32_t
        {
            VERTEX = 0,
            EDGE = 1,
            FACET = 2
        };

        // The vertices are enough without the kind: an edge has two and a facet three, so they
        // never compare equal. The handle is left out on purpose of identity, since the same edge
        // can be reached through several tetrahedra.
        friend bool operator==( const RelaxElement& a, const RelaxElement& b )
        {
            return a.vertices == b.vertices;
        }

        // Hashes the same field that equality compares, so equal elements get equal hashes. Adding
        // the handle here would break that.
        template< typename H >
        friend H AbslHashValue( H h, const RelaxElement& value )
        {
            return H::combine( std::move( h ), value.vertices );
        }

        std::int32_t kind{ VERTEX };
        // Must be sorted before the element is queued, because equality, hashing and the staleness
        // test compare position by position. Three inline slots hold a facet without a heap
        // allocation.
        absl::InlinedVector< quarn::index_t, 3 > vertices;
        quarn::PolyhedronFacetEdge edge{};
        quarn::PolyhedronFacet facet{};
    };

    using BlockRelaxElement = quarn::internal::BlockElement< RelaxElement >;

    /// The generic background optimiser scored by the tetrahedron quality.
    class Optimizer : public quarn::internal::BackgroundBRepGenericOptimizer
    {
    public:
        explicit Optimizer(
          quarn::internal::BackgroundBRepConstraintModifier& modifier )
          : BackgroundBRepGenericOptimizer( modifier )
        {
        }

    private:
        // Uses the same measure as the swap tests of the relaxer, so both passes agree on what a
        // better tetrahedron is.
        double tetrahedron_score(
          const quarn::Tetrahedron& tetrahedron ) override
        {
            return quarn::tetrahedron_quality( tetrahedron );
        }
    };

    // Relaxes one block. It keeps references to the model, the modifiers and the block mesh, so
    // these must outlive it, and reads made after an edit see the edited mesh. Call gather before
    // process_queue, as the constructor queues nothing.
    class BackSolidRelaxer
      : public quarn::internal::BackgroundBRepOrchestrator< RelaxElement >
    {
        using BlockTetrahedra =
          quarn::internal::BackgroundBRepConstraintModifier::BlockTetrahedra;

    public:
        BackSolidRelaxer(
          quarn::internal::BackgroundBRepConstraintModifier& constraint_modifier,
          const quarn::Metric< 3 >* metric,
          const quarn::Block< 3 >& block )
          : BackgroundBRepOrchestrator( constraint_modifier ),
            brep_( constraint_modifier.brep() ),
            constraint_modifier_( constraint_modifier ),
            model_( brep_.object ),
            modifier_( brep_.modifier ),
            metric_( metric ),
            block_( block ),
            mesh_( dynamic_cast< const quarn::TetrahedralSolid< 3 >& >(
              block.get_mesh() ) ),
            attributes_( mesh_, false )
        {
        }

        /// Queues the edges and inner facets of the active tetrahedra.
        void gather()
        {
            std::vector< BlockRelaxElement > elements;
            // At most four facets and six edges per tetrahedron.
            elements.reserve( std::size_t{ 10 } * mesh_.nb_polyhedra() );
            // Replaced tetrahedra keep their index in the mesh, so the loop has to filter on the
            // active ones. An edge or facet shared by several tetrahedra is listed once for each
            // that offers it.
            for ( quarn::index_t t = 0; t < mesh_.nb_polyhedra(); t++ )
            {
                if ( modifier_.is_tetrahedron_active( block_, t ) )
                {
                    add_tetrahedron_elements( t, elements );
                }
            }
            add_elements( elements );
        }

    private:
        bool skip_element( const ElementStamp& entry ) final
        {
            // Drops entries that no longer describe the mesh, in three steps: another block, a
            // tetrahedron that is no longer active, then a handle whose vertices have changed. The
            // vertices are read last, once the handle is known to lead to an active tetrahedron of
            // this block.
            const auto& element = entry.element;
            if ( element.block().id() != block_.id() )
            {
                return true;
            }
            const auto& relax = element.element;
            // Picks the tetrahedron from the handle that matches the kind; the other one is unset.
            const auto tetrahedron =
              relax.kind == RelaxElement::EDGE
                ? relax.edge.polyhedron_facet.polyhedron_id
                : relax.facet.polyhedron_id;
            if ( !modifier_.is_tetrahedron_active( block_, tetrahedron ) )
            {
                return true;
            }
            // A collapse rewrites the tetrahedra around the vanished vertex:
            // the handle then names another element.
            return current_vertices( relax ) != relax.vertices;
        }

        ProcessInfo process_element( const ElementStamp& entry ) final
        {
            const auto& relax = entry.element.element;
            // In the retry pass the plain swap and collapse are not attempted again; the local
            // optimiser takes over for both kinds.
            if ( retry_pass() )
            {
                return optimize_locally( relax );
            }
            if ( relax.kind == RelaxElement::FACET )
            {
                return process_facet( entry.element );
            }
            return process_edge( entry.element );
        }

        bool stop_quietly_on_limit() const final
        {
            return true;
        }

        bool double_skip_limit() const final
        {
            return true;
        }

        absl::InlinedVector< quarn::index_t, 3 > current_vertices(
          const RelaxElement& relax ) const
        {
            absl::InlinedVector< quarn::index_t, 3 > vertices;
            if ( relax.kind == RelaxElement::EDGE )
            {
                const auto ends = mesh_.polyhedron_facet_edge_vertices( relax.edge );
                vertices.assign( ends.begin(), ends.end() );
            }
            else
            {
                vertices = mesh_.polyhedron_facet_vertices( relax.facet );
            }
            // The mesh gives vertices in the order of the handle, while stored ones are sorted.
            // Without this sort a valid entry such as (7, 3) against a stored (3, 7) would be
            // skipped as stale.
            std::sort( vertices.begin(), vertices.end() );
            return vertices;
        }

        void add_tetrahedron_elements( quarn::index_t tetrahedron,
                                       std::vector< BlockRelaxElement >& elements )
        {
            // Stored here because both the first gathering and the results of edits pass through
            // this method, so new tetrahedra get their quality as they are queued.
            attributes_.set_quality( tetrahedron,
              quarn::tetrahedron_quality( mesh_.tetrahedron( tetrahedron ) ) );
            const auto vertices = mesh_.polyhedron_vertices( tetrahedron );
            for ( const quarn::local_index_t f : { 0, 1, 2, 3 } )
            {
                const quarn::PolyhedronFacet facet{ tetrahedron, f };
                // A facet on the border has no second tetrahedron to swap with, so it is left out.
                // Its edges are still queued below.
                if ( !mesh_.is_polyhedron_facet_on_border( facet ) )
                {
                    RelaxElement element;
                    element.kind = RelaxElement::FACET;
                    element.vertices = mesh_.polyhedron_facet_vertices( facet );
                    std::sort( element.vertices.begin(), element.vertices.end() );
                    element.facet = facet;
                    elements.emplace_back( block_, std::move( element ) );
                }
                quarn::detail::for_each_facet_edge( vertices, f,
                  [&]( quarn::local_index_t e,
                       const std::array< quarn::index_t, 2 >& key )
                  {
                      RelaxElement element;
                      element.kind = RelaxElement::EDGE;
                      element.vertices.assign( key.begin(), key.end() );
                      element.edge = { facet, e };
                      elements.emplace_back( block_, std::move( element ) );
                  } );
            }
        }

        /// Success with the elements of the active tetrahedra listed.
        template< typename Tetrahedra >
        ProcessInfo new_elements( const Tetrahedra& tetrahedra )
        {
            ProcessInfo result;
            result.success = true;
            for ( const auto tetrahedron : tetrahedra )
            {
                // A listed tetrahedron may already have been replaced, for instance by a later
                // step of the local optimiser. Queuing its elements would only produce stale
                // entries.
                if ( modifier_.is_tetrahedron_active( block_, tetrahedron ) )
                {
                    add_tetrahedron_elements(
                      tetrahedron, result.updated_elements );
                }
            }
            return result;
        }

        ProcessInfo edit_elements( const BlockTetrahedra& edited )
        {
            // Takes this block's entry alone: elements of other blocks would be dropped by
            // skip_element anyway.
            return new_elements( edited.at( block_.id() ) );
        }

        // Reports success with no elements: the edge or facet was examined and no swap was worth
        // making.
        static ProcessInfo nothing_to_do()
        {
            return { true, {}, {} };
        }

        // Reports failure together with the element. It is used where a validity check forbade a
        // swap, as opposed to a swap that was allowed but brought no gain.
        static ProcessInfo refused( const BlockRelaxElement& element )
        {
            return { false, { element }, {} };
        }

        // Swaps the facet if the result beats the worse of its two tetrahedra. The order matters:
        // validity comes before the simulation, and the simulation before the edit, so a swap
        // without gain leaves the mesh untouched.
        ProcessInfo process_facet( const BlockRelaxElement& element )
        {
            const auto& facet = element.element.facet;
            const auto adjacent = mesh_.polyhedron_adjacent( facet );
            if ( !adjacent )
            {
                return nothing_to_do();
            }
            if ( !quarn::is_swap_facet_valid( model_, block_, facet ) )
            {
                return refused( element );
            }
            const std::array< quarn::index_t, 2 > pair{ facet.polyhedron_id,
                                                        *adjacent };
            // The bar comes from the lower of the two qualities. With 0.2 and 0.7 it is derived
            // from 0.2, so new tetrahedra below 0.7 can still be accepted as long as the worst one
            // improves.
            const auto threshold = quarn::detail::improvement_threshold(
              quarn::detail::smallest_tetrahedron_quality( mesh_, pair ) );
            const auto simulated =
              quarn::tetrahedra_after_swap_facet( mesh_, facet );
            if ( !quarn::detail::are_qualities_above(
                   simulated.tetrahedra, threshold ) )
            {
                return nothing_to_do();
            }
            return edit_elements( constraint_modifier_.swap_facet( block_, facet ) );
        }

        // Tries a collapse first, if there is a metric, then a swap towards each vertex of the
        // ring around the edge. The first candidate that passes is applied, not the best one, and
        // the method returns at once because the edge, shell and ring describe the mesh before the
        // edit.
        ProcessInfo process_edge( const BlockRelaxElement& element )
        {
            const auto& edge = element.element.edge;
            const auto ends = mesh_.polyhedron_facet_edge_vertices( edge );
            if ( metric_ != nullptr )
            {
                if ( auto collapsed = collapse_short_edge( edge, ends ) )
                {
                    return std::move( *collapsed );
                }
            }
            const auto shell = mesh_.polyhedra_around_edge(
              ends, edge.polyhedron_facet.polyhedron_id );
            const auto threshold = quarn::detail::improvement_threshold(
              quarn::detail::smallest_tetrahedron_quality( mesh_, shell ) );
            // The edge can also belong to other components of the model, so the validity check and
            // the simulation work on the matching edges found there, not on this block alone.
            const auto edges = quarn::component_mesh_edges( model_, block_, edge );
            const auto ring =
              quarn::internal::unordered_one_ring_vertices( mesh_, ends, shell );
            bool blocked{ false };
            for ( const auto candidate : ring )
            {
                // The model-wide checks know vertices by their unique index, while the swap below
                // takes the block's own vertex; mixing the two would address another vertex.
                const auto apex = unique_vertex( block_, candidate );
                if ( !quarn::detail::is_swap_edge_valid( model_, edges, apex ) )
                {
                    blocked = true;
                    continue;
                }
                const auto simulated = quarn::detail::tetrahedra_after_swap_edge(
                  model_, edges.block_edges, apex );
                if ( !quarn::detail::are_qualities_above(
                       simulated.at( block_.id() ), threshold ) )
                {
                    continue;
                }
                return edit_elements(
                  constraint_modifier_.swap_edge( block_, edge, candidate ) );
            }
            // With a ring of five where two swaps are forbidden and three bring no gain, the
            // result is a refusal. If all five are allowed but bring no gain, there is nothing to
            // do.
            return blocked ? refused( element ) : nothing_to_do();
        }

        /// Collapses an edge shorter than 0.8 times the metric at its
        /// midpoint onto its first end, else its second; nothing when it is
        /// not short or neither collapse is allowed.
        std::optional< ProcessInfo > collapse_short_edge(
          const quarn::PolyhedronFacetEdge& edge,
          const std::array< quarn::index_t, 2 >& ends )
        {
            const auto& a = mesh_.point( ends[0] );
            const auto& b = mesh_.point( ends[1] );
            const auto size = metric_->metric( ( a + b ) * 0.5 );
            // Written as a negated comparison so that a metric that is not a number ends here
            // without a collapse. For a size of 1, an edge of 0.7 goes on and one of exactly 0.8
            // does not.
            if ( !( quarn::point_point_distance( a, b ) < 0.8 * size ) )
            {
                return std::nullopt;
            }
            for ( const quarn::local_index_t kept : { 0, 1 } )
            {
                const auto k = ends[kept];
                const auto o = ends[1 - kept];
                // The limit size / 0.8 keeps a collapse from trading a short edge for long ones.
                // For a size of 1, a neighbour of the removed end 1.3 away from the kept end
                // exceeds 1.25, so this direction is refused and the other is tried.
                if ( !are_new_edges_short( k, o, size / 0.8 ) ||
                     !quarn::is_collapse_edge_valid(
                       model_, block_, edge, static_cast< unsigned char >( kept ) ) )
                {
                    continue;
                }
                return edit_elements(
                  constraint_modifier_.collapse_edge( block_, edge, { o, k } ) );
            }
            return std::nullopt;
        }

        /// Whether every neighbour of `removed` that is not one of `kept`
        /// lies within `longest` of `kept`.
        bool are_new_edges_short( quarn::index_t kept,
                                  quarn::index_t removed,
                                  double longest ) const
        {
            const auto kept_neighbours = mesh_.vertices_around_vertex( kept );
            for ( const auto w : mesh_.vertices_around_vertex( removed ) )
            {
                // These vertices are already joined to the kept end, so the collapse creates no
                // new edge to them and their length is not tested.
                if ( w == kept ||
                     std::find( kept_neighbours.begin(), kept_neighbours.end(),
                                w ) != kept_neighbours.end() )
                {
                    continue;
                }
                if ( !( mesh_.edge_length( { kept, w } ) <= longest ) )
                {
                    return false;
                }
            }
            return true;
        }

        /// Second chance: the generic optimiser, scored by the quality, run
        /// over the element's tetrahedra; the tetrahedra it creates are
        /// queued.
        ProcessInfo optimize_locally( const RelaxElement& relax )
        {
            // Taken before the optimiser runs: tetrahedra created by it are recognised below by an
            // index at or above this count.
            const auto nb_tetrahedra = mesh_.nb_polyhedra();
            std::vector< quarn::internal::BlockTetrahedron > tetrahedra;
            if ( relax.kind == RelaxElement::EDGE )
            {
                for ( const auto t : mesh_.polyhedra_around_edge( relax.edge ) )
                {
                    tetrahedra.emplace_back( block_, t );
                }
            }
            else
            {
                tetrahedra.emplace_back( block_, relax.facet.polyhedron_id );
                if ( const auto adjacent =
                       mesh_.polyhedron_adjacent( relax.facet ) )
                {
                    tetrahedra.emplace_back( block_, *adjacent );
                }
            }
            {
                quarn::internal::BackgroundBRepConstraintModifier local{
                    brep_, constraint_modifier_.builder(), {}
                };
                // The optimiser and its own constraint modifier live only in this inner scope, so
                // both are destroyed before the created tetrahedra are read.
                Optimizer optimizer{ local };
                optimizer.add_elements( tetrahedra );
                optimizer.process_queue();
            }
            std::vector< quarn::index_t > created;
            for ( auto t = nb_tetrahedra; t < mesh_.nb_polyhedra(); t++ )
            {
                created.push_back( t );
            }
            // Reports success even when the optimiser created nothing; the list of elements is
            // then empty.
            return new_elements( created );
        }

    private:
        // Members are initialised in this order, and later ones read earlier ones: the model and
        // modifier come from `brep_`, the attributes from `mesh_`. Reordering them would use
        // references before they are bound.
        quarn::ModifiableObject< quarn::internal::BackgroundBRep >& brep_;
        quarn::internal::BackgroundBRepConstraintModifier& constraint_modifier_;
        const quarn::BRep& model_;
        quarn::BRepGeometricModifier& modifier_;
        // Null when relaxing without a metric, which turns collapses off and leaves the swaps.
        const quarn::Metric< 3 >* metric_;
        const quarn::Block< 3 >& block_;
        const quarn::TetrahedralSolid< 3 >& mesh_;
        quarn::detail::BlockRelaxationAttributes attributes_;
    };

    // Checks the blocks first, before any edit, then relaxes them one after another with a shared
    // constraint modifier and a new relaxer for each.
    void relax_model_background_blocks(
      const quarn::internal::BackgroundBRep& model,
      quarn::internal::BackgroundBRepModifier& modifier,
      quarn::internal::BackgroundBRepBuilder& builder,
      const quarn::Metric< 3 >* metric )
    {
        quarn::detail::check_relaxed_blocks(
          model, modifier, "relax_background_blocks" );
        quarn::ProgressLogger progress{ "Relaxing Blocks", model.nb_blocks() };
        quarn::internal::BackgroundBRepConstraintModifier constraint_modifier{
            { model, modifier }, builder, {}
        };
        for ( const auto& block : model.blocks() )
        {
            quarn::Logger::log_info(
              "[relax_blocks] Relaxing Block ", block.id().string() );
            BackSolidRelaxer relaxer{ constraint_modifier, metric, block };
            // An empty block has nothing to queue but still counts as progress, so the total
            // matches the number of blocks.
            if ( block.get_mesh().nb_polyhedra() > 0 )
            {
                relaxer.gather();
                relaxer.process_queue();
            }
            progress.increment();
        }
    }
} // namespace

namespace quarn
{
    void relax_background_blocks( const internal::BackgroundBRep& model,
                                  internal::BackgroundBRepModifier& modifier,
                                  internal::BackgroundBRepBuilder& builder )
    {
        relax_model_background_blocks( model, modifier, builder, nullptr );
    }

    // With a metric, edges shorter than 0.8 times the local size may be collapsed as well. Only
    // its address is passed on, for use during this call.
    void relax_background_blocks( const internal::BackgroundBRep& model,
                                  internal::BackgroundBRepModifier& modifier,
                                  internal::BackgroundBRepBuilder& builder,
                                  const Metric< 3 >& metric )
    {
        relax_model_background_blocks( model, modifier, builder, &metric );
    }
} // namespace quarn
