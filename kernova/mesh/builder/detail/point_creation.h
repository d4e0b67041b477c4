#pragma once

#include <kernova/mesh/core/detail/vertex_points.h>
#include <string_view>

namespace quarn::detail
{
    /// Creates a vertex with the builder and places the point on it. A NaN
    /// coordinate raises KernovaException "[<where>] ..." before any vertex
    /// is created.
    template< typename Builder, index_t dimension >
    index_t create_point( Builder& builder,
                          VertexPoints< dimension >& points,
                          const Point< dimension >& point,
                          std::string_view where )
    {
        VertexPoints< dimension >::check_point( point, where );
        const auto vertex = builder.create_vertex();
        points.set_point( vertex, point, where );
        return vertex;
    }
} // namespace quarn::detail
