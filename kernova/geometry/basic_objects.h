#pragma once

#include <array>
#include <functional>
#include <kernova/geometry/bounding_box.h>
#include <optional>
#include <type_traits>

namespace quarn
{
    namespace detail
    {
        /// The origin that default-constructed shapes refer to.
        template< index_t dimension >
        const Point< dimension >& static_origin();

        /// True when every argument is an lvalue of a point: reference-holding
        /// shapes refuse temporaries, which would dangle.
        template< index_t dimension, typename... Points >
        concept PointLvalues =
          ( (std::is_lvalue_reference_v< Points > &&
             std::is_convertible_v< Points, const Point< dimension >& >)&&... );

        template< index_t dimension >
        const Point< dimension >& get_point( const Point< dimension >& point )
        {
            return point;
        }

        template< index_t dimension >
        const Point< dimension >& get_point(
          const std::reference_wrapper< const Point< dimension > >& point )
        {
            return point.get();
        }
    } // namespace detail

    /// Plane through `origin` with a unit normal.
    class Plane
    {
    public:
        /// Normalises the normal; a normal of length <= DIVISION_EPSILON
        /// raises the Point-division exception.
        Plane( const Vector< 3 >& normal, const Point< 3 >& origin );

        const Vector< 3 >& normal() const { return normal_; }

        const Point< 3 >& origin() const { return origin_; }

        /// d of the equation n.x + d = 0.
        double plane_constant() const { return constant_; }

    private:
        Vector< 3 > normal_;
        Point< 3 > origin_;
        double constant_;
    };

    /// Vertices of a segment, triangle or tetrahedron, held as PointType
    /// (a reference wrapper or a Point).
    template< typename PointType, index_t dimension, index_t nb_vertices >
    class GenericVertices
    {
    public:
        const std::array< PointType, nb_vertices >& vertices() const
        {
            return vertices_;
        }

        void set_point( local_index_t vertex, const Point< dimension >& point )
        {
            vertices_[vertex] = point;
        }

        Point< dimension > barycenter() const;

        BoundingBox< dimension > bounding_box() const;

    protected:
        /// Every vertex at the static origin.
        GenericVertices();

        template< typename... Points >
        explicit GenericVertices( const Points&... points )
          : vertices_{ { points... } }
        {
        }

        const Point< dimension >& point( local_index_t vertex ) const
        {
            return detail::get_point< dimension >( vertices_[vertex] );
        }

    private:
        std::array< PointType, nb_vertices > vertices_;
    };

    template< typename PointType, index_t dimension >
    class GenericSegment : public GenericVertices< PointType, dimension, 2 >
    {
        using Base = GenericVertices< PointType, dimension, 2 >;

    public:
        /// End minus start (not normalised).
        Vector< dimension > direction() const;

        double length() const;

    protected:
        using Base::Base;
    };

    template< index_t dimension >
    class OwnerSegment;

    /// Segment referring to points owned elsewhere.
    template< index_t dimension >
    class Segment
      : public GenericSegment<
          std::reference_wrapper< const Point< dimension > >,
          dimension >
    {
        using Base =
          GenericSegment< std::reference_wrapper< const Point< dimension > >,
                          dimension >;

    public:
        Segment() = default;

        template< typename P0, typename P1 >
        requires detail::PointLvalues< dimension, P0, P1 > Segment( P0&& p0,
                                                                    P1&& p1 )
          : Base( p0, p1 )
        {
        }

        Segment( const OwnerSegment< dimension >& segment )
          : Base( segment.vertices()[0], segment.vertices()[1] )
        {
        }
        Segment( OwnerSegment< dimension >&& ) = delete;

        using Base::set_point;
        void set_point( local_index_t, Point< dimension >&& ) = delete;
    };

    /// Segment holding copies of its points.
    template< index_t dimension >
    class OwnerSegment : public GenericSegment< Point< dimension >, dimension >
    {
        using Base = GenericSegment< Point< dimension >, dimension >;

    public:
        OwnerSegment() = default;

        OwnerSegment( const Point< dimension >& p0,
                      const Point< dimension >& p1 )
          : Base( p0, p1 )
        {
        }

        explicit OwnerSegment( const Segment< dimension >& segment )
          : Base( segment.vertices()[0], segment.vertices()[1] )
        {
        }
    };

    template< typename PointType, index_t dimension >
    class GenericTriangle : public GenericVertices< PointType, dimension, 3 >
    {
        using Base = GenericVertices< PointType, dimension, 3 >;

    public:
        /// Smallest of the three heights: twice the area over the longest
        /// edge (0 when all vertices coincide).
        double minimum_height() const;

        /// Unit right-hand normal; empty when the triangle is exactly
        /// degenerate or its normal is not longer than DIVISION_EPSILON.
        std::optional< Vector< 3 > > normal() const requires( dimension == 3 );

        /// Plane of the normal through vertex 0; empty without a normal.
        std::optional< Plane > plane() const requires( dimension == 3 );

    protected:
        using Base::Base;
    };

    template< index_t dimension >
    class OwnerTriangle;

    /// Triangle referring to points owned elsewhere.
    template< index_t dimension >
    class Triangle
      : public GenericTriangle<
          std::reference_wrapper< const Point< dimension > >,
          dimension >
    {
        using Base =
          GenericTriangle< std::reference_wrapper< const Point< dimension > >,
                           dimension >;

    public:
        Triangle() = default;

        template< typename P0, typename P1, typename P2 >
        requires detail::PointLvalues< dimension, P0, P1, P2 >
        Triangle( P0&& p0, P1&& p1, P2&& p2 )
          : Base( p0, p1, p2 )
        {
        }

        Triangle( const OwnerTriangle< dimension >& triangle )
          : Base( triangle.vertices()[0],
                  triangle.vertices()[1],
                  triangle.vertices()[2] )
        {
        }
        Triangle( OwnerTriangle< dimension >&& ) = delete;

        using Base::set_point;
        void set_point( local_index_t, Point< dimension >&& ) = delete;
    };

    /// Triangle holding copies of its points.
    template< index_t dimension >
    class OwnerTriangle
      : public GenericTriangle< Point< dimension >, dimension >
    {
        using Base = GenericTriangle< Point< dimension >, dimension >;

    public:
        OwnerTriangle() = default;

        OwnerTriangle( const Point< dimension >& p0,
                       const Point< dimension >& p1,
                       const Point< dimension >& p2 )
          : Base( p0, p1, p2 )
        {
        }

        explicit OwnerTriangle( const Triangle< dimension >& triangle )
          : Base( triangle.vertices()[0],
                  triangle.vertices()[1],
                  triangle.vertices()[2] )
        {
        }
    };

    template< typename PointType >
    using GenericTetrahedron = GenericVertices< PointType, 3, 4 >;

    class OwnerTetrahedron;

    /// Tetrahedron referring to points owned elsewhere; the default one
    /// refers four times to a static origin.
    class Tetrahedron
      : public GenericTetrahedron< std::reference_wrapper< const Point< 3 > > >
    {
        using Base =
          GenericTetrahedron< std::reference_wrapper< const Point< 3 > > >;

    public:
        Tetrahedron() = default;

        template< typename P0, typename P1, typename P2, typename P3 >
        requires detail::PointLvalues< 3, P0, P1, P2, P3 >
        Tetrahedron( P0&& p0, P1&& p1, P2&& p2, P3&& p3 )
          : Base( p0, p1, p2, p3 )
        {
        }

        Tetrahedron( const OwnerTetrahedron& tetrahedron );
        Tetrahedron( OwnerTetrahedron&& ) = delete;

        using Base::set_point;
        void set_point( local_index_t, Point< 3 >&& ) = delete;
    };

    /// Tetrahedron holding copies of its points.
    class OwnerTetrahedron : public GenericTetrahedron< Point< 3 > >
    {
        using Base = GenericTetrahedron< Point< 3 > >;

    public:
        OwnerTetrahedron() = default;

        OwnerTetrahedron( const Point< 3 >& p0,
                          const Point< 3 >& p1,
                          const Point< 3 >& p2,
                          const Point< 3 >& p3 )
          : Base( p0, p1, p2, p3 )
        {
        }

        explicit OwnerTetrahedron( const Tetrahedron& tetrahedron );
    };

    inline Tetrahedron::Tetrahedron( const OwnerTetrahedron& tetrahedron )
      : Base( tetrahedron.vertices()[0],
              tetrahedron.vertices()[1],
              tetrahedron.vertices()[2],
              tetrahedron.vertices()[3] )
    {
    }

    inline OwnerTetrahedron::OwnerTetrahedron( const Tetrahedron& tetrahedron )
      : Base( tetrahedron.vertices()[0],
              tetrahedron.vertices()[1],
              tetrahedron.vertices()[2],
              tetrahedron.vertices()[3] )
    {
    }

    /// Straight line through `origin` with a unit direction; shared by
    /// InfiniteLine and Ray.
    template< index_t dimension >
    class GenericLine
    {
    public:
        /// Normalises the direction; a direction of length <=
        /// DIVISION_EPSILON raises the Point-division exception.
        GenericLine( const Vector< dimension >& direction,
                     const Point< dimension >& origin )
          : direction_( direction.normalize() )
          , origin_( origin )
        {
        }

        /// Through the segment's start, directed towards its end.
        template< typename PointType >
        explicit GenericLine(
          const GenericSegment< PointType, dimension >& segment )
          : GenericLine(
              segment.direction(),
              detail::get_point< dimension >( segment.vertices()[0] ) )
        {
        }

        const Vector< dimension >& direction() const { return direction_; }

        const Point< dimension >& origin() const { return origin_; }

    private:
        Vector< dimension > direction_;
        Point< dimension > origin_;
    };

    template< index_t dimension >
    class InfiniteLine : public GenericLine< dimension >
    {
    public:
        using GenericLine< dimension >::GenericLine;
    };

    /// Half-line starting at its origin.
    template< index_t dimension >
    class Ray : public GenericLine< dimension >
    {
    public:
        using GenericLine< dimension >::GenericLine;
    };

    /// Ball boundary (a circle in 2D).
    template< index_t dimension >
    class Sphere
    {
    public:
        /// Raises KernovaException unless the radius is positive and finite.
        Sphere( const Point< dimension >& origin, double radius );

        const Point< dimension >& origin() const { return origin_; }

        double radius() const { return radius_; }

    private:
        Point< dimension > origin_;
        double radius_;
    };

    /// Circle in 3D, centred at its plane's origin.
    class Circle
    {
    public:
        /// Raises KernovaException unless the radius is positive and finite.
        Circle( const Plane& plane, double radius );

        const Plane& plane() const { return plane_; }

        double radius() const { return radius_; }

        /// Exact box of the disc.
        BoundingBox< 3 > bounding_box() const;

    private:
        Plane plane_;
        double radius_;
    };

    extern template class GenericVertices<
      std::reference_wrapper< const Point< 2 > >,
      2,
      2 >;
    extern template class GenericVertices<
      std::reference_wrapper< const Point< 3 > >,
      3,
      2 >;
    extern template class GenericVertices< Point< 2 >, 2, 2 >;
    extern template class GenericVertices< Point< 3 >, 3, 2 >;
    extern template class GenericVertices<
      std::reference_wrapper< const Point< 2 > >,
      2,
      3 >;
    extern template class GenericVertices<
      std::reference_wrapper< const Point< 3 > >,
      3,
      3 >;
    extern template class GenericVertices< Point< 2 >, 2, 3 >;
    extern template class GenericVertices< Point< 3 >, 3, 3 >;
    extern template class GenericVertices<
      std::reference_wrapper< const Point< 3 > >,
      3,
      4 >;
    extern template class GenericVertices< Point< 3 >, 3, 4 >;
    extern template class GenericSegment<
      std::reference_wrapper< const Point< 2 > >,
      2 >;
    extern template class GenericSegment<
      std::reference_wrapper< const Point< 3 > >,
      3 >;
    extern template class GenericSegment< Point< 2 >, 2 >;
    extern template class GenericSegment< Point< 3 >, 3 >;
    extern template class GenericTriangle<
      std::reference_wrapper< const Point< 2 > >,
      2 >;
    extern template class GenericTriangle<
      std::reference_wrapper< const Point< 3 > >,
      3 >;
    extern template class GenericTriangle< Point< 2 >, 2 >;
    extern template class GenericTriangle< Point< 3 >, 3 >;
    extern template class Sphere< 2 >;
    extern template class Sphere< 3 >;
} // namespace quarn
