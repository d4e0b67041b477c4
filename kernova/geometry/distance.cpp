/*
 * Computes the closest point of a segment, a triangle or a tetrahedron to a query point, with its
 * distance and barycentric coordinates. Each shape falls back on the simpler one below it: a
 * tetrahedron searches facets as triangles, and a triangle searches edges as segments, whenever
 * the query does not project inside. The signs of the barycentric weights decide both whether the
 * query is inside and which facets or edges need searching. Thin triangles take a slower path with
 * a better conditioned area vector, and degenerate shapes have all their sides searched. The
 * public distance functions keep only the distance of these results, and nothing is stored between
 * calls.
 */
#include <algorithm>
#include <cmath>
#include <kernova/geometry/detail/element_frame.h>
#include <kernova/geometry/distance.h>
#include <limits>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::Point;
    using quarn::Vector;
    using quarn::detail::ClosestPoint;

    template< index_t dimension >
    double distance( const Point< dimension >& a, const Point< dimension >& b )
    {
        return Vector< dimension >{ a, b }.length();
    }

    /// Closest point of the segment [a, b]: squared distance, point and
    /// parameter along the segment (0.5 for a degenerate one).
    template< index_t dimension >
    struct SegmentHit
    {
        // Kept squared so that edges can be compared without a square root; callers take the root
        // once, for the hit they keep.
        double distance2;
        Point< dimension > point;
        // Weight of b in the hit point; a has weight 1 - t.
        double t;
    };

    // Projects p on the line through a and b, then clamps the parameter to the segment. With a =
    // (0, 0), b = (4, 0) and p = (1, 3), the dot product 4 over the squared length 16 gives t =
    // 0.25, the point (1, 0) and a squared distance of 9.
    template< index_t dimension >
    SegmentHit< dimension > segment_hit( const Point< dimension >& p,
                                         const Point< dimension >& a,
                                         const Point< dimension >& b )
    {
        const Vector< dimension > ab{ a, b };
        const auto length2 = ab.length2();
        // Guards the division below. Here a stands for the whole segment, and 0.5 shares the
        // weight equally between the two ends.
        if ( length2 == 0 )
        {
            return { Vector< dimension >{ a, p }.length2(), a, 0.5 };
        }
        const auto t =
          std::clamp( Vector< dimension >{ a, p }.dot( ab ) / length2, 0., 1. );
        // At either end the vertex itself is returned, since a + ab * 1 may differ from b by
        // rounding.
        const auto closest = t == 0 ? a : t == 1 ? b : a + ab * t;
        return { Vector< dimension >{ closest, p }.length2(), closest, t };
    }

    // Turns the hit into weights in the order (a, b), which sum to 1 even for a degenerate
    // segment.
    template< index_t dimension >
    ClosestPoint< dimension, 2 > segment_closest( const Point< dimension >& p,
                                                  const Point< dimension >& a,
                                                  const Point< dimension >& b )
    {
        const auto hit = segment_hit( p, a, b );
        return { std::sqrt( hit.distance2 ), hit.point, { 1 - hit.t, hit.t } };
    }

    /// Closest point among the edges v[i] -> v[i+1] that are searched.
    template< index_t dimension >
    ClosestPoint< dimension, 3 > edges_closest(
      const Point< dimension >& p,
      const std::array< const Point< dimension >*, 3 >& v,
      const std::array< bool, 3 >& searched )
    {
        // An infinite start lets the first finite hit win. If no edge is searched, the result
        // stays at v[0] with an infinite distance, so callers flag at least one edge to get a real
        // answer.
        SegmentHit< dimension > best{ std::numeric_limits< double >::infinity(),
                                      *v[0],
                                      0. };
        local_index_t best_edge = 0;
        for ( local_index_t i = 0; i < 3; i++ )
        {
            if ( !searched[i] )
            {
                continue;
            }
            const auto hit = segment_hit( p, *v[i], *v[( i + 1 ) % 3] );
            // Strict comparison: on a tie, such as a vertex shared by two searched edges, the edge
            // with the lowest index is kept.
            if ( hit.distance2 < best.distance2 )
            {
                best = hit;
                best_edge = i;
            }
        }
        ClosestPoint< dimension, 3 > result{ std::sqrt( best.distance2 ),
                                             best.point,
                                             { 0., 0., 0. } };
        // The vertex opposite the best edge keeps weight 0. For edge 2, which runs from v[2] to
        // v[0], the weights go to entries 2 and 0.
        result.coordinates[best_edge] = 1 - best.t;
        result.coordinates[( best_edge + 1 ) % 3] = best.t;
        return result;
    }

    /// Closest point when the projection of p falls inside the triangle,
    /// from its non-negative weights (which sum to about n2).
    template< index_t dimension >
    ClosestPoint< dimension, 3 > inside_closest(
      const Point< dimension >& p,
      const Point< dimension >& v0,
      const quarn::detail::AreaVector< dimension >& normal,
      double n2,
      const std::array< double, 3 >& weights )
    {
        // Dividing by the actual sum rather than by n2 makes the coordinates sum to 1 up to
        // rounding, even when the three weights were computed independently.
        const auto total = weights[0] + weights[1] + weights[2];
        const std::array< double, 3 > coordinates{
            { weights[0] / total, weights[1] / total, weights[2] / total }
        };
        if constexpr ( dimension == 3 )
        {
            // The normal is not unit length, so height is the true height times sqrt(n2). With
            // normal (0, 0, 2), n2 = 4 and p 3 above the plane, height is 6: the distance is 6 / 2
            // = 3, and p moves down by 2 * (6 / 4) = 3.
            const auto height = normal.dot( Vector< 3 >{ v0, p } );
            return { std::abs( height ) / std::sqrt( n2 ),
                     p - normal * ( height / n2 ),
                     coordinates };
        }
        else
        {
            // In 2D the point is in the plane of the triangle, so being inside means distance 0
            // and the closest point is p itself.
            return { 0., p, coordinates };
        }
    }

    /// Accurate path for thin triangles: the area vector is taken at the
    /// vertex opposite the longest edge, and a degenerate triangle is
    /// searched along all its sides.
    template< index_t dimension >
    ClosestPoint< dimension, 3 > thin_triangle_closest(
      const Point< dimension >& p,
      const Point< dimension >& v0,
      const Point< dimension >& v1,
      const Point< dimension >& v2 )
    {
        const quarn::detail::TriangleFrame< dimension > frame{ v0, v1, v2 };
        if ( frame.is_degenerate() )
        {
            // Coincident vertices are handled apart to give equal weights; the edge search would
            // stop at edge 0 and return (0.5, 0.5, 0).
            if ( frame.lengths2[0] == 0 && frame.lengths2[1] == 0 &&
                 frame.lengths2[2] == 0 )
            {
                return { distance( p, v0 ), v0, { 1. / 3, 1. / 3, 1. / 3 } };
            }
            return edges_closest( p, frame.vertices, { true, true, true } );
        }
        const auto w = frame.weights( p );
        if ( w[0] >= 0 && w[1] >= 0 && w[2] >= 0 )
        {
            return inside_closest(
              p, v0, frame.area_vector, frame.area_norm2, w );
        }
        // Edge i joins v[i] and v[i + 1] and is opposite v[i + 2], hence the shifted order: edge 0
        // depends on w[2], edge 1 on w[0] and edge 2 on w[1].
        return edges_closest(
          p, frame.vertices, { w[2] < 0, w[0] < 0, w[1] < 0 } );
    }

    /// Closest point of the triangle (v0, v1, v2). When the projection of p
    /// falls outside, the closest point lies on an edge that p is outside
    /// of (negative weight of the opposite vertex): only those are searched.
    template< index_t dimension >
    ClosestPoint< dimension, 3 > triangle_closest(
      const Point< dimension >& p,
      const Point< dimension >& v0,
      const Point< dimension >& v1,
      const Point< dimension >& v2 )
    {
        using quarn::detail::area_weight;
        const Vector< dimension > e1{ v0, v1 };
        const Vector< dimension > e2{ v0, v2 };
        const auto normal = quarn::detail::area_vector( e1, e2 );
        const auto n2 = quarn::detail::squared_norm< dimension >( normal );
        // n2 is the product of the squared edge lengths times the squared sine of the angle at v0,
        // so the fast path needs a sine above about 1e-5. Writing the test as a negation also
        // sends NaN to the thin path, and a zero-length edge goes there because 0 > 0 is false.
        if ( !( n2 > 1e-10 * e1.length2() * e2.length2() ) )
        {
            return thin_triangle_closest( p, v0, v1, v2 );
        }
        const Vector< dimension > to_point{ v0, p };
        const auto w1 = area_weight< dimension >( normal, to_point, e2 );
        const auto w2 = area_weight< dimension >( normal, e1, to_point );
        // The weights sum to n2, so the third one costs no cross product. For (0, 0), (4, 0), (0,
        // 4) and p = (1, 1), n2 = 256 and w1 = w2 = 64, so w0 = 128 and the coordinates are (0.5,
        // 0.25, 0.25). For p = (3, 3), w1 = w2 = 192 and w0 = -128: only the edge v1-v2 is
        // searched, giving (2, 2).
        const auto w0 = n2 - w1 - w2;
        if ( w0 >= 0 && w1 >= 0 && w2 >= 0 )
        {
            return inside_closest( p, v0, normal, n2, { w0, w1, w2 } );
        }
        return edges_closest(
          p, { &v0, &v1, &v2 }, { w2 < 0, w0 < 0, w1 < 0 } );
    }

    // Collects the addresses of the element's vertices without copying the points, so the result
    // must not outlive them. The dimension and vertex count are given explicitly, as they cannot
    // be deduced from the element.
    template< index_t dimension, index_t nb_vertices, typename Element >
    std::array< const Point< dimension >*, nb_vertices > vertices_of(
      const Element& element )
    {
        std::array< const Point< dimension >*, nb_vertices > result;
        for ( local_index_t v = 0; v < nb_vertices; v++ )
        {
            result[v] = &element.vertices()[v].get();
        }
        return result;
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    double point_point_distance( const Point< dimension >& point0,
                                 const Point< dimension >& point1 )
    {
        return distance( point0, point1 );
    }

    // Skips the square root, which is enough for comparing distances.
    template< index_t dimension >
    double point_point_squared_distance( const Point< dimension >& point0,
                                         const Point< dimension >& point1 )
    {
        return Vector< dimension >{ point0, point1 }.length2();
    }

    template< index_t dimension >
    double point_segment_distance( const Point< dimension >& point,
                                   const Segment< dimension >& segment )
    {
        return detail::point_segment_closest( point, segment ).distance;
    }

    template< index_t dimension >
    double point_triangle_distance( const Point< dimension >& point,
                                    const Triangle< dimension >& triangle )
    {
        return detail::point_triangle_closest( point, triangle ).distance;
    }

    // Also 0 on the boundary, since zero volumes count as inside.
    double point_tetrahedron_distance( const Point< 3 >& point,
                                       const Tetrahedron& tetrahedron )
    {
        return detail::point_tetrahedron_closest( point, tetrahedron ).distance;
    }

    namespace detail
    {
        template< index_t dimension >
        ClosestPoint< dimension, 2 > point_segment_closest(
          const Point< dimension >& point,
          const Segment< dimension >& segment )
        {
            const auto v = vertices_of< dimension, 2 >( segment );
            return segment_closest( point, *v[0], *v[1] );
        }

        template< index_t dimension >
        ClosestPoint< dimension, 3 > point_triangle_closest(
          const Point< dimension >& point,
          const Triangle< dimension >& triangle )
        {
            const auto v = vertices_of< dimension, 3 >( triangle );
            return triangle_closest( point, *v[0], *v[1], *v[2] );
        }

        // Compares the signed volumes of the point against the four facets: if none is negative
        // the point is its own closest point, otherwise the facets with a negative volume are
        // searched as triangles.
        ClosestPoint< 3, 4 > point_tetrahedron_closest(
          const Point< 3 >& point,
          const Tetrahedron& tetrahedron )
        {
            // Facet f is opposite vertex f.
            static constexpr std::array< std::array< local_index_t, 3 >, 4 >
              FACETS{ { { 1, 3, 2 }, { 0, 2, 3 }, { 3, 1, 0 }, { 0, 1, 2 } } };
            const auto v = vertices_of< 3, 4 >( tetrahedron );
            const TetrahedronFrame frame{ v };
            // volumes[f] < 0 when the point is outside facet f.
            std::array< double, 4 > volumes{ { -1., -1., -1., -1. } };
            // When the frame is degenerate the volumes keep their initial -1, so all four facets
            // are searched and the inside test is skipped.
            if ( !frame.is_degenerate() )
            {
                volumes = frame.weights( point );
                // A negative determinant means the vertices are ordered with the opposite
                // orientation, which flips the sign of every weight. Negating them makes the sign
                // test below independent of vertex order.
                if ( frame.determinant < 0 )
                {
                    for ( auto& volume : volumes )
                    {
                        volume = -volume;
                    }
                }
                if ( volumes[0] >= 0 && volumes[1] >= 0 && volumes[2] >= 0 &&
                     volumes[3] >= 0 )
                {
                    const auto total =
                      volumes[0] + volumes[1] + volumes[2] + volumes[3];
                    return { 0.,
                             point,
                             { volumes[0] / total,
                               volumes[1] / total,
                               volumes[2] / total,
                               volumes[3] / total } };
                }
            }
            ClosestPoint< 3, 4 > result{
                std::numeric_limits< double >::infinity(),
                *v[0],
                { 1., 0., 0., 0. }
            };
            // For the tetrahedron made of the origin and the three unit axis points, the query (2,
            // 0, 0) has volumes (-1, 2, 0, 0). Only facet 0 is searched, which gives vertex 1 at
            // distance 1 and coordinates (0, 1, 0, 0).
            for ( local_index_t f = 0; f < 4; f++ )
            {
                if ( volumes[f] >= 0 )
                {
                    continue;
                }
                const auto& facet = FACETS[f];
                const auto candidate = triangle_closest(
                  point, *v[facet[0]], *v[facet[1]], *v[facet[2]] );
                if ( candidate.distance < result.distance )
                {
                    result.distance = candidate.distance;
                    result.point = candidate.point;
                    // Clears the weights of the previous best facet, so that vertex f, which is
                    // not on this facet, ends with weight 0.
                    result.coordinates = { 0., 0., 0., 0. };
                    for ( local_index_t i = 0; i < 3; i++ )
                    {
                        // The triangle's weights follow the order of the facet's vertices, so they
                        // are mapped back to tetrahedron numbering: for facet 0, entry 1 belongs
                        // to vertex 3.
                        result.coordinates[facet[i]] = candidate.coordinates[i];
                    }
                }
            }
            return result;
        }

        // The template bodies are defined in this source file, so other translation units can link
        // only against the dimensions instantiated here.
        template ClosestPoint< 2, 2 > point_segment_closest(
          const Point< 2 >&,
          const Segment< 2 >& );
        template ClosestPoint< 3, 2 > point_segment_closest(
          const Point< 3 >&,
          const Segment< 3 >& );
        template ClosestPoint< 2, 3 > point_triangle_closest(
          const Point< 2 >&,
          const Triangle< 2 >& );
        template ClosestPoint< 3, 3 > point_triangle_closest(
          const Point< 3 >&,
          const Triangle< 3 >& );
    } // namespace detail

    template double point_point_distance( const Point< 2 >&,
                                          const Point< 2 >& );
    template double point_point_distance( const Point< 3 >&,
                                          const Point< 3 >& );
    template double point_point_squared_distance( const Point< 2 >&,
                                                  const Point< 2 >& );
    template double point_point_squared_distance( const Point< 3 >&,
                                                  const Point< 3 >& );
    template double point_segment_distance( const Point< 2 >&,
                                            const Segment< 2 >& );
    template double point_segment_distance( const Point< 3 >&,
                                            const Segment< 3 >& );
    template double point_triangle_distance( const Point< 2 >&,
                                             const Triangle< 2 >& );
    template double point_triangle_distance( const Point< 3 >&,
                                             const Triangle< 3 >& );
} // namespace quarn
