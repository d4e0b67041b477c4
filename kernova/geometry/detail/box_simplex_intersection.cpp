/*
 * Tests a simplex (segment, triangle or tetrahedron) against many boxes by the separating axis
 * method. The constructor does the work that depends on the simplex alone: it stores the bounding
 * box, the face planes and the projected edges that could separate, together with the sides on
 * which they do. The intersects and contains methods then need just one or two box corners per
 * stored plane or edge. Signs come from a quick floating-point evaluation with an error bound, and
 * fall back to the orientation predicates when that bound cannot decide.
 */
#include <cmath>
#include <kernova/basic/exception.h>
#include <kernova/geometry/detail/box_simplex_intersection.h>
#include <kernova/geometry/exact_predicates.h>
#include <limits>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;

    // Half the machine epsilon, 2^-53, is the largest relative error of one rounded operation in
    // double precision.
    constexpr double BOX_EPSILON = std::numeric_limits< double >::epsilon() / 2;
    // Error bounds of the evaluations below relative to their permanents,
    // with a wide margin: the differences are rounded before the products.
    constexpr double EDGE_BOUND = 8. * BOX_EPSILON;
    constexpr double PLANE_BOUND = 12. * BOX_EPSILON;
    // The relative bounds hold as long as the products do not underflow. Below this magnitude the
    // filter gives no answer and the predicates take over.
    constexpr double BOX_MIN_PERMANENT = 0x1p-900;

    /// +1 or -1 when certified by the bound, 0 when undecided.
    int filtered_sign( double value, double permanent, double relative_bound )
    {
        // The comparison also fails for a NaN permanent. An infinite one passes but makes the
        // bound infinite, which no value exceeds, so overflow too ends as undecided.
        if ( permanent >= BOX_MIN_PERMANENT )
        {
            const auto bound = relative_bound * permanent;
            if ( value > bound )
            {
                return 1;
            }
            if ( value < -bound )
            {
                return -1;
            }
        }
        return 0;
    }

    /// The corner of the box [min, max] minimising (lowest = true) or
    /// maximising a linear form whose coefficient signs are given.
    template< index_t dimension >
    quarn::Point< dimension > extreme_corner(
      const quarn::Point< dimension >& min,
      const quarn::Point< dimension >& max,
      const std::array< int, dimension >& coefficient_signs,
      bool lowest )
    {
        quarn::Point< dimension > corner;
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            // Maximising a form is minimising its negative, so flipping the signs serves both
            // cases. With signs (1, -1) the lowest corner is (min x, max y). A zero sign takes
            // max, which is harmless because that coordinate does not affect the form.
            const auto sign =
              lowest ? coefficient_signs[axis] : -coefficient_signs[axis];
            corner.set_value(
              axis, sign > 0 ? min.value( axis ) : max.value( axis ) );
        }
        return corner;
    }

    int sign_of( double value )
    {
        return ( value > 0 ) - ( value < 0 );
    }
} // namespace

namespace quarn::detail
{
    // The order of the steps matters: vertices are checked before anything is derived from them,
    // and add_plane and add_edge read the stored vertices.
    template< index_t dimension, index_t nb_vertices >
    BoxSimplexIntersection< dimension, nb_vertices >::BoxSimplexIntersection(
      const std::array< Point< dimension >, nb_vertices >& vertices )
      : vertices_( vertices )
    {
        for ( const auto& vertex : vertices_ )
        {
            for ( local_index_t axis = 0; axis < dimension; axis++ )
            {
                // Infinite or NaN coordinates would turn the differences taken later into NaN, so
                // they are refused here and the query methods need no check on the simplex.
                if ( !std::isfinite( vertex.value( axis ) ) )
                {
                    throw KernovaException( "[BoxSimplexIntersection] Vertex "
                                            "coordinates must be finite, got ",
                                            vertex.string() );
                }
            }
            bounding_box_.add_point( vertex );
        }
        if constexpr ( dimension == 3 )
        {
            if constexpr ( nb_vertices == 3 )
            {
                add_plane( 0, 1, 2 );
            }
            if constexpr ( nb_vertices == 4 )
            {
                // One call per face, each leaving out a different vertex: 0, 1, 2, then 3. The
                // inner side is measured in add_plane, so the result does not depend on whether
                // the vertices are given in a positive or negative order.
                add_plane( 1, 3, 2 );
                add_plane( 0, 2, 3 );
                add_plane( 3, 1, 0 );
                add_plane( 0, 1, 2 );
                // A flat tetrahedron has no interior. Recording this lets contains refuse it at
                // once while intersects still works through its faces and edges.
                full_dimensional_ = orient3d( vertices_[0],
                                              vertices_[1],
                                              vertices_[2],
                                              vertices_[3] ) != 0;
            }
        }
        else if constexpr ( nb_vertices == 3 )
        {
            // In 2D the edges play the part of the face planes, so there is nothing to add but the
            // flag.
            full_dimensional_ =
              orient2d( vertices_[0], vertices_[1], vertices_[2] ) != 0;
        }
        for ( local_index_t p = 0; p < nb_vertices; p++ )
        {
            for ( auto q = static_cast< local_index_t >( p + 1 );
                  q < nb_vertices;
                  q++ )
            {
                // In 3D an edge crossed with each of the three box axes gives a candidate, which
                // amounts to viewing the edge along that axis. A tetrahedron has 6 edges and so
                // tries 18 of them.
                for ( local_index_t axis = 0; axis < ( dimension == 3 ? 3 : 1 );
                      axis++ )
                {
                    add_edge( p, q, axis );
                }
            }
        }
    }

    // Keeps the edge p-q, viewed along the given axis, if the simplex lies on one side of it. The
    // indices and differences have to be filled in before the loop, because edge_sign reads them.
    template< index_t dimension, index_t nb_vertices >
    void BoxSimplexIntersection< dimension, nb_vertices >::add_edge(
      local_index_t p,
      local_index_t q,
      local_index_t axis )
    {
        EdgeAxis edge;
        edge.p = p;
        edge.q = q;
        edge.axis = axis;
        edge.u = dimension == 3 ? ( axis + 1 ) % 3 : 0;
        edge.v = dimension == 3 ? ( axis + 2 ) % 3 : 1;
        edge.dx = vertices_[q].value( edge.u ) - vertices_[p].value( edge.u );
        edge.dy = vertices_[q].value( edge.v ) - vertices_[p].value( edge.v );
        // The edge is parallel to the viewing axis and projects to a point, so it defines no line
        // to separate with.
        if ( edge.dx == 0 && edge.dy == 0 )
        {
            return;
        }
        bool positive{ false };
        bool negative{ false };
        for ( local_index_t r = 0; r < nb_vertices; r++ )
        {
            if ( r == p || r == q )
            {
                continue;
            }
            const auto sign = edge_sign( edge, vertices_[r] );
            positive = positive || sign > 0;
            negative = negative || sign < 0;
        }
        if ( positive && negative )
        {
            // Not a silhouette edge along this axis: it separates nothing.
            return;
        }
        // A side can separate when no vertex lies strictly on it. For the triangle (0, 0), (1, 0),
        // (0, 1) and the edge from the second to the third vertex, the first has sign +1: the
        // negative side separates and the inner side is 1. With no vertex off the line, as for a
        // segment, both sides separate and the inner side is 0.
        edge.positive_separates = !positive;
        edge.negative_separates = !negative;
        edge.inner_side = positive ? 1 : ( negative ? -1 : 0 );
        edges_.push_back( edge );
    }

    template< index_t dimension, index_t nb_vertices >
    void BoxSimplexIntersection< dimension, nb_vertices >::add_plane(
      local_index_t a,
      local_index_t b,
      local_index_t c )
    {
        if constexpr ( dimension == 3 )
        {
            PlaneAxis plane;
            plane.vertices = { a, b, c };
            bool degenerate{ true };
            for ( local_index_t axis = 0; axis < 3; axis++ )
            {
                // These signs choose the box corners later, so they are taken from the predicate
                // on the projected triangle rather than from the rounded normal below. A wrong
                // sign would pick the wrong corner and spoil the result.
                plane.normal_signs[axis] =
                  orient2d( vertices_[a], vertices_[b], vertices_[c], axis );
                degenerate = degenerate && plane.normal_signs[axis] == 0;
            }
            // The three vertices are collinear in each projection, hence in space, and span no
            // plane. The edges still represent the simplex.
            if ( degenerate )
            {
                return;
            }
            const Vector< 3 > ab{ vertices_[a], vertices_[b] };
            const Vector< 3 > ac{ vertices_[a], vertices_[c] };
            for ( local_index_t axis = 0; axis < 3; axis++ )
            {
                const local_index_t u = ( axis + 1 ) % 3;
                const local_index_t v = ( axis + 2 ) % 3;
                const auto first = ab.value( u ) * ac.value( v );
                const auto second = ab.value( v ) * ac.value( u );
                // A rounded cross product for the quick filter. The permanent sums the magnitudes
                // of the same products, to bound the error when they nearly cancel.
                plane.normal[axis] = first - second;
                plane.permanent[axis] =
                  std::fabs( first ) + std::fabs( second );
            }
            // Stays 0 for a triangle, which has no further vertex, and for a flat tetrahedron;
            // both sides of the plane can then separate. The normal and permanent must be set by
            // now, since plane_sign uses them.
            int other_sign{ 0 };
            for ( local_index_t r = 0; r < nb_vertices; r++ )
            {
                if ( r != a && r != b && r != c )
                {
                    other_sign = plane_sign( plane, vertices_[r] );
                }
            }
            plane.positive_separates = other_sign <= 0;
            plane.negative_separates = other_sign >= 0;
            plane.inner_side = other_sign;
            planes_.push_back( plane );
        }
    }

    // Sign of dx * (x_v - p_v) - dy * (x_u - p_u): positive when x is to the left of the direction
    // p to q in the (u, v) view, 0 on the line. The predicate must follow the same orientation,
    // because either branch may answer for the same edge.
    template< index_t dimension, index_t nb_vertices >
    int BoxSimplexIntersection< dimension, nb_vertices >::edge_sign(
      const EdgeAxis& edge,
      const Point< dimension >& x ) const
    {
        const auto& p = vertices_[edge.p];
        const auto wu = x.value( edge.u ) - p.value( edge.u );
        const auto wv = x.value( edge.v ) - p.value( edge.v );
        const auto first = edge.dx * wv;
        const auto second = edge.dy * wu;
        if ( const auto sign =
               filtered_sign( first - second,
                              std::fabs( first ) + std::fabs( second ),
                              EDGE_BOUND ) )
        {
            return sign;
        }
        if constexpr ( dimension == 3 )
        {
            return orient2d( p, vertices_[edge.q], x, edge.axis );
        }
        else
        {
            return orient2d( p, vertices_[edge.q], x );
        }
    }

    // Sign of the normal times (x - a), so it tells the side of the plane on which x lies. Only
    // the filter uses the rounded normal; an undecided case is computed afresh from the vertices.
    template< index_t dimension, index_t nb_vertices >
    int BoxSimplexIntersection< dimension, nb_vertices >::plane_sign(
      const PlaneAxis& plane,
      const Point< dimension >& x ) const
    {
        if constexpr ( dimension == 3 )
        {
            const auto& a = vertices_[plane.vertices[0]];
            double value{ 0 };
            double permanent{ 0 };
            for ( local_index_t axis = 0; axis < 3; axis++ )
            {
                const auto w = x.value( axis ) - a.value( axis );
                value += plane.normal[axis] * w;
                permanent += plane.permanent[axis] * std::fabs( w );
            }
            if ( const auto sign =
                   filtered_sign( value, permanent, PLANE_BOUND ) )
            {
                return sign;
            }
            return orient3d( a,
                             vertices_[plane.vertices[1]],
                             vertices_[plane.vertices[2]],
                             x );
        }
        else
        {
            // Planes are not stored in 2D; this branch just lets the template compile.
            return 0;
        }
    }

    template< index_t dimension, index_t nb_vertices >
    bool BoxSimplexIntersection< dimension, nb_vertices >::intersects(
      const Point< dimension >& min,
      const Point< dimension >& max ) const
    {
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            // These are the box's own axes and the cheapest test. As the simplex bounds are
            // finite, the negated form also turns away empty boxes and boxes with a NaN bound
            // before any corner is formed.
            if ( !( min.value( axis ) <= bounding_box_.max().value( axis ) &&
                    bounding_box_.min().value( axis ) <= max.value( axis ) ) )
            {
                return false;
            }
        }
        if constexpr ( dimension == 3 )
        {
            for ( const auto& plane : planes_ )
            {
                // If the lowest corner is strictly positive, the whole box is beyond the plane on
                // a side free of the simplex. The next test is its mirror with the highest corner.
                if ( plane.positive_separates &&
                     plane_sign( plane,
                                 extreme_corner< 3 >(
                                   min, max, plane.normal_signs, true ) ) > 0 )
                {
                    return false;
                }
                if ( plane.negative_separates &&
                     plane_sign( plane,
                                 extreme_corner< 3 >(
                                   min, max, plane.normal_signs, false ) ) < 0 )
                {
                    return false;
                }
            }
        }
        for ( const auto& edge : edges_ )
        {
            // g(x) = dx * x_v - dy * x_u + constant.
            std::array< int, dimension > signs{};
            // Rounding a difference does not change its sign, so the stored dx and dy are good
            // enough to choose corners. In 3D the viewing axis keeps sign 0, as its coordinate
            // does not enter the test.
            signs[edge.u] = -sign_of( edge.dy );
            signs[edge.v] = sign_of( edge.dx );
            if ( edge.positive_separates &&
                 edge_sign(
                   edge,
                   extreme_corner< dimension >( min, max, signs, true ) ) > 0 )
            {
                return false;
            }
            // For the triangle (0, 0), (1, 0), (0, 1), the edge from (1, 0) to (0, 1) and the box
            // [0.8, 2] squared, the highest corner is (0.8, 0.8). Its value is -1 * 0.8 - 1 *
            // (-0.2) = -0.6, so the box is separated although the bounding boxes overlap.
            if ( edge.negative_separates &&
                 edge_sign(
                   edge,
                   extreme_corner< dimension >( min, max, signs, false ) ) < 0 )
            {
                return false;
            }
        }
        // For two convex shapes it is enough to try these candidates: if none separates them, they
        // share a point.
        return true;
    }

    // Whether the simplex holds the whole box. A simplex without interior is refused, even for a
    // box reduced to a point on it. Otherwise each face or edge has a nonzero inner side, and
    // testing the one corner that is farthest outwards settles it for the whole box.
    template< index_t dimension, index_t nb_vertices >
    bool BoxSimplexIntersection< dimension, nb_vertices >::contains(
      const Point< dimension >& min,
      const Point< dimension >& max ) const
    {
        if ( !full_dimensional_ )
        {
            return false;
        }
        if constexpr ( dimension == 3 )
        {
            for ( const auto& plane : planes_ )
            {
                // When the inside is positive, the lowest corner is the one most at risk, and
                // otherwise the highest.
                const auto lowest = plane.inner_side > 0;
                const auto corner =
                  extreme_corner< 3 >( min, max, plane.normal_signs, lowest );
                // The product is negative when the corner is strictly outside. A corner on the
                // plane gives 0 and is still contained.
                if ( plane_sign( plane, corner ) * plane.inner_side < 0 )
                {
                    return false;
                }
            }
        }
        else
        {
            for ( const auto& edge : edges_ )
            {
                std::array< int, dimension > signs{};
                signs[edge.u] = -sign_of( edge.dy );
                signs[edge.v] = sign_of( edge.dx );
                const auto lowest = edge.inner_side > 0;
                const auto corner =
                  extreme_corner< dimension >( min, max, signs, lowest );
                if ( edge_sign( edge, corner ) * edge.inner_side < 0 )
                {
                    return false;
                }
            }
        }
        return true;
    }

    // The supported pairs of dimension and vertex count: segments and triangles in 2D, and
    // segments, triangles and tetrahedra in 3D.
    template class BoxSimplexIntersection< 2, 2 >;
    template class BoxSimplexIntersection< 2, 3 >;
    template class BoxSimplexIntersection< 3, 2 >;
    template class BoxSimplexIntersection< 3, 3 >;
    template class BoxSimplexIntersection< 3, 4 >;
} // namespace quarn::detail
