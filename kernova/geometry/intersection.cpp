/*
 * Finds where segments, lines, planes, triangles, spheres and circles meet. For flat objects,
 * exact signs decide whether they meet and on which vertex or edge; doubles then only locate the
 * point, and an input vertex is returned unchanged when the signs put the crossing on it. The
 * detection functions return these positions, and the intersection functions turn them into
 * points. Sphere and circle roots are computed in doubles. The points found then pass through
 * point_result or points_result, which project them on both objects and record whether they lie
 * within GLOBAL_EPSILON. The functions share no state.
 */
#include <algorithm>
#include <cmath>
#include <kernova/geometry/detail/element_frame.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/geometry/intersection.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/geometry/projection.h>
#include <kernova/geometry/sign.h>
#include <numbers>

namespace
{
    using quarn::CorrectnessInfo;
    using quarn::GLOBAL_EPSILON;
    using quarn::index_t;
    using quarn::INTERSECTION_TYPE;
    using quarn::IntersectionPoints;
    using quarn::IntersectionResult;
    using quarn::local_index_t;
    using quarn::Point;
    using quarn::POSITION;
    using quarn::Vector;

    // Needs the vertex values of POSITION to follow vertex0 one by one, so that vertex 2 is
    // vertex0 + 2; the range tests from vertex0 to vertex2 further down rely on the same order.
    POSITION vertex_position( local_index_t vertex )
    {
        return static_cast< POSITION >(
          static_cast< std::uint32_t >( POSITION::vertex0 ) + vertex );
    }

    // Needs the same layout for edges; edge e joins vertices e and e + 1 (mod 3), as in
    // line_triangle_position.
    POSITION edge_position( local_index_t edge )
    {
        return static_cast< POSITION >(
          static_cast< std::uint32_t >( POSITION::edge0 ) + edge );
    }

    template< index_t dimension >
    const Point< dimension >& vertex(
      const quarn::Segment< dimension >& segment,
      local_index_t v )
    {
        return segment.vertices()[v].get();
    }

    const Point< 3 >& vertex( const quarn::Triangle< 3 >& triangle,
                              local_index_t v )
    {
        return triangle.vertices()[v].get();
    }

    /// Parameter t of the point where a quantity going linearly from `start`
    /// to `end` vanishes, clamped to [0, 1] (0.5 when it cannot be computed).
    double zero_crossing( double start, double end )
    {
        // From start + t (end - start) = 0: values 1 and -3 give 1 / 4. Two zeros give 0 / 0 and
        // fall back to 0.5. Callers know from exact signs that there is a crossing, but the
        // rounded values may still share one sign: 1 and 0.5 give t = 2, which the clamp brings
        // back to 1.
        const auto t = start / ( start - end );
        if ( !std::isfinite( t ) )
        {
            return 0.5;
        }
        return std::clamp( t, 0., 1. );
    }

    template< index_t dimension >
    Point< dimension > interpolate( const Point< dimension >& start,
                                    const Point< dimension >& end,
                                    double t )
    {
        // The ends are returned as they are, since start + (end - start) * 1 may round to a
        // neighbour of end.
        if ( t == 0 )
        {
            return start;
        }
        if ( t == 1 )
        {
            return end;
        }
        return start + Vector< dimension >{ start, end } * t;
    }

    /// The flag and closest point of one object for a computed point.
    template< index_t dimension >
    std::pair< bool, Point< dimension > > check(
      const Point< dimension >& result,
      const Point< dimension >& closest )
    {
        // The closest point is handed back whether or not the flag is set, so a caller can see how
        // far off the result is. A NaN distance compares false and clears the flag.
        return { quarn::point_point_distance( result, closest ) <=
                   GLOBAL_EPSILON,
                 closest };
    }

    template< index_t dimension, typename First, typename Second >
    IntersectionResult< Point< dimension > > point_result(
      const Point< dimension >& point,
      const First& closest_on_first,
      const Second& closest_on_second )
    {
        CorrectnessInfo< Point< dimension > > correctness;
        correctness.first = check( point, closest_on_first( point ) );
        correctness.second = check( point, closest_on_second( point ) );
        return { point, std::move( correctness ) };
    }

    template< index_t dimension, typename Closest >
    std::pair< bool, IntersectionPoints< dimension > > check_all(
      const IntersectionPoints< dimension >& points,
      const Closest& closest )
    {
        std::pair< bool, IntersectionPoints< dimension > > result;
        result.first = true;
        for ( const auto& point : points )
        {
            // Runs before the flags are combined, so a nearest point is stored for each entry, in
            // the order of the points, even after one has failed.
            const auto [correct, nearest] = check( point, closest( point ) );
            result.first = result.first && correct;
            result.second.push_back( nearest );
        }
        return result;
    }

    template< index_t dimension, typename First, typename Second >
    IntersectionResult< IntersectionPoints< dimension > > points_result(
      IntersectionPoints< dimension > points,
      const First& closest_on_first,
      const Second& closest_on_second )
    {
        // check_all would report true for an empty list, so a miss returns a default result with
        // no correctness attached.
        if ( points.empty() )
        {
            return IntersectionResult< IntersectionPoints< dimension > >{};
        }
        CorrectnessInfo< IntersectionPoints< dimension > > correctness;
        correctness.first = check_all( points, closest_on_first );
        correctness.second = check_all( points, closest_on_second );
        return { std::move( points ), std::move( correctness ) };
    }

    // The callable holds the segment by reference and must not outlive it; here it is used up
    // within the call that creates it. The same goes for the similar helpers on lines, planes and
    // triangles below.
    template< index_t dimension >
    auto on_segment( const quarn::Segment< dimension >& segment )
    {
        return [&segment]( const Point< dimension >& point )
        { return quarn::point_segment_projection( point, segment ); };
    }

    // ---- Segment against a line (2D) or a plane (3D): both are the zero
    // set of a signed distance whose sign is exact.

    /// Position on the segment from the exact sides of its ends.
    POSITION hyperplane_position( quarn::SIDE start, quarn::SIDE end )
    {
        // Tested first: with both ends on the line or plane, the next test would report vertex0
        // for a segment that lies in it.
        if ( start == quarn::SIDE::zero && end == quarn::SIDE::zero )
        {
            return POSITION::parallel;
        }
        if ( start == quarn::SIDE::zero )
        {
            return POSITION::vertex0;
        }
        if ( end == quarn::SIDE::zero )
        {
            return POSITION::vertex1;
        }
        // Neither side is zero here, so equal sides mean no crossing and different sides mean one
        // strictly between the ends.
        return start == end ? POSITION::outside : POSITION::inside;
    }

    template< index_t dimension, typename Side, typename SignedDistance >
    std::pair< POSITION, Point< dimension > > segment_hyperplane_crossing(
      const quarn::Segment< dimension >& segment,
      const Side& side,
      const SignedDistance& signed_distance )
    {
        const auto& start = vertex( segment, 0 );
        const auto& end = vertex( segment, 1 );
        const auto position = hyperplane_position( side( start ), side( end ) );
        switch ( position )
        {
            case POSITION::vertex0:
                return { position, start };
            case POSITION::vertex1:
                return { position, end };
            case POSITION::inside:
                return { position,
                         interpolate(
                           start,
                           end,
                           zero_crossing( signed_distance( start ),
                                          signed_distance( end ) ) ) };
            default:
                return { position, Point< dimension >{} };
        }
    }

    template< index_t dimension,
              typename Side,
              typename SignedDistance,
              typename Closest >
    IntersectionResult< Point< dimension > > segment_hyperplane_intersection(
      const quarn::Segment< dimension >& segment,
      const Side& side,
      const SignedDistance& signed_distance,
      const Closest& closest )
    {
        const auto [position, point] =
          segment_hyperplane_crossing( segment, side, signed_distance );
        if ( position == POSITION::parallel )
        {
            return IntersectionResult< Point< dimension > >{
                INTERSECTION_TYPE::parallel
            };
        }
        if ( position == POSITION::outside )
        {
            return {};
        }
        return point_result( point, on_segment( segment ), closest );
    }

    auto line_side( const quarn::InfiniteLine< 2 >& line )
    {
        return [&line]( const Point< 2 >& point )
        { return quarn::point_side_to_line( point, line ); };
    }

    /// Signed distance to the line, positive on its right (the side that
    /// point_side_to_line calls positive).
    auto line_signed_distance( const quarn::InfiniteLine< 2 >& line )
    {
        // Turns the direction a quarter clockwise: direction (1, 0) gives normal (0, -1), and a
        // point 2 below the line gets +2. Neither the length nor the overall sign of the normal
        // matters to zero_crossing, as a common factor cancels in start / (start - end).
        const Vector< 2 > normal{ { line.direction().value( 1 ),
                                    -line.direction().value( 0 ) } };
        return [&line, normal]( const Point< 2 >& point ) {
            return Vector< 2 >{ line.origin(), point }.dot( normal );
        };
    }

    auto plane_side( const quarn::Plane& plane )
    {
        return [&plane]( const Point< 3 >& point )
        { return quarn::point_side_to_plane( point, plane ); };
    }

    auto plane_signed_distance( const quarn::Plane& plane )
    {
        return [&plane]( const Point< 3 >& point ) {
            return Vector< 3 >{ plane.origin(), point }.dot( plane.normal() );
        };
    }

    auto on_plane( const quarn::Plane& plane )
    {
        return [&plane]( const Point< 3 >& point )
        { return quarn::point_plane_projection( point, plane ); };
    }

    template< index_t dimension >
    auto on_line( const quarn::InfiniteLine< dimension >& line )
    {
        return [&line]( const Point< dimension >& point )
        { return quarn::point_line_projection( point, line ); };
    }

    auto on_triangle( const quarn::Triangle< 3 >& triangle )
    {
        return [&triangle]( const Point< 3 >& point )
        { return quarn::point_triangle_projection( point, triangle ); };
    }

    // ---- Segment against segment (2D).

    bool separated( int sign0, int sign1 )
    {
        // A zero does not separate: an end on the other line may still touch the other segment.
        return ( sign0 > 0 && sign1 > 0 ) || ( sign0 < 0 && sign1 < 0 );
    }

    /// Whether `point` lies between `a` and `b` along `axis`.
    bool between( const Point< 2 >& point,
                  const Point< 2 >& a,
                  const Point< 2 >& b,
                  local_index_t axis )
    {
        const auto value = point.value( axis );
        return std::min( a.value( axis ), b.value( axis ) ) <= value &&
               value <= std::max( a.value( axis ), b.value( axis ) );
    }

    // Starts as a miss. The flag is kept apart from the positions because collinear segments have
    // positions too, which the detection returns and the intersection replaces by a parallel
    // result.
    struct SegmentSegmentCrossing
    {
        bool collinear{ false };
        std::pair< POSITION, POSITION > positions{ POSITION::outside,
                                                   POSITION::outside };
    };

    /// Positions of collinear segments: on each, its first end lying on the
    /// other, else inside when they overlap.
    std::pair< POSITION, POSITION > collinear_positions(
      const std::array< const Point< 2 >*, 2 >& first,
      const std::array< const Point< 2 >*, 2 >& second )
    {
        // Collinear points are ordered along x unless they share it.
        const auto& reference = *first[0];
        // Starts with y and switches to x as soon as one point differs from the first in x.
        // Collinear points with distinct x are in the same order along x as along their line; when
        // x is shared, only y can tell them apart.
        local_index_t axis{ 1 };
        for ( const auto* point : { first[1], second[0], second[1] } )
        {
            if ( point->value( 0 ) != reference.value( 0 ) )
            {
                axis = 0;
            }
        }
        // On x, segments 0 to 4 and 2 to 6 give vertex1 for the first, whose end 4 is in the
        // other, and vertex0 for the second. With 0 to 10 and 3 to 5, the first has no end in the
        // other but contains its end 3, so it is inside.
        auto position =
          [axis]( const std::array< const Point< 2 >*, 2 >& own,
                  const std::array< const Point< 2 >*, 2 >& other )
        {
            for ( local_index_t v = 0; v < 2; v++ )
            {
                if ( between( *own[v], *other[0], *other[1], axis ) )
                {
                    return vertex_position( v );
                }
            }
            for ( const auto* point : other )
            {
                if ( between( *point, *own[0], *own[1], axis ) )
                {
                    return POSITION::inside;
                }
            }
            return POSITION::outside;
        };
        return { position( first, second ), position( second, first ) };
    }

    SegmentSegmentCrossing segment_segment_crossing(
      const quarn::Segment< 2 >& segment0,
      const quarn::Segment< 2 >& segment1 )
    {
        const std::array< const Point< 2 >*, 2 > a{ &vertex( segment0, 0 ),
                                                    &vertex( segment0, 1 ) };
        const std::array< const Point< 2 >*, 2 > b{ &vertex( segment1, 0 ),
                                                    &vertex( segment1, 1 ) };
        // Sides of each segment's ends to the other segment's line.
        const std::array< int, 2 > a_sides{
            { quarn::detail::orient2d( *b[0], *b[1], *a[0] ),
              quarn::detail::orient2d( *b[0], *b[1], *a[1] ) }
        };
        const std::array< int, 2 > b_sides{
            { quarn::detail::orient2d( *a[0], *a[1], *b[0] ),
              quarn::detail::orient2d( *a[0], *a[1], *b[1] ) }
        };
        SegmentSegmentCrossing result;
        if ( separated( a_sides[0], a_sides[1] ) ||
             separated( b_sides[0], b_sides[1] ) )
        {
            return result;
        }
        // Not separated with a's ends on b's line implies b's ends on a's
        // line too (also for degenerate segments).
        if ( a_sides[0] == 0 && a_sides[1] == 0 && b_sides[0] == 0 &&
             b_sides[1] == 0 )
        {
            result.collinear = true;
            result.positions = collinear_positions( a, b );
            return result;
        }
        // With separation ruled out, two nonzero sides have opposite signs, so the segment crosses
        // the other line strictly between its ends. Sides {0, -1} and {1, -1} give vertex0 on the
        // first and inside on the second.
        auto position = []( const std::array< int, 2 >& sides )
        {
            if ( sides[0] == 0 )
            {
                return POSITION::vertex0;
            }
            return sides[1] == 0 ? POSITION::vertex1 : POSITION::inside;
        };
        result.positions = { position( a_sides ), position( b_sides ) };
        return result;
    }

    // ---- Segment (or line through two points) against a triangle (3D).

    /// Position on the triangle where the line through a and b meets it,
    /// from the exact sides of the line to the three edges; outside when it
    /// passes beside, or when the line lies in the triangle's plane.
    POSITION line_triangle_position( const Point< 3 >& a,
                                     const Point< 3 >& b,
                                     const quarn::Triangle< 3 >& triangle )
    {
        std::array< int, 3 > sides;
        local_index_t nb_zeros{ 0 };
        local_index_t nonzero_edge{ 0 };
        local_index_t zero_edge{ 0 };
        bool positive{ false };
        bool negative{ false };
        for ( local_index_t e = 0; e < 3; e++ )
        {
            // The sign tells which way edge e turns around the line. A line through the inside
            // sees the three edges turn the same way; one that passes beside the triangle sees
            // both ways.
            sides[e] = quarn::detail::orient3d(
              a, b, vertex( triangle, e ), vertex( triangle, ( e + 1 ) % 3 ) );
            positive = positive || sides[e] > 0;
            negative = negative || sides[e] < 0;
            // zero_edge and nonzero_edge keep the last edge of their kind, so zero_edge is
            // meaningful with one zero and nonzero_edge with two.
            if ( sides[e] == 0 )
            {
                nb_zeros++;
                zero_edge = e;
            }
            else
            {
                nonzero_edge = e;
            }
        }
        // Mixed signs win over zeros: a line that meets the extension of an edge beyond the
        // triangle has a zero too. Three zeros also arise when a and b are the same point.
        if ( ( positive && negative ) || nb_zeros == 3 )
        {
            return POSITION::outside;
        }
        if ( nb_zeros == 2 )
        {
            // On the two edges that meet at the vertex opposite the third.
            return vertex_position(
              static_cast< local_index_t >( ( nonzero_edge + 2 ) % 3 ) );
        }
        return nb_zeros == 1 ? edge_position( zero_edge ) : POSITION::inside;
    }

    /// Point of the segment [a, b] on the triangle's plane.
    Point< 3 > plane_crossing( const Point< 3 >& a,
                               const Point< 3 >& b,
                               const quarn::Triangle< 3 >& triangle )
    {
        const quarn::detail::TriangleFrame< 3 > frame{ vertex( triangle, 0 ),
                                                       vertex( triangle, 1 ),
                                                       vertex( triangle, 2 ) };
        const auto& normal = frame.area_vector;
        const auto& origin = vertex( triangle, 0 );
        return interpolate(
          a,
          b,
          zero_crossing( Vector< 3 >{ origin, a }.dot( normal ),
                         Vector< 3 >{ origin, b }.dot( normal ) ) );
    }

    // ---- Segment against a sphere.

    /// Largest parameter overshoot accepted (and clamped) at the segment's
    /// ends: the rounding of the roots when an end lies on the sphere.
    constexpr double END_TOLERANCE = 1e-10;

    template< index_t dimension >
    IntersectionPoints< dimension > segment_sphere_points(
      const Point< dimension >& start,
      const Point< dimension >& end,
      const Point< dimension >& center,
      double radius )
    {
        IntersectionPoints< dimension > points;
        // Solves a t^2 + 2 b t + c = 0 for the points start + t direction at distance radius from
        // the centre. For a segment from (0, 0) to (4, 0) and a circle of radius 1 around (2, 0):
        // a = 16, b = -8, c = 3, the discriminant is 16, q = 12, and the roots 0.75 and 0.25 give
        // (1, 0) and (3, 0) once sorted.
        const Vector< dimension > direction{ start, end };
        const auto a = direction.length2();
        // A segment of zero length has no direction and yields no point; the negated test also
        // stops a NaN.
        if ( !( a > 0 ) )
        {
            return points;
        }
        const Vector< dimension > from_center{ center, start };
        const auto b = from_center.dot( direction );
        const auto c = from_center.length2() - radius * radius;
        // b^2 - a c written as a (r^2 - d^2), d the distance from the centre
        // to the line: no cancellation when the centre is far from the start.
        const auto perpendicular = from_center - direction * ( b / a );
        const auto discriminant =
          a * ( radius * radius - perpendicular.length2() );
        if ( !( discriminant >= 0 ) )
        {
            return points;
        }
        const auto root = std::sqrt( discriminant );
        // Giving root the sign of b makes this an addition of like signs, with no cancellation.
        // The other root follows from the product of the roots, c / a. q is zero when b and root
        // are both zero; c / q would then divide by zero, and both roots are 0.
        const auto q = -( b + std::copysign( root, b ) );
        std::array< double, 2 > ts{ { q / a, q != 0 ? c / q : q / a } };
        if ( ts[1] < ts[0] )
        {
            std::swap( ts[0], ts[1] );
        }
        const auto nb_roots = discriminant == 0 ? 1 : 2;
        double previous{ -1 };
        for ( int r = 0; r < nb_roots; r++ )
        {
            const auto t = ts[r];
            // An end lying on the sphere may give t = -5e-11 instead of 0; it is kept and clamped,
            // while t = 1.2 is dropped. Roots are tested one by one, so a segment that leaves the
            // sphere from inside gives one point and one wholly inside gives none.
            if ( !( t >= -END_TOLERANCE && t <= 1 + END_TOLERANCE ) )
            {
                continue;
            }
            const auto clamped = std::clamp( t, 0., 1. );
            // Two roots that clamp to the same end would give that end twice.
            if ( clamped == previous )
            {
                continue;
            }
            previous = clamped;
            points.push_back( interpolate( start, end, clamped ) );
        }
        return points;
    }

    template< index_t dimension >
    Point< dimension > sphere_closest( const Point< dimension >& point,
                                       const Point< dimension >& center,
                                       double radius )
    {
        const Vector< dimension > from_center{ center, point };
        const auto length = from_center.length();
        // The centre has no direction to move along, and every point of the sphere is equally
        // near, so the one along the first axis is taken.
        if ( !( length > 0 ) )
        {
            Point< dimension > on_sphere{ center };
            on_sphere.set_value( 0, center.value( 0 ) + radius );
            return on_sphere;
        }
        return center + from_center * ( radius / length );
    }
} // namespace

namespace quarn
{
    // Collinear segments that overlap get vertex or inside positions here and not parallel; the
    // collinear flag is dropped.
    std::pair< POSITION, POSITION > segment_segment_intersection_detection(
      const Segment< 2 >& segment0,
      const Segment< 2 >& segment1 )
    {
        return segment_segment_crossing( segment0, segment1 ).positions;
    }

    // The parallel position means that both ends lie on the line. A segment that runs along the
    // line at a distance has both ends on one side and is outside.
    POSITION segment_line_intersection_detection(
      const Segment< 2 >& segment,
      const InfiniteLine< 2 >& line )
    {
        const auto side = line_side( line );
        return hyperplane_position( side( vertex( segment, 0 ) ),
                                    side( vertex( segment, 1 ) ) );
    }

    POSITION segment_plane_intersection_detection( const Segment< 3 >& segment,
                                                   const Plane& plane )
    {
        const auto side = plane_side( plane );
        return hyperplane_position( side( vertex( segment, 0 ) ),
                                    side( vertex( segment, 1 ) ) );
    }

    std::pair< POSITION, POSITION > segment_triangle_intersection_detection(
      const Segment< 3 >& segment,
      const Triangle< 3 >& triangle )
    {
        const auto& start = vertex( segment, 0 );
        const auto& end = vertex( segment, 1 );
        const auto& v0 = vertex( triangle, 0 );
        const auto& v1 = vertex( triangle, 1 );
        const auto& v2 = vertex( triangle, 2 );
        const auto start_side = detail::orient3d( v0, v1, v2, start );
        const auto end_side = detail::orient3d( v0, v1, v2, end );
        // Both ends are in the triangle's plane. Collinear triangle vertices give zero for any
        // point as well, so such a triangle ends up here too.
        if ( start_side == 0 && end_side == 0 )
        {
            return { POSITION::parallel, POSITION::parallel };
        }
        if ( start_side == end_side )
        {
            return { POSITION::outside, POSITION::outside };
        }
        // The ends are now on different sides, or one is on the plane, so the point where the line
        // meets the plane belongs to the segment. Testing the infinite line against the three
        // edges is therefore enough.
        const auto on_triangle = line_triangle_position( start, end, triangle );
        if ( on_triangle == POSITION::outside )
        {
            return { POSITION::outside, POSITION::outside };
        }
        const auto on_segment = start_side == 0 ? POSITION::vertex0
                                : end_side == 0 ? POSITION::vertex1
                                                : POSITION::inside;
        return { on_segment, on_triangle };
    }

    IntersectionResult< Point< 2 > > segment_segment_intersection(
      const Segment< 2 >& segment0,
      const Segment< 2 >& segment1 )
    {
        const auto crossing = segment_segment_crossing( segment0, segment1 );
        // Reported as parallel whether the segments overlap or lie apart on their line; the
        // detection function tells the two cases apart.
        if ( crossing.collinear )
        {
            return IntersectionResult< Point< 2 > >{
                INTERSECTION_TYPE::parallel
            };
        }
        const auto [on_first, on_second] = crossing.positions;
        if ( on_first == POSITION::outside )
        {
            return {};
        }
        const auto& a = vertex( segment0, 0 );
        const auto& b = vertex( segment1, 0 );
        Point< 2 > point;
        // An end that lies on the other segment is returned as given, without rounding; an end of
        // the first segment has priority when two ends meet.
        if ( on_first != POSITION::inside )
        {
            point = vertex( segment0, detail::position_to_index( on_first ) );
        }
        else if ( on_second != POSITION::inside )
        {
            point = vertex( segment1, detail::position_to_index( on_second ) );
        }
        else
        {
            // For (0, 0)-(4, 0) and (1, -1)-(1, 1): da = (4, 0), db = (0, 2), ab = (1, -1). The
            // cross product goes from -cross(ab, db) = -2 at a to 8 - 2 = 6 at the other end, so t
            // = -2 / (-2 - 6) = 0.25 and the point is (1, 0).
            const auto da = segment0.direction();
            const auto db = segment1.direction();
            const Vector< 2 > ab{ a, b };
            auto cross = []( const Vector< 2 >& u, const Vector< 2 >& v ) {
                return u.value( 0 ) * v.value( 1 ) -
                       u.value( 1 ) * v.value( 0 );
            };
            // a + t da on b's line: cross(a + t da - b, db) = 0.
            point =
              interpolate( a,
                           vertex( segment0, 1 ),
                           zero_crossing( -cross( ab, db ),
                                          cross( da, db ) - cross( ab, db ) ) );
        }
        return point_result(
          point, on_segment( segment0 ), on_segment( segment1 ) );
    }

    IntersectionResult< Point< 2 > > segment_line_intersection(
      const Segment< 2 >& segment,
      const InfiniteLine< 2 >& line )
    {
        return segment_hyperplane_intersection( segment,
                                                line_side( line ),
                                                line_signed_distance( line ),
                                                on_line( line ) );
    }

    IntersectionResult< Point< 3 > > segment_plane_intersection(
      const Segment< 3 >& segment,
      const Plane& plane )
    {
        return segment_hyperplane_intersection( segment,
                                                plane_side( plane ),
                                                plane_signed_distance( plane ),
                                                on_plane( plane ) );
    }

    IntersectionResult< Point< 3 > > line_plane_intersection(
      const InfiniteLine< 3 >& line,
      const Plane& plane )
    {
        const auto& direction = line.direction();
        const auto& normal = plane.normal();
        // With the origin at zero this is the exact sign of direction . normal. Zero covers a line
        // in the plane as well as one beside it; both are parallel.
        if ( detail::dot_sign( direction, Point< 3 >{}, normal ) == 0 )
        {
            return IntersectionResult< Point< 3 > >{
                INTERSECTION_TYPE::parallel
            };
        }
        // From (origin + t direction - plane origin) . normal = 0. For origin (0, 0, 5), direction
        // (0, 0, -1) and the plane z = 2 with normal (0, 0, 1), t = -3 / -1 = 3 gives (0, 0, 2). t
        // is not clamped, as the line runs both ways.
        const auto t =
          Vector< 3 >{ line.origin(), plane.origin() }.dot( normal ) /
          direction.dot( normal );
        return point_result(
          line.origin() + direction * t, on_line( line ), on_plane( plane ) );
    }

    IntersectionResult< Point< 3 > > segment_triangle_intersection(
      const Segment< 3 >& segment,
      const Triangle< 3 >& triangle )
    {
        const auto [on_segment_position, on_triangle_position] =
          segment_triangle_intersection_detection( segment, triangle );
        if ( on_segment_position == POSITION::parallel )
        {
            return IntersectionResult< Point< 3 > >{
                INTERSECTION_TYPE::parallel
            };
        }
        if ( on_segment_position == POSITION::outside )
        {
            return {};
        }
        Point< 3 > point;
        // Exact input points come first: an end of the segment on the triangle, then a vertex of
        // the triangle. Crossings on an edge or inside are computed.
        if ( on_segment_position != POSITION::inside )
        {
            point = vertex( segment,
                            detail::position_to_index( on_segment_position ) );
        }
        else if ( on_triangle_position >= POSITION::vertex0 &&
                  on_triangle_position <= POSITION::vertex2 )
        {
            point = vertex( triangle,
                            detail::position_to_index( on_triangle_position ) );
        }
        else
        {
            point = plane_crossing(
              vertex( segment, 0 ), vertex( segment, 1 ), triangle );
        }
        return point_result(
          point, on_segment( segment ), on_triangle( triangle ) );
    }

    IntersectionResult< Point< 3 > > line_triangle_intersection(
      const InfiniteLine< 3 >& line,
      const Triangle< 3 >& triangle )
    {
        const auto& origin = line.origin();
        // A second point far enough for origin + direction not to round back
        // onto the origin.
        double scale{ 1 };
        // At origin x = 1e17, adding a unit step changes nothing because doubles are 16 apart
        // there; with scale 1e17 the second point is near 2e17.
        for ( local_index_t i = 0; i < 3; i++ )
        {
            scale = std::max( scale, std::fabs( origin.value( i ) ) );
            for ( local_index_t v = 0; v < 3; v++ )
            {
                scale = std::max(
                  scale, std::fabs( vertex( triangle, v ).value( i ) ) );
            }
        }
        const auto second = origin + line.direction() * scale;
        const auto& v0 = vertex( triangle, 0 );
        const auto& v1 = vertex( triangle, 1 );
        const auto& v2 = vertex( triangle, 2 );
        if ( detail::orient3d( v0, v1, v2, origin ) == 0 &&
             detail::orient3d( v0, v1, v2, second ) == 0 )
        {
            return IntersectionResult< Point< 3 > >{
                INTERSECTION_TYPE::parallel
            };
        }
        // origin and second only define the line; their sides of the plane are not compared, since
        // the crossing may lie beyond either.
        const auto position =
          line_triangle_position( origin, second, triangle );
        if ( position == POSITION::outside )
        {
            return {};
        }
        Point< 3 > point;
        if ( position >= POSITION::vertex0 && position <= POSITION::vertex2 )
        {
            point = vertex( triangle, detail::position_to_index( position ) );
        }
        else
        {
            const detail::TriangleFrame< 3 > frame{ v0, v1, v2 };
            const auto& normal = frame.area_vector;
            const auto t = Vector< 3 >{ origin, v0 }.dot( normal ) /
                           line.direction().dot( normal );
            point = origin + line.direction() * t;
        }
        return point_result( point, on_line( line ), on_triangle( triangle ) );
    }

    template< index_t dimension >
    IntersectionResult< IntersectionPoints< dimension > >
    segment_sphere_intersection( const Segment< dimension >& segment,
                                 const Sphere< dimension >& sphere )
    {
        const auto& center = sphere.origin();
        const auto radius = sphere.radius();
        return points_result(
          segment_sphere_points(
            vertex( segment, 0 ), vertex( segment, 1 ), center, radius ),
          on_segment( segment ),
          [&center, radius]( const Point< dimension >& point )
          { return sphere_closest( point, center, radius ); } );
    }

    IntersectionResult< IntersectionPoints< 3 > > triangle_circle_intersection(
      const Triangle< 3 >& triangle,
      const Circle& circle )
    {
        const auto& plane = circle.plane();
        const auto& center = plane.origin();
        const auto& normal = plane.normal();
        const auto radius = circle.radius();
        std::array< SIDE, 3 > sides;
        std::array< double, 3 > heights;
        for ( local_index_t v = 0; v < 3; v++ )
        {
            sides[v] = point_side_to_plane( vertex( triangle, v ), plane );
            heights[v] =
              Vector< 3 >{ center, vertex( triangle, v ) }.dot( normal );
        }
        if ( sides[0] == SIDE::zero && sides[1] == SIDE::zero &&
             sides[2] == SIDE::zero )
        {
            return IntersectionResult< IntersectionPoints< 3 > >{
                INTERSECTION_TYPE::parallel
            };
        }
        // The chord of the triangle in the circle's plane: its vertices on
        // the plane and the crossings of its edges.
        IntersectionPoints< 3 > chord;
        // Each vertex and each edge is visited once, so a vertex on the plane enters once and its
        // edges add nothing. Sides (+, -, -) give two edge crossings, (0, +, -) vertex 0 and a
        // crossing on edge 1, and (0, 0, +) the two ends of edge 0.
        for ( local_index_t v = 0; v < 3; v++ )
        {
            const auto next = static_cast< local_index_t >( ( v + 1 ) % 3 );
            if ( sides[v] == SIDE::zero )
            {
                chord.push_back( vertex( triangle, v ) );
            }
            else if ( sides[next] != SIDE::zero && sides[next] != sides[v] )
            {
                chord.push_back(
                  interpolate( vertex( triangle, v ),
                               vertex( triangle, next ),
                               zero_crossing( heights[v], heights[next] ) ) );
            }
        }
        // Fewer than two points means that the plane misses the triangle or touches a single
        // vertex; both give an empty result.
        if ( chord.size() != 2 )
        {
            return {};
        }
        // The chord lies in the circle's plane, where the sphere of the same centre and radius
        // cuts out exactly that circle, so the sphere routine serves here.
        auto points =
          segment_sphere_points( chord[0], chord[1], center, radius );
        // Counter-clockwise angles around the normal from the direction of
        // vertex 0 (its projection on the plane).
        const auto reference =
          Vector< 3 >{ center,
                       point_plane_projection( vertex( triangle, 0 ), plane ) };
        // One point needs no order. If vertex 0 projects on the centre there is no reference
        // direction, and the order along the chord stays.
        if ( points.size() == 2 && reference.length2() > 0 )
        {
            auto angle = [&]( const Point< 3 >& point )
            {
                const Vector< 3 > to_point{ center, point };
                const auto angle =
                  std::atan2( reference.cross( to_point ).dot( normal ),
                              reference.dot( to_point ) );
                // atan2 gives angles from -pi to pi; adding a full turn to negative ones makes
                // -pi/2 into 3 pi/2, so that point follows one at pi/2.
                return angle < 0 ? angle + 2 * std::numbers::pi : angle;
            };
            if ( angle( points[1] ) < angle( points[0] ) )
            {
                std::swap( points[0], points[1] );
            }
        }
        // A point off the circle's axis is first brought into the plane; the radial move then
        // stays in the plane and ends on the circle.
        return points_result(
          std::move( points ),
          on_triangle( triangle ),
          [&]( const Point< 3 >& point )
          {
              return sphere_closest(
                point_plane_projection( point, plane ), center, radius );
          } );
    }

    // The template body is in this source file, so other sources can link only to the dimensions
    // instantiated here.
    template IntersectionResult< IntersectionPoints< 2 > >
    segment_sphere_intersection( const Segment< 2 >&, const Sphere< 2 >& );
    template IntersectionResult< IntersectionPoints< 3 > >
    segment_sphere_intersection( const Segment< 3 >&, const Sphere< 3 >& );
} // namespace quarn
