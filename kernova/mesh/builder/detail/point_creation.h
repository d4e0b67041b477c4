#pragma once

#include <kernova/mesh/core/detail/vertex_points.h>
#include <string_view>

namespace quarn::detail
{
    /// Creates a vertex with the builder and places the point on it. A
    /// non-finite coordinate raises KernovaException "[<where>] ..." before
    /// any vertex is created. The point may be one of the mesh's own: it is
    /// copied before the vertex creation grows the point array.
    template< typename Builder, index_t dimension >
    index_t create_point( Builder& builder,
                          VertexPoints< dimension >& points,
                          const Point< dimension >& point,
                          std::string_view where )
    {
        const Point< dimension > copy{ point };
        VertexPoints< dimension >::check_point( copy, where );
        const auto vertex = builder.create_vertex();
        points.set_new_point( vertex, copy );
        return vertex;
    }
} // namespace quarn::detail
