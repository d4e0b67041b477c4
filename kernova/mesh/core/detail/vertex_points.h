#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <kernova/basic/storage_growth.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/detail/index_check.h>
#include <string_view>
#include <vector>

namespace quarn::detail
{
    /// The coordinates of a mesh's vertices, one point per vertex, kept in
    /// one flat array by every mesh class that has points.
    template< index_t dimension >
    class VertexPoints
    {
    public:
        const Point< dimension >& point( index_t vertex ) const
        {
            QUARN_CHECK_INDEX( vertex,
                               static_cast< index_t >( points_.size() ),
                               "Vertex",
                               "vertices",
                               "point" );
            return points_[vertex];
        }

        BoundingBox< dimension > bounding_box() const;

        /// Raises KernovaException "[<where>] ..." when a coordinate is NaN or
        /// infinite.
        static void check_point( const Point< dimension >& point,
                                 std::string_view where );

        /// Raises KernovaException "[<where>] ..." unless the vertex exists
        /// and every coordinate of the point is finite.
        void set_point( index_t vertex,
                        const Point< dimension >& point,
                        std::string_view where );

        /// Stores the point of a vertex just created, whose coordinates
        /// check_point has accepted (neither is checked again).
        void set_new_point( index_t vertex, const Point< dimension >& point )
        {
            points_[vertex] = point;
        }

        void create_vertices( index_t nb );

        void delete_vertices( const std::vector< bool >& to_delete );

        void permute_vertices( absl::Span< const index_t > old2new );

        const std::vector< Point< dimension > >& points() const
        {
            return points_;
        }

        void copy( const VertexPoints& from ) { points_ = from.points_; }

        void reserve( index_t nb ) { reserve_storage( points_, nb ); }

    private:
        std::vector< Point< dimension > > points_;
    };
} // namespace quarn::detail
