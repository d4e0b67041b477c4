/*
 * Computes the distance between two segments, or a segment and a triangle, together with a point
 * on each that attains it, and the signed distance from a point to a triangle. The segment pair is
 * solved in closed form with clamped parameters. The triangle case first looks for a crossing,
 * then takes the best of the segment's ends against the triangle and the segment against each
 * edge, so it relies on the segment pair solution.
 */
#include <algorithm>
#include <cmath>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection.h>
#include <kernova/geometry/sign.h>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::Point;
    using quarn::Vector;

    /// Below this value of sin^2 of their angle, segments are parallel: the
    /// general solution is then dominated by rounding.
    constexpr double PARALLEL_SINE2 = 1e-14;

    // Returning the start itself for t == 0 skips the multiplication, which would turn an infinite
    // component of the direction into NaN.
    template< index_t dimension >
    Point< dimension > at( const Point< dimension >& start,
                           const Vector< dimension >& direction,
                           double t )
    {
        return t == 0 ? start : start + direction * t;
    }

    template< index_t dimension >
    bool is_finite( const Point< dimension >& point )
    {
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            if ( !std::isfinite( point.value( i ) ) )
            {
                return false;
            }
        }
        return true;
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    std::tuple< double, Point< dimension >, Point< dimension > >
    segment_segment_distance( const Segment< dimension >& segment0,
                              const Segment< dimension >& segment1 )
    {
        // Minimise |p0 + s d0 - (p1 + t d1)| over [0, 1]^2. With parallel
        // segments s starts at 0, which yields the pair nearest the first
        // segment's start once t is clamped and s recomputed.
        const auto& p0 = segment0.vertices()[0].get();
        const auto& q0 = segment0.vertices()[1].get();
        const auto& p1 = segment1.vertices()[0].get();
        const auto& q1 = segment1.vertices()[1].get();
        const Vector< dimension > d0{ p0, q0 };
        const Vector< dimension > d1{ p1, q1 };
        // Runs from p1 to p0, so the signs of c and f below depend on this order.
        const Vector< dimension > r{ p1, p0 };
        const auto a = d0.length2();
        const auto e = d1.length2();
        const auto f = d1.dot( r );
        double s{ 0 };
        double t{ 0 };
        if ( a == 0 && e == 0 )
        {
            // Two points.
        }
        else if ( a == 0 )
        {
            // The first segment is a single point, so s has no effect and t is that point's
            // clamped projection on the second.
            t = std::clamp( f / e, 0., 1. );
        }
        else
        {
            const auto c = d0.dot( r );
            if ( e == 0 )
            {
                s = std::clamp( -c / a, 0., 1. );
            }
            else
            {
                const auto b = d0.dot( d1 );
                const auto denominator = a * e - b * b;
                // The denominator is a * e * sin^2 of the angle, so scaling the bound by a * e
                // makes the test independent of the lengths. When it fails, s stays 0.
                if ( denominator > PARALLEL_SINE2 * a * e )
                {
                    s = std::clamp( ( b * f - c * e ) / denominator, 0., 1. );
                }
                // Best t for the chosen s. While it stays in [0, 1] the pair is final; once it is
                // clamped, s has to be recomputed for that end of the second segment. For
                // (0,0,0)-(2,0,0) and (1,1,0)-(3,1,0), s = 0 gives t = -2 / 4 = -0.5, so t becomes
                // 0 and s becomes 2 / 4 = 0.5, the point (1,0,0).
                t = ( b * s + f ) / e;
                if ( t < 0 )
                {
                    t = 0;
                    s = std::clamp( -c / a, 0., 1. );
                }
                else if ( t > 1 )
                {
                    t = 1;
                    s = std::clamp( ( b - c ) / a, 0., 1. );
                }
            }
        }
        // At parameter 1 the stored end is returned, since start + direction can round to a
        // slightly different point.
        const auto on0 = s == 1 ? q0 : at( p0, d0, s );
        const auto on1 = t == 1 ? q1 : at( p1, d1, t );
        return { point_point_distance( on0, on1 ), on0, on1 };
    }

    std::tuple< double, Point< 3 >, Point< 3 > > segment_triangle_distance(
      const Segment< 3 >& segment,
      const Triangle< 3 >& triangle )
    {
        const auto& vertices = segment.vertices();
        const auto& corners = triangle.vertices();
        bool finite{ true };
        for ( const auto& point : vertices )
        {
            finite = finite && is_finite( point.get() );
        }
        for ( const auto& point : corners )
        {
            finite = finite && is_finite( point.get() );
        }
        // The intersection is only computed for finite coordinates. With a NaN or infinite one the
        // code goes straight to the distance candidates below.
        if ( finite )
        {
            const auto crossing =
              segment_triangle_intersection( segment, triangle );
            if ( crossing.result )
            {
                return { 0., *crossing.result, *crossing.result };
            }
        }
        // Otherwise the closest pair involves an end of the segment or an
        // edge of the triangle (coplanar contacts included).
        std::tuple< double, Point< 3 >, Point< 3 > > best{
            std::numeric_limits< double >::infinity(),
            vertices[0].get(),
            corners[0].get()
        };
        // The strict comparison keeps the earlier candidate on a tie and rejects a NaN distance.
        // If no candidate is accepted, the infinite distance and the first vertices are returned.
        auto keep = [&best]( double distance,
                             const Point< 3 >& on_segment,
                             const Point< 3 >& on_triangle )
        {
            if ( distance < std::get< 0 >( best ) )
            {
                best = { distance, on_segment, on_triangle };
            }
        };
        for ( const auto& end : vertices )
        {
            const auto closest =
              detail::point_triangle_closest( end.get(), triangle );
            keep( closest.distance, end.get(), closest.point );
        }
        // The modulo closes the loop: edges 0-1, 1-2 and 2-0.
        for ( local_index_t e = 0; e < 3; e++ )
        {
            const auto [distance, on_segment, on_edge] =
              segment_segment_distance(
                segment,
                Segment< 3 >{ corners[e].get(),
                              corners[( e + 1 ) % 3].get() } );
            keep( distance, on_segment, on_edge );
        }
        return best;
    }

    // The size comes from the distance and the sign from a separate side test, so a point nearest
    // to an edge is signed too: (2,0,-1) against the unit right triangle in z = 0 gives -sqrt(2).
    // A point in the plane keeps a positive distance.
    double point_triangle_signed_distance( const Point< 3 >& point,
                                           const Triangle< 3 >& triangle )
    {
        const auto distance = point_triangle_distance( point, triangle );
        return point_side_to_triangle( point, triangle ) == SIDE::negative
                 ? -distance
                 : distance;
    }

    // The template bodies are in this source file, so other sources can link only against the
    // dimensions instantiated here.
    template std::tuple< double, Point< 2 >, Point< 2 > >
    segment_segment_distance( const Segment< 2 >&, const Segment< 2 >& );
    template std::tuple< double, Point< 3 >, Point< 3 > >
    segment_segment_distance( const Segment< 3 >&, const Segment< 3 >& );
} // namespace quarn
