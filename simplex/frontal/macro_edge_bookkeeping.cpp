/*
 * Records, for each side of a polygon edge of the background mesh, the macro edges laid along it,
 * and recovers from these lists the chain of polygon edges joining the two ends of a macro edge. A
 * side has one slot that holds nothing, one macro edge index or a reference to a longer list, and
 * adding, erasing and reading all share that encoding. A walk starts at one end, goes on at each
 * inner vertex through the other edge listing the same index, and is kept in walked_paths, to be
 * checked against the mesh before it is reused. When polygon edges are replaced,
 * update_polygon_edge_info has to carry the lists to the new ones, or later walks find the wrong
 * number of edges and throw. The remaining methods build on this to pick the macro edge a point
 * snaps to, filter boundary edges and link output triangles.
 */
#include <algorithm>
#include <cstdint>
#include <common/modifier/snapping_detection.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <simplex/frontal/detail/frontal_remesher_impl.h>
#include <utility>
#include <vector>

namespace quarn::internal
{
    // Looks only at the list of the given side, closed macro edges included. A macro edge laid on
    // the twin is not found here, so a caller that cares about both sides has to ask for each.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::is_edge_on_macro_edge(
      index_t macro_edge,
      const PolygonEdge& edge ) const
    {
        const auto& list = macro_edges( edge );
        return std::find( list.begin(), list.end(), macro_edge ) != list.end();
    }

    // Unlike the overload above, this one goes through last_macro_edge_id. It can therefore be
    // true because of an open macro edge on the twin, and false although the side lists several
    // open ones, when none of them is accepted there.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::is_edge_on_macro_edge(
      const PolygonEdge& edge ) const
    {
        return last_macro_edge_id( edge ) != NO_ID;
    }

    template< index_t dimension >
    MacroEdgeIndices FrontalRemesher< dimension >::Impl::active_macro_edges(
      const PolygonEdge& edge ) const
    {
        MacroEdgeIndices result;
        for ( const auto macro_edge : macro_edges( edge ) )
        {
            if ( is_open( macro_edge ) )
            {
                result.push_back( macro_edge );
            }
        }
        return result;
    }

    // Merges the open macro edges of both sides. The lists are sorted first because std::unique
    // only drops neighbouring repeats: sides holding {7, 4} and {7} give {4, 7}.
    template< index_t dimension >
    MacroEdgeIndices FrontalRemesher< dimension >::Impl::all_macro_edges(
      const PolygonEdge& edge ) const
    {
        auto result = active_macro_edges( edge );
        if ( const auto adjacent = twin( edge ) )
        {
            for ( const auto macro_edge : macro_edges( adjacent.value() ) )
            {
                if ( is_open( macro_edge ) )
                {
                    result.push_back( macro_edge );
                }
            }
        }
        std::sort( result.begin(), result.end() );
        result.erase( std::unique( result.begin(), result.end() ), result.end() );
        return result;
    }

    // Gives the one macro edge left on either side once the excluded one and those that already
    // have a second triangle are set aside. The answer must be unambiguous: with {4, 7} and 4
    // excluded it is 7, but with {4, 7, 9} two remain and nothing is returned.
    template< index_t dimension >
    std::optional< index_t >
      FrontalRemesher< dimension >::Impl::last_active_macro_edge_id(
        const PolygonEdge& edge,
        index_t excluded ) const
    {
        MacroEdgeIndices candidates{ macro_edges( edge ).begin(),
                                     macro_edges( edge ).end() };
        if ( const auto adjacent = twin( edge ) )
        {
            const auto& other = macro_edges( adjacent.value() );
            candidates.insert( candidates.end(), other.begin(), other.end() );
        }
        // A macro edge listed on both sides must count once. Left twice in the candidates, it
        // would bring nb_remaining to 2 and hide a valid single answer.
        std::sort( candidates.begin(), candidates.end() );
        candidates.erase( std::unique( candidates.begin(), candidates.end() ),
                          candidates.end() );
        std::optional< index_t > result;
        index_t nb_remaining{ 0 };
        for ( const auto candidate : candidates )
        {
            if ( candidate == excluded ||
                 macro_edge_triangles.at( candidate ).second != NO_ID )
            {
                continue;
            }
            result = candidate;
            ++nb_remaining;
        }
        if ( nb_remaining != 1 )
        {
            return std::nullopt;
        }
        return result;
    }

    // Picks the largest open index on the twin. The ends of the macro edge are not checked here,
    // unlike in the last case of last_macro_edge_id. NO_ID stands both for a missing twin and for
    // a twin without an open macro edge.
    template< index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::last_open_macro_edge_of_twin(
      const PolygonEdge& edge ) const
    {
        const auto adjacent = twin( edge );
        if ( !adjacent )
        {
            return NO_ID;
        }
        index_t result{ NO_ID };
        for ( const auto macro_edge : macro_edges( adjacent.value() ) )
        {
            if ( is_open( macro_edge ) &&
                 ( result == NO_ID || macro_edge > result ) )
            {
                result = macro_edge;
            }
        }
        return result;
    }

    // Chooses one macro edge for a side by the number of open ones it lists. A single one is
    // returned as it is, none defers to the twin, and several are told apart by walking each of
    // them forward from this edge. In that last case NO_ID is still possible, when no walk arrives
    // at the expected end.
    template< index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::last_macro_edge_id(
      const PolygonEdge& edge ) const
    {
        // Most edges carry at most one open macro edge: counted without
        // listing them.
        index_t nb_open{ 0 };
        index_t single{ NO_ID };
        for ( const auto macro_edge : macro_edges( edge ) )
        {
            if ( is_open( macro_edge ) )
            {
                ++nb_open;
                single = macro_edge;
            }
        }
        if ( nb_open == 1 )
        {
            return single;
        }
        if ( nb_open == 0 )
        {
            // Most edges carry nothing on either side: the twin is only
            // looked for when the adjacent triangle lists an open one.
            const auto across = background.polygon_adjacent( edge );
            if ( !across || !has_open_macro_edge( across.value() ) )
            {
                return NO_ID;
            }
            return last_open_macro_edge_of_twin( edge );
        }
        // Several macro edges overlap on this side. Those leading, in the direction of this edge,
        // to their own second end are candidates, and the largest index among the candidates wins.
        index_t result{ NO_ID };
        for ( const auto macro_edge : active_macro_edges( edge ) )
        {
            // An index at or past nb_macro_edges() is accepted at once, without a walk and without
            // reading its recorded ends.
            bool candidate = macro_edge >= nb_macro_edges();
            if ( !candidate )
            {
                OrientedPolygonEdge current{ edge, true };
                auto head = current.head( background );
                const auto limit = max_walk_steps();
                const auto walked_ends = current_ends( macro_edge );
                // Goes on from head to head until a macro vertex is met. If the edge already ends
                // on one, no step is taken. The limit stops a walk that would circle without
                // meeting a macro vertex.
                for ( index_t step = 0;
                      step < limit && !is_macro_vertex( head ); ++step )
                {
                    const auto next =
                      next_edge_on_macro_edge( current, macro_edge, walked_ends );
                    if ( !next )
                    {
                        break;
                    }
                    current = next.value();
                    head = current.head( background );
                }
                // The loop also ends on a missing next edge or on the step limit, so the head is
                // tested again. Direction matters: a macro edge recorded as (3, 9) is accepted
                // from an edge leading to 9 and refused from one leading to 3.
                candidate = is_macro_vertex( head ) &&
                            head == ends( macro_edge ).second;
            }
            if ( candidate && ( result == NO_ID || macro_edge > result ) )
            {
                result = macro_edge;
            }
        }
        return result;
    }

    // A macro edge counts as on the border while no first triangle is recorded for it. The
    // geometry of the background mesh is not looked at.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::is_macro_edge_on_boder(
      index_t macro_edge ) const
    {
        return macro_edge_triangles.at( macro_edge ).first == NO_ID;
    }

    // Answers from the macro triangles around the vertex and from the border of the background
    // mesh, not from the edge lists. A vertex touching a macro triangle is accepted even if no
    // polygon edge around it lists a macro edge.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::is_vertex_on_macro_edge(
      index_t vertex ) const
    {
        for ( const auto& corner : background.polygons_around_vertex( vertex ) )
        {
            if ( is_macro_triangle( corner.polygon_id ) )
            {
                return true;
            }
        }
        return background.is_vertex_on_border( vertex );
    }

    // Translates the recorded ends into the vertices that stand for them after merges, keeping
    // their order, on which the oriented comparisons below depend. The translation is cached per
    // macro edge, so this const method still writes to updated_ends.
    template< index_t dimension >
    std::pair< index_t, index_t >
      FrontalRemesher< dimension >::Impl::macro_edge_vertices(
        index_t macro_edge ) const
    {
        const auto& recorded = ends( macro_edge );
        const auto generation = modifier.merge_generation();
        if ( macro_edge >= updated_ends.size() )
        {
            // The index is widened before the addition so that the new size cannot wrap around in
            // index_t.
            updated_ends.resize( std::size_t{ macro_edge } + 1 );
        }
        auto& cached = updated_ends[macro_edge];
        // Two things can outdate an entry: a new merge generation, which may change what a vertex
        // maps to, and a change of the recorded ends themselves. Testing only one of them would
        // give back old vertices after the other.
        if ( cached.generation != generation || cached.recorded != recorded )
        {
            cached = { generation,
                       recorded,
                       { modifier.updated_vertex( recorded.first ),
                         modifier.updated_vertex( recorded.second ) } };
        }
        return cached.ends;
    }

    // Collects the edges listing the macro edge at a vertex, each oriented so that the vertex is
    // its tail. Going round the corners visits both sides of an inner polygon edge, so a macro
    // edge listed on both sides would be reported twice. The walk relies on exact counts, two at
    // an inner vertex and one at an end, and thus needs each macro edge laid on one side only.
    template< index_t dimension >
    OrientedPolygonEdges
      FrontalRemesher< dimension >::Impl::find_edges_around_vertex_on_macro_edge(
        index_t macro_edge,
        index_t vertex ) const
    {
        OrientedPolygonEdges result;
        const auto& lists_of = edges();
        for_each_corner_around(
          vertex,
          [this, &result, &lists_of, macro_edge]( const PolygonVertex& corner )
          {
              const auto& lists = lists_of.value( corner.polygon_id );
              const auto contains = [this, &lists, macro_edge]( local_index_t local )
              {
                  const auto list = macro_edge_list( lists, local );
                  return std::find( list.begin(), list.end(), macro_edge ) !=
                         list.end();
              };
              if ( contains( corner.vertex_id ) )
              {
                  // The edge with the local index of the corner starts at the vertex, so it is
                  // taken forward.
                  result.emplace_back( PolygonEdge{ corner }, true );
              }
              // The previous edge of the triangle arrives at the vertex. It is taken backward, so
              // that it too leaves from the vertex.
              const PolygonEdge incoming{ corner.polygon_id,
                frontal_previous_local( corner.vertex_id ) };
              if ( contains( incoming.edge_id ) )
              {
                  result.emplace_back( incoming, false );
              }
          } );
        return result;
    }

    // Reads the ends anew for a single step. Loops call next_edge_on_macro_edge directly with ends
    // they have read once.
    template< index_t dimension >
    std::optional< OrientedPolygonEdge >
      FrontalRemesher< dimension >::Impl::find_next_edge_on_macro_edge(
        const OrientedPolygonEdge& edge,
        index_t macro_edge ) const
    {
        return next_edge_on_macro_edge( edge, macro_edge, current_ends( macro_edge ) );
    }

    // Takes one step of a walk from the head of the given edge. Nothing is returned when that head
    // is one of the ends; at any other vertex exactly two listing edges must meet, the one just
    // walked and the one to take. Without ends, the walk has no natural stop and a final vertex
    // fails the count instead.
    template< index_t dimension >
    std::optional< OrientedPolygonEdge >
      FrontalRemesher< dimension >::Impl::next_edge_on_macro_edge(
        const OrientedPolygonEdge& edge,
        index_t macro_edge,
        const std::optional< std::pair< index_t, index_t > >& ends ) const
    {
        const auto head = edge.head( background );
        if ( ends && ( head == ends->first || head == ends->second ) )
        {
            return std::nullopt;
        }
        const auto around =
          find_edges_around_vertex_on_macro_edge( macro_edge, head );
        if ( around.size() != 2 )
        {
            throw KernovaException(
              "[FrontalRemesher::find_next_edge_on_macro_edge] Should have "
              "only two PolygonEdges on macro edge, found ",
              around.size() );
        }
        // Edges found around the head all leave from it, so the one whose head is the previous
        // tail leads back. Coming from 5 to 8, if around[0] runs from 8 to 5, around[1] is the way
        // on.
        if ( around[0].head( background ) == edge.tail( background ) )
        {
            return around[1];
        }
        return around[0];
    }

    // Starts a walk, so the vertex must be an end of the macro edge. An inner vertex would show
    // two listing edges and a vertex off the macro edge none, and both cases throw.
    template< index_t dimension >
    OrientedPolygonEdge FrontalRemesher< dimension >::Impl::find_first_edge(
      index_t macro_edge,
      index_t vertex ) const
    {
        const auto around =
          find_edges_around_vertex_on_macro_edge( macro_edge, vertex );
        if ( around.size() != 1 )
        {
            throw KernovaException(
              "[find_first_edge] Should find one edge, found ", around.size() );
        }
        return around.front();
    }

    // Tells whether a kept walk is still the one a new walk would give. Edge e has to run from
    // vertices[e] to vertices[e + 1], which is why vertices holds one entry more than path.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::is_walked_path_current(
      const WalkedPath& walked,
      index_t macro_edge,
      const std::optional< std::pair< index_t, index_t > >& ends ) const
    {
        const auto& path = walked.path;
        for ( std::size_t e = 0; e < path.size(); ++e )
        {
            const auto& oriented = path[e];
            // The test for an active triangle comes first, so that the short circuit leaves the
            // vertices of an inactive triangle unread.
            if ( !modifier.is_triangle_active( oriented.edge.polygon_id ) ||
                 oriented.tail( background ) != walked.vertices[e] ||
                 oriented.head( background ) != walked.vertices[e + 1] )
            {
                return false;
            }
            // An end of the macro edge now lying strictly inside the path would stop a new walk
            // there. The first vertex is exempt because it is an end itself, and the last one is
            // not reached by this index.
            if ( e > 0 && ends &&
                 ( walked.vertices[e] == ends->first ||
                   walked.vertices[e] == ends->second ) )
            {
                return false;
            }
            const auto& list = macro_edges( oriented.edge );
            if ( std::find( list.begin(), list.end(), macro_edge ) ==
                 list.end() )
            {
                return false;
            }
        }
        return true;
    }

    // Renames the old edge to the new one in the kept walks of these macro edges, so that a local
    // mesh change does not cost a full new walk. Direction and vertices are left as they were. If
    // they do not fit the new edge, is_walked_path_current rejects the walk at its next use.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::follow_walked_paths(
      absl::Span< const index_t > macro_edges_of_edge,
      const PolygonEdge& new_edge,
      const PolygonEdge& old_edge )
    {
        for ( const auto macro_edge : macro_edges_of_edge )
        {
            if ( macro_edge >= walked_paths.size() ||
                 !walked_paths[macro_edge] )
            {
                continue;
            }
            for ( auto& oriented : walked_paths[macro_edge]->path )
            {
                if ( oriented.edge == old_edge )
                {
                    oriented = OrientedPolygonEdge{ new_edge, oriented.forward };
                }
            }
        }
    }

    // Chains the edges just laid for a macro edge into a kept walk, sparing the first search
    // around vertices. The edges may come in any order and direction. If they do not link both
    // ends, nothing is stored and the macro edge is walked when its path is asked for.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::keep_laid_walk(
      const MacroEdgesInfo& created )
    {
        absl::InlinedVector< PolygonEdge, 16 > laid{
            created.polygon_edges.begin(), created.polygon_edges.end()
        };
        laid.insert(
          laid.end(), created.border_edges.begin(), created.border_edges.end() );
        WalkedPath walked;
        walked.path.reserve( laid.size() );
        walked.vertices.reserve( laid.size() + 1 );
        walked.vertices.push_back( created.from );
        // The ends of each laid edge, NO_ID once taken.
        absl::InlinedVector< std::array< index_t, 2 >, 16 > laid_ends;
        for ( const auto& edge : laid )
        {
            laid_ends.push_back( background.polygon_edge_vertices( edge ) );
        }
        // Each turn consumes one laid edge, so the loop ends even if the edges never reach the
        // last vertex. With from 3, to 9 and edges (5, 9) and (3, 5), the second edge is taken
        // first, then the first, giving the vertices 3, 5, 9.
        while ( walked.vertices.back() != created.to )
        {
            const auto vertex = walked.vertices.back();
            bool found{ false };
            for ( std::size_t e = 0; e < laid.size() && !found; ++e )
            {
                // The ends are copied, so start and end still hold once the entry is overwritten
                // below.
                const auto [start, end] = laid_ends[e];
                if ( start != vertex && end != vertex )
                {
                    continue;
                }
                // A taken edge must not match again, or the chain would turn back along it at the
                // next vertex.
                laid_ends[e] = { NO_ID, NO_ID };
                found = true;
                walked.path.emplace_back( laid[e], start == vertex );
                walked.vertices.push_back( start == vertex ? end : start );
            }
            if ( !found )
            {
                return;
            }
        }
        // The path is empty when both ends are the same vertex. Such a walk has no edge to check
        // later, so it is not kept.
        if ( walked.path.empty() )
        {
            return;
        }
        if ( walked_paths.size() <= created.macro_edge )
        {
            walked_paths.resize( std::size_t{ created.macro_edge } + 1 );
        }
        walked_paths[created.macro_edge] =
          std::make_unique< WalkedPath >( std::move( walked ) );
    }

    // Frees the kept walk of a macro edge. An index with no walk is accepted, and a later request
    // for the path simply walks again.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::drop_closed_walk(
      index_t macro_edge )
    {
        if ( macro_edge < walked_paths.size() )
        {
            walked_paths[macro_edge].reset();
        }
    }

    // Returns the path in the order from, to, whichever way the kept walk was recorded. The result
    // is a copy, so a caller can change the lists or the kept walks while going through it.
    template< index_t dimension >
    std::vector< OrientedPolygonEdge >
      FrontalRemesher< dimension >::Impl::macro_edge_path( index_t from,
                                                           index_t to,
                                                           index_t macro_edge ) const
    {
        // A macro edge is walked again and again, both ways, while its
        // polygon edges stay: its last walk is kept and taken back
        // as long as each of its polygon edges is in an active triangle with
        // the same ends and still lists the macro edge. The walk's turns find
        // exactly two such edges at each inner vertex and one at each end,
        // so these are the ones a new walk would take.
        const auto ends = current_ends( macro_edge );
        if ( const auto* walked = current_walk( from, to, macro_edge, ends ) )
        {
            if ( walked->vertices.front() == from )
            {
                return walked->path;
            }
            std::vector< OrientedPolygonEdge > reversed;
            reversed.reserve( walked->path.size() );
            // Reverses a kept walk: edges are read from last to first and each direction flag is
            // flipped. The test comes before the decrement, so the unsigned index goes from size -
            // 1 down to 0 without wrapping.
            for ( auto e = walked->path.size(); e-- > 0; )
            {
                reversed.emplace_back(
                  walked->path[e].edge, !walked->path[e].forward );
            }
            return reversed;
        }
        return walk_macro_edge( from, to, macro_edge, ends );
    }

    // Finds a kept walk between the two vertices, in either direction, that still matches the
    // mesh. The pointer leads to the object owned by walked_paths and must not be used after that
    // walk is replaced or dropped. A stale walk is left in place until the next new walk
    // overwrites it.
    template< index_t dimension >
    auto FrontalRemesher< dimension >::Impl::current_walk(
      index_t from,
      index_t to,
      index_t macro_edge,
      const std::optional< std::pair< index_t, index_t > >& ends ) const
      -> const WalkedPath*
    {
        if ( macro_edge >= walked_paths.size() ||
             !walked_paths[macro_edge] )
        {
            return nullptr;
        }
        const auto& walked = *walked_paths[macro_edge];
        const auto& vertices = walked.vertices;
        // The emptiness test guards the reads of front and back, and the cheap comparison of ends
        // comes before the check of every edge.
        if ( !walked.path.empty() &&
             ( ( vertices.front() == from && vertices.back() == to ) ||
               ( vertices.front() == to && vertices.back() == from ) ) &&
             is_walked_path_current( walked, macro_edge, ends ) )
        {
            return &walked;
        }
        return nullptr;
    }

    // Walks from one end to the other and keeps the result for later calls, which is why this
    // const method writes to walked_paths. The first vertex must be an end of the macro edge, as
    // find_first_edge demands.
    template< index_t dimension >
    std::vector< OrientedPolygonEdge >
      FrontalRemesher< dimension >::Impl::walk_macro_edge(
        index_t from,
        index_t to,
        index_t macro_edge,
        const std::optional< std::pair< index_t, index_t > >& ends ) const
    {
        std::vector< OrientedPolygonEdge > path;
        path.reserve( 8 );
        path.push_back( find_first_edge( macro_edge, from ) );
        const auto limit = max_walk_steps();
        while ( path.back().head( background ) != to )
        {
            // Prevents an endless walk when the chain never meets the target. With a limit of 4, a
            // path of four edges is still accepted if the fourth one arrives.
            if ( path.size() >= limit )
            {
                throw KernovaException(
                  "[FrontalRemesher::macro_edge_path] Macro edge ", macro_edge,
                  " walked from vertex ", from, " does not reach vertex ", to,
                  " within ", limit, " polygon edges" );
            }
            // There is no next edge when the head is an end other than the target, and value()
            // then throws rather than giving a partial path.
            path.push_back(
              next_edge_on_macro_edge( path.back(), macro_edge, ends ).value() );
        }
        if ( walked_paths.size() <= macro_edge )
        {
            walked_paths.resize( std::size_t{ macro_edge } + 1 );
        }
        auto& kept = walked_paths[macro_edge];
        // An existing object is filled again, so the storage of its vectors can be reused.
        if ( !kept )
        {
            kept = std::make_unique< WalkedPath >();
        }
        auto& walked = *kept;
        walked.path = path;
        walked.vertices.clear();
        walked.vertices.reserve( path.size() + 1 );
        walked.vertices.push_back( from );
        for ( const auto& oriented : path )
        {
            walked.vertices.push_back( oriented.head( background ) );
        }
        return path;
    }

    // Lists, for each edge of the path, the side opposite to the one carrying the macro edge. On
    // the border there is no twin, and the carrying side itself is taken.
    template< index_t dimension >
    auto FrontalRemesher< dimension >::Impl::macro_edges_info(
      index_t from,
      index_t to,
      index_t macro_edge ) const -> MacroEdgesInfo
    {
        MacroEdgesInfo info{ macro_edge, from, to };
        info.polygon_edges.reserve( 8 );
        for_each_macro_edge_path_edge(
          from, to, macro_edge,
          [this, &info]( const OrientedPolygonEdge& oriented )
          {
              info.polygon_edges.push_back(
                twin( oriented.edge ).value_or( oriented.edge ) );
          } );
        return info;
    }

    // Gathers the macro edges of all edges meeting at the vertex, open or closed, with repeats: a
    // macro edge passing through the vertex appears once for each of its two edges there. For each
    // corner, the outgoing edge comes before the incoming one.
    template< index_t dimension >
    MacroEdgesAroundVertex
      FrontalRemesher< dimension >::Impl::macro_edges_around_vertex(
        index_t vertex ) const
    {
        MacroEdgesAroundVertex result;
        const auto& lists_of = edges();
        for_each_corner_around(
          vertex,
          [this, &result, &lists_of]( const PolygonVertex& corner )
          {
              const auto& lists = lists_of.value( corner.polygon_id );
              // Lists hold one index or none but rarely: appended one by one.
              for ( const auto macro_edge :
                    macro_edge_list( lists, corner.vertex_id ) )
              {
                  result.push_back( macro_edge );
              }
              for ( const auto macro_edge : macro_edge_list(
                      lists, frontal_previous_local( corner.vertex_id ) ) )
              {
                  result.push_back( macro_edge );
              }
          } );
        return result;
    }

    // Finds a macro edge that touches both vertices. Neither needs to be one of its ends, since
    // inner vertices list it as well; where the ends matter, use
    // macro_edge_from_oriented_vertices. If several are shared, the first met around b is
    // returned.
    template< index_t dimension >
    std::optional< index_t >
      FrontalRemesher< dimension >::Impl::macro_edge_from_vertices(
        index_t a,
        index_t b ) const
    {
        const auto around_a = macro_edges_around_vertex( a );
        if ( around_a.empty() )
        {
            return std::nullopt;
        }
        const auto in_a = [&around_a]( index_t macro_edge )
        {
            return std::find( around_a.begin(), around_a.end(), macro_edge ) !=
                   around_a.end();
        };
        // The lists around b in the order macro_edges_around_vertex gives
        // them, stopping at the first index also met around a.
        for ( const auto& corner : background.polygons_around_vertex( b ) )
        {
            const PolygonEdge outgoing{ corner };
            const auto& lists = edges().value( corner.polygon_id );
            for ( const auto macro_edge :
                  macro_edge_list( lists, outgoing.edge_id ) )
            {
                if ( in_a( macro_edge ) )
                {
                    return macro_edge;
                }
            }
            for ( const auto macro_edge : macro_edge_list(
                    lists, background.previous_polygon_edge( outgoing ).edge_id ) )
            {
                if ( in_a( macro_edge ) )
                {
                    return macro_edge;
                }
            }
        }
        return std::nullopt;
    }

    // Accepts the shared macro edge only if its current ends are exactly a, then b. For ends (3,
    // 9), asking for 3 and 9 succeeds while 9 and 3 gives nothing. Only the first shared macro
    // edge is examined.
    template< index_t dimension >
    std::optional< index_t >
      FrontalRemesher< dimension >::Impl::macro_edge_from_oriented_vertices(
        index_t a,
        index_t b ) const
    {
        const auto macro_edge = macro_edge_from_vertices( a, b );
        if ( macro_edge &&
             macro_edge_vertices( macro_edge.value() ) ==
               std::pair< index_t, index_t >{ a, b } )
        {
            return macro_edge;
        }
        return std::nullopt;
    }

    // Same question as macro_edge_from_oriented_vertices, for a caller that already holds the
    // lists around both vertices. The answers agree when around_b has the order given by
    // macro_edges_around_vertex.
    template< index_t dimension >
    std::optional< index_t >
      FrontalRemesher< dimension >::Impl::oriented_common_macro_edge(
        index_t a,
        index_t b,
        absl::Span< const index_t > around_a,
        absl::Span< const index_t > around_b ) const
    {
        for ( const auto macro_edge : around_b )
        {
            if ( std::find( around_a.begin(), around_a.end(), macro_edge ) ==
                 around_a.end() )
            {
                continue;
            }
            if ( macro_edge_vertices( macro_edge ) ==
                 std::pair< index_t, index_t >{ a, b } )
            {
                return macro_edge;
            }
            // The first shared macro edge decides alone. Trying the next ones would make the
            // result differ from macro_edge_from_oriented_vertices.
            return std::nullopt;
        }
        return std::nullopt;
    }

    // Works on vertices alone: the given vertex and at least one end of the macro edge must be on
    // the border. Two border vertices may still be joined through the inside of the surface, and
    // the answer is then also true.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::has_border_border_edge(
      const MacroEdge& edge,
      index_t vertex ) const
    {
        return background.is_vertex_on_border( vertex ) &&
               ( background.is_vertex_on_border( edge.vertex0 ) ||
                 background.is_vertex_on_border( edge.vertex1 ) );
    }

    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::is_macro_triangle_on_macro_edge(
      absl::Span< const index_t > triangles,
      index_t macro_edge ) const
    {
        for ( const auto triangle : triangles )
        {
            for ( const local_index_t local : { 0, 1, 2 } )
            {
                const PolygonEdge edge{ triangle, local };
                // The list is read across the edge, on the twin, and on the triangle's own side
                // only at the border. A macro edge laid on the inner side of one of these
                // triangles is thus not seen from that triangle.
                if ( is_edge_on_macro_edge(
                       macro_edge, twin( edge ).value_or( edge ) ) )
                {
                    return true;
                }
            }
        }
        return false;
    }

    // Collects the macro vertices among the corners of the triangles, apart from the two ends and
    // the apex. Neighbouring triangles share corners, and the set keeps each vertex once.
    template< index_t dimension >
    absl::flat_hash_set< index_t >
      FrontalRemesher< dimension >::Impl::macro_triangle_internal_corners(
        absl::Span< const index_t > triangles,
        const MacroEdge& edge ) const
    {
        absl::flat_hash_set< index_t > result;
        for ( const auto triangle : triangles )
        {
            for ( const local_index_t corner : { 0, 1, 2 } )
            {
                const auto vertex =
                  background.polygon_vertex( { triangle, corner } );
                if ( is_macro_vertex( vertex ) && vertex != edge.vertex0 &&
                     vertex != edge.vertex1 && vertex != edge.apex_vertex )
                {
                    result.insert( vertex );
                }
            }
        }
        return result;
    }

    // Half of the length of the broken line through the cuts, which is the distance at which
    // optimal_split_point cuts it. With fewer than two cuts it is 0.
    template< index_t dimension >
    double FrontalRemesher< dimension >::Impl::target_length(
      absl::Span< const GeometricSurfacePath< dimension > > cuts )
    {
        double length{ 0 };
        for ( std::size_t c = 1; c < cuts.size(); ++c )
        {
            length += point_point_distance( cuts[c - 1].point, cuts[c].point );
        }
        return length / 2;
    }

    // Finds the middle of the broken line, measured along it, and the index of the cut closing the
    // segment it lies on. With segments of 3 and 5, half is 4: the first is passed, then s is (4 -
    // 3) / 5 = 0.2, so the point lies a fifth of the way along the second segment and the index is
    // 2.
    template< index_t dimension >
    std::pair< Point< dimension >, index_t >
      FrontalRemesher< dimension >::Impl::optimal_split_point(
        absl::Span< const GeometricSurfacePath< dimension > > cuts )
    {
        const auto half = target_length( cuts );
        double covered{ 0 };
        for ( std::size_t j = 1; j < cuts.size(); ++j )
        {
            const auto length =
              point_point_distance( cuts[j - 1].point, cuts[j].point );
            // Reaching half exactly stops here too: with segments of 4 and 4, s is 1 and the point
            // is the end of the first segment, with index 1.
            if ( !( covered + length < half ) )
            {
                const auto s = ( half - covered ) / length;
                return { cuts[j - 1].point * ( 1 - s ) + cuts[j].point * s,
                         static_cast< index_t >( j ) };
            }
            covered += length;
        }
        // Reached only with fewer than two cuts. Index 0 marks this, since a real segment is
        // closed by index 1 or more.
        return { Point< dimension >{}, 0 };
    }

    // Resolves a slot value at or above MACRO_EDGE_LIST_TAG into the list it refers to. The span
    // views storage that may move when another longer list is added, so it must not be held across
    // add_macro_edge_info.
    template< index_t dimension >
    absl::Span< const index_t >
      FrontalRemesher< dimension >::Impl::longer_macro_edge_list(
        index_t entry ) const
    {
        const auto place = entry - MACRO_EDGE_LIST_TAG;
        if ( place >= longer_macro_edge_lists.size() )
        {
            throw KernovaException( "[Frontal] \"edge info\" names list ",
                                    place, " of ",
                                    longer_macro_edge_lists.size() );
        }
        return longer_macro_edge_lists[place];
    }

    // Overwrites the slot of one side. The value must follow the encoding the readers expect:
    // NO_ID for no macro edge, an index below MACRO_EDGE_LIST_TAG for a single one, or the tag
    // plus the place of a longer list.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::set_macro_edge_entry(
      const PolygonEdge& edge,
      index_t entry )
    {
        edge_info->modify_value(
          edge.polygon_id, [&edge, entry]( TriangleMacroEdges& lists )
          { lists[edge.edge_id] = entry; } );
    }

    // Adds a macro edge to one side without looking for a repeat. On an empty side, adding 7
    // stores 7 in the slot; adding 9 then creates the list {7, 9} and the slot refers to its
    // place; adding 12 only extends that list.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::add_macro_edge_info(
      const PolygonEdge& edge,
      index_t macro_edge )
    {
        const auto entry = edges().value( edge.polygon_id )[edge.edge_id];
        // An index this large would be read back from the slot as a reference to a list.
        if ( macro_edge >= MACRO_EDGE_LIST_TAG )
        {
            throw KernovaException( "[Frontal] Macro edge ", macro_edge,
                                    " is past the lists' range" );
        }
        // This case is tested before the next one because NO_ID lies above the tag and would
        // otherwise be taken for a reference to a list.
        if ( entry == NO_ID )
        {
            set_macro_edge_entry( edge, macro_edge );
            return;
        }
        if ( entry >= MACRO_EDGE_LIST_TAG )
        {
            longer_macro_edge_lists[entry - MACRO_EDGE_LIST_TAG].push_back(
              macro_edge );
            return;
        }
        const auto place = longer_macro_edge_lists.size();
        // The tag plus the place must stay below NO_ID, or the side would read as empty.
        if ( place >= NO_ID - MACRO_EDGE_LIST_TAG )
        {
            throw KernovaException( "[Frontal] Too many edge lists" );
        }
        longer_macro_edge_lists.push_back( MacroEdgeList{ entry, macro_edge } );
        set_macro_edge_entry(
          edge, MACRO_EDGE_LIST_TAG + static_cast< index_t >( place ) );
    }

    // Removes one occurrence of the macro edge from one side, and does nothing if it is not
    // listed. A longer list never goes back to the single form: even emptied, it keeps its place
    // and the slot keeps referring to it, so later additions are appended there.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::erase_macro_edge_info(
      const PolygonEdge& edge,
      index_t macro_edge )
    {
        const auto entry = edges().value( edge.polygon_id )[edge.edge_id];
        if ( entry == NO_ID )
        {
            return;
        }
        if ( entry < MACRO_EDGE_LIST_TAG )
        {
            if ( entry == macro_edge )
            {
                set_macro_edge_entry( edge, NO_ID );
            }
            return;
        }
        auto& list = longer_macro_edge_lists[entry - MACRO_EDGE_LIST_TAG];
        const auto found = std::find( list.begin(), list.end(), macro_edge );
        if ( found != list.end() )
        {
            list.erase( found );
        }
    }

    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::update_macro_edge(
      absl::Span< const PolygonEdge > edges_to_lay,
      index_t macro_edge )
    {
        for ( const auto& edge : edges_to_lay )
        {
            add_macro_edge_info( edge, macro_edge );
        }
    }

    // Appends the macro edges of the old edge to those the new edge already lists. The old edge
    // keeps its own list. A default old edge stands for a new edge without origin, and an edge
    // mapped to itself is skipped, as its indices would be doubled.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::update_polygon_edge_info(
      const PolygonEdge& new_edge,
      const PolygonEdge& old_edge )
    {
        if ( old_edge == PolygonEdge{} || old_edge == new_edge )
        {
            return;
        }
        const auto old_list = macro_edges( old_edge );
        if ( old_list.empty() )
        {
            return;
        }
        // Done before any addition, while the view on the old list is still valid.
        follow_walked_paths( old_list, new_edge, old_edge );
        // Copied: a new longer list may move the lists.
        const MacroEdgeList copied{ old_list.begin(), old_list.end() };
        for ( const auto macro_edge : copied )
        {
            add_macro_edge_info( new_edge, macro_edge );
        }
    }

    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::update_polygon_edge_info(
      const Mapping< PolygonEdge >& mapping )
    {
        update_polygon_edge_info( mapping.new_element, mapping.old_element );
    }

    // Several old edges may collapse into one, which then gathers the macro edges of each of them,
    // in the order of old_elements.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::update_polygon_edge_info(
      const MultiMapping< PolygonEdge >& mapping )
    {
        for ( const auto& old_edge : mapping.old_elements )
        {
            update_polygon_edge_info( mapping.new_element, old_edge );
        }
    }

    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::update_polygon_edges_info(
      absl::Span< const Mapping< PolygonEdge > > mappings )
    {
        for ( const auto& mapping : mappings )
        {
            update_polygon_edge_info( mapping );
        }
    }

    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::update_polygon_edges_info(
      absl::Span< const MultiMapping< PolygonEdge > > mappings )
    {
        for ( const auto& mapping : mappings )
        {
            update_polygon_edge_info( mapping );
        }
    }

    // Appends to the keys already collected, so the paths of several macro edges can be gathered
    // in one container.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::add_macro_edges(
      index_t from,
      index_t to,
      index_t macro_edge,
      MacroPolygonEdges& polygon_edges ) const
    {
        for_each_macro_edge_path_edge(
          from, to, macro_edge,
          [this, &polygon_edges]( const OrientedPolygonEdge& oriented )
          { polygon_edges.emplace_back( oriented, background ); } );
    }

    // Keeps the keys whose vertices occur an odd number of times, so that an edge met twice
    // cancels out. For keys A, B, A, C the result is B, C. Survivors stand in the order of their
    // first occurrence, but the key returned is the last one met: A at places 0, 2 and 4 yields
    // the key at place 4.
    template< index_t dimension >
    auto FrontalRemesher< dimension >::Impl::boundary_keys(
      const MacroPolygonEdges& keys ) -> MacroPolygonEdges
    {
        const auto packed_vertices = [&keys]( std::size_t k )
        {
            const auto& vertices = keys[k].vertices;
            // The first vertex takes the high 32 bits and the second the low ones, so the second
            // must fit in 32 bits to keep distinct pairs distinct.
            return ( std::uint64_t{ vertices[0] } << 32 ) | vertices[1];
        };
        // Most sides meet no polygon edge twice: then every key bounds, in
        // the order met, and the packed vertices alone tell it.
        absl::InlinedVector< std::uint64_t, 32 > packed;
        packed.reserve( keys.size() );
        for ( std::size_t k = 0; k < keys.size(); ++k )
        {
            packed.push_back( packed_vertices( k ) );
        }
        std::sort( packed.begin(), packed.end() );
        if ( std::adjacent_find( packed.begin(), packed.end() ) == packed.end() )
        {
            return keys;
        }
        // Keys by vertices, then in the order met: both vertices packed in
        // one integer beside the place (inline, as the keys).
        absl::InlinedVector< std::pair< std::uint64_t, std::size_t >, 32 >
          by_vertices;
        by_vertices.reserve( keys.size() );
        for ( std::size_t k = 0; k < keys.size(); ++k )
        {
            by_vertices.emplace_back( packed_vertices( k ), k );
        }
        // Equal vertices are ordered by place, so each group begins with its first occurrence and
        // ends with its last.
        std::sort( by_vertices.begin(), by_vertices.end() );
        // (first place, last place) of each key met an odd number of times.
        absl::InlinedVector< std::pair< std::size_t, std::size_t >, 32 > kept;
        for ( std::size_t begin = 0; begin < by_vertices.size(); )
        {
            auto end = begin + 1;
            while ( end < by_vertices.size() &&
                    by_vertices[end].first == by_vertices[begin].first )
            {
                ++end;
            }
            if ( ( end - begin ) % 2 == 1 )
            {
                kept.emplace_back(
                  by_vertices[begin].second, by_vertices[end - 1].second );
            }
            begin = end;
        }
        // The groups were formed in vertex order; sorting by first place restores the order in
        // which the keys were met.
        std::sort( kept.begin(), kept.end() );
        MacroPolygonEdges result;
        result.reserve( kept.size() );
        for ( const auto& place : kept )
        {
            result.push_back( keys[place.second] );
        }
        return result;
    }

    // Erases a macro edge from all the polygon edges of its path. The whole path is needed before
    // the first erasure, because a walk finds its way through the very lists being emptied.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::remove_macro_edge(
      const MacroEdgesInfo& info )
    {
        const auto path = macro_edge_path( info.from, info.to, info.macro_edge );
        for ( const auto& oriented : path )
        {
            erase_macro_edge_info( oriented.edge, info.macro_edge );
        }
    }

    // Links an output triangle with the first triangle already recorded for the macro edge, in
    // both directions. The vertices a and b belong to the background mesh and are translated
    // through vertex_info. Without a first triangle there is nothing to link yet.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::set_macro_edge_adjacency(
      index_t a,
      index_t b,
      index_t triangle,
      index_t macro_edge )
    {
        const auto first = macro_edge_triangles.at( macro_edge ).first;
        if ( first == NO_ID )
        {
            return;
        }
        // The order is swapped because neighbouring triangles run along their common edge in
        // opposite directions. If a maps to 4 and b to 6, the given triangle must hold the edge
        // from 6 to 4 and the first one the edge from 4 to 6.
        const auto c = vertex_info->value( b );
        const auto d = vertex_info->value( a );
        if ( c == NO_ID || d == NO_ID )
        {
            throw KernovaException(
              "Macro vertex info not correctly tranfered" );
        }
        const auto& output = remesher.remeshed();
        auto& output_builder = remesher.remeshed_builder();
        const auto find_edge = [&output]( index_t polygon, index_t start,
                                          index_t end )
          -> std::optional< PolygonEdge >
        {
            for ( const local_index_t local : { 0, 1, 2 } )
            {
                const PolygonEdge edge{ polygon, local };
                const auto vertices = output.polygon_edge_vertices( edge );
                if ( vertices[0] == start && vertices[1] == end )
                {
                    return edge;
                }
            }
            return std::nullopt;
        };
        const auto own = find_edge( triangle, c, d );
        if ( !own )
        {
            throw KernovaException( "first adjacency not set" );
        }
        output_builder.set_polygon_adjacent( own.value(), first );
        const auto other = find_edge( first, d, c );
        if ( !other )
        {
            throw KernovaException( "second adjacency not set" );
        }
        output_builder.set_polygon_adjacent( other.value(), triangle );
    }

    // Gives other background vertices the same output vertex as this one. If it has none, the
    // others keep what they had instead of being reset to NO_ID.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::update_vertex(
      index_t vertex,
      absl::Span< const index_t > vertices )
    {
        const auto output = vertex_info->value( vertex );
        if ( output == NO_ID )
        {
            return;
        }
        for ( const auto other : vertices )
        {
            vertex_info->set_value( other, output );
        }
    }

    // Replaces what each background triangle held, so the last macro triangle painted on it is the
    // one kept.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::update_macro_triangle_info(
      absl::Span< const index_t > triangles_to_paint,
      index_t triangle )
    {
        this->triangles();
        for ( const auto painted : triangles_to_paint )
        {
            triangle_info->set_value( painted, triangle );
        }
    }

    // Returns nothing unless the point is detected as close to a corner of the triangle. Otherwise
    // it gives the exact position of that corner and the macro edge found there, which can be
    // NO_ID, so a returned pair does not by itself mean that a macro edge was hit.
    template< index_t dimension >
    std::optional< std::pair< index_t, Point< dimension > > >
      FrontalRemesher< dimension >::Impl::should_snap_on_macro_edge(
        index_t triangle,
        const Point< dimension >& point ) const
    {
        const auto corner =
          detail::snapping_detection( background, triangle, point );
        if ( !corner )
        {
            return std::nullopt;
        }
        return std::pair< index_t, Point< dimension > >{
            snap_on_vertex( triangle, corner.value() ),
            background.point(
              background.polygon_vertex( { triangle, corner.value() } ) )
        };
    }

    // Tries the two edges of the triangle that meet at the corner, the outgoing one first, and
    // returns the first macro edge found. Other edges around the vertex are not searched, so the
    // result depends on the triangle given.
    template< index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::snap_on_vertex(
      index_t triangle,
      local_index_t vertex ) const
    {
        const PolygonEdge e1{ triangle, vertex };
        // The incoming edge has the previous local index: corner 0 gives edge 2 and corner 2 gives
        // edge 1. Adding 2 rather than subtracting 1 avoids going below zero.
        const PolygonEdge e3{ triangle,
                              static_cast< local_index_t >( ( vertex + 2 ) % 3 ) };
        // The twin is asked first, so its macro edge prevails when both sides carry one. Asking
        // only for e1 would reach the twin just when e1 has no open macro edge of its own.
        if ( const auto adjacent = twin( e1 ) )
        {
            if ( const auto id = last_macro_edge_id( adjacent.value() );
                 id != NO_ID )
            {
                return id;
            }
        }
        if ( const auto id = last_macro_edge_id( e1 ); id != NO_ID )
        {
            return id;
        }
        if ( const auto adjacent = twin( e3 ) )
        {
            if ( const auto id = last_macro_edge_id( adjacent.value() );
                 id != NO_ID )
            {
                return id;
            }
        }
        return last_macro_edge_id( e3 );
    }

    // Same preference as in snap_on_vertex for a single edge: the twin first, then the side of the
    // triangle. NO_ID means that neither gives a macro edge.
    template< index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::snap_on_edge(
      index_t triangle,
      local_index_t edge ) const
    {
        const PolygonEdge polygon_edge{ triangle, edge };
        if ( const auto adjacent = twin( polygon_edge ) )
        {
            if ( const auto id = last_macro_edge_id( adjacent.value() );
                 id != NO_ID )
            {
                return id;
            }
        }
        return last_macro_edge_id( polygon_edge );
    }

    // The template bodies are defined in this source file, so other translation units can link
    // only against the dimensions instantiated here. Another dimension needs its own line.
    template class FrontalRemesher< 2 >::Impl;
    template class FrontalRemesher< 3 >::Impl;
} // namespace quarn::internal
