/*
 * Inserts the edges of a curve into a tetrahedral solid, so that each inserted piece ends up as a
 * chain of solid edges recorded in the builder under its component edge. A segment is first broken
 * at its crossings with the border surface, its points become solid vertices, and the stretches
 * whose midpoint lies in the solid are cut in one by one. Cutting finds a path between two
 * vertices, splits what it crosses, and, when some splits are refused, forces them and rebuilds
 * the missing links by recursion. Collapses and optimisation can replace a vertex at nearly every
 * step, so stored vertex indices have to go through modifier.updated_vertex before they are used
 * again. The builder has to receive the mappings of a cut before the next change to the solid.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/algorithm/container.h>
#include <algorithm>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_constraint_modifier.h>
#include <background/solid/background_solid_epsilon_optimizer.h>
#include <background/solid/background_solid_optimizer.h>
#include <background/solid/detail/background_solid_inserter_impl.h>
#include <common/cutter/solid_cut_path.h>
#include <common/cutter/solid_path.h>
#include <common/modifier/snapping_detection.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>

namespace
{
    using namespace quarn;
    using namespace quarn::internal;

    // Distance in model units, bounds included. It decides whether a forced vertex still lies
    // where it was placed and whether a border facet is close enough to receive a crossing point.
    constexpr double CURVE_INSERTER_EPSILON = 1e-6;
    /// Steps of one walk along the chain of an inserted component edge.
    constexpr index_t MAX_TRACKING_STEPS = 1000;

    // Recasts path edges as mappings from an edge to the list of its old edges, the form in which
    // builder.update_edges takes them.
    std::vector< MultiMapping< index_t > > path_edge_mappings(
      absl::Span< const CutPathEdge > edges )
    {
        std::vector< MultiMapping< index_t > > mappings;
        mappings.reserve( edges.size() );
        for ( const auto& edge : edges )
        {
            mappings.push_back(
              { edge.edge,
                { edge.old_edges.begin(), edge.old_edges.end() } } );
        }
        return mappings;
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        // Carries the component records over from the old elements to the ones a cut produced. It
        // serves both a completed cut and one that ended in a CutPathException, since both hand
        // over the same kind of info.
        void BackgroundSolidInserter::Impl::update_macro_info(
          const SolidCutPathInfo& info )
        {
            builder.update_vertices( info.vertices );
            builder.update_edges( info.edges );
            // Edges lying on the path come in their own list, apart from info.edges, so a second
            // update is needed or their old records would not be passed on.
            builder.update_edges( path_edge_mappings( info.path_edges ) );
            builder.update_facets( info.facets );
        }

        // Entry point for one chain: it starts a fresh budget at depth 0, which the recursive
        // calls made during repair then share.
        std::vector< index_t > BackgroundSolidInserter::Impl::build_edge_chain(
          std::array< index_t, 2 > vertices,
          BackgroundSolidConstraintModifier& constrained )
        {
            EdgeChainBudget budget;
            return build_edge_chain( vertices, constrained, budget, 0 );
        }

        // Returns the vertices of the solid from vertices[0] to vertices[1] once the path between
        // them is cut. Calls itself indirectly: a refused cut goes to repair_edge_chain, which
        // comes back here for each gap with depth + 1. The solid is modified even when the cut is
        // refused.
        std::vector< index_t > BackgroundSolidInserter::Impl::build_edge_chain(
          std::array< index_t, 2 > vertices,
          BackgroundSolidConstraintModifier& constrained,
          EdgeChainBudget& budget,
          index_t depth )
        {
            // Counted on entry and by reference, so sibling and nested links all draw on the same
            // total.
            budget.nb_calls++;
            const auto found =
              SolidPathFinder{ solid, vertices[0], vertices[1] }.find_path();
            if ( !found )
            {
                // The segment leaves the solid (its ends on the border).
                throw KernovaException(
                  "[BackgroundSolidInserter::build_edge_chain] No path "
                  "through the solid from vertex ",
                  vertices[0], " to vertex ", vertices[1] );
            }
            const auto& path = *found;
            const auto cuts = determine_cuts( solid, path );
            try
            {
                const auto info = cut_along_path( solid, modifier, cuts );
                update_macro_info( info );
                std::vector< index_t > chain;
                chain.reserve( info.vertices.size() );
                for ( const auto& vertex : info.vertices )
                {
                    chain.push_back( vertex.new_element );
                }
                // Cut edges reported as degenerate are collapsed right away, before the chain is
                // handed to callers that look up an edge between each pair of neighbours.
                if ( !info.degenerated_edges.empty() )
                {
                    collapse_degenerate_inserted_edges(
                      info.degenerated_edges, constrained );
                    follow_vertices( chain );
                    // Both ends of a collapsed edge now map to the same vertex. If 8 and 9 merged
                    // into 8, the chain 4, 8, 9, 6 becomes 4, 8, 8, 6 and then 4, 8, 6.
                    chain.erase( std::unique( chain.begin(), chain.end() ),
                                 chain.end() );
                }
                return chain;
            }
            catch ( const CutPathException& exception )
            {
                return repair_edge_chain(
                  exception, constrained, budget, depth );
            }
        }

        // Finishes a cut that was refused in places: forces the refused splits, optimises around
        // them under added constraints, gathers the path vertices that survive, and links
        // neighbours that share no edge. Entries of info.vertices and the path_index of the splits
        // use the same numbering, which is how a forced vertex finds its place in the chain.
        // Throws if a gap remains at the end.
        std::vector< index_t > BackgroundSolidInserter::Impl::repair_edge_chain(
          const CutPathException& exception,
          BackgroundSolidConstraintModifier& constrained,
          EdgeChainBudget& budget,
          index_t depth )
        {
            const auto& info = exception.info;
            auto& immuable = constrained.constraints().immuable_vertices;
            for ( const auto& vertex : info.vertices )
            {
                // NO_ID marks path positions that got no vertex from the cut; they may be filled
                // below by a forced split.
                if ( vertex.new_element != NO_ID )
                {
                    immuable.push_back( vertex.new_element );
                }
            }
            // Has to come before the forced splits: the builder must know the elements the partial
            // cut made before those are split in turn.
            update_macro_info( info );

            // Force the refused splits, protecting what they touch.
            BackgroundSolidConstraintModifier::Constraints added;
            // Path index to the forced vertex and its point.
            absl::flat_hash_map< index_t, std::pair< index_t, Point< 3 > > > forced;
            // Tetrahedra made by the forced splits, the starting set for the optimisation below.
            std::vector< index_t > created;
            for ( const auto& split : exception.invalid_facet_splits )
            {
                // An earlier forced split may already have replaced this tetrahedron, and then the
                // facet handle no longer names a live element. The split is skipped and its path
                // position gets no entry here; the linking step bridges the gap.
                if ( !modifier.is_tetrahedron_active(
                       split.facet.polyhedron_id ) )
                {
                    continue;
                }
                // The facet's vertices are read before the split, while its tetrahedron is still
                // active.
                added.forbidden_facets.add(
                  solid.polyhedron_facet_vertices( split.facet ) );
                const auto result =
                  modifier.split_facet( split.facet, split.point );
                forced.insert_or_assign(
                  split.path_index, std::make_pair( result.new_vertex, split.point ) );
                for ( const auto& tetrahedron : result.tetrahedra )
                {
                    created.push_back( tetrahedron.new_element );
                }
            }
            for ( const auto& split : exception.invalid_edge_splits )
            {
                if ( !modifier.is_tetrahedron_active(
                       split.edge.polyhedron_facet.polyhedron_id ) )
                {
                    continue;
                }
                const auto result =
                  modifier.split_edge( split.edge, split.point );
                added.forbidden_edges.add( result.edge_vertices );
                // Edge splits run after facet splits, so if both name the same path index the edge
                // split's vertex replaces the earlier one.
                forced.insert_or_assign(
                  split.path_index, std::make_pair( result.new_vertex, split.point ) );
                for ( const auto* side :
                      { &result.start_side, &result.end_side } )
                {
                    for ( const auto& tetrahedron : side->tetrahedra )
                    {
                        created.push_back( tetrahedron.new_element );
                    }
                }
            }
            // The constraints must be in place before the optimisation starts, since it works
            // through this same constrained modifier.
            constrained.constraints().add_constraints( added );
            epsilon_optimize_background_solid_elements( constrained, created, &epsilon_work );

            std::vector< index_t > chain;
            chain.reserve( info.vertices.size() );
            // Walks the path in order, so the chain keeps the direction from the first vertex to
            // the last. At each position the vertex from the cut is preferred, then the forced
            // one, and with neither the position is left out.
            for ( index_t i = 0; i < info.vertices.size(); i++ )
            {
                const auto cut = info.vertices[i].new_element;
                if ( cut != NO_ID )
                {
                    // The optimisation may have merged the vertex into another, so its current
                    // index is looked up first and only then tested for still being in use.
                    const auto vertex = modifier.updated_vertex( cut );
                    if ( !solid.is_vertex_isolated( vertex ) )
                    {
                        chain.push_back( vertex );
                        continue;
                    }
                }
                // A forced vertex the optimisation merged into a neighbour off
                // the segment is left out, the chain linked past it: passing
                // there would bound a patch of the polygon short of its side.
                const auto split = forced.find( i );
                if ( split != forced.end() )
                {
                    const auto vertex = modifier.updated_vertex( split->second.first );
                    // The distance is taken to the point asked for at the split, not to the
                    // segment, so a vertex that has slid along the segment by more than the
                    // epsilon is left out too.
                    if ( !solid.is_vertex_isolated( vertex ) &&
                         point_point_distance( solid.point( vertex ), split->second.second ) <=
                           CURVE_INSERTER_EPSILON )
                    {
                        chain.push_back( vertex );
                    }
                }
            }
            simplify_vertex_list( chain );
            // With no vertex left there is nothing to link, and chain.front() below needs at least
            // one.
            if ( chain.empty() )
            {
                return chain;
            }

            // Build the missing links.
            std::vector< index_t > linked;
            linked.reserve( chain.size() );
            linked.push_back( chain.front() );
            for ( index_t i = 1; i < chain.size(); i++ )
            {
                const auto from = chain[i - 1];
                const auto to = chain[i];
                // A link is built only between distinct vertices without a common edge. Depth
                // starts at 0 and must stay under MAX_EDGE_CHAIN_DEPTH, which stops deep nesting,
                // while nb_calls caps the total over all branches. When a bound is hit the gap is
                // left open and the check at the end throws.
                if ( from != to &&
                     !solid.edges().edge_from_vertices( { from, to } ) &&
                     depth + 1 < MAX_EDGE_CHAIN_DEPTH &&
                     budget.nb_calls < MAX_EDGE_CHAIN_CALLS )
                {
                    // Links built earlier in this loop may have merged these vertices, so their
                    // current indices are passed.
                    const auto link = build_edge_chain(
                      { modifier.updated_vertex( from ),
                        modifier.updated_vertex( to ) },
                      constrained, budget, depth + 1 );
                    for ( const auto vertex : link )
                    {
                        // Protects the new link while the following links are built and optimised,
                        // as they share the same constraints.
                        immuable.push_back( vertex );
                    }
                    // Only the inside of the link is added: its first vertex is already at the
                    // back of linked and its last is pushed just below. A link 5, 9, 12, 7 adds 9
                    // and 12.
                    if ( link.size() > 2 )
                    {
                        linked.insert(
                          linked.end(), link.begin() + 1, link.end() - 1 );
                    }
                }
                linked.push_back( to );
            }
            // Building a later link can merge vertices of an earlier one, so the whole list is
            // refreshed, and any repeats or loops this creates are removed, before its edges are
            // checked.
            follow_vertices( linked );
            simplify_vertex_list( linked );
            // A link past the bounds is missing: the chain is no chain, and
            // the caller would look up an edge that is not there.
            for ( index_t i = 1; i < linked.size(); i++ )
            {
                if ( !solid.edges().edge_from_vertices( { linked[i - 1], linked[i] } ) )
                {
                    throw KernovaException(
                      "[BackgroundSolidInserter::build_edge_chain] No edge "
                      "between chain vertices ",
                      linked[i - 1], " and ", linked[i], " after ",
                      budget.nb_calls, " repairs of the chain (depth ", depth,
                      ")" );
                }
            }
            return linked;
        }

        // Replaces each index in place by its current one. Length and order stay the same, so two
        // entries may become equal; callers remove such repeats themselves.
        void BackgroundSolidInserter::Impl::follow_vertices(
          std::vector< index_t >& vertices ) const
        {
            for ( auto& vertex : vertices )
            {
                vertex = modifier.updated_vertex( vertex );
            }
        }

        // Cuts the loops out of a vertex list, in place and keeping the order. When a vertex comes
        // back, everything from its previous occurrence up to the new one is dropped: A, B, C, B,
        // D becomes A, B, D. Equal neighbours are the shortest such loop.
        void BackgroundSolidInserter::Impl::simplify_vertex_list(
          std::vector< index_t >& vertices ) const
        {
            std::vector< bool > dropped( vertices.size(), false );
            // Maps a vertex to the position of its last occurrence, leaving out those cut away
            // with a loop.
            absl::flat_hash_map< index_t, index_t > positions;
            for ( index_t i = 0; i < vertices.size(); i++ )
            {
                const auto vertex = vertices[i];
                const auto found = positions.find( vertex );
                if ( found == positions.end() )
                {
                    positions.emplace( vertex, i );
                    // A vertex met for the first time but no longer used by the solid cannot carry
                    // an edge of the chain.
                    if ( solid.is_vertex_isolated( vertex ) )
                    {
                        dropped[i] = true;
                    }
                    continue;
                }
                for ( index_t j = found->second; j < i; j++ )
                {
                    dropped[j] = true;
                    const auto entry = positions.find( vertices[j] );
                    // Vertices inside the loop are forgotten, so meeting one again later counts as
                    // a first visit and does not cut back into the part already removed. The
                    // position test leaves alone an entry that points to another occurrence.
                    if ( entry != positions.end() && entry->second == j )
                    {
                        positions.erase( entry );
                    }
                }
                positions[vertex] = i;
            }
            // Compacts in place: kept never passes i, so no entry is overwritten before it is
            // read.
            index_t kept{ 0 };
            for ( index_t i = 0; i < vertices.size(); i++ )
            {
                if ( !dropped[i] )
                {
                    vertices[kept++] = vertices[i];
                }
            }
            vertices.resize( kept );
        }

        // Collapses the given edges one after the other, then optimises once around everything
        // they touched. The edge indices come from the cut just made, so this has to run before
        // other changes to the solid.
        void BackgroundSolidInserter::Impl::collapse_degenerate_inserted_edges(
          absl::Span< const index_t > edges,
          BackgroundSolidConstraintModifier& constrained )
        {
            std::vector< index_t > modified;
            for ( const auto edge : edges )
            {
                const auto& ends = solid.edges().edge_vertices( edge );
                const auto from = modifier.updated_vertex( ends[0] );
                const auto to = modifier.updated_vertex( ends[1] );
                // An earlier collapse in this loop has already merged the two ends.
                if ( from == to )
                {
                    continue;
                }
                // The edge is looked up again from its current ends, because an earlier collapse
                // may have replaced one of them and with it the edge.
                const auto current =
                  solid.edges().edge_from_vertices( { from, to } );
                if ( !current )
                {
                    // An earlier collapse or its repair took the edge away.
                    throw KernovaException(
                      "[BackgroundSolidInserter::build_edge_chain] No edge "
                      "left between the ends ",
                      from, " and ", to, " of a degenerate cut edge" );
                }
                // The merged vertex is placed at the position of the first end; the second end is
                // the one that gives up its location.
                const auto info =
                  modifier.collapse_edge( *current, solid.point( from ) );
                modified.insert( modified.end(),
                                 info.modified_tetrahedra.begin(),
                                 info.modified_tetrahedra.end() );
            }
            epsilon_optimize_background_solid_elements( constrained, modified, &epsilon_work );
        }

        // Returns the first component edge recorded at both vertices, in the order of the first
        // vertex, or nothing. A match does not prove that solid edges join the two along it;
        // track_inserted_edge establishes that.
        std::optional< MeshEdge >
        BackgroundSolidInserter::Impl::common_component_edge(
          const std::array< index_t, 2 >& vertices ) const
        {
            const auto& first = solid.incident_component_edges( vertices[0] );
            const auto& second = solid.incident_component_edges( vertices[1] );
            for ( const auto& edge : first )
            {
                if ( absl::c_linear_search( second, edge ) )
                {
                    return edge;
                }
            }
            return std::nullopt;
        }

        /// The neighbours x of the vertex, each once in discovery order,
        /// whose edge {vertex, x} carries the component edge, with that edge.
        std::vector< std::pair< index_t, index_t > >
        BackgroundSolidInserter::Impl::edges_carrying(
          index_t vertex, const MeshEdge& component_edge ) const
        {
            std::vector< std::pair< index_t, index_t > > found;
            // Several tetrahedra around the vertex share a neighbour, so those already tested are
            // remembered. A linear search over a short inline list is enough here.
            absl::InlinedVector< index_t, 32 > seen;
            for ( const auto& around : solid.polyhedra_around_vertex( vertex ) )
            {
                for ( local_index_t v = 0; v < 4; v++ )
                {
                    const auto other =
                      solid.polyhedron_vertex( { around.polyhedron_id, v } );
                    if ( other == vertex || absl::c_linear_search( seen, other ) )
                    {
                        continue;
                    }
                    seen.push_back( other );
                    // Both vertices belong to the same tetrahedron, so an edge between them must
                    // exist and value() cannot fail on a consistent mesh.
                    const auto edge =
                      solid.edges().edge_from_vertices( { vertex, other } ).value();
                    if ( absl::c_linear_search(
                           solid.component_edges( edge ), component_edge ) )
                    {
                        found.emplace_back( other, edge );
                    }
                }
            }
            return found;
        }

        // Walks from one vertex to the other over solid edges that already carry the component
        // edge, and returns those edges in walking order. Each start direction is tried in turn
        // until one reaches the end; nothing is returned if none does or if both vertices are now
        // the same. The vertices argument is refreshed in place, so the caller continues with
        // current indices.
        std::optional< std::vector< PatchFrontEdge > >
        BackgroundSolidInserter::Impl::track_inserted_edge(
          std::array< index_t, 2 >& vertices,
          const MeshEdge& component_edge ) const
        {
            vertices[0] = modifier.updated_vertex( vertices[0] );
            vertices[1] = modifier.updated_vertex( vertices[1] );
            const auto [start, end] = vertices;
            if ( start == end )
            {
                return std::nullopt;
            }
            for ( const auto& [first, first_edge] :
                  edges_carrying( start, component_edge ) )
            {
                // The flag beside each edge tells whether it is walked from the lower vertex index
                // to the higher. Walking 7, 3, 9 gives false, then true.
                std::vector< PatchFrontEdge > path{ { first_edge,
                                                      start < first } };
                auto current = first;
                // The test against the end comes first, so the end vertex itself may have any
                // number of carrying edges.
                for ( index_t step = 1; current != end; step++ )
                {
                    // Bounds the walk, which could otherwise circle for ever on a closed loop that
                    // does not pass through the end.
                    if ( step > MAX_TRACKING_STEPS )
                    {
                        throw KernovaException(
                          "[BackgroundSolidInserter::track_inserted_edge] Too "
                          "many steps while tracking inserted edges." );
                    }
                    const auto next = edges_carrying( current, component_edge );
                    // Between the ends exactly two carrying edges are expected, the one just
                    // walked and the one to follow. One means the line stops short of the end,
                    // more than two means it branches; either way this direction is given up.
                    if ( next.size() != 2 )
                    {
                        path.clear();
                        break;
                    }
                    // Of the two edges, the one not just walked leads onward; taking the other
                    // would turn back.
                    const auto& [vertex, edge] =
                      next[0].second != path.back().edge ? next[0] : next[1];
                    path.push_back( { edge, current < vertex } );
                    current = vertex;
                }
                if ( !path.empty() )
                {
                    return path;
                }
            }
            return std::nullopt;
        }

        // Records the solid edges that represent one stretch of a component edge between two solid
        // vertices. If a chain carrying an edge common to both vertices is already there, it is
        // reused without cutting; otherwise a new chain is cut and optimised. Two equal vertices
        // leave nothing to do.
        void BackgroundSolidInserter::Impl::insert_component_edge(
          const uuid& component,
          index_t component_edge,
          std::array< index_t, 2 > vertices )
        {
            if ( vertices[0] == vertices[1] )
            {
                return;
            }
            if ( const auto inserted = common_component_edge( vertices ) )
            {
                if ( const auto path = track_inserted_edge( vertices, *inserted ) )
                {
                    std::vector< index_t > edges;
                    edges.reserve( path->size() );
                    for ( const auto& step : *path )
                    {
                        edges.push_back( step.edge );
                    }
                    builder.add_macro_edge_info( component, component_edge, edges );
                    return;
                }
            }
            // Sizes are taken before the cut, so that every polyhedron and vertex added from here
            // on has an index at or above them. This tells the optimisation below where the new
            // elements start.
            const auto first_new = solid.nb_polyhedra();
            const auto first_vertex = solid.nb_vertices();
            // One constrained modifier serves the whole insertion, so the constraints gathered
            // during repairs still hold in the two optimisation steps at the end.
            BackgroundSolidConstraintModifier constrained{ { solid, modifier },
                                                           builder, {} };
            const auto chain = build_edge_chain( vertices, constrained );
            std::vector< index_t > edges;
            edges.reserve( chain.size() );
            for ( index_t i = 1; i < chain.size(); i++ )
            {
                const auto edge =
                  solid.edges().edge_from_vertices( { chain[i - 1], chain[i] } );
                // A chain that came straight from a successful cut has not had its edges checked
                // yet, unlike one that went through the repair.
                if ( !edge )
                {
                    throw KernovaException(
                      "[BackgroundSolidInserter::insert_component_edge] No "
                      "edge between chain vertices ",
                      chain[i - 1], " and ", chain[i], " of component edge ",
                      component_edge );
                }
                edges.push_back( *edge );
            }
            // Recorded before the optimisation, which works through a modifier that holds the
            // builder; afterwards the indices in edges could be out of date.
            builder.add_macro_edge_info( component, component_edge, edges );
            epsilon_optimize_background_solid_elements( constrained, first_new, &epsilon_work );
            optimize_step( constrained, first_new, first_vertex );
        }

        // Turns a crossing with the border into a solid vertex. It gathers the border facets that
        // now make up the recorded triangle, keeps those near the point, and tries in order a
        // split at the point, a placement by place_on_border_facet, and an existing vertex to snap
        // to. Returns nothing if all three fail. The segment point must have its border_triangle
        // set.
        std::optional< index_t >
        BackgroundSolidInserter::Impl::insert_point_on_solid_facet(
          const SegmentPoint& segment_point )
        {
            const auto triangle = segment_point.border_triangle.value();
            const auto& border = border_facet_vertices.at( triangle );
            std::vector< index_t > queue;
            absl::flat_hash_set< index_t > seen;
            for ( const auto vertex : border )
            {
                // The triangle's corners were stored earlier and may have been merged since; two
                // of them can now be the same vertex, which is queued once.
                const auto current = modifier.updated_vertex( vertex );
                if ( seen.insert( current ).second )
                {
                    queue.push_back( current );
                }
            }
            const MeshPolygon record{ border_component_id, triangle };
            std::vector< PolyhedronFacet > collected;
            absl::flat_hash_set< index_t > collected_facets;
            // The queue grows inside the loop, hence the index instead of iterators. The search
            // spreads only through vertices of facets carrying the record, so it stays within the
            // patch of this one border triangle.
            for ( index_t next = 0; next < queue.size(); next++ )
            {
                for ( const auto& around :
                      solid.polyhedra_around_vertex( queue[next] ) )
                {
                    for ( local_index_t f = 0; f < 4; f++ )
                    {
                        const PolyhedronFacet facet{ around.polyhedron_id, f };
                        if ( !solid.is_polyhedron_facet_on_border( facet ) )
                        {
                            continue;
                        }
                        const auto facet_vertices =
                          solid.polyhedron_facet_vertices( facet );
                        const auto facet_id =
                          solid.facets().facet_from_vertices( facet_vertices ).value();
                        // The order of the tests matters: the facet is entered in the set only if
                        // it carries the record. Being reached from several of its vertices, it
                        // would otherwise be collected more than once.
                        if ( !absl::c_linear_search(
                               solid.component_facets( facet_id ), record ) ||
                             !collected_facets.insert( facet_id ).second )
                        {
                            continue;
                        }
                        collected.push_back( facet );
                        for ( const auto vertex : facet_vertices )
                        {
                            if ( seen.insert( vertex ).second )
                            {
                                queue.push_back( vertex );
                            }
                        }
                    }
                }
            }
            // The border may have bent by up to the epsilon since the
            // border triangle was recorded: a split at the point itself can
            // turn a tetrahedron over, so each split is checked first.
            const auto& point = segment_point.point;
            std::vector< PolyhedronFacet > close;
            for ( const auto& facet : collected )
            {
                if ( point_triangle_distance( point, solid.triangle( facet ) ) <=
                     CURVE_INSERTER_EPSILON )
                {
                    close.push_back( facet );
                }
            }
            const auto first_new = solid.nb_polyhedra();
            // Every close facet is tried for a split at the exact point before any fallback,
            // because a later facet may accept it where the first one does not.
            for ( const auto& facet : close )
            {
                if ( is_split_facet_valid( solid, facet, point ) )
                {
                    return repair_around_new_vertex(
                      modifier.split_facet( facet, point ), first_new );
                }
            }
            for ( const auto& facet : close )
            {
                if ( const auto placed =
                       place_on_border_facet( facet, point, first_new ) )
                {
                    return placed;
                }
            }
            // Last resort, which adds no vertex: the crossing takes over a corner of a close
            // facet.
            for ( const auto& facet : close )
            {
                if ( const auto vertex = quarn::detail::snapping_detection(
                       solid, facet, point ) )
                {
                    return solid.polyhedron_facet_vertex( { facet, *vertex } );
                }
            }
            return std::nullopt;
        }

        // Inserts one straight segment and reports the points along it, from ends[0] to ends[1],
        // with one status per pair of neighbouring points: 0 if the stretch was handed to
        // insertion, 1 if it was skipped. With ends A and B and crossings p and q, where only p to
        // q runs outside the solid, the points are A, p, q, B and the statuses 0, 1, 0.
        auto BackgroundSolidInserter::Impl::insert_component_segment(
          const uuid& component,
          index_t component_edge,
          const std::array< index_t, 2 >& ends,
          const std::array< Point< 3 >, 2 >& points ) -> SegmentInsertion
        {
            SegmentInsertion insertion;
            auto& segment_points = insertion.segment_points;
            // The ends go in before any crossing; the stable sort and the removal of duplicates
            // below rely on it to keep their component vertices.
            segment_points.push_back( { points[0], {}, ends[0], {} } );
            segment_points.push_back( { points[1], {}, ends[1], {} } );
            if ( border_tree.nb_bboxes() > 0 )
            {
                const Segment< 3 > segment{ points[0], points[1] };
                border_tree.compute_segment_element_bbox_intersections(
                  segment,
                  [&]( index_t triangle )
                  {
                      const auto crossing = segment_triangle_intersection(
                        segment, border_surface->triangle( triangle ) );
                      // Only a proper crossing result gives a point; other outcomes of the test
                      // add nothing.
                      if ( crossing.type == INTERSECTION_TYPE::intersect )
                      {
                          segment_points.push_back(
                            { crossing.result.value(), {}, {}, triangle } );
                      }
                      return false;
                  } );
            }
            // Stable: an end equal to a crossing comes first and stays.
            std::stable_sort( segment_points.begin(), segment_points.end(),
                              []( const SegmentPoint& a, const SegmentPoint& b )
                              { return a.point < b.point; } );
            // A segment passing through an edge shared by two border triangles yields the same
            // point twice. Only exactly equal points are merged.
            segment_points.erase(
              std::unique( segment_points.begin(), segment_points.end(),
                           []( const SegmentPoint& a, const SegmentPoint& b )
                           { return a.point == b.point; } ),
              segment_points.end() );
            // Sorting by coordinates ignores the direction of the segment, so the list may start
            // at the other end and is then reversed.
            if ( segment_points.front().component_vertex != ends[0] )
            {
                std::reverse( segment_points.begin(), segment_points.end() );
            }
            // Every point gets its vertex before any stretch is cut. A crossing is recorded on the
            // component edge alone, an end on both its component vertex and the edge. A point that
            // cannot be placed keeps an empty background_vertex.
            for ( auto& segment_point : segment_points )
            {
                if ( segment_point.border_triangle )
                {
                    segment_point.background_vertex =
                      insert_point_on_solid_facet( segment_point );
                    if ( segment_point.background_vertex )
                    {
                        builder.add_macro_edge_info_on_vertex(
                          component, component_edge,
                          *segment_point.background_vertex );
                    }
                    continue;
                }
                const auto tetrahedron =
                  locate_point_in_solid( segment_point.point );
                if ( !tetrahedron )
                {
                    continue;
                }
                const auto vertex =
                  place_located_point( segment_point.point, *tetrahedron );
                builder.add_macro_vertex_info(
                  component, segment_point.component_vertex.value(), vertex );
                segment_point.background_vertex = vertex;
                builder.add_macro_edge_info_on_vertex(
                  component, component_edge, vertex );
            }
            auto& status = insertion.subsegment_status;
            status.reserve( segment_points.size() - 1 );
            for ( index_t i = 1; i < segment_points.size(); i++ )
            {
                const auto& from = segment_points[i - 1].background_vertex;
                const auto& to = segment_points[i].background_vertex;
                // A stretch needs a solid vertex at both ends; one missing point therefore skips
                // the stretches on both sides of it.
                if ( !from || !to )
                {
                    status.push_back( 1 );
                    continue;
                }
                // Cutting the previous stretch may have merged either vertex, so the current
                // indices are taken for each stretch.
                const std::array< index_t, 2 > vertices{
                    modifier.updated_vertex( *from ),
                    modifier.updated_vertex( *to )
                };
                // The crossings split the segment where it enters or leaves the solid, so the
                // midpoint stands for the whole stretch: if it is not found in the solid, the
                // stretch is skipped.
                if ( !locate_point_in_solid( solid.edge_barycenter( vertices ),
                                             vertices[0], true ) )
                {
                    status.push_back( 1 );
                    continue;
                }
                status.push_back( 0 );
                insert_component_edge( component, component_edge, vertices );
            }
            // Later stretches can merge vertices noted for earlier points, so the indices are
            // refreshed once more before they are returned.
            for ( auto& segment_point : segment_points )
            {
                if ( segment_point.background_vertex )
                {
                    segment_point.background_vertex =
                      modifier.updated_vertex( *segment_point.background_vertex );
                }
            }
            return insertion;
        }

        BackgroundSolidInserter::Impl::EdgeOrchestrator::EdgeOrchestrator(
          ProgressLogger& logger,
          BackgroundSolidInserter::Impl& inserter,
          const EdgedCurve< 3 >& curve )
          : InserterOrchestrator( logger, inserter ), curve_( curve )
        {
        }

        // Handles one curve edge as a segment. The points and statuses returned by the insertion
        // are not used here, so skipped stretches go unreported to the queue.
        void BackgroundSolidInserter::Impl::EdgeOrchestrator::insert_element(
          index_t edge )
        {
            const auto& vertices = curve_.edge_vertices( edge );
            inserter().insert_component_segment(
              curve_.id(), edge, vertices,
              { curve_.point( vertices[0] ), curve_.point( vertices[1] ) } );
        }

        // Inserts the listed edges of the curve. All of them are checked in a first pass, so a
        // rejected edge or point is found before the solid is changed. The edge index is checked
        // before it is used to read the edge's vertices.
        void BackgroundSolidInserter::Impl::insert_curve_edges_body(
          const EdgedCurve< 3 >& curve, absl::Span< const index_t > edges )
        {
            constexpr std::string_view operation{ "insert_curve" };
            for ( const auto edge : edges )
            {
                check_inserted_element(
                  operation, "Curve", curve, "edge", edge, curve.nb_edges() );
                for ( const auto vertex : curve.edge_vertices( edge ) )
                {
                    check_inserted_point(
                      operation, "Curve", curve, vertex, curve.point( vertex ) );
                }
            }
            ProgressLogger logger{ insertion_title( "curve", curve ),
                                   static_cast< index_t >( edges.size() ) };
            EdgeOrchestrator orchestrator{ logger, *this, curve };
            process_insertion_queue(
              orchestrator, edges, "insert_curve", "edges" );
        }
    } // namespace internal
} // namespace quarn
