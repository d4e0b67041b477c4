#pragma once

#include <kernova/geometry/vector.h>

namespace quarn
{
    template< index_t dimension >
    class Segment;
    template< index_t dimension >
    class Triangle;
    class Tetrahedron;
    template< index_t dimension >
    class Ray;
    template< index_t dimension >
    class InfiniteLine;

    /// Axis-aligned box. Empty at construction (min = +inf, max = -inf).
    /// A point with a coordinate that is not a number makes min and max
    /// along that axis NaN for later points, so that the box reads as not
    /// finite instead of leaving the coordinate out. add_box unites the
    /// bounds that are numbers (NaN only where both boxes are NaN): a union
    /// of boxes, a tree's for one, is not spoilt by one such box.
    template< index_t dimension >
    class BoundingBox
    {
    public:
        BoundingBox();

        void add_point( const Point< dimension >& point );

        void add_box( const BoundingBox& box );

        const Point< dimension >& min() const { return min_; }

        const Point< dimension >& max() const { return max_; }

        Point< dimension > center() const;

        Vector< dimension > diagonal() const;

        /// Inclusive: points on the border are contained.
        bool contains( const Point< dimension >& point ) const;

        /// Inclusive: boxes that touch intersect.
        bool intersects( const BoundingBox& box ) const;

        // Exact tests of the closed box against shapes (false for an empty
        // box); see bounding_box_intersection.cpp.
        bool intersects( const Segment< dimension >& segment ) const;

        bool intersects( const Triangle< dimension >& triangle ) const;

        bool intersects( const Tetrahedron& tetrahedron ) const
          requires( dimension == 3 );

        /// Exact on the ray's stored origin and unit direction.
        bool intersects( const Ray< dimension >& ray ) const;

        /// Exact on the line's stored origin and unit direction.
        bool intersects( const InfiniteLine< dimension >& line ) const;

        /// Euclidean distance to the box outside, minus the distance to its
        /// border inside (negative inside, 0 on the border).
        double signed_distance( const Point< dimension >& point ) const;

        /// Moves min by -d and max by +d along every axis.
        void extends( double d );

    private:
        Point< dimension > min_;
        Point< dimension > max_;
    };

    extern template class BoundingBox< 2 >;
    extern template class BoundingBox< 3 >;
} // namespace quarn
