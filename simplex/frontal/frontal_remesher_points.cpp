/*
 * Chooses the third vertex of the triangle built on a front edge. process_queue_element first
 * tries to close a sharp corner with a neighbouring open edge, then hands the computed apex to
 * process_point. That method tries the existing macro vertices close_points finds near the apex
 * and its two sides, and inserts the apex as a new vertex only if none of them works. A failed try
 * may already have cut the background surface, so ids and apexes held across a try must be
 * refreshed or tested again before use.
 */
#include <algorithm>
#include <cmath>
#include <common/modifier/snapping_detection.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/geometry/vector.h>
#include <optional>
#include <simplex/frontal/detail/frontal_remesher_impl.h>
#include <tuple>
#include <vector>

namespace
{
    /// Share of a side's length within which a macro vertex near it is a
    /// candidate corner.
    constexpr double CLOSE_POINT_SIDE_SHARE = 0.3546099290780142;

    /// Length under which a front macro edge builds no triangle: its sides,
    /// a few 1e-6 long, are cut into edges of 1e-6 or shorter that the cuts
    /// collapse, and the apex can be merged into an end of the edge (both
    /// sides then run along it). It is left open to the regions the front
    /// leaves.
    constexpr double MIN_FRONT_MACRO_EDGE_LENGTH = 2 * quarn::GLOBAL_EPSILON;

    /// A ball holding a segment: its midpoint and half its length.
    template< quarn::index_t dimension >
    struct CloseBall
    {
        // For ends (0,0) and (4,0) the centre is (2,0) and the radius 2. Passing the same point
        // twice gives a ball of radius 0, which is how single points are tested.
        CloseBall( const quarn::Point< dimension >& a,
                   const quarn::Point< dimension >& b )
          : center( ( a + b ) * 0.5 )
          , radius( quarn::Vector< dimension >{ a, b }.length() * 0.5 )
        {
        }

        quarn::Point< dimension > center;
        double radius;
    };

    /// Whether the two balls, hence everything they hold, are farther apart
    /// than `reach` by a margin that covers the rounding of the distances
    /// computed exactly afterwards: those need not be computed.
    template< quarn::index_t dimension >
    bool close_balls_apart( const CloseBall< dimension >& a,
                            const CloseBall< dimension >& b,
                            double reach )
    {
        // Lengths computed inline: the margin covers their rounding.
        const auto between =
          quarn::Vector< dimension >{ a.center, b.center }.length();
        const auto extent = a.radius + b.radius;
        // With centres 10 apart, radii 2 and 1 and a reach of 3, the contents are at least 7 apart
        // and can be skipped. A false result proves nothing: the exact distance still has to be
        // computed.
        return between - extent >
               reach + 1e-7 * ( between + extent + reach );
    }

    /// Cosine of the largest front corner closed with one triangle (60
    /// degrees).
    constexpr double CLOSED_CORNER_MIN_COSINE = 0.5;

    /// Whether the point lies beside the side from the edge's end towards
    /// the apex rather than behind that end: a vertex near the end but off
    /// the side's direction (a neighbour along a flat front) would close a
    /// sliver on the edge.
    template< quarn::index_t dimension >
    bool is_beside_side( const quarn::Point< dimension >& point,
                         const quarn::Point< dimension >& end,
                         const quarn::Point< dimension >& apex )
    {
        // With the end at (0,0) and the apex at (1,2), the point (1,0) gives 1 and is beside the
        // side, while (-1,0) gives -1 and is behind. A point at a right angle gives 0 and is
        // refused.
        return quarn::Vector< dimension >{ end, point }.dot(
                 quarn::Vector< dimension >{ end, apex } ) > 0;
    }

    /// Whether the triangles p0, p1, apex and p0, p1, q turn the same way
    /// (in 3D, whether their normals make an acute angle).
    bool points_turn_alike( const quarn::Point< 3 >& p0,
                            const quarn::Point< 3 >& p1,
                            const quarn::Point< 3 >& apex,
                            const quarn::Point< 3 >& q )
    {
        const auto ideal = quarn::Triangle< 3 >{ p0, p1, apex }.normal();
        const auto other = quarn::Triangle< 3 >{ p0, p1, q }.normal();
        // A flat triangle has no normal, so it counts as not turning alike.
        return ideal && other && ideal->dot( other.value() ) > 0;
    }

    bool points_turn_alike( const quarn::Point< 2 >& p0,
                            const quarn::Point< 2 >& p1,
                            const quarn::Point< 2 >& apex,
                            const quarn::Point< 2 >& q )
    {
        // The product of the signed areas is positive only if both have the same sign; a flat
        // triangle makes it 0 and fails.
        return quarn::triangle_signed_area( { p0, p1, apex } ) *
                 quarn::triangle_signed_area( { p0, p1, q } ) >
               0;
    }
} // namespace

namespace quarn::internal
{
    // Returns whether a triangle was built on the edge. On false the edge may still have been
    // changed, in its height and its apex vertex.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::process_queue_element(
      MacroEdge& edge )
    {
        nb_macro_triangle_retries = 0;
        if ( edge.length < MIN_FRONT_MACRO_EDGE_LENGTH )
        {
            return false;
        }
        const auto middle = ( edge.point0 + edge.point1 ) * 0.5;
        // The apex is computed before the corner test because that test needs it to know on which
        // side of the edge the triangle lies.
        auto apex = remesher.compute_new_apex( edge, middle );
        if ( !apex )
        {
            return false;
        }
        if ( const auto corner = front_corner_to_close( edge, apex.value() );
             corner != NO_ID )
        {
            ImproveCheck check{ middle };
            edge.apex_vertex = corner;
            // The value handed to process_macro_triangle is 5% of this base: 0.1 for a target of
            // 2. When the corner would give an edge joining border to border, the apex's distance
            // replaces the target size.
            const auto base = has_border_border_edge( edge, corner )
                                ? apex->distance
                                : edge.target;
            if ( process_macro_triangle( edge, 0.05 * base, check ) )
            {
                return true;
            }
            // The cuts tried may have replaced the apex's triangle.
            edge.apex_vertex = NO_ID;
            // The edge's vertices are refreshed first, since the new apex is computed from them.
            // The retry count also starts again, so that the failed corner does not use up the
            // tries of the apex.
            edge.update( modifier );
            nb_macro_triangle_retries = 0;
            apex = remesher.compute_new_apex( edge, middle );
            if ( !apex )
            {
                return false;
            }
        }
        if ( apex->macro_edge )
        {
            const auto landed = apex->macro_edge.value();
            // The path came back to the edge it left, which leaves no room for a triangle.
            if ( landed == edge.id )
            {
                return false;
            }
            // A corner no open macro edge leaves (NO_ID) is no border macro
            // edge: no retry.
            if ( landed != NO_ID && apex->distance / edge.height < 0.1 &&
                 macro_edge_triangles.at( edge.id ).first == NO_ID &&
                 macro_edge_triangles.at( landed ).first == NO_ID )
            {
                // Both macro edges have no first triangle and the apex lies within a tenth of the
                // height. With a height of 10, an end at 0.8 and a start at 0.2, the height
                // becomes 0.3 and a second apex is sought from the start point. The height stays
                // lowered even if that apex is turned down, and close_points takes its radius from
                // it.
                edge.height =
                  std::abs( apex->distance - apex->start_distance ) * 0.5;
                const auto lower =
                  remesher.compute_new_apex( edge, apex->start_point );
                // The second apex is used if it lies free on the surface or landed on some macro
                // edge other than this one.
                if ( lower &&
                     ( !lower->macro_edge || lower->macro_edge.value() != edge.id ) )
                {
                    return process_point( edge, lower.value() );
                }
            }
        }
        return process_point( edge, apex.value() );
    }

    // Looks at the open macro edges just before and just after this one along the front. If one
    // makes a sharp enough corner with it, its far end is returned as third vertex, otherwise
    // NO_ID.
    template< index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::front_corner_to_close(
      const MacroEdge& edge,
      const Apex& apex ) const
    {
        // The other end of the one open macro edge arriving at (incoming)
        // or leaving the vertex, NO_ID when there is none or several.
        const auto neighbour = [this, &edge]( index_t vertex, bool incoming )
        {
            index_t found = NO_ID;
            for ( const auto macro_edge : macro_edges_around_vertex( vertex ) )
            {
                if ( macro_edge == edge.id || !is_open( macro_edge ) )
                {
                    continue;
                }
                const auto [from, to] = macro_edge_vertices( macro_edge );
                const auto other = incoming ? from : to;
                // Skips macro edges that run the wrong way at this vertex, and repeats of one that
                // leads to the same far end.
                if ( ( incoming ? to : from ) != vertex || other == found )
                {
                    continue;
                }
                // Two different neighbours make the front ambiguous here, so neither is chosen.
                if ( found != NO_ID )
                {
                    return NO_ID;
                }
                found = other;
            }
            return found;
        };
        index_t best = NO_ID;
        double best_cosine = CLOSED_CORNER_MIN_COSINE;
        const auto consider = [this, &edge, &apex, &best, &best_cosine](
                                const Point< dimension >& corner_point,
                                const Point< dimension >& far_point,
                                index_t candidate )
        {
            // A neighbour that leads back to one of the edge's own ends would give a triangle with
            // a repeated vertex.
            if ( candidate == NO_ID || candidate == edge.vertex0 ||
                 candidate == edge.vertex1 )
            {
                return;
            }
            const auto& point = background.point( candidate );
            const Vector< dimension > along{ corner_point, far_point };
            const Vector< dimension > beside{ corner_point, point };
            const auto opposite = point_point_distance( far_point, point );
            const auto lengths = along.length() * beside.length();
            // The closing side must be no longer than either side of the corner. The negated test
            // also turns down zero and NaN lengths before the division below.
            if ( !( lengths > 0 ) || opposite > along.length() ||
                 opposite > beside.length() )
            {
                return;
            }
            const auto cosine = along.dot( beside ) / lengths;
            // For sides (1,0) and (0.8,0.6) the closing side is about 0.63 and the cosine 0.8, so
            // the corner qualifies. The comparison is strict: an exact 60 degrees, cosine 0.5,
            // does not. Each accepted corner raises the bar, so the sharper of the two wins and
            // the one at vertex0 wins a tie.
            if ( cosine > best_cosine &&
                 points_turn_alike( edge.point0, edge.point1, apex.point, point ) )
            {
                best = candidate;
                best_cosine = cosine;
            }
        };
        // Edges of the front run head to tail, so the neighbour arrives at vertex0 and leaves from
        // vertex1.
        consider( edge.point0, edge.point1, neighbour( edge.vertex0, true ) );
        consider( edge.point1, edge.point0, neighbour( edge.vertex1, false ) );
        return best;
    }

    // Tries the candidates in sorted order and returns at the first triangle that is built. The
    // same check object serves all tries, including the final insertion.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::process_point( MacroEdge& edge,
                                                            const Apex& apex )
    {
        const auto candidates = close_points( edge, apex );
        ImproveCheck check{ ( edge.point0 + edge.point1 ) * 0.5 };
        const auto insert_apex = [this, &edge, &apex, &check]
        {
            if ( is_apex_on_border( apex ) )
            {
                return false;
            }
            // insert_point may split the background, so the edge is updated before the triangle is
            // cut.
            edge.apex_vertex = insert_point( apex );
            edge.update( modifier );
            return process_macro_triangle( edge, 0.05 * edge.target, check );
        };
        if ( candidates.empty() )
        {
            // No try has cut anything since the apex was computed, so its triangle needs no test
            // here, unlike after the loop.
            return insert_apex();
        }
        for ( const auto& candidate : candidates )
        {
            // A candidate a failed try's cut merged away is in no triangle.
            if ( background.is_vertex_isolated( candidate.vertex ) )
            {
                continue;
            }
            auto base = edge.target;
            // When the candidate and an end of the edge are both on the border, the tolerance
            // follows the room actually found in front of the edge instead of the target size.
            if ( background.is_vertex_on_border( candidate.vertex ) &&
                 ( background.is_vertex_on_border( edge.vertex0 ) ||
                   background.is_vertex_on_border( edge.vertex1 ) ) )
            {
                base = apex.distance;
            }
            edge.apex_vertex = candidate.vertex;
            // The orientation is tested first because process_macro_triangle may cut the surface
            // even when it fails.
            if ( remesher.is_triangle_orientation_ok(
                   edge, apex, candidate.vertex ) &&
                 process_macro_triangle( edge, 0.05 * base, check ) )
            {
                return true;
            }
        }
        // The failed tries may have replaced the apex's triangle, and splitting an inactive one
        // would work on stale data. An apex that landed on a macro edge is not inserted either
        // once candidates were found.
        if ( !modifier.is_triangle_active( apex.polygon ) || apex.macro_edge )
        {
            return false;
        }
        return insert_apex();
    }

    // Floods outwards from the apex's triangle and gathers macro vertices near the apex or near
    // one of the future sides. The flood crosses an edge only if that edge is itself near enough,
    // and stops at other macro edges, at triangles already in a macro triangle and at the border.
    template< index_t dimension >
    auto FrontalRemesher< dimension >::Impl::close_points(
      const MacroEdge& edge,
      const Apex& apex ) const -> std::vector< PotentialPoint >
    {
        const Segment< dimension > side0{ apex.point, edge.point0 };
        const Segment< dimension > side1{ apex.point, edge.point1 };
        // A side of length 1 attracts vertices closer than about 0.35, while the apex attracts
        // those within half the edge's height.
        const auto reach0 = side0.length() * CLOSE_POINT_SIDE_SHARE;
        const auto reach1 = side1.length() * CLOSE_POINT_SIDE_SHARE;
        const auto radius = edge.height * 0.5;
        const CloseBall< dimension > ball0{ apex.point, edge.point0 };
        const CloseBall< dimension > ball1{ apex.point, edge.point1 };
        const CloseBall< dimension > apex_ball{ apex.point, apex.point };
        // Compares positions rather than ids, so a different vertex lying on an end of the edge is
        // left out too.
        const auto is_end = [&edge, this]( index_t vertex )
        {
            const auto& point = background.point( vertex );
            return point.inexact_equal( edge.point0 ) ||
                   point.inexact_equal( edge.point1 );
        };
        // A front step meets a handful of candidates: one allocation.
        std::vector< PotentialPoint > result;
        result.reserve( 16 );
        // The marks and the stack are members reused from call to call. They must be restarted
        // here, and a nested call would overwrite them.
        triangle_marks.start( background.nb_polygons() );
        vertex_marks.start( background.nb_vertices() );
        triangle_marks.mark( apex.polygon );
        auto& stack = search_stack;
        stack.clear();
        stack.push_back( apex.polygon );
        while ( !stack.empty() )
        {
            const auto triangle = stack.back();
            stack.pop_back();
            for ( const local_index_t corner : { 0, 1, 2 } )
            {
                const auto vertex =
                  background.polygon_vertex( { triangle, corner } );
                // mark() also tells whether the vertex was unmarked, so a vertex shared by several
                // triangles is measured once. The mark is set even for vertices that are then
                // skipped.
                if ( !vertex_marks.mark( vertex ) ||
                     !is_macro_vertex( vertex ) || is_end( vertex ) )
                {
                    continue;
                }
                const auto& point = background.point( vertex );
                const auto to_apex = point_point_distance( apex.point, point );
                // A vertex can enter the list up to three times from this loop, once for the apex
                // and once for each side, with a different distance each time.
                if ( to_apex < radius )
                {
                    result.push_back( { vertex, to_apex } );
                }
                const CloseBall< dimension > point_ball{ point, point };
                if ( !close_balls_apart( point_ball, ball0, reach0 ) )
                {
                    if ( const auto d = point_segment_distance( point, side0 );
                         d < reach0 &&
                         is_beside_side( point, edge.point0, apex.point ) )
                    {
                        result.push_back( { vertex, d } );
                    }
                }
                if ( !close_balls_apart( point_ball, ball1, reach1 ) )
                {
                    if ( const auto d = point_segment_distance( point, side1 );
                         d < reach1 &&
                         is_beside_side( point, edge.point1, apex.point ) )
                    {
                        result.push_back( { vertex, d } );
                    }
                }
            }
            const auto& lists = edges().value( triangle );
            for ( const local_index_t e : { 0, 1, 2 } )
            {
                const PolygonEdge polygon_edge{ triangle, e };
                // An edge listing nothing, across from a triangle listing
                // no open macro edge, carries none either way: most edges
                // met, read without the general lookup. One listing nothing
                // carries the largest open one of its twin.
                std::optional< index_t > across;
                index_t macro_edge{ NO_ID };
                if ( lists[e] == NO_ID )
                {
                    across = background.polygon_adjacent( polygon_edge );
                    if ( !across )
                    {
                        continue;
                    }
                    if ( has_open_macro_edge( across.value() ) )
                    {
                        macro_edge =
                          last_open_macro_edge_of_twin( polygon_edge );
                    }
                }
                else
                {
                    macro_edge = last_macro_edge_id( polygon_edge );
                }
                if ( macro_edge == NO_ID || macro_edge == edge.id )
                {
                    // An edge listing nothing is on no macro edge, and one
                    // with a triangle across is off the border.
                    if ( !across &&
                         ( is_edge_on_macro_edge( edge.id, polygon_edge ) ||
                           background.is_edge_on_border( polygon_edge ) ) )
                    {
                        // The front edge itself and the border are walls: the flood must not leave
                        // through them.
                        continue;
                    }
                    const auto next =
                      across
                        ? across.value()
                        : background.polygon_adjacent( polygon_edge ).value();
                    // A triangle refused by the distance test below stays unmarked, so it can
                    // still be reached through another of its edges.
                    if ( triangle_marks.is_marked( next ) ||
                         is_macro_triangle( next ) )
                    {
                        continue;
                    }
                    const auto vertices =
                      background.polygon_edge_vertices( polygon_edge );
                    const Segment< dimension > segment{
                        background.point( vertices[0] ),
                        background.point( vertices[1] )
                    };
                    const CloseBall< dimension > segment_ball{
                        background.point( vertices[0] ),
                        background.point( vertices[1] )
                    };
                    // The ball tests come first because they are cheap; the exact distance runs
                    // only when they cannot rule the edge out. Being near the apex or either side
                    // is enough to cross.
                    if ( ( !close_balls_apart( apex_ball, segment_ball, radius ) &&
                           point_segment_distance( apex.point, segment ) <
                             radius ) ||
                         ( !close_balls_apart( ball0, segment_ball, reach0 ) &&
                           std::get< 0 >( segment_segment_distance(
                             side0, segment ) ) < reach0 ) ||
                         ( !close_balls_apart( ball1, segment_ball, reach1 ) &&
                           std::get< 0 >( segment_segment_distance(
                             side1, segment ) ) < reach1 ) )
                    {
                        // Marked when pushed rather than when popped, so that a triangle is never
                        // on the stack twice.
                        triangle_marks.mark( next );
                        stack.push_back( next );
                    }
                    continue;
                }
                // Another macro edge blocks the flood, yet its ends may be good corners even if
                // they lie in triangles that are not visited.
                const auto [first, second] = macro_edge_vertices( macro_edge );
                const Segment< dimension > chord{ background.point( first ),
                                                  background.point( second ) };
                // The straight chord is tested, not the ends. Both ends are kept once the chord is
                // within the radius, even if they are farther from the apex themselves.
                if ( point_segment_distance( apex.point, chord ) > radius )
                {
                    continue;
                }
                for ( const auto vertex : { first, second } )
                {
                    if ( !is_end( vertex ) )
                    {
                        result.push_back(
                          { vertex, point_point_distance(
                                      apex.point, background.point( vertex ) ) } );
                    }
                }
            }
        }
        // An apex that landed on a macro edge offers that edge's ends whatever their distance.
        // NO_ID marks a corner without an open macro edge and has no ends to offer.
        if ( apex.macro_edge && apex.macro_edge.value() != NO_ID )
        {
            const auto [first, second] =
              macro_edge_vertices( apex.macro_edge.value() );
            for ( const auto vertex : { first, second } )
            {
                if ( !is_end( vertex ) )
                {
                    result.push_back(
                      { vertex, point_point_distance(
                                  apex.point, background.point( vertex ) ) } );
                }
            }
        }
        // std::unique removes only neighbouring duplicates, so the sort has to come first; it also
        // sets the order in which process_point tries the candidates.
        std::sort( result.begin(), result.end() );
        result.erase( std::unique( result.begin(), result.end() ), result.end() );
        return result;
    }

    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::is_apex_on_border(
      const Apex& apex ) const
    {
        // Walks the triangles whose edges pass within 1e-6 of the point: the
        // path from the point to a border edge that close crosses only them.
        const auto near = [this, &apex]( const PolygonEdge& polygon_edge )
        {
            const auto vertices =
              background.polygon_edge_vertices( polygon_edge );
            return point_segment_distance(
                     apex.point,
                     Segment< dimension >{ background.point( vertices[0] ),
                                           background.point( vertices[1] ) } ) <=
                   GLOBAL_EPSILON;
        };
        return walks_to_border_across( apex.polygon, near );
    }

    // Returns the background vertex for the apex, trying the least intrusive way first: reuse a
    // corner, then split an edge, then split the triangle.
    template< index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::insert_point( const Apex& apex )
    {
        if ( const auto corner =
               detail::snapping_detection( background, apex.polygon, apex.point ) )
        {
            // Nothing is split here, so the macro edge and triangle records need no update.
            return background.polygon_vertex( { apex.polygon, corner.value() } );
        }
        for ( const local_index_t e : { 0, 1, 2 } )
        {
            const PolygonEdge edge{ apex.polygon, e };
            // An edge that carries a macro edge is never split here; an apex close to it falls
            // through to the triangle split.
            if ( last_macro_edge_id( edge ) != NO_ID )
            {
                continue;
            }
            const auto vertices = background.polygon_edge_vertices( edge );
            const Segment< dimension > segment{ background.point( vertices[0] ),
                                                background.point( vertices[1] ) };
            if ( point_segment_distance( apex.point, segment ) <= GLOBAL_EPSILON )
            {
                const auto split = modifier.split_edge( edge, apex.point );
                // The split replaces triangles, so the records attached to them are carried over
                // before the new vertex is handed out.
                update_info_after_split( split );
                return split.new_vertex;
            }
        }
        // Reached when the apex is near neither a corner nor an edge that may be split.
        const auto split = modifier.split_triangle( apex.polygon, apex.point );
        update_info_after_split( split );
        return split.new_vertex;
    }

    template class FrontalRemesher< 2 >::Impl;
    template class FrontalRemesher< 3 >::Impl;
} // namespace quarn::internal
