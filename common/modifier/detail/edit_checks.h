#pragma once

// Refusals shared by the public edits of the mesh and model editors. Each
// raises KernovaException "[<operation>] ..." naming the index, before the
// edit changes anything.

#include <kernova/basic/common.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/detail/mesh_storage.h>
#include <kernova/mesh/core/detail/vertex_points.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <string_view>

namespace quarn::detail
{
    [[noreturn]] void throw_inactive_element( std::string_view operation,
                                              std::string_view element_name,
                                              index_t element );

    [[noreturn]] void throw_local_index( std::string_view operation,
                                         std::string_view local_name,
                                         index_t local,
                                         index_t nb_locals,
                                         std::string_view element_name,
                                         index_t element );

    /// Refuses an element at or past the count, then an inactive one.
    template< typename IsActive >
    void check_edited_element( std::string_view operation,
                               std::string_view element_name,
                               std::string_view plural_name,
                               index_t element,
                               index_t nb_elements,
                               const IsActive& is_active )
    {
        check_element(
          element, nb_elements, element_name, plural_name, "", operation );
        if ( !is_active( element ) )
        {
            throw_inactive_element( operation, element_name, element );
        }
    }

    /// Refuses a local index at or past the number of local elements.
    inline void check_local_index( std::string_view operation,
                                   std::string_view local_name,
                                   index_t local,
                                   index_t nb_locals,
                                   std::string_view element_name,
                                   index_t element )
    {
        if ( local >= nb_locals )
        {
            throw_local_index( operation,
                               local_name,
                               local,
                               nb_locals,
                               element_name,
                               element );
        }
    }

    /// Refuses a local facet of a tetrahedron past 3.
    inline void check_tetrahedron_facet( std::string_view operation,
                                         const PolyhedronFacet& facet )
    {
        check_local_index( operation,
                           "Local facet",
                           facet.facet_id,
                           4,
                           "tetrahedron",
                           facet.polyhedron_id );
    }

    /// Refuses a local facet past 3 or a local facet edge past 2.
    inline void check_tetrahedron_facet_edge( std::string_view operation,
                                              const PolyhedronFacetEdge& edge )
    {
        check_tetrahedron_facet( operation, edge.polyhedron_facet );
        check_local_index( operation,
                           "Local facet edge",
                           edge.edge_id,
                           3,
                           "tetrahedron",
                           edge.polyhedron_facet.polyhedron_id );
    }

    /// Refuses a local edge of a triangle past 2.
    inline void check_triangle_edge( std::string_view operation,
                                     const PolygonEdge& edge )
    {
        check_local_index( operation,
                           "Local edge",
                           edge.edge_id,
                           3,
                           "triangle",
                           edge.polygon_id );
    }

    /// Refuses a point with a non-finite coordinate.
    template< index_t dimension >
    void check_edit_point( std::string_view operation,
                           const Point< dimension >& point )
    {
        VertexPoints< dimension >::check_point( point, operation );
    }
} // namespace quarn::detail
