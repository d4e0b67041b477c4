#pragma once

#include <absl/container/inlined_vector.h>
#include <array>
#include <kernova/geometry/bounding_box.h>

namespace quarn::detail
{
    /// Exact intersection test between closed axis-aligned boxes and the
    /// convex hull of nb_vertices points: a segment (2), a triangle (3) or,
    /// in 3D, a tetrahedron (4). The hull is set up once and tested against
    /// many boxes. The test is a separating-axis test on the box normals,
    /// the hull's face planes and the hull's edges seen along each axis;
    /// every sign is exact on the input doubles (a floating filter, then
    /// the exact predicates). Degenerate hulls are handled.
    template< index_t dimension, index_t nb_vertices >
    class BoxSimplexIntersection
    {
        static_assert( dimension == 2 || dimension == 3 );
        static_assert( nb_vertices >= 2 && nb_vertices <= dimension + 1 );

    public:
        /// Raises KernovaException when a coordinate is not finite.
        explicit BoxSimplexIntersection(
          const std::array< Point< dimension >, nb_vertices >& vertices );

        const BoundingBox< dimension >& bounding_box() const
        {
            return bounding_box_;
        }

        /// Whether the closed box [min, max] meets the hull.
        bool intersects( const Point< dimension >& min,
                         const Point< dimension >& max ) const;

        /// Whether the closed box [min, max] lies inside the hull; always
        /// false unless the hull is full-dimensional.
        bool contains( const Point< dimension >& min,
                       const Point< dimension >& max ) const;

    private:
        /// A line through hull vertices p and q, in the coordinate plane
        /// (u, v) (the plane itself in 2D), with g(x) = orient2d(p, q, x).
        struct EdgeAxis
        {
            local_index_t p;
            local_index_t q;
            local_index_t axis;
            local_index_t u;
            local_index_t v;
            double dx;
            double dy;
            /// The hull lies on g <= 0 (resp. g >= 0), so a box strictly on
            /// g > 0 (resp. g < 0) is separated.
            bool positive_separates;
            bool negative_separates;
            /// The side of the hull's interior for contains(): +1, -1 or 0.
            int inner_side;
        };

        /// The plane of hull vertices a, b, c with h(x) = orient3d(a, b, c,
        /// x) = normal . (x - a).
        struct PlaneAxis
        {
            std::array< local_index_t, 3 > vertices;
            std::array< int, 3 > normal_signs;
            std::array< double, 3 > normal;
            std::array< double, 3 > permanent;
            bool positive_separates;
            bool negative_separates;
            int inner_side;
        };

        int edge_sign( const EdgeAxis& edge,
                       const Point< dimension >& x ) const;

        int plane_sign( const PlaneAxis& plane,
                        const Point< dimension >& x ) const;

        void add_edge( local_index_t p, local_index_t q, local_index_t axis );

        void add_plane( local_index_t a, local_index_t b, local_index_t c );

    private:
        std::array< Point< dimension >, nb_vertices > vertices_;
        BoundingBox< dimension > bounding_box_;
        absl::InlinedVector< EdgeAxis,
                             3 * ( nb_vertices * ( nb_vertices - 1 ) / 2 ) >
          edges_;
        absl::InlinedVector< PlaneAxis, 4 > planes_;
        bool full_dimensional_{ false };
    };

    extern template class BoxSimplexIntersection< 2, 2 >;
    extern template class BoxSimplexIntersection< 2, 3 >;
    extern template class BoxSimplexIntersection< 3, 2 >;
    extern template class BoxSimplexIntersection< 3, 3 >;
    extern template class BoxSimplexIntersection< 3, 4 >;
} // namespace quarn::detail
