/*
 * Walks over the triangles of a surface from one vertex to another and lists the vertices passed
 * and the edges crossed. At a vertex the walk searches the edges opposite it; at an edge it enters
 * the triangle across and picks the exit from the side on which the third corner lies. The base
 * class holds this logic, and the 2D and 3D finders supply the geometric test, against the segment
 * or the plane. The walk ends on connectivity, once the end vertex is a corner of a triangle it
 * has reached, so the end is never computed as an intersection.
 */
#include <common/cutter/surface_path.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/triangulated_surface.h>

namespace
{
    // Raised when an edge step lies on the border, with no triangle across it to enter.
    constexpr auto NO_PATH = "Cannot find a path in the surface";

    /// Minimum of -(normal . edge direction) for an edge to leave a vertex
    /// ahead along the plane.
    constexpr double ORIENTATION_EPSILON = 1e-6;

    // The range test comes first so that the isolation query gets a valid index. The role only
    // names the faulty vertex in the message.
    template< quarn::index_t dimension >
    void check_vertex( const quarn::TriangulatedSurface< dimension >& surface,
                       quarn::index_t vertex,
                       std::string_view role )
    {
        if ( vertex >= surface.nb_vertices() )
        {
            throw quarn::SurfacePathFinderException(
              quarn::detail::concatenate( "[SurfaceSegmentFinder] The ",
                                          role,
                                          " vertex ",
                                          vertex,
                                          " is out of range (",
                                          surface.nb_vertices(),
                                          " vertices)" ) );
        }
        // A vertex a collapse removed stays, isolated, until the surface is
        // cleaned: no walk leaves it or arrives at it.
        if ( surface.is_vertex_isolated( vertex ) )
        {
            throw quarn::SurfacePathFinderException(
              quarn::detail::concatenate(
                "[SurfaceSegmentFinder] The ",
                role,
                " vertex ",
                vertex,
                " is in no triangle (a vertex removed by an edit stays "
                "isolated until the surface is cleaned)" ) );
        }
    }

    /// Turns a side around so that positive names the edge after the entry.
    quarn::SIDE flipped( quarn::SIDE side )
    {
        // Zero falls to the default and stays as it is: an apex on the plane is passed through
        // whichever way the side is read.
        switch ( side )
        {
            case quarn::SIDE::positive:
                return quarn::SIDE::negative;
            case quarn::SIDE::negative:
                return quarn::SIDE::positive;
            default:
                return side;
        }
    }
} // namespace

namespace quarn
{
    // The vertex is read from the surface, so it agrees with the edge. Any other position leaves
    // it at NO_ID, which makes an edge step, and outgoing keeps its default of true.
    template< index_t dimension >
    SurfacePath::SurfacePath( const SurfaceMesh< dimension >& surface,
                              const PolygonEdge& path_edge,
                              POSITION edge_position )
      : edge( path_edge )
      , position( edge_position )
    {
        if ( edge_position == POSITION::vertex0 )
        {
            vertex = surface.polygon_edge_vertex( path_edge, 0 );
        }
        else if ( edge_position == POSITION::vertex1 )
        {
            vertex = surface.polygon_edge_vertex( path_edge, 1 );
        }
    }

    template< index_t dimension >
    PolygonVertex SurfacePathFinder< dimension >::adjacent_opposite_vertex(
      const PolygonEdge& edge ) const
    {
        const auto adjacent = surface_->polygon_adjacent_edge( edge );
        if ( !adjacent )
        {
            throw SurfacePathFinderException( NO_PATH );
        }
        // An edge converted to a PolygonVertex is the corner it starts from. In a triangle the
        // corner before that one is not on the edge: for the edge from corner 1 to corner 2 it is
        // corner 0.
        return surface_->previous_polygon_vertex(
          PolygonVertex{ adjacent.value() } );
    }

    template< index_t dimension >
    Segment< dimension > SurfacePathFinder< dimension >::edge_segment(
      const PolygonEdge& edge ) const
    {
        // The order matters to the callers: the 3D test reads the sign of the edge's direction,
        // and vertex0 and vertex1 refer to these two ends.
        const auto vertices = surface_->polygon_edge_vertices( edge );
        return { surface_->point( vertices[0] ),
                 surface_->point( vertices[1] ) };
    }

    template< index_t dimension >
    SurfaceSegmentFinder< dimension >::SurfaceSegmentFinder(
      const TriangulatedSurface< dimension >& surface,
      index_t begin,
      index_t end )
      : SurfacePathFinder< dimension >( surface )
      , begin_( begin )
      , end_( end )
    {
        // Both checks must run before the points are read below, which is why segment_ is set in
        // the body and not in the initialiser list.
        check_vertex( surface, begin, "begin" );
        check_vertex( surface, end, "end" );
        segment_ = { surface.point( begin ), surface.point( end ) };
    }

    template< index_t dimension >
    std::vector< SurfacePath > SurfaceSegmentFinder< dimension >::find_path()
      const
    {
        std::vector< SurfacePath > path;
        path.reserve( 16 );
        path.emplace_back( begin_ );
        // Without this exit the walk would set off: the stop test looks at the edges opposite a
        // vertex, and these do not contain the vertex itself.
        if ( begin_ == end_ )
        {
            return path;
        }
        // A straight walk meets each triangle and each vertex at most once.
        const auto& mesh = this->surface();
        // Widened before the addition so that the sum cannot wrap in index_t. A surface with 6
        // triangles and 8 vertices allows 14 steps, and computing a 15th raises.
        const std::size_t max_steps =
          std::size_t{ mesh.nb_polygons() } + mesh.nb_vertices();
        for ( std::size_t nb_steps = 1;; ++nb_steps )
        {
            // stop_propagation and next_intersection, with one look-up of
            // the edge across an edge step.
            const auto& last = path.back();
            // Kept apart from the path because last and previous refer into it, and push_back may
            // move its elements. Neither is used after the push.
            SurfacePath next;
            if ( last.is_vertex() )
            {
                if ( stop_propagation( last ) )
                {
                    break;
                }
                // At the first step there is nothing before begin, so begin stands for its own
                // predecessor. That excludes no exit, as no edge opposite begin contains it.
                const auto& previous =
                  path.size() > 1 ? path[path.size() - 2] : last;
                next = next_vertex_intersection( previous, last.vertex );
            }
            else
            {
                const auto adjacent = mesh.polygon_adjacent_edge( last.edge );
                if ( !adjacent )
                {
                    throw SurfacePathFinderException( NO_PATH );
                }
                // Same test as stop_propagation for an edge step: the apex of the triangle about
                // to be entered is the end, so no exit from it is needed.
                if ( mesh.polygon_vertex( mesh.previous_polygon_vertex(
                       PolygonVertex{ adjacent.value() } ) ) == end_ )
                {
                    break;
                }
                next = next_edge_intersection( adjacent.value() );
            }
            // Tested before the push, so a lost walk stops with a bounded path instead of going
            // round the surface forever.
            if ( nb_steps > max_steps )
            {
                throw SurfacePathFinderException( detail::concatenate(
                  "[SurfaceSegmentFinder::find_path] The walk from vertex ",
                  begin_,
                  " to vertex ",
                  end_,
                  " took more steps than the surface has triangles and "
                  "vertices: it is lost (a cutting plane of the wrong "
                  "orientation or degenerate geometry)" ) );
            }
            path.push_back( next );
        }
        // The single place where the end is added; both breaks lead here.
        path.emplace_back( end_ );
        return path;
    }

    // One step of the walk for callers that drive it themselves. It does not look for the end, so
    // stop_propagation has to be asked first or the walk can pass it. The previous step only
    // matters when the current one is a vertex.
    template< index_t dimension >
    SurfacePath SurfaceSegmentFinder< dimension >::next_intersection(
      const SurfacePath& previous,
      const SurfacePath& current ) const
    {
        if ( current.is_vertex() )
        {
            return next_vertex_intersection( previous, current.vertex );
        }
        const auto adjacent =
          this->surface().polygon_adjacent_edge( current.edge );
        if ( !adjacent )
        {
            throw SurfacePathFinderException( NO_PATH );
        }
        return next_edge_intersection( adjacent.value() );
    }

    template< index_t dimension >
    bool SurfaceSegmentFinder< dimension >::stop_propagation(
      const SurfacePath& path ) const
    {
        const auto& mesh = this->surface();
        if ( !path.is_vertex() )
        {
            // Raises on the border instead of answering false, because the corner across the edge
            // does not exist there.
            return mesh.polygon_vertex(
                     this->adjacent_opposite_vertex( path.edge ) ) == end_;
        }
        // The edge after the one starting at a corner is the edge opposite that corner, and it
        // holds the triangle's other two vertices. Finding the end there means an edge joins both
        // vertices, so no crossing lies between them. Asked about the end vertex itself, the
        // answer is false; find_path does not get there, since the step before already stops.
        for ( const auto& corner : mesh.polygons_around_vertex( path.vertex ) )
        {
            const auto opposite = mesh.polygon_edge_vertices(
              mesh.next_polygon_edge( PolygonEdge{ corner } ) );
            if ( opposite[0] == end_ || opposite[1] == end_ )
            {
                return true;
            }
        }
        return false;
    }

    template< index_t dimension >
    index_t SurfaceSegmentFinder< dimension >::entry_apex(
      const PolygonEdge& entry ) const
    {
        const auto& mesh = this->surface();
        // The edge before the entry runs from the apex to the entry's start, so its starting
        // corner is the apex.
        return mesh.polygon_vertex(
          PolygonVertex{ mesh.previous_polygon_edge( entry ) } );
    }

    // For an entry a -> b with apex c, positive leaves through b -> c and negative through c -> a.
    // The edge returned belongs to the entered triangle, which the path now leaves, hence outgoing
    // is true and the next step looks across it.
    template< index_t dimension >
    SurfacePath SurfaceSegmentFinder< dimension >::triangle_exit(
      const PolygonEdge& entry,
      SIDE apex_side ) const
    {
        const auto& mesh = this->surface();
        const auto before = mesh.previous_polygon_edge( entry );
        switch ( apex_side )
        {
            // The edge before the entry starts at the apex, so vertex0 names the apex and the step
            // becomes a vertex step.
            case SIDE::zero:
                return { before,
                         POSITION::vertex0,
                         mesh.polygon_vertex( PolygonVertex{ before } ),
                         true };
            case SIDE::positive:
                return { mesh.next_polygon_edge( entry ),
                         POSITION::inside,
                         NO_ID,
                         true };
            default:
                return { before, POSITION::inside, NO_ID, true };
        }
    }

    // The cut generally meets the ring of edges around the vertex both ahead and behind. The
    // crossing test alone may accept both, so the previous step serves to reject the way back.
    // Corners are tried in the mesh's order and the first one left is taken.
    template< index_t dimension >
    SurfacePath SurfaceSegmentFinder< dimension >::vertex_exit(
      const SurfacePath& previous,
      index_t vertex,
      absl::FunctionRef< POSITION( const PolygonEdge& ) > crossing ) const
    {
        const auto& mesh = this->surface();
        for ( const auto& corner : mesh.polygons_around_vertex( vertex ) )
        {
            const auto opposite =
              mesh.next_polygon_edge( PolygonEdge{ corner } );
            const auto position = crossing( opposite );
            if ( position == POSITION::outside )
            {
                continue;
            }
            // Whatever position other than outside, vertex0 or vertex1 the test gives is recorded
            // as a plain crossing inside the edge.
            SurfacePath candidate{ opposite, POSITION::inside, NO_ID, true };
            if ( position == POSITION::vertex0 ||
                 position == POSITION::vertex1 )
            {
                candidate.position = position;
                candidate.vertex = mesh.polygon_edge_vertex(
                  opposite, position == POSITION::vertex0 ? 0 : 1 );
            }
            if ( previous.is_vertex() )
            {
                // After a vertex, the way back is an edge ending at that same vertex. A candidate
                // crossing inside an edge is accepted without this check.
                if ( candidate.is_vertex() &&
                     candidate.vertex == previous.vertex )
                {
                    continue;
                }
                return candidate;
            }
            // The previous edge is given from the triangle left behind, while the opposite edge is
            // given from a triangle around the vertex. The same edge can therefore carry two
            // names, and both are compared.
            if ( opposite == previous.edge ||
                 mesh.polygon_adjacent_edge( opposite ) == previous.edge )
            {
                continue;
            }
            return candidate;
        }
        throw SurfacePathFinderException( detail::concatenate(
          "[SurfaceSegmentFinder",
          dimension,
          "D::next_intersection] From a vertex, next path should be found on "
          "an opposite edge" ) );
    }

    SurfaceSegmentFinder2D::SurfaceSegmentFinder2D(
      const TriangulatedSurface< 2 >& surface,
      index_t begin,
      index_t end )
      : SurfaceSegmentFinder< 2 >( surface, begin, end )
    {
    }

    SurfacePath SurfaceSegmentFinder2D::next_vertex_intersection(
      const SurfacePath& previous,
      index_t vertex ) const
    {
        return vertex_exit( previous,
                            vertex,
                            [this]( const PolygonEdge& opposite )
                            {
                                // The edge goes first, so the first position tells where on the
                                // edge the meeting lies, in terms of its own ends, and the second
                                // where on the segment.
                                const auto positions =
                                  segment_segment_intersection_detection(
                                    edge_segment( opposite ), segment() );
                                // The edge may reach the segment's line beyond begin or end; such
                                // a meeting is not on the cut.
                                if ( positions.second == POSITION::outside )
                                {
                                    return POSITION::outside;
                                }
                                return positions.first;
                            } );
    }

    SurfacePath SurfaceSegmentFinder2D::next_edge_intersection(
      const PolygonEdge& entry ) const
    {
        // Each triangle is judged against the whole segment from begin to end, not against the
        // last crossing, so rounding does not build up along the walk.
        return triangle_exit(
          entry,
          point_side_to_segment( surface().point( entry_apex( entry ) ),
                                 segment() ) );
    }

    SurfaceSegmentFinder3D::SurfaceSegmentFinder3D(
      const TriangulatedSurface< 3 >& surface,
      index_t begin,
      index_t end,
      const Plane& plane )
      : SurfaceSegmentFinder< 3 >( surface, begin, end )
      , plane_( &plane )
    {
    }

    SurfacePath SurfaceSegmentFinder3D::next_vertex_intersection(
      const SurfacePath& previous,
      index_t vertex ) const
    {
        return vertex_exit(
          previous,
          vertex,
          [this]( const PolygonEdge& opposite )
          {
              const auto edge = edge_segment( opposite );
              // Around a vertex the plane cuts one opposite edge along its normal and another
              // against it. Only the second is kept, which gives the walk its direction: with
              // normal (1, 0, 0), an edge from x = 1 to x = -1 passes and the reverse one is
              // refused. Edges nearly parallel to the plane are refused too.
              if ( plane_->normal().dot( edge.direction() ) >
                   -ORIENTATION_EPSILON )
              {
                  return POSITION::outside;
              }
              const auto position =
                segment_plane_intersection_detection( edge, *plane_ );
              // vertex_exit takes anything but outside as a crossing, so a parallel edge has to be
              // turned into outside here.
              return position == POSITION::parallel ? POSITION::outside
                                                    : position;
          } );
    }

    SurfacePath SurfaceSegmentFinder3D::next_edge_intersection(
      const PolygonEdge& entry ) const
    {
        // The path left the last triangle from the positive to the negative side, so seen from
        // this one the entry a -> b goes from negative to positive. With the apex c on the
        // negative side, b -> c again crosses against the normal; that is the next edge, which
        // triangle_exit picks for positive, hence the flip.
        return triangle_exit(
          entry,
          flipped( point_side_to_plane( surface().point( entry_apex( entry ) ),
                                        *plane_ ) ) );
    }

    // The template bodies are in this source file, so other sources can link only against the
    // dimensions instantiated here, 2 and 3.
    template SurfacePath::SurfacePath( const SurfaceMesh< 2 >&,
                                       const PolygonEdge&,
                                       POSITION );
    template SurfacePath::SurfacePath( const SurfaceMesh< 3 >&,
                                       const PolygonEdge&,
                                       POSITION );
    template class SurfacePathFinder< 2 >;
    template class SurfacePathFinder< 3 >;
    template class SurfaceSegmentFinder< 2 >;
    template class SurfaceSegmentFinder< 3 >;
} // namespace quarn
