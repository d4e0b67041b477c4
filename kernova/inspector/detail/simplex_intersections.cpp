#include <algorithm>
#include <cmath>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/inspector/detail/simplex_intersections.h>
#include <optional>

namespace quarn::detail
{
    namespace
    {
        using Point2 = Point< 2 >;
        using Point3 = Point< 3 >;

        /// p collinear with [a, b]: true when it lies between them.
        bool collinear_point_on_segment( const Point2& p,
                                         const Point2& a,
                                         const Point2& b )
        {
            for ( local_index_t c = 0; c < 2; c++ )
            {
                const auto low = std::min( a.value( c ), b.value( c ) );
                const auto high = std::max( a.value( c ), b.value( c ) );
                if ( p.value( c ) < low || p.value( c ) > high )
                {
                    return false;
                }
            }
            return true;
        }

        bool segments_meet( const Point2& a,
                            const Point2& b,
                            const Point2& c,
                            const Point2& d )
        {
            const auto o1 = orient2d( a, b, c );
            const auto o2 = orient2d( a, b, d );
            const auto o3 = orient2d( c, d, a );
            const auto o4 = orient2d( c, d, b );
            if ( o1 * o2 < 0 && o3 * o4 < 0 )
            {
                return true;
            }
            return ( o1 == 0 && collinear_point_on_segment( c, a, b ) )
                   || ( o2 == 0 && collinear_point_on_segment( d, a, b ) )
                   || ( o3 == 0 && collinear_point_on_segment( a, c, d ) )
                   || ( o4 == 0 && collinear_point_on_segment( b, c, d ) );
        }

        /// The triangle is not flat.
        bool point_in_triangle( const Point2& p, const TrianglePoints< 2 >& t )
        {
            const auto o0 = orient2d( t[0], t[1], p );
            const auto o1 = orient2d( t[1], t[2], p );
            const auto o2 = orient2d( t[2], t[0], p );
            const bool negative = o0 < 0 || o1 < 0 || o2 < 0;
            const bool positive = o0 > 0 || o1 > 0 || o2 > 0;
            return !( negative && positive );
        }

        bool segment_meets_triangle( const Point2& s0,
                                     const Point2& s1,
                                     const TrianglePoints< 2 >& t )
        {
            if ( point_in_triangle( s0, t ) || point_in_triangle( s1, t ) )
            {
                return true;
            }
            for ( local_index_t e = 0; e < 3; e++ )
            {
                if ( segments_meet( s0, s1, t[e], t[( e + 1 ) % 3] ) )
                {
                    return true;
                }
            }
            return false;
        }

        bool triangles_meet( const TrianglePoints< 2 >& t1,
                             const TrianglePoints< 2 >& t2 )
        {
            for ( local_index_t e = 0; e < 3; e++ )
            {
                for ( local_index_t f = 0; f < 3; f++ )
                {
                    if ( segments_meet( t1[e], t1[( e + 1 ) % 3], t2[f],
                                        t2[( f + 1 ) % 3] ) )
                    {
                        return true;
                    }
                }
            }
            return point_in_triangle( t1[0], t2 )
                   || point_in_triangle( t2[0], t1 );
        }

        /// Drops the axis: orientations of coplanar points keep their
        /// relations in the projection when the plane is not parallel to
        /// the axis.
        Point2 project( const Point3& p, local_index_t axis )
        {
            return Point2{ { p.value( ( axis + 1 ) % 3 ),
                             p.value( ( axis + 2 ) % 3 ) } };
        }

        std::optional< local_index_t > projection_axis(
          const TrianglePoints< 3 >& t )
        {
            for ( local_index_t axis = 0; axis < 3; axis++ )
            {
                if ( orient2d( t[0], t[1], t[2], axis ) != 0 )
                {
                    return axis;
                }
            }
            return std::nullopt;
        }

        TrianglePoints< 2 > project( const TrianglePoints< 3 >& t,
                                     local_index_t axis )
        {
            return { project( t[0], axis ), project( t[1], axis ),
                     project( t[2], axis ) };
        }

        /// side0 and side1: orient3d of the triangle and of s0 and s1.
        bool segment_meets_triangle( const Point3& s0,
                                     const Point3& s1,
                                     const TrianglePoints< 3 >& t,
                                     int side0,
                                     int side1 )
        {
            if ( side0 * side1 > 0 )
            {
                return false;
            }
            if ( side0 == 0 && side1 == 0 )
            {
                const auto axis = projection_axis( t ).value();
                return segment_meets_triangle(
                  project( s0, axis ), project( s1, axis ), project( t, axis ) );
            }
            // The segment's line crosses the plane once, within the segment:
            // the crossing point lies in the triangle when it is on the same
            // side of the three edges.
            const auto o0 = orient3d( s0, s1, t[0], t[1] );
            const auto o1 = orient3d( s0, s1, t[1], t[2] );
            const auto o2 = orient3d( s0, s1, t[2], t[0] );
            const bool negative = o0 < 0 || o1 < 0 || o2 < 0;
            const bool positive = o0 > 0 || o1 > 0 || o2 > 0;
            return !( negative && positive );
        }

        bool segment_meets_triangle( const Point3& s0,
                                     const Point3& s1,
                                     const TrianglePoints< 3 >& t )
        {
            return segment_meets_triangle( s0, s1, t,
                                           orient3d( t[0], t[1], t[2], s0 ),
                                           orient3d( t[0], t[1], t[2], s1 ) );
        }

        /// The three signs have one strict sign.
        bool strictly_one_side( const std::array< int, 3 >& sides )
        {
            return ( sides[0] > 0 && sides[1] > 0 && sides[2] > 0 )
                   || ( sides[0] < 0 && sides[1] < 0 && sides[2] < 0 );
        }

        bool triangles_meet( const TrianglePoints< 3 >& t1,
                             const TrianglePoints< 3 >& t2 )
        {
            // sides2: the points of t2 against the plane of t1, and the
            // other way round.
            std::array< int, 3 > sides2;
            for ( local_index_t v = 0; v < 3; v++ )
            {
                sides2[v] = orient3d( t1[0], t1[1], t1[2], t2[v] );
            }
            if ( sides2[0] == 0 && sides2[1] == 0 && sides2[2] == 0 )
            {
                const auto axis = projection_axis( t1 ).value();
                return triangles_meet( project( t1, axis ), project( t2, axis ) );
            }
            if ( strictly_one_side( sides2 ) )
            {
                return false;
            }
            std::array< int, 3 > sides1;
            for ( local_index_t v = 0; v < 3; v++ )
            {
                sides1[v] = orient3d( t2[0], t2[1], t2[2], t1[v] );
            }
            if ( strictly_one_side( sides1 ) )
            {
                return false;
            }
            for ( local_index_t e = 0; e < 3; e++ )
            {
                const auto f = static_cast< local_index_t >( ( e + 1 ) % 3 );
                if ( segment_meets_triangle(
                       t1[e], t1[f], t2, sides1[e], sides1[f] )
                     || segment_meets_triangle(
                       t2[e], t2[f], t1, sides2[e], sides2[f] ) )
                {
                    return true;
                }
            }
            return false;
        }

        /// Orientations of projected points along the axis of the largest
        /// rounded normal component of a triangle, decided in floating
        /// point when certified by the error bound of the exact predicates'
        /// filter (0 when they cannot tell).
        class CertifiedProjection
        {
        public:
            // Inlined: a pair test makes one projection and up to a dozen
            // orientations, each a few products.
            [[gnu::always_inline]] CertifiedProjection( const Point3& v,
                                 const Point3& a1,
                                 const Point3& a2 )
            {
                const auto normal =
                  Vector< 3 >{ v, a1 }.cross( Vector< 3 >{ v, a2 } );
                local_index_t axis{ 0 };
                for ( local_index_t d = 1; d < 3; d++ )
                {
                    if ( std::abs( normal.value( d ) )
                         > std::abs( normal.value( axis ) ) )
                    {
                        axis = d;
                    }
                }
                x_ = static_cast< local_index_t >( ( axis + 1 ) % 3 );
                y_ = static_cast< local_index_t >( ( axis + 2 ) % 3 );
            }

            /// Sign of orient2d(a, b, c, axis), 0 when not certified.
            [[gnu::always_inline]] int orientation( const Point3& a,
                             const Point3& b,
                             const Point3& c ) const
            {
                constexpr double epsilon = 0x1p-53;
                constexpr double relative_bound =
                  ( 3. + 32. * epsilon ) * epsilon;
                const double left = ( b.value( x_ ) - a.value( x_ ) )
                                    * ( c.value( y_ ) - a.value( y_ ) );
                const double right = ( b.value( y_ ) - a.value( y_ ) )
                                     * ( c.value( x_ ) - a.value( x_ ) );
                const double determinant = left - right;
                const double permanent = std::abs( left ) + std::abs( right );
                // Also 0 for non-finite values.
                if ( !( permanent >= 0x1p-900 && permanent < 0x1p900 ) )
                {
                    return 0;
                }
                const double bound = relative_bound * permanent;
                return determinant > bound ? 1
                                           : ( determinant < -bound ? -1 : 0 );
            }

        private:
            local_index_t x_{ 0 };
            local_index_t y_{ 0 };
        };

        /// Whether p and q lie strictly outside one side at v of the
        /// projected triangle (v, c1, c2) that turns as `turn`.
        [[gnu::always_inline]] inline bool beyond_a_side_at(
          const CertifiedProjection& projection,
          const Point3& v,
          const Point3& c1,
          const Point3& c2,
          int turn,
          const Point3& p,
          const Point3& q )
        {
            return ( projection.orientation( v, c1, p ) == -turn
                     && projection.orientation( v, c1, q ) == -turn )
                   || ( projection.orientation( c2, v, p ) == -turn
                        && projection.orientation( c2, v, q ) == -turn );
        }

        /// The triangles (v, a1, a2) and (v, b1, b2) meet at v only, shown
        /// in a projection along an axis: the points of one triangle other
        /// than v lie strictly outside one side at v of the other projected
        /// triangle. The projection of the first triangle is not flat, so
        /// that only v projects onto v. Decided on floating-point
        /// orientations certified by the error bound of the exact
        /// predicates' filter; false when they cannot tell.
        bool apart_in_projection( const Point3& v,
                                  const Point3& a1,
                                  const Point3& a2,
                                  const Point3& b1,
                                  const Point3& b2 )
        {
            // Any axis along which the first triangle is not flat will do:
            // that of the largest rounded normal component is the likeliest.
            const CertifiedProjection projection{ v, a1, a2 };
            const auto turn = projection.orientation( v, a1, a2 );
            if ( turn == 0 )
            {
                return false;
            }
            if ( beyond_a_side_at( projection, v, a1, a2, turn, b1, b2 ) )
            {
                return true;
            }
            // Around a vertex of a fan, the triangle facing the first one
            // often has a side through v along one of the first one's.
            const auto other_turn = projection.orientation( v, b1, b2 );
            return other_turn != 0
                   && beyond_a_side_at( projection, v, b1, b2, other_turn, a1, a2 );
        }

        /// The triangles share no point and lie apart in a projection along
        /// an axis: a side of one has the other's three points strictly
        /// beyond it. Decided on certified floating-point orientations;
        /// false when they cannot tell. Triangles within rounding of one
        /// plane, whose orientations against each other's planes need the
        /// exact stage, are mostly told apart so.
        bool apart_by_a_side_in_projection( const TrianglePoints< 3 >& t1,
                                            const TrianglePoints< 3 >& t2 )
        {
            const CertifiedProjection projection{ t1[0], t1[1], t1[2] };
            const auto beyond = [&projection]( const TrianglePoints< 3 >& t,
                                               const TrianglePoints< 3 >& other ) {
                for ( local_index_t e = 0; e < 3; e++ )
                {
                    const auto& a = t[e];
                    const auto& b = t[( e + 1 ) % 3];
                    const auto inside = projection.orientation( a, b, t[( e + 2 ) % 3] );
                    if ( inside != 0
                         && projection.orientation( a, b, other[0] ) == -inside
                         && projection.orientation( a, b, other[1] ) == -inside
                         && projection.orientation( a, b, other[2] ) == -inside )
                    {
                        return true;
                    }
                }
                return false;
            };
            return beyond( t1, t2 ) || beyond( t2, t1 );
        }

        /// a and b lie strictly on the same side of the line (p, q) in the
        /// plane of the triangles (p, q, a) and (p, q, b).
        bool same_side_of_shared_edge( const Point2& p,
                                       const Point2& q,
                                       const Point2& a,
                                       const Point2& b )
        {
            return orient2d( p, q, a ) * orient2d( p, q, b ) > 0;
        }

        bool same_side_of_shared_edge( const Point3& p,
                                       const Point3& q,
                                       const Point3& a,
                                       const Point3& b )
        {
            // a and b on either side of (p, q) in a projection where (p, q,
            // a) is not flat: apart whether or not the four points lie in
            // one plane, without the exact test of that plane.
            const CertifiedProjection projection{ p, q, a };
            const auto turn = projection.orientation( p, q, a );
            if ( turn != 0 && projection.orientation( p, q, b ) == -turn )
            {
                return false;
            }
            if ( orient3d( p, q, a, b ) != 0 )
            {
                return false;
            }
            const TrianglePoints< 3 > first{ p, q, a };
            const auto axis = projection_axis( first ).value();
            return same_side_of_shared_edge( project( p, axis ),
                                             project( q, axis ),
                                             project( a, axis ),
                                             project( b, axis ) );
        }

        /// The segment [p, s] leaves the triangle's vertex p inside the
        /// triangle: it meets the triangle beyond p.
        bool segment_enters_triangle( const Point2& s,
                                      const TrianglePoints< 2 >& t,
                                      local_index_t shared )
        {
            const auto& p = t[shared];
            const auto& a = t[( shared + 1 ) % 3];
            const auto& b = t[( shared + 2 ) % 3];
            return point_in_triangle( s, t ) || segments_meet( p, s, a, b );
        }

        bool segment_enters_triangle( const Point3& s,
                                      const TrianglePoints< 3 >& t,
                                      local_index_t shared )
        {
            if ( orient3d( t[0], t[1], t[2], s ) != 0 )
            {
                return false;
            }
            const auto axis = projection_axis( t ).value();
            return segment_enters_triangle(
              project( s, axis ), project( t, axis ), shared );
        }
    } // namespace

    template< index_t dimension >
    bool is_triangle_flat( const TrianglePoints< dimension >& triangle )
    {
        if constexpr ( dimension == 2 )
        {
            return orient2d( triangle[0], triangle[1], triangle[2] ) == 0;
        }
        else
        {
            return !projection_axis( triangle ).has_value();
        }
    }

    template< index_t dimension >
    bool triangles_intersect( const TrianglePoints< dimension >& first,
                              const TrianglePoints< dimension >& second )
    {
        std::array< int, 3 > shared{ -1, -1, -1 };
        for ( local_index_t v = 0; v < 3; v++ )
        {
            for ( local_index_t w = 0; w < 3; w++ )
            {
                if ( first[v] == second[w] )
                {
                    shared[v] = w;
                    break;
                }
            }
        }
        return triangles_intersect( first, second, shared );
    }

    template< index_t dimension >
    bool triangles_intersect( const TrianglePoints< dimension >& first,
                              const TrianglePoints< dimension >& second,
                              const std::array< int, 3 >& shared )
    {
        const auto nb_shared = static_cast< int >(
          std::count_if( shared.begin(), shared.end(),
                         []( int w ) { return w >= 0; } ) );
        if ( nb_shared == 0 )
        {
            if constexpr ( dimension == 3 )
            {
                if ( apart_by_a_side_in_projection( first, second ) )
                {
                    return false;
                }
            }
            return triangles_meet( first, second );
        }
        if ( nb_shared == 3 )
        {
            return true;
        }
        if ( nb_shared == 2 )
        {
            const auto lone = static_cast< local_index_t >(
              std::find( shared.begin(), shared.end(), -1 ) - shared.begin() );
            const auto v1 = static_cast< local_index_t >( ( lone + 1 ) % 3 );
            const auto v2 = static_cast< local_index_t >( ( lone + 2 ) % 3 );
            const auto other = static_cast< local_index_t >(
              3 - shared[v1] - shared[v2] );
            return same_side_of_shared_edge(
              first[v1], first[v2], first[lone], second[other] );
        }
        // One shared vertex: the triangles meet beyond it exactly when the
        // edge opposite it in one triangle meets the other triangle.
        const auto v = static_cast< local_index_t >(
          std::find_if( shared.begin(), shared.end(),
                        []( int w ) { return w >= 0; } )
          - shared.begin() );
        const auto w = static_cast< local_index_t >( shared[v] );
        const auto& a1 = first[( v + 1 ) % 3];
        const auto& a2 = first[( v + 2 ) % 3];
        const auto& b1 = second[( w + 1 ) % 3];
        const auto& b2 = second[( w + 2 ) % 3];
        if constexpr ( dimension == 3 )
        {
            if ( apart_in_projection( first[v], a1, a2, b1, b2 ) )
            {
                return false;
            }
            // The other two points of one triangle strictly on one side of
            // the plane of the other: they meet at the shared vertex only.
            const auto b1_side = orient3d( first[0], first[1], first[2], b1 );
            const auto b2_side = orient3d( first[0], first[1], first[2], b2 );
            if ( b1_side * b2_side > 0 )
            {
                return false;
            }
            const auto a1_side = orient3d( second[0], second[1], second[2], a1 );
            const auto a2_side = orient3d( second[0], second[1], second[2], a2 );
            if ( a1_side * a2_side > 0 )
            {
                return false;
            }
            return segment_meets_triangle( a1, a2, second, a1_side, a2_side )
                   || segment_meets_triangle( b1, b2, first, b1_side, b2_side );
        }
        else
        {
            return segment_meets_triangle( a1, a2, second )
                   || segment_meets_triangle( b1, b2, first );
        }
    }

    template< index_t dimension >
    bool segment_triangle_intersect(
      const SegmentPoints< dimension >& segment,
      const TrianglePoints< dimension >& triangle )
    {
        std::array< int, 2 > shared{ -1, -1 };
        for ( local_index_t e = 0; e < 2; e++ )
        {
            for ( local_index_t v = 0; v < 3; v++ )
            {
                if ( segment[e] == triangle[v] )
                {
                    shared[e] = v;
                }
            }
        }
        if ( shared[0] >= 0 && shared[1] >= 0 )
        {
            return false;
        }
        if ( shared[0] >= 0 )
        {
            return segment_enters_triangle(
              segment[1], triangle, static_cast< local_index_t >( shared[0] ) );
        }
        if ( shared[1] >= 0 )
        {
            return segment_enters_triangle(
              segment[0], triangle, static_cast< local_index_t >( shared[1] ) );
        }
        return segment_meets_triangle( segment[0], segment[1], triangle );
    }

    template bool is_triangle_flat( const TrianglePoints< 2 >& );
    template bool is_triangle_flat( const TrianglePoints< 3 >& );
    template bool triangles_intersect( const TrianglePoints< 2 >&,
                                       const TrianglePoints< 2 >& );
    template bool triangles_intersect( const TrianglePoints< 3 >&,
                                       const TrianglePoints< 3 >& );
    template bool triangles_intersect( const TrianglePoints< 2 >&,
                                       const TrianglePoints< 2 >&,
                                       const std::array< int, 3 >& );
    template bool triangles_intersect( const TrianglePoints< 3 >&,
                                       const TrianglePoints< 3 >&,
                                       const std::array< int, 3 >& );
    template bool segment_triangle_intersect( const SegmentPoints< 2 >&,
                                              const TrianglePoints< 2 >& );
    template bool segment_triangle_intersect( const SegmentPoints< 3 >&,
                                              const TrianglePoints< 3 >& );
} // namespace quarn::detail
