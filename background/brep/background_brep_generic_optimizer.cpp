/*
 * Improves the shape of flat tetrahedra in a boundary model with edits chosen by a score that a
 * derived class supplies. In the first pass a collapse or swap must be allowed, valid and raise
 * the smallest score in all blocks it touches. The retry pass instead moves vertices lying on
 * model lines onto a vertex, line or plane and has the epsilon optimizer repair the surroundings.
 * Lists of edges read from the model are cached between two edits and must be dropped as soon as
 * an operation has edited. The class at the end scores by internal distance, and the last function
 * runs it over given tetrahedra.
 */
#include <absl/container/node_hash_map.h>
#include <algorithm>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_edit_rules.h>
#include <background/brep/background_brep_epsilon_optimizer.h>
#include <background/brep/background_brep_generic_optimizer.h>
#include <background/solid/background_solid.h>
#include <common/modifier/model_collapse_validity.h>
#include <common/modifier/model_validity.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/projection.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <limits>

namespace
{
    using namespace quarn;
    using namespace quarn::internal;

    /// A topological edit must raise the smallest score by more than this.
    constexpr double GENERIC_SCORE_MARGIN = 1.01;

    /// Tetrahedra listed when an internal distance is at most this times
    /// their longest edge.
    constexpr double GENERIC_FLATNESS = 0.1;

    /// Running minima of the scores before and after an edit, in one block.
    struct ScoreMinima
    {
        void add_before( double score ) { before = std::min( before, score ); }

        void add_after( double score ) { after = std::min( after, score ); }

        // The margin keeps edits with hardly any gain from being made. A smallest score of 0.5
        // before must exceed 0.505 after; a score of 0 before accepts any positive score after.
        [[nodiscard]] bool improves() const
        {
            return after > GENERIC_SCORE_MARGIN * before;
        }

        // Both minima start at the largest double, so the first score given replaces it. If an
        // edit leaves nothing to score after, that side keeps the huge value and the edit counts
        // as an improvement. If nothing at all was gathered, the product with the margin overflows
        // to infinity and the answer is false.
        double before{ std::numeric_limits< double >::max() };
        double after{ std::numeric_limits< double >::max() };
    };
} // namespace

namespace quarn
{
    namespace internal
    {
        /// The operations of the generic optimiser and the block and model
        /// edges it read since the last edit.
        class BackgroundBRepGenericOptimizer::Impl
        {
            using Optimizer = BackgroundBRepGenericOptimizer;
            using OrientedEdgeVertices =
              BackgroundBRepConstraintModifier::OrientedEdgeVertices;

        public:
            /// The block edges of the edge's model edge, read once between
            /// two edits: a configuration operation edits only when it
            /// answers, and the lists are forgotten then.
            static const SwapEdgeBlockEdges& edge_block_edges(
              Optimizer& optimizer,
              const Block< 3 >& block,
              const PolyhedronFacetEdge& edge )
            {
                // The cached lists belong to the optimizer, not to this call, so they are good
                // only as long as the model stays unedited.
                auto& read = optimizer.impl_->block_edges_;
                const auto& brep = optimizer.mesh();
                // The key uses model-wide vertices, so the same model edge met from another block
                // or tetrahedron finds the same entry.
                const auto unique = edge_unique_vertices( brep, block, edge );
                if ( const auto found = read.find( unique ); found != read.end() )
                {
                    return found->second;
                }
                // The entry is built in place from the model. Callers keep the returned reference
                // while other edges are read: a node_hash_map does not move its values when it
                // grows, so the reference lasts until the cache is cleared.
                return read.try_emplace( unique, brep, block, edge )
                  .first->second;
            }

            /// The model's edges joining the ends of the block's edge (the
            /// edge itself in its block), read once between two edits like
            /// the block edges.
            static const BRepComponentMeshEdges& edge_model_edges(
              Optimizer& optimizer,
              const Block< 3 >& block,
              const PolyhedronFacetEdge& edge )
            {
                auto& read = optimizer.impl_->model_edges_;
                // The block is part of the key because the value holds the edge as given in that
                // block. One model edge reached from two blocks therefore has two entries here,
                // but a single one among the block edges.
                const auto key = std::make_pair( block.id(), edge );
                if ( const auto found = read.find( key ); found != read.end() )
                {
                    return found->second;
                }
                return read
                  .try_emplace(
                    key, component_mesh_edges( optimizer.mesh(), block, edge ) )
                  .first->second;
            }

            // Both caches describe the same state of the model and have to be dropped together. An
            // entry that outlived an edit would name edges and tetrahedra that may be gone.
            void forget_block_edges()
            {
                block_edges_.clear();
                model_edges_.clear();
            }

            /// Whether the scores that `judge` (block, its mesh, one of its
            /// edges, scores) gathers improve in every block of the lists of
            /// block edges (true when there is none).
            template< typename Judge >
            static bool improves_in_every_block(
              Optimizer& optimizer,
              const absl::flat_hash_map< uuid,
                                         std::vector< PolyhedronFacetEdge > >&
                block_edges,
              Judge&& judge )
            {
                const auto& brep = optimizer.mesh();
                for ( const auto& [id, edges] : block_edges )
                {
                    const auto& other = brep.block( id );
                    const auto& mesh = optimizer.solid( other );
                    // The minima start afresh for each block and are shared by the edges of that
                    // block. A gain in one block therefore cannot hide a loss in another: the
                    // first block that does not improve settles the answer.
                    ScoreMinima scores;
                    for ( const auto& block_edge : edges )
                    {
                        judge( other, mesh, block_edge, scores );
                    }
                    if ( !scores.improves() )
                    {
                        return false;
                    }
                }
                return true;
            }

            /// Whether collapsing the edge, `vertices.from` vanishing onto the
            /// position of `vertices.to`, improves the scores in every block
            /// holding the edge.
            static bool collapse_improves(
              Optimizer& optimizer,
              const Block< 3 >& block,
              const PolyhedronFacetEdge& edge,
              const OrientedEdgeVertices& vertices )
            {
                // The vanishing vertex is kept by its model-wide number, as its number in this
                // block means nothing in the other blocks.
                const auto vanishing =
                  optimizer.unique_vertex( block, vertices.from );
                const auto& target =
                  optimizer.solid( block ).point( vertices.to );
                const auto& brep = optimizer.mesh();
                return improves_in_every_block(
                  optimizer,
                  quarn::detail::block_component_mesh_edges(
                    brep, edge_unique_vertices( brep, block, edge ) ),
                  [&]( const Block< 3 >& other,
                       const BackgroundSolid& mesh,
                       const PolyhedronFacetEdge& block_edge,
                       ScoreMinima& scores )
                  {
                      // Another block may list the ends of the edge in the opposite order, so
                      // which end vanishes is worked out for each block edge and not taken from
                      // the position.
                      const auto ends =
                        mesh.polyhedron_facet_edge_vertices( block_edge );
                      for ( const local_index_t e : { 0, 1 } )
                      {
                          const auto moves = optimizer.unique_vertex(
                                               other, ends[e] ) == vanishing;
                          // The tetrahedra around both ends are visited. Those holding the whole
                          // edge come up twice, which does no harm to a minimum.
                          for ( const auto& around :
                                mesh.polyhedra_around_vertex( ends[e] ) )
                          {
                              auto tetrahedron =
                                mesh.tetrahedron( around.polyhedron_id );
                              scores.add_before(
                                optimizer.tetrahedron_score( tetrahedron ) );
                              // A tetrahedron holding both ends disappears in the collapse: it
                              // counts before but has no score after. With 5 tetrahedra around the
                              // edge, those 5 enter the first minimum only.
                              if ( mesh.vertex_in_polyhedron(
                                     around.polyhedron_id, ends[1 - e] ) )
                              {
                                  continue;
                              }
                              // Around the vanishing end the vertex is moved to the target before
                              // scoring. Around the end that stays the tetrahedron is unchanged
                              // and gives both minima the same score, so a collapse cannot pass
                              // while the worst tetrahedron is one of these.
                              if ( moves )
                              {
                                  tetrahedron.set_point( around.vertex_id,
                                                         target );
                              }
                              scores.add_after(
                                optimizer.tetrahedron_score( tetrahedron ) );
                          }
                      }
                  } );
            }

            /// Whether swapping the edge towards the apex improves the scores
            /// in every block holding the edge (true when none does), the
            /// edge's block edges read from `block_edges`.
            static bool swap_improves( Optimizer& optimizer,
                                       const Block< 3 >& block,
                                       const SwapEdgeBlockEdges& block_edges,
                                       index_t apex )
            {
                // The model-wide number of the apex is what lets its copies be recognised in the
                // other blocks holding the edge.
                const auto apex_unique = optimizer.unique_vertex( block, apex );
                const auto& apex_point = optimizer.solid( block ).point( apex );
                return improves_in_every_block(
                  optimizer,
                  block_edges.block_edges,
                  [&]( const Block< 3 >& other,
                       const BackgroundSolid& mesh,
                       const PolyhedronFacetEdge& block_edge,
                       ScoreMinima& scores )
                  {
                      const auto ends =
                        mesh.polyhedron_facet_edge_vertices( block_edge );
                      for ( const auto t :
                            mesh.polyhedra_around_edge( block_edge ) )
                      {
                          const auto tetrahedron = mesh.tetrahedron( t );
                          scores.add_before(
                            optimizer.tetrahedron_score( tetrahedron ) );
                          const auto vertices = mesh.polyhedron_vertices( t );
                          // Tetrahedra around the edge that already touch the apex disappear in
                          // the swap, so they are scored before and not after.
                          if ( std::any_of( vertices.begin(),
                                            vertices.end(),
                                            [&]( index_t v ) {
                                                return optimizer.unique_vertex(
                                                         other, v ) ==
                                                       apex_unique;
                                            } ) )
                          {
                              continue;
                          }
                          // Each remaining tetrahedron becomes two, one with the apex in place of
                          // each end of the edge. With 4 tetrahedra around the edge, 2 of them
                          // touching the apex, the other 2 give 4 new ones; with 3 around the
                          // edge, 3 become 2.
                          for ( const auto end : ends )
                          {
                              auto moved = tetrahedron;
                              // The local index always exists: the tetrahedron lies around the
                              // edge, so it holds both ends.
                              moved.set_point(
                                mesh.vertex_in_polyhedron( t, end ).value(),
                                apex_point );
                              scores.add_after(
                                optimizer.tetrahedron_score( moved ) );
                          }
                      }
                  } );
            }

            /// The swap of the edge towards the apex when it is allowed,
            /// valid and improves the scores; the edge's block edges are read
            /// from `block_edges` (read from the model as it is).
            static std::optional< ProcessInfo > try_swap_edge(
              Optimizer& optimizer,
              const Block< 3 >& block,
              const PolyhedronFacetEdge& edge,
              index_t apex,
              const SwapEdgeBlockEdges& block_edges )
            {
                auto& constraint_modifier = optimizer.constraint_modifier();
                // The tests run in order and stop at the first refusal: rules, then validity, then
                // scores. The model edges are thus read and cached only for a swap that the rules
                // allow.
                if ( !is_swap_edge_allowed(
                       optimizer.modifiable_object(),
                       block,
                       edge,
                       apex,
                       constraint_modifier.constraints(),
                       block_edges ) ||
                     !quarn::detail::is_swap_edge_valid(
                       optimizer.mesh(),
                       edge_model_edges( optimizer, block, edge ),
                       optimizer.unique_vertex( block, apex ) ) ||
                     !swap_improves( optimizer, block, block_edges, apex ) )
                {
                    return std::nullopt;
                }
                // The swap makes the lists behind block_edges out of date, so nothing may read
                // them after this call.
                return optimizer.edit_result(
                  constraint_modifier.swap_edge( block, edge, apex ) );
            }

            /// The position of local vertex i projected on the plane of the
            /// tetrahedron's facet i; std::bad_optional_access when the facet
            /// has no normal.
            static Point< 3 > facet_projection(
              const Optimizer& optimizer,
              const BlockTetrahedron& tetrahedron,
              local_index_t i )
            {
                const auto& mesh = optimizer.solid( tetrahedron.block() );
                const auto t = tetrahedron.element;
                // The plane needs a point of the facet, and any vertex other than i lies on facet
                // i. The modulo picks the next one: for i = 3 it is vertex 0.
                const Plane plane{
                    mesh.polyhedron_facet_normal( { t, i } ).value(),
                    mesh.point( mesh.polyhedron_vertex(
                      { t, static_cast< local_index_t >( ( i + 1 ) % 4 ) } ) )
                };
                return point_plane_projection(
                  mesh.point( mesh.polyhedron_vertex( { t, i } ) ), plane );
            }

            /// Whether try_move_point_and_repair refuses the vertex before
            /// reading anything else: it carries a corner, lies on a surface
            /// or on no line.
            static bool is_move_refused_at_once( const Optimizer& optimizer,
                                                 const Block< 3 >& block,
                                                 index_t vertex )
            {
                const auto& mesh = optimizer.solid( block );
                return !mesh.component_vertices( vertex ).empty() ||
                       mesh.incident_component_edges( vertex ).empty() ||
                       !mesh.incident_component_facets( vertex ).empty();
            }

            /// Whether the projection of local vertex i is passed over
            /// whatever the facet-vertex rule answers: its move is refused at
            /// once, and its facet has a normal (facet_projection, which runs
            /// before the move when the rule allows it, raises otherwise).
            static bool is_facet_projection_refused(
              const Optimizer& optimizer,
              const BlockTetrahedron& tetrahedron,
              local_index_t i )
            {
                // The normal is asked only when the move is refused. A missing normal makes the
                // answer false, which leaves the facet on the path where its projection raises.
                return is_move_refused_at_once( optimizer,
                                                tetrahedron.block(),
                                                optimizer.block_vertex(
                                                  tetrahedron, i ) ) &&
                       optimizer.solid( tetrahedron.block() )
                         .polyhedron_facet_normal( { tetrahedron.element, i } )
                         .has_value();
            }

            /// Whether try_facet_projections answers nothing without reading
            /// the rules: every projection is refused.
            static bool projects_nothing( const Optimizer& optimizer,
                                          const BlockTetrahedron& tetrahedron )
            {
                // This lets the retry pass of the facet-vertex and edge-edge operations stop
                // before the collapse rule is asked at all. One projection that is not refused is
                // enough to go on.
                for ( const local_index_t i : { 0, 1, 2, 3 } )
                {
                    if ( !is_facet_projection_refused(
                           optimizer, tetrahedron, i ) )
                    {
                        return false;
                    }
                }
                return true;
            }

            /// The retry-pass moves onto the facet planes of the vertices
            /// whose facet-vertex collapse is allowed, the first answer
            /// winning. The rule is not asked for a projection refused
            /// whatever it answers.
            static std::optional< ProcessInfo > try_facet_projections(
              Optimizer& optimizer,
              const BlockTetrahedron& tetrahedron )
            {
                const auto& block = tetrahedron.block();
                // All four vertices are candidates, not just those named by the distance, since
                // moving any of them onto the opposite facet changes the same flat shape. A
                // refused move leaves the model untouched, so the next vertex starts from the same
                // state.
                for ( const local_index_t i : { 0, 1, 2, 3 } )
                {
                    if ( is_facet_projection_refused( optimizer, tetrahedron, i ) ||
                         !is_collapse_facet_vertex_allowed(
                           optimizer.modifiable_object(),
                           block,
                           { tetrahedron.element, i },
                           optimizer.constraint_modifier().constraints() ) )
                    {
                        continue;
                    }
                    // The projection is computed after the rule has allowed the vertex, because it
                    // raises for a facet without a normal.
                    if ( auto result = try_move_point_and_repair(
                           optimizer,
                           block,
                           optimizer.block_vertex( tetrahedron, i ),
                           facet_projection( optimizer, tetrahedron, i ) ) )
                    {
                        return result;
                    }
                }
                return std::nullopt;
            }

            /// Moves the block vertex to the target and repairs the
            /// degenerate tetrahedra around it. Refused, the model untouched,
            /// when the vertex is not on a model line only (it carries a
            /// corner, lies on a surface or on no line) or when the move
            /// would invert a tetrahedron of some block.
            static std::optional< ProcessInfo > try_move_point_and_repair(
              Optimizer& optimizer,
              const Block< 3 >& block,
              index_t vertex,
              const Point< 3 >& target )
            {
                const auto& brep = optimizer.mesh();
                if ( is_move_refused_at_once( optimizer, block, vertex ) )
                {
                    return std::nullopt;
                }
                // The move is made on the model-wide vertex, so its copies in all blocks have to
                // be examined first.
                const auto unique = optimizer.unique_vertex( block, vertex );
                for ( const auto& [id, tetrahedra] :
                      elements_after_move_point( brep, unique, target ) )
                {
                    // A missing count means that the move would invert a tetrahedron of this
                    // block. A count of flat ones is accepted whatever its value, because the
                    // epsilon run below is there to remove them.
                    if ( !compute_number_of_negative_tetrahedra( tetrahedra ) )
                    {
                        return std::nullopt;
                    }
                }
                // The target may be a point of the mesh: copy it first.
                const auto point = target;
                // From here on the model is changed. If the epsilon run raises, its exception
                // passes through and the vertex stays at the new position.
                optimizer.modifier().move_point( unique, point );
                const auto around =
                  tetrahedra_around_unique_vertex( brep, unique );
                // A success: nothing is handed back to be tried again, and the third member
                // receives the tetrahedra that the nested epsilon run created. That run is started
                // without a limit on its repairs.
                return ProcessInfo{ true,
                                    {},
                                    epsilon_optimize_background_brep_elements(
                                      optimizer.constraint_modifier(),
                                      around ) };
            }

        private:
            /// By the ordered unique vertices of their model edge.
            absl::node_hash_map< std::array< index_t, 2 >, SwapEdgeBlockEdges >
              block_edges_;
            /// By the block and the edge given there.
            absl::node_hash_map< std::pair< uuid, PolyhedronFacetEdge >,
                                 BRepComponentMeshEdges >
              model_edges_;
        };

        BackgroundBRepGenericOptimizer::BackgroundBRepGenericOptimizer(
          BackgroundBRepConstraintModifier& modifier )
          : BackgroundBRepInternalDistanceOptimizer( modifier )
          , impl_{ std::make_unique< Impl >() }
        {
        }

        // Defined here and not left to the compiler elsewhere, because destroying the unique_ptr
        // needs the complete Impl, which exists only in this file.
        BackgroundBRepGenericOptimizer::~BackgroundBRepGenericOptimizer() =
          default;

        // The caches rest on this being run after each operation that answers, since answering
        // means that the model was edited. An operation that edits and then answers nothing would
        // leave stale lists behind.
        void BackgroundBRepGenericOptimizer::configuration_answered()
        {
            impl_->forget_block_edges();
        }

        bool BackgroundBRepGenericOptimizer::stop_quietly_on_limit() const
        {
            return true;
        }

        bool BackgroundBRepGenericOptimizer::double_skip_limit() const
        {
            return true;
        }

        bool BackgroundBRepGenericOptimizer::custom_skip_element(
          const ElementStamp& element ) const
        {
            // The threshold follows the size of the tetrahedron: with a longest edge of 10, a
            // distance of 1 or less is listed. The epsilon optimizer uses a fixed distance
            // instead.
            return compute_relative_tetrahedron_internal_distances(
              element.element, GENERIC_FLATNESS );
        }

        auto BackgroundBRepGenericOptimizer::default_failed_result(
          const BlockTetrahedron& tetrahedron ) const -> ProcessInfo
        {
            // Reports that nothing was edited and hands the tetrahedron back, with no created
            // ones.
            return { false, { tetrahedron }, {} };
        }

        auto
        BackgroundBRepGenericOptimizer::process_vertex_vertex_configuration(
          const BlockTetrahedron& tetrahedron,
          const InternalDistance& distance ) -> std::optional< ProcessInfo >
        {
            const auto& block = tetrahedron.block();
            const auto a = block_vertex( tetrahedron, distance.vertices[0] );
            const auto b = block_vertex( tetrahedron, distance.vertices[1] );
            const auto edge = tetrahedron_edge(
              tetrahedron, distance.vertices[0], distance.vertices[1] );
            const auto& block_mesh = solid( block );
            // Both directions are candidates, because the rules may let one end vanish and not the
            // other, and because the scores depend on which position is kept.
            for ( const auto& vertices :
                  { BackgroundBRepConstraintModifier::OrientedEdgeVertices{ a,
                                                                            b },
                    BackgroundBRepConstraintModifier::OrientedEdgeVertices{
                      b, a } } )
            {
                if ( !is_collapse_vertex_vertex_allowed(
                       modifiable_object(),
                       block,
                       vertices,
                       constraint_modifier().constraints() ) )
                {
                    continue;
                }
                if ( retry_pass() )
                {
                    // In the retry pass the vertex is not merged directly but placed exactly on
                    // the other one; the epsilon run then finds the zero distance and merges the
                    // two. The answer is final for the first allowed direction: if this move is
                    // refused, the other direction is not tried.
                    return Impl::try_move_point_and_repair(
                      *this,
                      block,
                      vertices.from,
                      block_mesh.point( vertices.to ) );
                }
                // Validity is tested before the scores, which need a walk through all tetrahedra
                // around both ends in each block. A failure moves on to the other direction.
                if ( !is_collapse_edge_valid(
                       mesh(), block, edge, block_mesh.point( vertices.to ) ) ||
                     !Impl::collapse_improves( *this, block, edge, vertices ) )
                {
                    continue;
                }
                return edit_result( constraint_modifier().collapse_edge(
                  block, edge, vertices ) );
            }
            return std::nullopt;
        }

        auto
        BackgroundBRepGenericOptimizer::process_triple_adjacency_configuration(
          const BlockTetrahedron& /*unused*/,
          const InternalDistance& /*unused*/ ) -> std::optional< ProcessInfo >
        {
            // Adjacencies are left alone here. They are removed by the epsilon optimizer, which
            // also runs after each vertex move of the retry pass.
            return std::nullopt;
        }

        auto
        BackgroundBRepGenericOptimizer::process_double_adjacency_configuration(
          const BlockTetrahedron& /*unused*/,
          const InternalDistance& /*unused*/ ) -> std::optional< ProcessInfo >
        {
            // As for the triple adjacency, no edit is made and the caller gets no answer.
            return std::nullopt;
        }

        auto BackgroundBRepGenericOptimizer::process_edge_vertex_configuration(
          const BlockTetrahedron& tetrahedron,
          const InternalDistance& distance ) -> std::optional< ProcessInfo >
        {
            const auto& block = tetrahedron.block();
            // The close vertex and the two ends of the edge are local indices. The three form a
            // nearly flat triangle, and the retry pass may flatten it from any of its corners.
            const auto p = distance.vertex;
            const auto e0 = distance.vertices[0];
            const auto e1 = distance.vertices[1];
            const auto apex = block_vertex( tetrahedron, p );
            const auto edge = tetrahedron_edge( tetrahedron, e0, e1 );
            if ( !retry_pass() )
            {
                // In the first pass the one candidate is the swap of the edge towards the close
                // vertex.
                return Impl::try_swap_edge(
                  *this, block, edge, apex,
                  Impl::edge_block_edges( *this, block, edge ) );
            }
            const auto& constraints = constraint_modifier().constraints();
            const auto& block_mesh = solid( block );
            // Each corner of the triangle with its opposite side.
            const std::array< std::array< local_index_t, 3 >, 3 > corners{
                { { p, e0, e1 }, { e0, e1, p }, { e1, p, e0 } }
            };
            // Takes local indices and reads the points from the mesh, so it gives current
            // positions as long as nothing has been edited.
            const auto side_segment = [&]( local_index_t s0, local_index_t s1 )
            {
                return Segment< 3 >{
                    block_mesh.point( block_vertex( tetrahedron, s0 ) ),
                    block_mesh.point( block_vertex( tetrahedron, s1 ) )
                };
            };
            // A corner whose move is refused at once is passed over whatever
            // the rule answers, unless the line through its side cannot be
            // made (made before the move when the rule allows it, it raises).
            std::array< bool, 3 > refused{};
            for ( std::size_t k = 0; k < corners.size(); k++ )
            {
                const auto& [c, s0, s1] = corners[k];
                // The refusals are worked out once, as they do not change until a move succeeds,
                // and a success ends the method.
                refused[k] = Impl::is_move_refused_at_once(
                               *this, block, block_vertex( tetrahedron, c ) ) &&
                             side_segment( s0, s1 ).direction().length() >
                               DIVISION_EPSILON;
            }
            // When all three corners are refused, no move can follow and the rule need not be
            // asked. Otherwise the rule on the original edge and vertex also decides for the other
            // corners: if it refuses, none of them is tried.
            if ( std::all_of( refused.begin(),
                              refused.end(),
                              []( bool value ) { return value; } ) ||
                 !is_collapse_edge_vertex_allowed(
                   modifiable_object(), block, edge, apex, constraints ) )
            {
                return std::nullopt;
            }
            for ( std::size_t k = 0; k < corners.size(); k++ )
            {
                const auto& [c, s0, s1] = corners[k];
                const auto side = tetrahedron_edge( tetrahedron, s0, s1 );
                const auto corner = block_vertex( tetrahedron, c );
                // The first corner's side and corner are the edge and apex
                // the rule allowed above, nothing edited since.
                if ( refused[k] ||
                     ( k != 0 &&
                       !is_collapse_edge_vertex_allowed( modifiable_object(),
                                                         block, side, corner,
                                                         constraints ) ) )
                {
                    continue;
                }
                const InfiniteLine< 3 > line{ side_segment( s0, s1 ) };
                // The corner goes to the foot of its perpendicular on the line: a corner at (1,
                // 0.01, 0) beside a side along the x axis moves to (1, 0, 0). The line is
                // unbounded, so the foot may fall outside the side.
                if ( auto result = Impl::try_move_point_and_repair(
                       *this,
                       block,
                       corner,
                       point_line_projection( block_mesh.point( corner ),
                                              line ) ) )
                {
                    return result;
                }
            }
            return std::nullopt;
        }

        auto BackgroundBRepGenericOptimizer::process_facet_vertex_configuration(
          const BlockTetrahedron& tetrahedron,
          const InternalDistance& distance ) -> std::optional< ProcessInfo >
        {
            const auto& block = tetrahedron.block();
            const PolyhedronFacet facet{ tetrahedron.element, distance.vertex };
            const auto& constraints = constraint_modifier().constraints();
            if ( retry_pass() )
            {
                // The cheap test on the four vertices comes first. The rule is then asked for the
                // facet named by the distance, and again inside try_facet_projections for each
                // vertex that may move.
                if ( Impl::projects_nothing( *this, tetrahedron ) ||
                     !is_collapse_facet_vertex_allowed(
                       modifiable_object(), block, facet, constraints ) )
                {
                    return std::nullopt;
                }
                return Impl::try_facet_projections( *this, tetrahedron );
            }
            // Unlike an edge, which several blocks can share, the facet to swap is judged within
            // this block, so the scores below need no loop over blocks.
            if ( !is_swap_facet_allowed(
                   modifiable_object(), block, facet, constraints ) ||
                 !is_swap_facet_valid( mesh(), block, facet ) )
            {
                return std::nullopt;
            }
            const auto& block_mesh = solid( block );
            // Besides the neighbour, this gives its facet on the shared side, whose index is also
            // that of the neighbour's vertex facing it. value() raises if the facet has nothing
            // across.
            const auto across =
              block_mesh.polyhedron_adjacent_facet( facet ).value();
            ScoreMinima scores;
            scores.add_before( tetrahedron_score(
              block_mesh.tetrahedron( tetrahedron.element ) ) );
            const auto neighbour =
              block_mesh.tetrahedron( across.polyhedron_id );
            // Both tetrahedra destroyed by the swap count, so the worse of the two sets the score
            // to beat.
            scores.add_before( tetrahedron_score( neighbour ) );
            const auto& apex_point =
              block_mesh.point( block_vertex( tetrahedron, distance.vertex ) );
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                // The neighbour's vertex facing the shared facet is kept in all three new
                // tetrahedra. Replacing each of the other three by the close vertex gives one of
                // them: with facet_id 2, vertices 0, 1 and 3 are replaced in turn.
                if ( v == across.facet_id )
                {
                    continue;
                }
                auto moved = neighbour;
                moved.set_point( v, apex_point );
                scores.add_after( tetrahedron_score( moved ) );
            }
            // With scores of 0.02 and 0.3 before, the worst of the three new tetrahedra must
            // exceed 0.0202.
            if ( !scores.improves() )
            {
                return std::nullopt;
            }
            return edit_result(
              constraint_modifier().swap_facet( block, facet ) );
        }

        auto BackgroundBRepGenericOptimizer::process_edge_edge_configuration(
          const BlockTetrahedron& tetrahedron,
          const InternalDistance& distance ) -> std::optional< ProcessInfo >
        {
            const auto& block = tetrahedron.block();
            const auto edges = edge_and_opposite_edge( tetrahedron, distance );
            if ( retry_pass() )
            {
                // For two close edges, too, the retry pass flattens the tetrahedron by moving a
                // vertex onto its facing facet. The rule on the pair of edges comes first, then
                // the facet rule for each vertex.
                if ( Impl::projects_nothing( *this, tetrahedron ) ||
                     !is_collapse_edge_edge_allowed(
                       modifiable_object(), block, edges[0], edges[1] ) )
                {
                    return std::nullopt;
                }
                return Impl::try_facet_projections( *this, tetrahedron );
            }
            // The edge named by the distance is tried before its opposite, and the first swap made
            // ends the search.
            for ( const auto& edge : edges )
            {
                // Nothing is edited until a swap is made: the edge's block
                // edges serve its removal and all its apices.
                const auto& block_edges =
                  Impl::edge_block_edges( *this, block, edge );
                if ( auto result = remove_edge(
                       block,
                       edge,
                       block_edges,
                       [&]( index_t apex ) {
                           // The same lists are passed for all apices, which is sound because a
                           // swap that is refused changes nothing.
                           return Impl::try_swap_edge(
                             *this, block, edge, apex, block_edges );
                       } ) )
                {
                    return result;
                }
            }
            return std::nullopt;
        }
    } // namespace internal
} // namespace quarn

namespace
{
    /// The generic optimiser scored by the smallest internal distance,
    /// cached per four points.
    class BackgroundBRepOptimizer : public BackgroundBRepGenericOptimizer
    {
    public:
        explicit BackgroundBRepOptimizer(
          BackgroundBRepConstraintModifier& modifier )
          : BackgroundBRepGenericOptimizer( modifier )
        {
        }

    private:
        // A larger score is better, and a flat tetrahedron scores close to zero. The method is not
        // const because the lookup may fill the cache.
        double tetrahedron_score( const Tetrahedron& tetrahedron ) override
        {
            return distances_.smallest_internal_distance( tetrahedron );
        }

        // The cache goes by positions and not by tetrahedron numbers, so edits do not make its
        // entries wrong and it need not be cleared with the edge lists.
        FourPointsInternalDistance distances_;
    };
} // namespace

namespace quarn
{
    namespace internal
    {
        // Improves the given tetrahedra in place and returns those created on the way, block by
        // block. The tetrahedra must exist in their blocks.
        std::vector< BlockTetrahedron > optimize_background_brep_elements(
          BackgroundBRepConstraintModifier& modifier,
          absl::Span< const BlockTetrahedron > tetrahedra )
        {
            const auto& brep = modifier.brep().object;
            check_block_tetrahedra(
              brep, tetrahedra, "optimize_background_brep_elements" );
            // Taken before any edit, as new tetrahedra are told from old ones by having a number
            // at or above the former count of their block.
            const auto counts = block_tetrahedron_counts( brep );
            {
                BackgroundBRepOptimizer optimizer{ modifier };
                optimizer.add_elements( tetrahedra );
                optimizer.process_queue();
            }
            // This also covers the tetrahedra made by the nested epsilon runs, because they too
            // are numbered after the former counts.
            return created_tetrahedra( brep, counts );
        }
    } // namespace internal
} // namespace quarn
