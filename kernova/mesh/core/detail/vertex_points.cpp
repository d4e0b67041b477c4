/*
 * Implements the operations that scan, check or resize a mesh's point array. A vertex's index is
 * also its position in the array, so creating, deleting or permuting vertices has to be applied
 * here with the same count, flags or order as in the rest of the mesh.
 */
#include <cmath>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/detail/mesh_storage.h>
#include <kernova/mesh/core/detail/vertex_points.h>

namespace quarn::detail
{
    template< index_t dimension >
    BoundingBox< dimension > VertexPoints< dimension >::bounding_box() const
    {
        // Without points the loop adds nothing and the box is returned as default-constructed.
        BoundingBox< dimension > box;
        for ( const auto& point : points_ )
        {
            box.add_point( point );
        }
        return box;
    }

    template< index_t dimension >
    void VertexPoints< dimension >::check_point(
      const Point< dimension >& point,
      std::string_view where )
    {
        for ( local_index_t d = 0; d < dimension; ++d )
        {
            // Stops at the first bad coordinate, so for (1, NaN, infinity) the message reports
            // only the NaN.
            if ( !std::isfinite( point.value( d ) ) )
            {
                throw KernovaException( "[",
                                        where,
                                        "] Point coordinates must be finite, "
                                        "got ",
                                        point.value( d ) );
            }
        }
    }

    template< index_t dimension >
    void VertexPoints< dimension >::set_point( index_t vertex,
                                               const Point< dimension >& point,
                                               std::string_view where )
    {
        // Both checks come before the write, so a rejected vertex or point leaves the array
        // unchanged.
        check_element( vertex,
                       static_cast< index_t >( points_.size() ),
                       "Vertex",
                       "vertices",
                       "",
                       where );
        check_point( point, where );
        points_[vertex] = point;
    }

    template< index_t dimension >
    void VertexPoints< dimension >::create_vertices( index_t nb )
    {
        // Growing storage must not change the size, which the next line reads again: with 4 points
        // and nb = 3, both calls receive 7.
        grow_storage( points_, points_.size() + nb );
        points_.resize( points_.size() + nb );
    }

    template< index_t dimension >
    void VertexPoints< dimension >::delete_vertices(
      const std::vector< bool >& to_delete )
    {
        compact( points_, to_delete );
    }

    template< index_t dimension >
    void VertexPoints< dimension >::permute_vertices(
      absl::Span< const index_t > old2new )
    {
        permute( points_, old2new );
    }

    template class VertexPoints< 2 >;
    template class VertexPoints< 3 >;
} // namespace quarn::detail
