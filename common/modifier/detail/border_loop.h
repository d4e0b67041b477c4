#pragma once

#include <kernova/basic/common.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <optional>

namespace quarn::detail
{
    /// The border polygon edge after (forward) or before the given border
    /// polygon edge on its border loop, turning around its end (start)
    /// vertex through the fan holding it; none when the turn finds no
    /// border.
    template< typename Mesh >
    std::optional< PolygonEdge > next_border_loop_edge(
      const Mesh& mesh, const PolygonEdge& border, bool forward )
    {
        const auto turn = [&mesh, forward]( const PolygonEdge& edge )
        {
            return forward ? mesh.next_polygon_edge( edge )
                           : mesh.previous_polygon_edge( edge );
        };
        auto current = turn( border );
        for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            const auto adjacent = mesh.polygon_adjacent_edge( current );
            if ( !adjacent )
            {
                return current;
            }
            current = turn( adjacent.value() );
        }
        return std::nullopt;
    }
} // namespace quarn::detail
