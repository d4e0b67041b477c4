#pragma once

#include <array>
#include <kernova/geometry/basic_objects.h>
#include <tuple>

namespace quarn
{
    template< index_t dimension >
    double point_point_distance( const Point< dimension >& point0,
                                 const Point< dimension >& point1 );

    template< index_t dimension >
    double point_point_squared_distance( const Point< dimension >& point0,
                                         const Point< dimension >& point1 );

    /// A degenerate segment gives the distance to its first point.
    template< index_t dimension >
    double point_segment_distance( const Point< dimension >& point,
                                   const Segment< dimension >& segment );

    /// A degenerate triangle gives the distance to the closest of its sides.
    template< index_t dimension >
    double point_triangle_distance( const Point< dimension >& point,
                                    const Triangle< dimension >& triangle );

    /// 0 inside the tetrahedron.
    double point_tetrahedron_distance( const Point< 3 >& point,
                                       const Tetrahedron& tetrahedron );

    /// (distance, closest point on the first segment, closest point on the
    /// second). Parallel segments give the closest pair whose point on the
    /// first segment is nearest its start.
    template< index_t dimension >
    std::tuple< double, Point< dimension >, Point< dimension > >
    segment_segment_distance( const Segment< dimension >& segment0,
                              const Segment< dimension >& segment1 );

    /// (distance, closest point on the segment, closest point on the
    /// triangle); exactly 0 with the crossing point when they meet.
    std::tuple< double, Point< 3 >, Point< 3 > > segment_triangle_distance(
      const Segment< 3 >& segment,
      const Triangle< 3 >& triangle );

    template< index_t dimension >
    double point_line_distance( const Point< dimension >& point,
                                const InfiniteLine< dimension >& line );

    /// (unsigned distance, projection on the plane).
    std::tuple< double, Point< 3 > > point_plane_distance(
      const Point< 3 >& point,
      const Plane& plane );

    /// ((point - origin) . normal, projection on the plane).
    std::tuple< double, Point< 3 > > point_plane_signed_distance(
      const Point< 3 >& point,
      const Plane& plane );

    /// Distance to the triangle, negative when the point lies on the side
    /// opposite to the triangle's right-hand normal (exact side test, so
    /// non-finite coordinates raise KernovaException).
    double point_triangle_signed_distance( const Point< 3 >& point,
                                           const Triangle< 3 >& triangle );

    namespace detail
    {
        /// The point of an element closest to a query, its distance and its
        /// barycentric coordinates in the element (each in [0, 1], summing
        /// to 1).
        template< index_t dimension, index_t nb_vertices >
        struct ClosestPoint
        {
            double distance;
            Point< dimension > point;
            std::array< double, nb_vertices > coordinates;
        };

        /// A degenerate segment gives its first point with (0.5, 0.5).
        template< index_t dimension >
        ClosestPoint< dimension, 2 > point_segment_closest(
          const Point< dimension >& point,
          const Segment< dimension >& segment );

        /// A degenerate triangle gives the closest point of its sides, and
        /// (1/3, 1/3, 1/3) when its three vertices coincide.
        template< index_t dimension >
        ClosestPoint< dimension, 3 > point_triangle_closest(
          const Point< dimension >& point,
          const Triangle< dimension >& triangle );

        /// A degenerate tetrahedron gives the closest point of its facets.
        ClosestPoint< 3, 4 > point_tetrahedron_closest(
          const Point< 3 >& point,
          const Tetrahedron& tetrahedron );
    } // namespace detail
} // namespace quarn
