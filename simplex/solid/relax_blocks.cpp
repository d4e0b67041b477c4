/*
 * Relaxes tetrahedral blocks by swapping edges while the worst tetrahedron around an edge can be
 * improved. All blocks are checked first, then each gets its own relaxer, which queues every edge
 * of every tetrahedron and works through the queue. A visit compares simulated swaps with the
 * current worst quality, and a successful swap queues the edges of the new tetrahedra, so
 * improvement spreads to the neighbours. Stamps per edge make older queue entries void without
 * searching the queue for them.
 */
#include <simplex/solid/relax_blocks.h>

#include <absl/container/flat_hash_map.h>
#include <array>
#include <cmath>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/model_validity.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <cstdint>
#include <deque>
#include <kernova/basic/logger.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/block.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <simplex/solid/detail/block_relaxation.h>

namespace
{
    using EdgeKey = std::array< quarn::index_t, 2 >;

    // Holds the state of one block's relaxation and lives only as long as that block is processed.
    // The references must outlive it, and the mesh changes under it through the modifier.
    class BlockRelaxer
    {
        // An edge is stored by its place in one tetrahedron, needed to start walking around it,
        // and by its two vertices, which identify it across tetrahedra. The stamp tells whether a
        // later entry for the same edge exists.
        struct Entry
        {
            quarn::PolyhedronFacetEdge edge;
            EdgeKey key;
            std::uint32_t stamp;
        };

    public:
        BlockRelaxer( const quarn::BRep& model,
                      quarn::BRepGeometricModifier& modifier,
                      const quarn::Metric< 3 >* metric,
                      const quarn::Block< 3 >& block )
          : model_( model ),
            modifier_( modifier ),
            metric_( metric ),
            block_( block ),
            mesh_( dynamic_cast< const quarn::TetrahedralSolid< 3 >& >(
              block.get_mesh() ) ),
            attributes_( mesh_, true )
        {
        }

        // Fills the queue from the mesh as it stands, then visits until the queue is empty or the
        // limit is reached.
        void relax()
        {
            const auto nb_tetrahedra = mesh_.nb_polyhedra();
            for ( quarn::index_t t = 0; t < nb_tetrahedra; t++ )
            {
                queue_tetrahedron( t );
            }
            // The limit is fixed before the first visit, so entries added by swaps do not raise
            // it. Ten tetrahedra queue 60 edges and allow 100 * 60 + 1000 = 7000 visits. Void
            // entries count as visits too.
            const std::uint64_t max_visits =
              100 * static_cast< std::uint64_t >( queue_.size() ) + 1000;
            std::uint64_t nb_visits{ 0 };
            while ( !queue_.empty() )
            {
                if ( nb_visits == max_visits )
                {
                    quarn::Logger::log_debug(
                      "[relax_blocks] Step limit reached on Block ",
                      block_.id().string() );
                    return;
                }
                nb_visits++;
                // A copy is needed, as pop_front destroys the element and a swap during the visit
                // appends to the queue.
                const auto entry = queue_.front();
                queue_.pop_front();
                visit( entry );
            }
        }

    private:
        void queue_tetrahedron( quarn::index_t tetrahedron )
        {
            quarn::detail::for_each_tetrahedron_edge(
              mesh_.polyhedron_vertices( tetrahedron ),
              [this, tetrahedron]( quarn::local_index_t facet,
                                   quarn::local_index_t edge,
                                   const EdgeKey& key )
              {
                  // A new edge starts at stamp 0 and each further entry raises it. An edge shared
                  // by three tetrahedra is queued with 0, 1 and 2, and only the entry with 2 is
                  // examined, so the edge is not tried three times.
                  const auto [record, inserted] = edges_.try_emplace( key, 0 );
                  if ( !inserted )
                  {
                      record->second++;
                  }
                  queue_.push_back(
                    { { { tetrahedron, facet }, edge }, key, record->second } );
              } );
            // Runs for the initial tetrahedra and for those created by swaps in this block, so the
            // recorded qualities keep up with the mesh.
            attributes_.set_quality( tetrahedron,
              quarn::tetrahedron_quality( mesh_.tetrahedron( tetrahedron ) ) );
        }

        // Tries the ring vertices in turn and swaps at most once, since the edge and its ring are
        // gone after a swap.
        void visit( const Entry& entry )
        {
            const auto tetrahedron = entry.edge.polyhedron_facet.polyhedron_id;
            // The lookup cannot fail, because queueing an entry also records its key. The activity
            // test is still needed: a swapped edge gets no newer stamp, so its entry may still be
            // current while its tetrahedron has been replaced.
            if ( edges_.at( entry.key ) != entry.stamp ||
                 !modifier_.is_tetrahedron_active( block_, tetrahedron ) )
            {
                return;
            }
            const auto shell =
              mesh_.polyhedra_around_edge( entry.key, tetrahedron );
            // A worst quality of 0.5 asks for more than 0.505, and -0.5 for more than -0.495. The
            // margin stops swaps that gain almost nothing from feeding the queue.
            const auto threshold = quarn::detail::improvement_threshold(
              quarn::detail::smallest_tetrahedron_quality( mesh_, shell ) );
            const auto edges =
              quarn::component_mesh_edges( model_, block_, entry.edge );
            if ( !edges.line_edges.empty() )
            {
                return;
            }
            const auto ring = quarn::internal::unordered_one_ring_vertices(
              mesh_, entry.key, shell );
            for ( const auto candidate : ring )
            {
                // The ring gives vertex numbers of this block's mesh. The simulation spans the
                // components that share the edge, where the numbers differ, so it takes the unique
                // vertex instead.
                const auto apex =
                  model_.unique_vertex( { block_.component_id(), candidate } );
                const auto simulated = quarn::detail::tetrahedra_after_swap_edge(
                  model_, edges.block_edges, apex );
                // Only this block's new tetrahedra are scored, even if the edge is shared with
                // another block. Validity is tested only for an apex that passes the quality test.
                if ( quarn::detail::are_qualities_above(
                       simulated.at( block_.id() ), threshold ) &&
                     quarn::detail::is_swap_edge_valid( model_, edges, apex ) )
                {
                    swap( entry.edge, candidate );
                    return;
                }
            }
        }

        void swap( const quarn::PolyhedronFacetEdge& edge,
                   quarn::index_t apex )
        {
            const auto info = modifier_.swap_edge( block_, edge, apex );
            // Other blocks may have been edited by the same swap, but their tetrahedra do not
            // belong in this queue. Queueing the new tetrahedra raises the stamps of the
            // surrounding edges, which voids entries that refer to replaced tetrahedra.
            for ( const auto& record : info.blocks.at( block_.id() ) )
            {
                for ( const auto tetrahedron : record.new_tetrahedra )
                {
                    queue_tetrahedron( tetrahedron );
                }
            }
        }

    private:
        const quarn::BRep& model_;
        quarn::BRepGeometricModifier& modifier_;
        [[maybe_unused]] const quarn::Metric< 3 >* metric_;
        const quarn::Block< 3 >& block_;
        const quarn::TetrahedralSolid< 3 >& mesh_;
        absl::flat_hash_map< EdgeKey, std::uint32_t > edges_;
        std::deque< Entry > queue_;
        // Declared after the mesh reference because members are initialised in this order and the
        // attributes are created on that mesh.
        quarn::detail::BlockRelaxationAttributes attributes_;
    };

    void relax_model_blocks( const quarn::BRep& model,
                             quarn::BRepGeometricModifier& modifier,
                             const quarn::Metric< 3 >* metric )
    {
        // Checks every block before the first relaxer exists, so a problem in the last block is
        // reported while the first is still unedited. It also has to come first because the
        // relaxers themselves create attributes.
        quarn::detail::check_relaxed_blocks( model, modifier, "relax_blocks" );
        quarn::ProgressLogger progress{ "Relaxing Blocks", model.nb_blocks() };
        for ( const auto& block : model.blocks() )
        {
            if ( metric == nullptr )
            {
                quarn::Logger::log_info(
                  "[relax_blocks] Relaxing Block ", block.id().string() );
            }
            {
                BlockRelaxer relaxer{ model, modifier, metric, block };
                // The relaxer is built even for an empty block, so a mesh of the wrong type still
                // raises an error there.
                if ( block.get_mesh().nb_polyhedra() > 0 )
                {
                    relaxer.relax();
                }
                progress.increment();
            }
        }
    }
} // namespace

namespace quarn
{
    // Volume and cubed length grow alike with size, so the result depends on shape only. The
    // corner tetrahedron with three unit edges along the axes has squared lengths adding up to 9,
    // a mean length of √1.5 ≈ 1.2247 and a volume of 1/6, which gives about 0.77.
    double tetrahedron_quality( const Tetrahedron& tetrahedron )
    {
        static constexpr double SIX_SQRT_TWO = 8.485281374238571;
        const auto& points = tetrahedron.vertices();
        double sum{ 0 };
        for ( const auto& pair : detail::TETRAHEDRON_EDGE_VERTICES )
        {
            const auto& a = points[pair[0]].get();
            const auto& b = points[pair[1]].get();
            for ( const local_index_t c : { 0, 1, 2 } )
            {
                const auto delta = b.value( c ) - a.value( c );
                sum += delta * delta;
            }
        }
        const auto length = std::sqrt( sum / 6 );
        return SIX_SQRT_TWO * tetrahedron_signed_volume( tetrahedron ) /
               ( length * length * length );
    }

    void relax_blocks( const BRep& model, BRepGeometricModifier& modifier )
    {
        relax_model_blocks( model, modifier, nullptr );
    }

    void relax_blocks( const BRep& model,
                       BRepGeometricModifier& modifier,
                       const Metric< 3 >& metric )
    {
        // The address is used only during this call, so the metric need not live longer.
        relax_model_blocks( model, modifier, &metric );
    }
} // namespace quarn
