/*
 * Decides whether an edit of a block model (collapse, swap, edge removal or point move) is
 * allowed, by putting the question to the rules of the single solids. Most queries take a mesh
 * element of one block, turn it into unique vertices of the model, and look up the elements with
 * those unique vertices in the blocks before asking the solid rule about them. A refusal ends the
 * query at once, except for the collapse of two edges, where one passing pair of edges per block
 * is enough. The lists found for an edge can be kept in a SwapEdgeBlockEdges, which also keeps
 * per-block reads, so that several questions about the same edge share that work.
 */
#include <algorithm>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_edit_rules.h>
#include <background/solid/background_solid.h>
#include <kernova/basic/exception.h>
#include <kernova/model/components/block.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <kernova/model/helpers/component_mesh_polygons.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <string_view>

namespace
{
    using namespace quarn;
    using namespace quarn::internal;
    using ConstraintsMap = BackgroundBRepConstraintModifier::ConstraintsMap;
    using RuleBlockEdges =
      absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >;

    // A block with no entry in the map is treated as unconstrained, so a caller may pass a map
    // that lists only some blocks. The result can refer into the map, which therefore has to stay
    // alive and unchanged while the result is used.
    const BackgroundBRepConstraintModifier::Constraints& rule_constraints(
      const ConstraintsMap& constraints, const uuid& block )
    {
        const auto it = constraints.find( block );
        return it == constraints.end()
                 ? BackgroundSolidConstraintModifier::empty_constraints()
                 : it->second;
    }

    index_t rule_unique_vertex( const BackgroundBRep& model,
                              const Block< 3 >& block,
                              index_t vertex )
    {
        return model.unique_vertex( { block.component_id(), vertex } );
    }

    /// The block's vertex of the unique vertex; NO_ID when none.
    index_t rule_block_vertex( const BackgroundBRep& model,
                             const uuid& block,
                             index_t unique_vertex )
    {
        // The copies of a unique vertex may lie on other blocks or on components of other types,
        // so they are filtered by component id. If the block holds several copies, the first one
        // listed is returned.
        for ( const auto& copy : model.component_mesh_vertices( unique_vertex ) )
        {
            if ( copy.component_id.id() == block )
            {
                return copy.vertex;
            }
        }
        return NO_ID;
    }

    // Maps a block id to the edges of that block whose ends are the two unique vertices of the
    // given edge. Going through unique vertices is what links the blocks, as vertex and
    // tetrahedron numbers mean something only inside one mesh.
    RuleBlockEdges rule_block_edges( const BackgroundBRep& model,
                            const Block< 3 >& block,
                            const PolyhedronFacetEdge& edge )
    {
        return quarn::detail::block_component_mesh_edges(
          model, edge_unique_vertices( model, block, edge ) );
    }

    /// Whether the solid rule holds for every block edge of the lists.
    template< typename Rule >
    bool rule_every_listed_block_edge(
      const ModifiableObject< BackgroundBRep >& brep,
      const RuleBlockEdges& block_edges,
      Rule&& rule )
    {
        // Stops at the first edge refused. Empty lists give true, so a caller that needs an
        // element to be present in a block has to test that itself.
        const auto& model = brep.object;
        for ( const auto& [id, edges] : block_edges )
        {
            const auto& other = model.block( id );
            // Made once per block and shared by its edges; the rule gets the solid together with
            // its block, so that it can look up that block's constraints and vertex copies.
            const auto solid = brep.modifier.modifiable_solid( other );
            for ( const auto& block_edge : edges )
            {
                if ( !rule( solid, other, block_edge ) )
                {
                    return false;
                }
            }
        }
        return true;
    }

    /// Whether the solid rule holds for every block edge of the edge.
    template< typename Rule >
    bool rule_every_block_edge( const ModifiableObject< BackgroundBRep >& brep,
                           const Block< 3 >& block,
                           const PolyhedronFacetEdge& edge,
                           Rule&& rule )
    {
        return rule_every_listed_block_edge(
          brep, rule_block_edges( brep.object, block, edge ), rule );
    }

    /// Whether the solid rule holds for every block facet of the facet.
    template< typename Rule >
    bool rule_every_block_facet( const ModifiableObject< BackgroundBRep >& brep,
                            const Block< 3 >& block,
                            const PolyhedronFacet& facet,
                            Rule&& rule )
    {
        // Same scheme as for edges: the unique vertices of the facet find its counterparts, so a
        // facet held by two blocks has to pass in both.
        const auto& model = brep.object;
        const auto vertices = polygon_unique_vertices( model, block, facet );
        for ( const auto& [id, facets] :
              quarn::detail::block_component_mesh_polygons( model, vertices ) )
        {
            const auto& other = model.block( id );
            const auto solid = brep.modifier.modifiable_solid( other );
            for ( const auto& block_facet : facets )
            {
                if ( !rule( solid, other, block_facet ) )
                {
                    return false;
                }
            }
        }
        return true;
    }

    /// An edge of the list of a tetrahedron around an end of the edge that
    /// holds both edges.
    std::optional< PolyhedronFacetEdge > rule_edge_sharing_tetrahedron(
      const BackgroundSolid& solid,
      const PolyhedronFacetEdge& edge,
      absl::Span< const PolyhedronFacetEdge > others )
    {
        // Only tetrahedra holding both ends of the edge count, so those around one end are
        // filtered by the other end. The search then repeats from the second end if the first gave
        // nothing.
        const auto ends = solid.polyhedron_facet_edge_vertices( edge );
        for ( const local_index_t e : { 0, 1 } )
        {
            for ( const auto& around : solid.polyhedra_around_vertex( ends[e] ) )
            {
                const auto t = around.polyhedron_id;
                if ( !solid.vertex_in_polyhedron( t, ends[1 - e] ) )
                {
                    continue;
                }
                for ( const auto& other : others )
                {
                    const auto other_ends =
                      solid.polyhedron_facet_edge_vertices( other );
                    // Both ends of the candidate must be in the same tetrahedron as the edge. For
                    // edge 5-6 in tetrahedron (5, 6, 7, 8), the candidate 7-8 is returned, while
                    // 7-9 is not, since 9 is outside. The first match wins, in the order of the
                    // tetrahedra and then of the list.
                    if ( solid.vertex_in_polyhedron( t, other_ends[0] ) &&
                         solid.vertex_in_polyhedron( t, other_ends[1] ) )
                    {
                        return other;
                    }
                }
            }
        }
        return std::nullopt;
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        namespace
        {
            /// Raises unless the lists are those of the edge.
            void check_rule_block_edges( const BackgroundBRep& model,
                                         const Block< 3 >& block,
                                         const PolyhedronFacetEdge& edge,
                                         const SwapEdgeBlockEdges& block_edges,
                                         std::string_view function )
            {
                // The comparison with the stored handle comes first and settles the usual case
                // without reading unique vertices. When it fails, equal unique vertices are still
                // accepted, so lists read through one block's copy of an edge can serve a query
                // made through another block's copy.
                if ( !block_edges.is_read_for( block, edge ) &&
                     edge_unique_vertices( model, block, edge ) !=
                       block_edges.unique_vertices )
                {
                    throw KernovaException( "[", function,
                                            "] The block edges given are not "
                                            "those of the edge" );
                }
            }

            // Shared body of the two public overloads; a null star means that the caller has none.
            // Each pair of copies of the two vertices must pass in its block, under that block's
            // own constraints.
            bool is_collapse_vertex_vertex_allowed_in_blocks(
              const ModifiableObject< BackgroundBRep >& brep,
              const Block< 3 >& block,
              const BackgroundBRepConstraintModifier::OrientedEdgeVertices&
                vertices,
              const ConstraintsMap& constraints,
              const SolidVertexStar* from_star )
            {
                // Checked before the loop because a star around another vertex would otherwise be
                // ignored there, or be used for a different copy of the vanishing vertex.
                if ( from_star != nullptr &&
                     from_star->vertex != vertices.from )
                {
                    throw KernovaException(
                      "[is_collapse_vertex_vertex_allowed] The star of vertex ",
                      from_star->vertex,
                      " is not around the vanishing vertex ",
                      vertices.from );
                }
                const auto& model = brep.object;
                // The edge is given in one block, but its ends may have copies in several. They
                // are paired block by block, with pair[0] a copy of the vanishing vertex and
                // pair[1] a copy of the one that stays.
                const auto pairs = component_mesh_vertex_pairs(
                  model.component_mesh_vertices(
                    rule_unique_vertex( model, block, vertices.from ) ),
                  model.component_mesh_vertices(
                    rule_unique_vertex( model, block, vertices.to ) ),
                  Block< 3 >::component_type_static() );
                for ( const auto& [id, block_pairs] : pairs )
                {
                    const auto& other = model.block( id );
                    const auto solid = brep.modifier.modifiable_solid( other );
                    const auto& rule_block_constraints_ =
                      rule_constraints( constraints, id );
                    // Both the block id and the vertex must match before the star is used, as
                    // vertex numbers repeat between blocks. With a star around vertex 4 of block
                    // A, pair (4, 7) of A uses it; pair (9, 7) of A and pair (4, 2) of block B go
                    // to the overload without a star.
                    for ( const auto& pair : block_pairs )
                    {
                        // The star stands for the vanishing vertex in its
                        // block.
                        const auto allowed =
                          from_star != nullptr && id == block.id() &&
                              pair[0] == from_star->vertex
                            ? is_collapse_vertex_vertex_allowed(
                                solid,
                                { pair[0], pair[1] },
                                rule_block_constraints_,
                                *from_star )
                            : is_collapse_vertex_vertex_allowed(
                                solid,
                                { pair[0], pair[1] },
                                rule_block_constraints_ );
                        if ( !allowed )
                        {
                            return false;
                        }
                    }
                }
                return true;
            }
        } // namespace

        bool is_collapse_vertex_vertex_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const BackgroundBRepConstraintModifier::OrientedEdgeVertices&
            vertices,
          const ConstraintsMap& constraints )
        {
            return is_collapse_vertex_vertex_allowed_in_blocks(
              brep, block, vertices, constraints, nullptr );
        }

        bool is_collapse_vertex_vertex_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const BackgroundBRepConstraintModifier::OrientedEdgeVertices&
            vertices,
          const ConstraintsMap& constraints,
          const SolidVertexStar& from_star )
        {
            return is_collapse_vertex_vertex_allowed_in_blocks(
              brep, block, vertices, constraints, &from_star );
        }

        // Each block that holds the edge must also hold the vertex, otherwise the collapse is
        // refused. The inner call takes a solid, not a model, so it selects the solid rule and
        // does not recurse.
        bool is_collapse_edge_vertex_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          index_t vertex,
          const ConstraintsMap& constraints )
        {
            const auto& model = brep.object;
            const auto unique = rule_unique_vertex( model, block, vertex );
            return rule_every_block_edge(
              brep, block, edge,
              [&]( const ModifiableObject< BackgroundSolid >& solid,
                   const Block< 3 >& other, const PolyhedronFacetEdge& e )
              {
                  // The vertex number given is valid only in the caller's block, so it is
                  // translated for each block through the unique vertex.
                  const auto copy = rule_block_vertex( model, other.id(), unique );
                  // NO_ID is tested first, so the solid rule is asked only about a vertex that
                  // exists in its mesh.
                  return copy != NO_ID &&
                         is_collapse_edge_vertex_allowed(
                           solid, e, copy,
                           rule_constraints( constraints, other.id() ) );
              } );
        }

        bool is_collapse_facet_vertex_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacet& facet,
          const ConstraintsMap& constraints )
        {
            // No vertex has to be translated here: the facet alone defines the question, and each
            // block answers for its own facets with its own constraints.
            return rule_every_block_facet(
              brep, block, facet,
              [&]( const ModifiableObject< BackgroundSolid >& solid,
                   const Block< 3 >& other, const PolyhedronFacet& f )
              {
                  return is_collapse_facet_vertex_allowed(
                    solid, f, rule_constraints( constraints, other.id() ) );
              } );
        }

        bool is_swap_edge_allowed( const ModifiableObject< BackgroundBRep >& brep,
                                   const Block< 3 >& block,
                                   const PolyhedronFacetEdge& edge,
                                   index_t apex,
                                   const ConstraintsMap& constraints )
        {
            // Builds the block edges for this one question and drops them afterwards. To try
            // several apexes on one edge, build a SwapEdgeBlockEdges once and call the other
            // overload, which keeps the reads from one apex to the next.
            return is_swap_edge_allowed( brep,
                                         block,
                                         edge,
                                         apex,
                                         constraints,
                                         { brep.object, block, edge } );
        }

        // The lists are read from unique_vertices, so that member has to be declared before
        // block_edges in the class: members are initialised in the order of declaration, not in
        // the order written here. The lists describe the model at this moment, so make the object
        // again after an edit that changes the edge or the tetrahedra around it.
        SwapEdgeBlockEdges::SwapEdgeBlockEdges( const BackgroundBRep& model,
                                                const Block< 3 >& block,
                                                const PolyhedronFacetEdge& edge )
          : unique_vertices( edge_unique_vertices( model, block, edge ) )
          , block_edges( quarn::detail::block_component_mesh_edges(
              model, unique_vertices ) )
          , block_( block.id() )
          , edge_( edge )
          , ends_( block.mesh().polyhedron_facet_edge_vertices( edge ) )
        {
        }

        // A facet edge is a position in a tetrahedron, so it can compare equal after the vertices
        // of that tetrahedron have changed. Comparing the mesh vertices with those stored at
        // construction detects this.
        bool SwapEdgeBlockEdges::is_read_for(
          const Block< 3 >& block, const PolyhedronFacetEdge& edge ) const
        {
            return block.id() == block_ && edge == edge_ &&
                   block.mesh().polyhedron_facet_edge_vertices( edge ) == ends_;
        }

        // Finds the reads of one edge of one block, creating them on first request, so a const
        // object still changes its cache here and must not be queried by two threads at once. The
        // reference returned points into a vector that may grow: use it only until the next call
        // that adds an edge.
        SwapEdgeReads& SwapEdgeBlockEdges::swap_reads(
          const uuid& block, const PolyhedronFacetEdge& edge ) const
        {
            auto found = std::find_if( swap_reads_.begin(),
                                       swap_reads_.end(),
                                       [&block]( const auto& entry )
                                       { return entry.first == block; } );
            // First request for this block: it gets an empty list, and the edge is added to it at
            // the end of the method.
            if ( found == swap_reads_.end() )
            {
                found = swap_reads_.emplace( swap_reads_.end(),
                                             block,
                                             std::vector< SwapEdgeReads >{} );
            }
            auto& reads = found->second;
            for ( auto& read : reads )
            {
                if ( read.edge() == edge )
                {
                    return read;
                }
            }
            return reads.emplace_back( edge );
        }

        bool is_swap_edge_allowed( const ModifiableObject< BackgroundBRep >& brep,
                                   const Block< 3 >& block,
                                   const PolyhedronFacetEdge& edge,
                                   index_t apex,
                                   const ConstraintsMap& constraints,
                                   const SwapEdgeBlockEdges& block_edges )
        {
            const auto& model = brep.object;
            // Must precede any use of the lists, since the loop below walks block_edges and not
            // the edge argument; lists of another edge would give an answer about that other edge.
            check_rule_block_edges(
              model, block, edge, block_edges, "is_swap_edge_allowed" );
            const auto unique = rule_unique_vertex( model, block, apex );
            return rule_every_listed_block_edge(
              brep, block_edges.block_edges,
              [&]( const ModifiableObject< BackgroundSolid >& solid,
                   const Block< 3 >& other, const PolyhedronFacetEdge& e )
              {
                  // These reads depend on the block and the edge but not on the apex, so a later
                  // call with another apex finds them again. They are handed on to the solid rule
                  // as well.
                  auto& reads = block_edges.swap_reads( other.id(), e );
                  const auto& around = reads.around( solid.object );
                  // One block can hold several copies of the apex, so the copy to use is the one
                  // lying in a tetrahedron around this edge. If the apex has copies 3 and 8 in the
                  // block and the edge is surrounded by (0, 1, 2, 3), (0, 1, 3, 4) and (0, 1, 4,
                  // 2), copy 8 matches none and the rule is asked about 3.
                  for ( const auto& copy :
                        model.component_mesh_vertices( unique ) )
                  {
                      if ( copy.component_id.id() != other.id() )
                      {
                          continue;
                      }
                      for ( const auto t : around )
                      {
                          if ( solid.object.vertex_in_polyhedron(
                                 t, copy.vertex ) )
                          {
                              return is_swap_edge_allowed(
                                solid, copy.vertex,
                                rule_constraints( constraints, other.id() ),
                                reads );
                          }
                      }
                  }
                  // The block holds the edge, but no copy of the apex touches the tetrahedra
                  // around it, so the swap cannot be made there and is refused for the whole
                  // model.
                  return false;
              } );
        }

        bool is_swap_facet_allowed( const ModifiableObject< BackgroundBRep >& brep,
                                    const Block< 3 >& block,
                                    const PolyhedronFacet& facet,
                                    const ConstraintsMap& constraints )
        {
            // A facet on the border of its solid has a tetrahedron on one side only, and a swap
            // needs one on both. This test comes before the search through the blocks, which it
            // saves.
            if ( brep.object.background_solid( block )
                   .is_polyhedron_facet_on_border( facet ) )
            {
                return false;
            }
            return rule_every_block_facet(
              brep, block, facet,
              [&]( const ModifiableObject< BackgroundSolid >& solid,
                   const Block< 3 >& other, const PolyhedronFacet& f )
              {
                  return is_swap_facet_allowed(
                    solid, f, rule_constraints( constraints, other.id() ) );
              } );
        }

        bool is_move_point_allowed( const ModifiableObject< BackgroundBRep >& brep,
                                    index_t unique_vertex,
                                    const Point< 3 >& point,
                                    const ConstraintsMap& constraints )
        {
            // Takes a unique vertex directly, since moving it moves its copies together. Only
            // copies in blocks are asked; those on other component types have no say, and a vertex
            // without a block copy may move.
            for ( const auto& copy :
                  brep.object.component_mesh_vertices( unique_vertex ) )
            {
                if ( is_block_vertex( copy ) &&
                     constraints.at( copy.component_id.id() )
                       .is_position_forbidden( point ) )
                {
                    return false;
                }
            }
            return true;
        }

        // No constraints are taken: the solid rule for edge removal is asked about the solid and
        // the edge alone. This overload builds the block edges for a single use.
        bool is_edge_removal_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge )
        {
            return is_edge_removal_allowed(
              brep, block, edge, { brep.object, block, edge } );
        }

        bool is_edge_removal_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          const SwapEdgeBlockEdges& block_edges )
        {
            check_rule_block_edges(
              brep.object, block, edge, block_edges, "is_edge_removal_allowed" );
            // The rule has to hold for each listed edge, so one refusal in one block refuses the
            // removal everywhere. The block argument is unused but needed to fit the signature
            // that the helper calls.
            return rule_every_listed_block_edge(
              brep, block_edges.block_edges,
              []( const ModifiableObject< BackgroundSolid >& solid,
                  const Block< 3 >& /*other*/, const PolyhedronFacetEdge& e )
              { return is_edge_removal_allowed( solid, e ); } );
        }

        // Both edges must be present in the same blocks, and each of these blocks must offer at
        // least one pair of edges that share a tetrahedron and pass the solid rule.
        bool is_collapse_edge_edge_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacetEdge& first,
          const PolyhedronFacetEdge& second )
        {
            const auto& model = brep.object;
            auto first_edges = rule_block_edges( model, block, first );
            auto second_edges = rule_block_edges( model, block, second );
            // Blocks that hold only the second edge are added with an empty list, so the loop
            // below visits them and refuses them. If the first edge is in blocks A and B and the
            // second in B and C, C enters here with no edges. try_emplace leaves the list of B as
            // it is.
            for ( const auto& [id, edges] : second_edges )
            {
                first_edges.try_emplace( id );
            }
            for ( const auto& [id, edges] : first_edges )
            {
                const auto& other = model.block( id );
                const auto solid = brep.modifier.modifiable_solid( other );
                // A block that holds only the first edge gets an empty span, so no partner is
                // found for any of its edges and it is refused too.
                const auto it = second_edges.find( id );
                const absl::Span< const PolyhedronFacetEdge > others =
                  it == second_edges.end()
                    ? absl::Span< const PolyhedronFacetEdge >{}
                    : absl::MakeConstSpan( it->second );
                // Unlike the other edge rules, one passing edge is enough for the block. It starts
                // false so that a block with an empty list fails.
                bool passed{ false };
                for ( const auto& e1 : edges )
                {
                    // An edge whose own tetrahedron is no longer active is passed over without
                    // counting as a refusal; another edge of the list can still make the block
                    // pass.
                    if ( !brep.modifier.is_tetrahedron_active(
                           other, e1.polyhedron_facet.polyhedron_id ) )
                    {
                        continue;
                    }
                    // Only the first partner found for this edge is tried. If the solid rule
                    // refuses it, the loop goes on to the next copy of the first edge, not to
                    // another partner.
                    const auto e2 =
                      rule_edge_sharing_tetrahedron( solid.object, e1, others );
                    if ( e2 && is_collapse_edge_edge_allowed( solid, e1, *e2 ) )
                    {
                        passed = true;
                        break;
                    }
                }
                if ( !passed )
                {
                    return false;
                }
            }
            return true;
        }
    } // namespace internal
} // namespace quarn
