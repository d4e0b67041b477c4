/*
 * Implements the shapes: points held by reference or by copy, plus planes, spheres and circles
 * that store their own data. Measurements are computed from the vertices at each call and not
 * cached, so a shape that refers to its points follows them when they move. A triangle's plane
 * comes from its normal, which comes from a scaled area vector, and an empty result at the first
 * step travels up unchanged. Radii are checked in the constructors. The explicit instantiations at
 * the end supply the code for the combinations the header declares extern.
 */
#include <cmath>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/detail/element_frame.h>
#include <kernova/geometry/exact_predicates.h>
#include <utility>

namespace
{
    // Expands the index pack into one static origin per vertex. The array is filled this way
    // because std::reference_wrapper has no default constructor; wrappers all refer to the same
    // origin, while Point elements are copies of it.
    template< typename PointType, quarn::index_t dimension, std::size_t... i >
    std::array< PointType, sizeof...( i ) > origins(
      std::index_sequence< i... > )
    {
        return { { (
          (void)i,
          PointType{ quarn::detail::static_origin< dimension >() } )... } };
    }

    void check_radius( std::string_view shape, double radius )
    {
        // The negated comparison also rejects NaN, for which radius > 0 is false; isfinite adds
        // positive infinity.
        if ( !( radius > 0 ) || !std::isfinite( radius ) )
        {
            throw quarn::KernovaException(
              "[",
              shape,
              "] Radius must be positive and finite, got ",
              radius );
        }
    }
} // namespace

namespace quarn::detail
{
    // Returns the area vector and its length undivided, leaving the division to normal(). The
    // length test runs first, then the exact test for vertices on one line.
    std::optional< ScaledNormal > triangle_scaled_normal( const Point< 3 >& v0,
                                                          const Point< 3 >& v1,
                                                          const Point< 3 >& v2 )
    {
        const TriangleFrame< 3 > frame{ v0, v1, v2 };
        const auto length = std::sqrt( frame.area_norm2 );
        // An absolute limit, so a tiny but valid triangle is also refused. It keeps the later
        // division by length away from divisors that raise an exception.
        if ( length <= DIVISION_EPSILON )
        {
            return std::nullopt;
        }
        // Above this ratio the rounding of the cross product cannot hide an
        // exactly zero area vector; below it, ask the exact predicates.
        if ( frame.area_norm2 <= 1e-28 * frame.error_scale2 &&
             orient2d( v0, v1, v2, 0 ) == 0 && orient2d( v0, v1, v2, 1 ) == 0 &&
             orient2d( v0, v1, v2, 2 ) == 0 )
        {
            return std::nullopt;
        }
        return ScaledNormal{ frame.area_vector, length };
    }
} // namespace quarn::detail

namespace quarn
{
    namespace detail
    {
        // The function-local static is built on first use, so shapes created during static
        // initialisation can already refer to it. It must stay one object per dimension, since
        // default shapes keep its address.
        template< index_t dimension >
        const Point< dimension >& static_origin()
        {
            static const Point< dimension > origin;
            return origin;
        }

        // The template body is visible in this file alone, so another dimension needs its own
        // instantiation here.
        template const Point< 2 >& static_origin< 2 >();
        template const Point< 3 >& static_origin< 3 >();
    } // namespace detail

    // constant_ reads normal_, so normal_ must stay declared before it. Normal (0, 0, 2) through
    // (1, 2, 3) becomes (0, 0, 1) with constant -3.
    Plane::Plane( const Vector< 3 >& normal, const Point< 3 >& origin )
      : normal_( normal.normalize() )
      , origin_( origin )
      , constant_( -normal_.dot( Vector< 3 >{ origin } ) )
    {
    }

    template< typename PointType, index_t dimension, index_t nb_vertices >
    GenericVertices< PointType, dimension, nb_vertices >::GenericVertices()
      : vertices_( origins< PointType, dimension >(
          std::make_index_sequence< nb_vertices >{} ) )
    {
    }

    // Sums the vertices, then divides once. For (-1, 0, 0), (1, 0, 0), (0, 1, 0) and (0, 0, 1) the
    // sum is (0, 1, 1) and the result (0, 0.25, 0.25).
    template< typename PointType, index_t dimension, index_t nb_vertices >
    Point< dimension >
    GenericVertices< PointType, dimension, nb_vertices >::barycenter() const
    {
        Point< dimension > result;
        for ( local_index_t v = 0; v < nb_vertices; v++ )
        {
            result += point( v );
        }
        return result / static_cast< double >( nb_vertices );
    }

    template< typename PointType, index_t dimension, index_t nb_vertices >
    BoundingBox< dimension >
    GenericVertices< PointType, dimension, nb_vertices >::bounding_box() const
    {
        BoundingBox< dimension > result;
        for ( local_index_t v = 0; v < nb_vertices; v++ )
        {
            result.add_point( point( v ) );
        }
        return result;
    }

    // The base class depends on the template parameters, so point() is found only through this->.
    template< typename PointType, index_t dimension >
    Vector< dimension > GenericSegment< PointType, dimension >::direction()
      const
    {
        return Vector< dimension >{ this->point( 0 ), this->point( 1 ) };
    }

    template< typename PointType, index_t dimension >
    double GenericSegment< PointType, dimension >::length() const
    {
        return direction().length();
    }

    // The smallest height stands on the longest edge. With legs 2 and 3 at a right angle, the area
    // vector has length 6 and the longest squared edge is 13, giving 6 / sqrt(13), about 1.66.
    template< typename PointType, index_t dimension >
    double GenericTriangle< PointType, dimension >::minimum_height() const
    {
        const detail::TriangleFrame< dimension > frame{ this->point( 0 ),
                                                        this->point( 1 ),
                                                        this->point( 2 ) };
        const auto longest = frame.lengths2[frame.longest];
        // Coinciding vertices would otherwise give 0 / 0, which is NaN.
        if ( longest == 0 )
        {
            return 0;
        }
        return std::sqrt( frame.area_norm2 ) / std::sqrt( longest );
    }

    template< typename PointType, index_t dimension >
    std::optional< Vector< 3 > >
    GenericTriangle< PointType, dimension >::normal() const
      requires( dimension == 3 )
    {
        const auto scaled = detail::triangle_scaled_normal(
          this->point( 0 ), this->point( 1 ), this->point( 2 ) );
        if ( !scaled )
        {
            return std::nullopt;
        }
        // The length is above DIVISION_EPSILON here, so this division does not raise.
        return scaled->area_vector / scaled->length;
    }

    // The Plane constructor normalises the unit normal again, which changes it by rounding at
    // most. Vertex 0 becomes the plane's origin.
    template< typename PointType, index_t dimension >
    std::optional< Plane > GenericTriangle< PointType, dimension >::plane()
      const requires( dimension == 3 )
    {
        if ( const auto normal = this->normal() )
        {
            return Plane{ *normal, this->point( 0 ) };
        }
        return std::nullopt;
    }

    template< index_t dimension >
    Sphere< dimension >::Sphere( const Point< dimension >& origin,
                                 double radius )
      : origin_( origin )
      , radius_( radius )
    {
        // Throwing from the constructor body means no sphere with a bad radius ever exists.
        check_radius( "Sphere", radius );
    }

    Circle::Circle( const Plane& plane, double radius )
      : plane_( plane )
      , radius_( radius )
    {
        check_radius( "Circle", radius );
    }

    // With radius 2, centre (1, 1, 1) and normal (0, 1, 1) / sqrt(2), the x extent is 2, giving -1
    // to 3, and the y and z extents are 2 * sqrt(0.5), about 1.41.
    BoundingBox< 3 > Circle::bounding_box() const
    {
        // Half-extent of the disc along axis i: r * sqrt(1 - n_i^2).
        BoundingBox< 3 > result;
        Point< 3 > low;
        Point< 3 > high;
        for ( local_index_t i = 0; i < 3; i++ )
        {
            const auto n = plane_.normal().value( i );
            // Rounding can leave n * n slightly above 1 for a normal along an axis; without the
            // clamp the square root would be NaN instead of 0.
            const auto extent =
              radius_ * std::sqrt( std::max( 0., 1 - n * n ) );
            low.set_value( i, plane_.origin().value( i ) - extent );
            high.set_value( i, plane_.origin().value( i ) + extent );
        }
        // The extents are not negative, so these two opposite corners span the whole box.
        result.add_point( low );
        result.add_point( high );
        return result;
    }

    // Each line here pairs with an extern declaration in the header, so a new combination must be
    // added in both places. Base classes are listed separately because instantiating a derived
    // class does not instantiate the members of its base.
    template class GenericVertices< std::reference_wrapper< const Point< 2 > >,
                                    2,
                                    2 >;
    template class GenericVertices< std::reference_wrapper< const Point< 3 > >,
                                    3,
                                    2 >;
    template class GenericVertices< Point< 2 >, 2, 2 >;
    template class GenericVertices< Point< 3 >, 3, 2 >;
    template class GenericVertices< std::reference_wrapper< const Point< 2 > >,
                                    2,
                                    3 >;
    template class GenericVertices< std::reference_wrapper< const Point< 3 > >,
                                    3,
                                    3 >;
    template class GenericVertices< Point< 2 >, 2, 3 >;
    template class GenericVertices< Point< 3 >, 3, 3 >;
    template class GenericVertices< std::reference_wrapper< const Point< 3 > >,
                                    3,
                                    4 >;
    template class GenericVertices< Point< 3 >, 3, 4 >;
    template class GenericSegment< std::reference_wrapper< const Point< 2 > >,
                                   2 >;
    template class GenericSegment< std::reference_wrapper< const Point< 3 > >,
                                   3 >;
    template class GenericSegment< Point< 2 >, 2 >;
    template class GenericSegment< Point< 3 >, 3 >;
    // In 2D the requires clauses leave normal() and plane() out of the instantiation.
    template class GenericTriangle< std::reference_wrapper< const Point< 2 > >,
                                    2 >;
    template class GenericTriangle< std::reference_wrapper< const Point< 3 > >,
                                    3 >;
    template class GenericTriangle< Point< 2 >, 2 >;
    template class GenericTriangle< Point< 3 >, 3 >;
    template class Sphere< 2 >;
    template class Sphere< 3 >;
} // namespace quarn
