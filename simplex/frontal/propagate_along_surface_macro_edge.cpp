/*
 * Builds candidate paths from begin and extends them depth first until one can be closed at end.
 * `along_segment` first tries candidates that leave begin through a free triangle, then falls back
 * on those that start along a macro edge. `process_possible_cuts` moves a candidate from triangle
 * to triangle; at a macro edge, `find_next_paths` and `propagate_on_macro_edge` follow that edge
 * and return longer copies, which are searched recursively. A step's `outgoing` flag is cleared
 * when a path leaves a macro edge, so that the search enters the triangle instead of following the
 * edge again. The 2D and 3D classes supply the geometric tests.
 */
#include <algorithm>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/geometry/sign.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <simplex/frontal/detail/frontal_remesher_impl.h>
#include <simplex/frontal/propagate_along_surface_macro_edge.h>

namespace
{
    /// The position of a crossing of an edge, as seen from its twin.
    quarn::POSITION twin_position( quarn::POSITION position )
    {
        // The twin runs the opposite way along the same two vertices, so the ends swap while a
        // crossing between them stays as it is.
        if ( position == quarn::POSITION::vertex0 )
        {
            return quarn::POSITION::vertex1;
        }
        if ( position == quarn::POSITION::vertex1 )
        {
            return quarn::POSITION::vertex0;
        }
        return position;
    }
} // namespace

namespace quarn::internal
{
    template< index_t dimension >
    PropagateAlongSurfaceMacroEdge< dimension >::PropagateAlongSurfaceMacroEdge(
      const FrontalRemesher< dimension >& remesher,
      index_t begin,
      index_t end )
      : SurfaceSegmentFinder< dimension >( remesher.background_mesh(), begin, end )
      , remesher_( remesher )
    {
    }

    template< index_t dimension >
    PropagateAlongSurfaceMacroEdge<
      dimension >::~PropagateAlongSurfaceMacroEdge() = default;

    template< index_t dimension >
    SurfacePath
      PropagateAlongSurfaceMacroEdge< dimension >::next_vertex_intersection(
        const SurfacePath& /*previous*/,
        index_t /*vertex*/ ) const
    {
        return SurfacePath{};
    }

    // Equal ends give a single vertex step, and ends joined by an edge give two, without any
    // search. Otherwise `path` stays at its first step while candidates are built from copies of
    // it, so the second attempt starts afresh after the first fails.
    template< index_t dimension >
    auto PropagateAlongSurfaceMacroEdge< dimension >::along_segment() const
      -> std::optional< Path >
    {
        Path path;
        path.reserve( 2 );
        path.emplace_back( this->begin() );
        if ( this->begin() == this->end() )
        {
            return path;
        }
        if ( !edge_exist() )
        {
            auto candidates = find_first_path_simple( path );
            auto found = process_possible_cuts( candidates );
            if ( !found )
            {
                candidates = find_first_path_complex( path );
                found = process_possible_cuts( candidates );
                if ( !found )
                {
                    return std::nullopt;
                }
            }
            path = std::move( found.value() );
        }
        // A found path may stop at the edge facing end or already contain end, when a macro edge
        // led there. Only the first kind needs the closing step.
        if ( !path.back().is_vertex() || path.back().vertex != this->end() )
        {
            path.emplace_back( this->end() );
        }
        return path;
    }

    template< index_t dimension >
    bool PropagateAlongSurfaceMacroEdge< dimension >::edge_exist() const
    {
        // One walk around each end finds an edge either way.
        return remesher_.impl().has_polygon_edge_between( this->begin(),
                                                          this->end() );
    }

    // Gives one candidate for each free triangle around begin whose facing edge the cut meets in
    // the accepted sense. A cut through a vertex shared by two such triangles can therefore yield
    // two candidates.
    template< index_t dimension >
    auto PropagateAlongSurfaceMacroEdge< dimension >::find_first_path_simple(
      const Path& path ) const -> std::vector< Path >
    {
        const auto& surface = this->surface();
        std::vector< Path > result;
        result.reserve( 2 );
        remesher_.impl().for_each_corner_around(
          this->begin(),
          [this, &surface, &path, &result]( const PolygonVertex& corner )
          {
              if ( remesher_.is_macro_triangle( corner.polygon_id ) )
              {
                  return;
              }
              const auto opposite =
                surface.next_polygon_edge( PolygonEdge{ corner } );
              const auto vertices = surface.polygon_edge_vertices( opposite );
              // In 3D the cutting plane extends to both sides of begin and can meet facing edges
              // in both directions; the sense of the edge tells them apart. The plane's normal
              // thus decides which way the path sets out.
              if ( !is_edge_orientation_ok( surface.point( vertices[0] ),
                                            surface.point( vertices[1] ) ) )
              {
                  return;
              }
              const auto position =
                segment_intersects( this->edge_segment( opposite ) );
              if ( position == POSITION::outside )
              {
                  return;
              }
              // Room for the steps the candidate's walk adds.
              auto& candidate = result.emplace_back();
              candidate.reserve( path.size() + 15 );
              candidate.insert( candidate.end(), path.begin(), path.end() );
              candidate.emplace_back( surface, opposite, position );
          } );
        return result;
    }

    // Used when no straight start leads to end: each candidate sets out from begin along a macro
    // edge and is kept only if it reaches end or finds a place to leave that edge.
    template< index_t dimension >
    auto PropagateAlongSurfaceMacroEdge< dimension >::find_first_path_complex(
      const Path& path ) const -> std::vector< Path >
    {
        const auto& surface = this->surface();
        std::vector< Path > result;
        for ( const auto& corner : surface.polygons_around_vertex( this->begin() ) )
        {
            const PolygonEdge outgoing{ corner };
            if ( auto found = find_path_complex( outgoing, true, path ) )
            {
                result.push_back( std::move( found.value() ) );
            }
            // The previous edge ends at begin, so it is walked backwards to have its tail there. A
            // border edge belongs to one triangle only, so looking at outgoing edges alone would
            // miss the one that arrives at begin.
            if ( auto found = find_path_complex(
                   surface.previous_polygon_edge( outgoing ), false, path ) )
            {
                result.push_back( std::move( found.value() ) );
            }
        }
        return result;
    }

    // Several macro edges may share this edge and part ways further on, so each active one is
    // tried in turn. The first that gives a path is kept and the others are not explored.
    template< index_t dimension >
    auto PropagateAlongSurfaceMacroEdge< dimension >::find_path_complex(
      const PolygonEdge& edge,
      bool forward,
      const Path& path ) const -> std::optional< Path >
    {
        for ( const auto macro_edge : remesher_.active_macro_edges( edge ) )
        {
            if ( auto found = propagate_on_macro_edge(
                   OrientedPolygonEdge{ edge, forward }, macro_edge, path ) )
            {
                return found;
            }
        }
        return std::nullopt;
    }

    // Adds the vertices along the macro edge to a copy of `path` until end is reached or the cut
    // meets an edge again. With vertices v1, v2, v3 after begin and a crossing inside v2-v3, the
    // result is begin, v1, v2, crossing; v3 is not added. The first edge is not tested for a
    // crossing, since the cut already meets it: it touches the vertex the path stands on, or is
    // the edge the path has just arrived at.
    template< index_t dimension >
    auto PropagateAlongSurfaceMacroEdge< dimension >::propagate_on_macro_edge(
      OrientedPolygonEdge edge,
      index_t macro_edge,
      const Path& path ) const -> std::optional< Path >
    {
        const auto& surface = this->surface();
        Path result = path;
        auto head = edge.head( surface );
        if ( head == this->end() )
        {
            result.emplace_back( head );
            return result;
        }
        if ( head == this->begin() || remesher_.is_macro_vertex( head ) )
        {
            return std::nullopt;
        }
        result.emplace_back( head );
        for ( index_t step = 0; step < MAX_MACRO_EDGE_STEPS; ++step )
        {
            const auto next =
              remesher_.find_next_edge_on_macro_edge( edge, macro_edge );
            if ( !next )
            {
                return std::nullopt;
            }
            edge = next.value();
            head = edge.head( surface );
            if ( head == this->end() )
            {
                result.emplace_back( head );
                return result;
            }
            if ( head == this->begin() )
            {
                return std::nullopt;
            }
            // An edge shared by several macro edges is passed along without a crossing test, so
            // the path cannot leave there.
            if ( remesher_.all_macro_edges( edge.edge ).size() <= 1 )
            {
                const auto position =
                  segment_intersects( this->edge_segment( edge.edge ) );
                if ( position != POSITION::outside &&
                     position != POSITION::parallel )
                {
                    // A refused crossing ends this walk altogether; later edges of the macro edge
                    // are not tried.
                    if ( !is_edge_intersection_ok(
                           surface.point( head ),
                           surface.point( edge.tail( surface ) ) ) )
                    {
                        return std::nullopt;
                    }
                    // The step must name the edge as seen from the triangle the path goes into,
                    // because the search continues in the polygon that owns the edge. If this side
                    // is a macro triangle, the twin is taken and the position converted to its
                    // direction.
                    if ( !remesher_.is_macro_triangle( edge.edge.polygon_id ) )
                    {
                        result.emplace_back( surface, edge.edge, position );
                    }
                    else if ( const auto adjacent =
                                surface.polygon_adjacent_edge( edge.edge ) )
                    {
                        result.emplace_back( surface, adjacent.value(),
                                             twin_position( position ) );
                    }
                    else
                    {
                        return std::nullopt;
                    }
                    // Without this, `process_possible_cuts` would see a macro edge on the step and
                    // start following it again instead of entering the triangle.
                    result.back().outgoing = false;
                    return result;
                }
            }
            // Tested after the crossing, so the path can still leave through the last edge before
            // a macro vertex but cannot pass the vertex itself.
            if ( remesher_.is_macro_vertex( head ) )
            {
                return std::nullopt;
            }
            result.emplace_back( head );
        }
        return std::nullopt;
    }

    // Follows just the macro edge that `last_macro_edge_id` gives for the edge, whereas at begin
    // each active one is tried. A returned list has at least one path, and each path repeats the
    // steps so far, so it can replace the candidate as a whole.
    template< index_t dimension >
    auto PropagateAlongSurfaceMacroEdge< dimension >::find_next_paths(
      const PolygonEdge& edge,
      const Path& path ) const -> std::optional< std::vector< Path > >
    {
        const auto macro_edge = remesher_.last_macro_edge_id( edge );
        std::vector< Path > result;
        if ( !path.back().is_vertex() )
        {
            // The cut arrived inside the edge, so the walk can go towards either of its ends.
            for ( const bool forward : { true, false } )
            {
                if ( auto found = propagate_on_macro_edge(
                       OrientedPolygonEdge{ edge, forward }, macro_edge, path ) )
                {
                    result.push_back( std::move( found.value() ) );
                }
            }
        }
        else
        {
            // At a vertex the edge stored in the step is only one of those meeting there, so the
            // edges to follow are looked up around the vertex.
            for ( const auto& oriented :
                  remesher_.find_edges_around_vertex_on_macro_edge(
                    macro_edge, path.back().vertex ) )
            {
                if ( auto found =
                       propagate_on_macro_edge( oriented, macro_edge, path ) )
                {
                    result.push_back( std::move( found.value() ) );
                }
            }
        }
        if ( result.empty() )
        {
            return std::nullopt;
        }
        return result;
    }

    template< index_t dimension >
    auto PropagateAlongSurfaceMacroEdge< dimension >::process_possible_cuts(
      std::vector< Path >& candidates ) const -> std::optional< Path >
    {
        return process_possible_cuts( candidates, 0 );
    }

    // Candidates are taken in order, and one is dropped by `break` as soon as it cannot go on.
    // `step` counts only what this call adds to one candidate: with 100 polygons and 60 vertices,
    // 160 steps may be added, not counting those inherited from outer calls. The returned
    // candidate is moved out of the vector, so the vector's content must not be used after a
    // success.
    template< index_t dimension >
    auto PropagateAlongSurfaceMacroEdge< dimension >::process_possible_cuts(
      std::vector< Path >& candidates,
      index_t depth ) const -> std::optional< Path >
    {
        const auto& surface = this->surface();
        const auto max_steps = surface.nb_polygons() + surface.nb_vertices();
        for ( auto& candidate : candidates )
        {
            for ( index_t step = 0;; ++step )
            {
                // Comes first because a candidate from a walk along a macro edge may already stand
                // at end.
                if ( stop_propagation( candidate.back() ) )
                {
                    return std::move( candidate );
                }
                const auto last = candidate.back();
                if ( last.edge.polygon_id == NO_ID )
                {
                    break;
                }
                const auto macro_edge = remesher_.last_macro_edge_id( last.edge );
                SurfacePath next;
                if ( macro_edge != NO_ID )
                {
                    if ( last.outgoing )
                    {
                        // Each level follows one more macro edge, so this bounds the recursion
                        // where macro edges lead back to one another.
                        if ( depth >= MAX_NESTED_WALKS )
                        {
                            break;
                        }
                        if ( auto paths = find_next_paths( last.edge, candidate ) )
                        {
                            if ( auto found =
                                   process_possible_cuts( paths.value(), depth + 1 ) )
                            {
                                return found;
                            }
                        }
                        // The nested call has already explored the continuations of this
                        // candidate, so a failure there drops it and the next candidate is tried.
                        break;
                    }
                    // The path has just left the macro edge, and the step names the side to enter.
                    // The exit is therefore sought in the edge's own triangle, not across it.
                    next = this->next_edge_intersection( last.edge );
                }
                else
                {
                    // A border edge without macro edge: the cut would leave
                    // the surface, this candidate cannot go on.
                    const auto adjacent = surface.polygon_adjacent_edge( last.edge );
                    if ( !adjacent )
                    {
                        break;
                    }
                    next = this->next_edge_intersection( adjacent.value() );
                }
                // Repeating a step would send the candidate round the same loop again. The
                // comparison covers the whole path, including steps inherited from outer calls.
                if ( std::find( candidate.begin(), candidate.end(), next ) !=
                       candidate.end() ||
                     step >= max_steps )
                {
                    break;
                }
                candidate.push_back( next );
            }
        }
        return std::nullopt;
    }

    // True one step early when end is the corner facing the edge in the next triangle, since a
    // straight line inside that triangle then closes the path. `along_segment` adds the missing
    // vertex.
    template< index_t dimension >
    bool PropagateAlongSurfaceMacroEdge< dimension >::stop_propagation(
      const SurfacePath& step ) const
    {
        if ( step.is_vertex() && step.vertex == this->end() )
        {
            return true;
        }
        // Closing across a macro edge would cross it, so such a step has to be followed or left by
        // the search instead.
        if ( step.edge.polygon_id == NO_ID ||
             remesher_.last_macro_edge_id( step.edge ) != NO_ID )
        {
            return false;
        }
        const auto& surface = this->surface();
        if ( surface.is_edge_on_border( step.edge ) )
        {
            return false;
        }
        // The border was ruled out above, so there is a triangle across the edge; a macro triangle
        // may not be entered, even to reach end.
        const auto opposite = this->adjacent_opposite_vertex( step.edge );
        if ( remesher_.is_macro_triangle( opposite.polygon_id ) )
        {
            return false;
        }
        return surface.polygon_vertex( opposite ) == this->end();
    }

    template class PropagateAlongSurfaceMacroEdge< 2 >;
    template class PropagateAlongSurfaceMacroEdge< 3 >;

    PropagateAlongSurfaceMacroEdge2D::PropagateAlongSurfaceMacroEdge2D(
      const FrontalRemesher< 2 >& remesher,
      index_t begin,
      index_t end )
      : PropagateAlongSurfaceMacroEdge< 2 >( remesher, begin, end )
    {
    }

    // The exit depends on which side of the segment the corner facing the entry edge lies, so one
    // side test per triangle is enough.
    SurfacePath PropagateAlongSurfaceMacroEdge2D::next_edge_intersection(
      const PolygonEdge& entry ) const
    {
        return triangle_exit(
          entry, point_side_to_segment(
                   surface().point( entry_apex( entry ) ), segment() ) );
    }

    // The meeting point has to lie on both segments, as the line through begin and end could also
    // meet edges beyond them. The position returned is the one along the given edge, which is what
    // a step stores.
    POSITION PropagateAlongSurfaceMacroEdge2D::segment_intersects(
      const Segment< 2 >& segment ) const
    {
        const auto positions =
          segment_segment_intersection_detection( segment, this->segment() );
        if ( positions.first == POSITION::outside ||
             positions.second == POSITION::outside )
        {
            return POSITION::outside;
        }
        return positions.first;
    }

    // No direction test is needed: the segment starts at begin and ends at end, so it does not
    // reach edges behind begin.
    bool PropagateAlongSurfaceMacroEdge2D::is_edge_orientation_ok(
      const Point< 2 >& /*p*/,
      const Point< 2 >& /*q*/ ) const
    {
        return true;
    }

    // The crossing was found on the bounded segment itself, so it cannot lie behind begin.
    bool PropagateAlongSurfaceMacroEdge2D::is_edge_intersection_ok(
      const Point< 2 >& /*p*/,
      const Point< 2 >& /*q*/ ) const
    {
        return true;
    }

    PropagateAlongSurfaceMacroEdge3D::PropagateAlongSurfaceMacroEdge3D(
      const FrontalRemesher< 3 >& remesher,
      index_t begin,
      index_t end,
      const Plane& plane )
      : PropagateAlongSurfaceMacroEdge< 3 >( remesher, begin, end )
      , plane_( plane )
    {
    }

    // `triangle_exit` receives the opposite of the plane side here, whereas the 2D class passes
    // the side as computed. Without the swap the path would turn towards the other exit edge. A
    // corner on the plane keeps `zero`, as it has no side to swap.
    SurfacePath PropagateAlongSurfaceMacroEdge3D::next_edge_intersection(
      const PolygonEdge& entry ) const
    {
        auto side =
          point_side_to_plane( surface().point( entry_apex( entry ) ), plane_ );
        if ( side != SIDE::zero )
        {
            side = side == SIDE::positive ? SIDE::negative : SIDE::positive;
        }
        return triangle_exit( entry, side );
    }

    // The plane is unbounded, so a hit may also lie behind begin. The two checks below exist to
    // reject such hits, one at the start of a path and one on leaving a macro edge.
    POSITION PropagateAlongSurfaceMacroEdge3D::segment_intersects(
      const Segment< 3 >& segment ) const
    {
        return segment_plane_intersection_detection( segment, plane_ );
    }

    // With normal (0, 0, 1), an edge from (1, 0, 1) to (1, 0, -1) gives -2 and is accepted, while
    // its reverse gives 2 and is refused. An edge parallel to the plane gives 0 and is refused as
    // well.
    bool PropagateAlongSurfaceMacroEdge3D::is_edge_orientation_ok(
      const Point< 3 >& p,
      const Point< 3 >& q ) const
    {
        return Vector< 3 >{ p, q }.dot( plane_.normal() ) < 0;
    }

    // If both ends have a positive product, so has every point between them, including the
    // crossing. The test is stricter than checking the crossing itself: with begin at the origin
    // and direction (1, 0, 0), ends at x = 2 and x = -1 are refused even if the plane meets the
    // edge at x = 1.
    bool PropagateAlongSurfaceMacroEdge3D::is_edge_intersection_ok(
      const Point< 3 >& p,
      const Point< 3 >& q ) const
    {
        const auto& origin = surface().point( begin() );
        const auto direction = segment().direction();
        return Vector< 3 >{ origin, p }.dot( direction ) > 0 &&
               Vector< 3 >{ origin, q }.dot( direction ) > 0;
    }
} // namespace quarn::internal
