/*
 * Follows a straight cut over a triangulated surface, triangle by triangle, and records the edges
 * and vertices it meets as steps. `walk` gets its first steps from `find_first_path`, then
 * alternates `stop_propagation` on the last step with `next_intersection` in the triangle across
 * that step's edge. That order matters, because the stop test is what ensures there is a triangle
 * on the other side. The object holds only references, so all progress lives in the returned path.
 * 2D and 3D share the code but differ in their side tests and in how they treat vertices and macro
 * triangles.
 */
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <simplex/frontal/propagate_along_plane.h>

namespace quarn::internal
{
    template< index_t dimension >
    PropagateAlongCut< dimension >::PropagateAlongCut( const Remesher& remesher,
                                                       const Cut& cut )
      : surface_( remesher.background_mesh() )
      , remesher_( remesher )
      , cut_( cut )
    {
    }

    // The position is relative to the segment as passed, so `vertex0` is its first point; a caller
    // that reverses an edge has to swap the ends back. The cut is unbounded, so a hit may lie on
    // either side of its origin.
    template< index_t dimension >
    POSITION PropagateAlongCut< dimension >::crossing(
      const Segment< dimension >& segment ) const
    {
        if constexpr ( dimension == 3 )
        {
            return segment_plane_intersection_detection( segment, cut_ );
        }
        else
        {
            return segment_line_intersection_detection( segment, cut_ );
        }
    }

    template< index_t dimension >
    Segment< dimension > PropagateAlongCut< dimension >::oriented_edge_segment(
      const OrientedPolygonEdge& edge ) const
    {
        return { surface_.point( edge.tail( surface_ ) ),
                 surface_.point( edge.head( surface_ ) ) };
    }

    // Only the corner facing the entry edge is tested, which relies on the cut crossing that edge
    // in a fixed sense: in 3D the edge runs from the negative to the positive side, in 2D the
    // reverse. Take a triangle a, b, c entered in 3D through a-b, with a negative and b positive:
    // if c is negative the cut leaves through b-c, if positive through c-a. Seen from the
    // neighbour, the exit edge again runs from negative to positive, so the next call can work the
    // same way.
    template< index_t dimension >
    SurfacePath PropagateAlongCut< dimension >::next_intersection(
      const PolygonEdge& edge ) const
    {
        const auto before = surface_.previous_polygon_edge( edge );
        // The previous edge ends where `edge` begins, so in a triangle it starts at the corner
        // facing `edge`.
        const auto opposite = surface_.polygon_vertex( PolygonVertex{ before } );
        SIDE side;
        if constexpr ( dimension == 3 )
        {
            side = point_side_to_plane( surface_.point( opposite ), cut_ );
        }
        else
        {
            side = point_side_to_line( surface_.point( opposite ), cut_ );
        }
        // The cut runs through the facing corner, which is where `before` starts, hence `vertex0`.
        if ( side == SIDE::zero )
        {
            return { before, POSITION::vertex0, opposite, true };
        }
        // 3D leaves through the next edge on the negative side, 2D on the
        // positive side.
        const bool through_next =
          ( side == SIDE::negative ) == ( dimension == 3 );
        return { through_next ? surface_.next_polygon_edge( edge ) : before,
                 POSITION::inside, NO_ID, true };
    }

    template< index_t dimension >
    bool PropagateAlongCut< dimension >::stop_propagation(
      const SurfacePath& step,
      const Point< dimension >& origin,
      double limit ) const
    {
        if ( step.is_vertex() )
        {
            // In 2D any vertex ends the walk. In 3D only a vertex beyond the limit does; a nearer
            // one still goes through the neighbour test below.
            if ( dimension == 2 ||
                 point_point_distance( origin, surface_.point( step.vertex ) ) >
                   limit )
            {
                return true;
            }
        }
        else
        {
            // Points within the limit form a ball, so when both ends are inside it the crossing
            // between them is too, and the intersection need not be computed. One end outside
            // proves nothing: with a limit of 10 and ends at 8 and 12, the crossing may be at 9.
            const auto vertices = surface_.polygon_edge_vertices( step.edge );
            if ( point_point_distance( origin, surface_.point( vertices[0] ) ) >
                   limit ||
                 point_point_distance( origin, surface_.point( vertices[1] ) ) >
                   limit )
            {
                const auto point = remesher_.compute_intersection( cut_, step );
                if ( point_point_distance( origin, point ) > limit )
                {
                    return true;
                }
            }
        }
        // A false result thus means that a neighbour exists, which `walk` relies on when it takes
        // the adjacent edge's value unchecked.
        const auto adjacent = surface_.polygon_adjacent( step.edge );
        return !adjacent || remesher_.is_macro_triangle( adjacent.value() );
    }

    template< index_t dimension >
    auto PropagateAlongCut< dimension >::find_first_path(
      absl::Span< const OrientedPolygonEdge > macro_edge_path ) const -> Path
    {
        // Room for the walk that follows (a few dozen steps at most, most
        // often under sixteen): one allocation per walk.
        Path path;
        path.reserve( 16 );
        for ( const auto& oriented : macro_edge_path )
        {
            auto position = crossing( oriented_edge_segment( oriented ) );
            if ( position == POSITION::outside ||
                 position == POSITION::parallel )
            {
                continue;
            }
            // The position is along the oriented edge; the step reads it
            // along the polygon edge.
            if ( !oriented.forward && position == POSITION::vertex0 )
            {
                position = POSITION::vertex1;
            }
            else if ( !oriented.forward && position == POSITION::vertex1 )
            {
                position = POSITION::vertex0;
            }
            path.emplace_back( surface_, oriented.edge, position );
            break;
        }
        if ( path.empty() )
        {
            return path;
        }
        const auto first = path.front();
        if ( first.position == POSITION::inside )
        {
            // The second step goes into the triangle across the edge or, at the border, into the
            // edge's own triangle. In 3D a macro triangle there leaves the path with the crossing
            // alone; 2D steps in without that test.
            const auto adjacent = surface_.polygon_adjacent_edge( first.edge );
            if constexpr ( dimension == 3 )
            {
                if ( adjacent )
                {
                    if ( !remesher_.is_macro_triangle( adjacent->polygon_id ) )
                    {
                        path.push_back( next_intersection( adjacent.value() ) );
                    }
                }
                else if ( !remesher_.is_macro_triangle( first.edge.polygon_id ) )
                {
                    path.push_back( next_intersection( first.edge ) );
                }
            }
            else
            {
                path.push_back(
                  next_intersection( adjacent.value_or( first.edge ) ) );
            }
            return path;
        }
        // The cut passes through a vertex, so the triangles around it are searched for one whose
        // facing edge the cut meets. The first match wins; without a match the path keeps its
        // single step.
        for ( const auto& corner : surface_.polygons_around_vertex( first.vertex ) )
        {
            if ( remesher_.is_macro_triangle( corner.polygon_id ) )
            {
                continue;
            }
            const auto opposite =
              surface_.next_polygon_edge( PolygonEdge{ corner } );
            const auto vertices = surface_.polygon_edge_vertices( opposite );
            const auto position =
              crossing( { surface_.point( vertices[0] ),
                          surface_.point( vertices[1] ) } );
            if ( position != POSITION::outside )
            {
                path.emplace_back( surface_, opposite, position );
                break;
            }
        }
        return path;
    }

    template< index_t dimension >
    auto PropagateAlongCut< dimension >::walk(
      absl::Span< const OrientedPolygonEdge > macro_edge_path,
      double limit ) const -> std::optional< Path >
    {
        auto path = find_first_path( macro_edge_path );
        if ( path.empty() )
        {
            return std::nullopt;
        }
        const auto& origin = cut_.origin();
        const auto max_steps = surface_.nb_polygons();
        for ( index_t step = 0;; ++step )
        {
            // Testing before the bound keeps the ending step in the path and lets a walk that ends
            // exactly on the bound succeed: with 100 polygons, 100 steps may be added and the last
            // one is still tested.
            if ( stop_propagation( path.back(), origin, limit ) )
            {
                return path;
            }
            if ( step >= max_steps )
            {
                return std::nullopt;
            }
            path.push_back( next_intersection(
              surface_.polygon_adjacent_edge( path.back().edge ).value() ) );
        }
    }

    template class PropagateAlongCut< 2 >;
    template class PropagateAlongCut< 3 >;
} // namespace quarn::internal
