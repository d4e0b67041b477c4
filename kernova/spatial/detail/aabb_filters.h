#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <kernova/geometry/basic_objects.h>

namespace quarn::detail
{
    /// Euclidean distance from the point to the box, 0 inside. Finite inputs
    /// never overflow below the largest double; NaN gives 0.
    template< index_t dimension >
    inline double box_point_distance( const BoundingBox< dimension >& box,
                                      const Point< dimension >& point )
    {
        std::array< double, dimension > gaps;
        double largest{ 0 };
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            const auto value = point.value( i );
            const auto below = box.min().value( i ) - value;
            const auto above = value - box.max().value( i );
            gaps[i] = below > 0 ? below : ( above > 0 ? above : 0 );
            largest = std::max( largest, gaps[i] );
        }
        if ( largest == 0 )
        {
            return 0;
        }
        double sum{ 0 };
        if ( largest < 1e150 )
        {
            for ( const auto gap : gaps )
            {
                sum += gap * gap;
            }
            return std::sqrt( sum );
        }
        for ( const auto gap : gaps )
        {
            const auto ratio = gap / largest;
            sum += ratio * ratio;
        }
        return largest * std::sqrt( sum );
    }

    /// Conservative box test of a segment, triangle, ray or line, by
    /// separating axes: the box coordinate axes (compared exactly) and the
    /// axes built from the object's directions (3D: e_i x edge and the
    /// triangle normal; 2D: the edge normals), compared with a tolerance far
    /// above their rounding. A box meeting the object always passes; a box
    /// that merely comes within rounding of it may pass too. NaN coordinates
    /// make every box pass.
    template< index_t dimension >
    class AABBFilter
    {
    public:
        static AABBFilter segment( const Segment< dimension >& segment );

        static AABBFilter triangle( const Triangle< dimension >& triangle );

        static AABBFilter ray( const Ray< dimension >& ray );

        static AABBFilter line( const InfiniteLine< dimension >& line );

        /// False when the box is separated from the object.
        bool operator()( const BoundingBox< dimension >& box ) const;

    private:
        enum struct EXTENT
        {
            bounded,
            ray,
            line
        };

        struct Axis
        {
            Vector< dimension > direction;
            double low;
            double high;
            /// Magnitude of the terms summed in low and high.
            double scale;
        };

        static AABBFilter unbounded( const GenericLine< dimension >& line,
                                     EXTENT extent );

        template< std::size_t nb_points >
        AABBFilter(
          const std::array< const Point< dimension >*, nb_points >& points,
          const Vector< dimension >* unbounded_direction,
          EXTENT extent );

        template< std::size_t nb_points >
        void add_axis(
          const Vector< dimension >& direction,
          const std::array< const Point< dimension >*, nb_points >& points );

        template< std::size_t nb_points >
        void add_edge_axes(
          const Vector< dimension >& edge,
          const std::array< const Point< dimension >*, nb_points >& points );

        /// Projection of the object on the coordinate axes.
        std::array< double, dimension > low_;
        std::array< double, dimension > high_;
        /// At most 1 normal and 9 cross axes (3D triangle).
        std::array< Axis, 10 > axes_;
        local_index_t nb_axes_{ 0 };
    };
} // namespace quarn::detail
