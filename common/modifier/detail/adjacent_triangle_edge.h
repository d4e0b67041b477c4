#pragma once

#include <kernova/mesh/core/triangulated_surface.h>
#include <optional>

namespace quarn::detail
{
    /// polygon_adjacent_edge of a triangulated surface, inline for the
    /// splits and walks that ask it at every step: the edge of the adjacent
    /// triangle running the other way, else the first one running the same
    /// way; none on the border or when the adjacent triangle has neither.
    template< index_t dimension >
    std::optional< PolygonEdge > adjacent_triangle_edge(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge )
    {
        const auto adjacent = surface.polygon_adjacent( edge );
        if ( !adjacent )
        {
            return std::nullopt;
        }
        const auto next_local = []( local_index_t local )
        { return static_cast< local_index_t >( local == 2 ? 0 : local + 1 ); };
        const auto start = surface.polygon_vertex( PolygonVertex{ edge } );
        const auto end = surface.polygon_vertex(
          { edge.polygon_id, next_local( edge.edge_id ) } );
        const auto polygon = adjacent.value();
        std::optional< PolygonEdge > same_direction;
        for ( const local_index_t e : { 0, 1, 2 } )
        {
            const auto other_start = surface.polygon_vertex( { polygon, e } );
            const auto other_end =
              surface.polygon_vertex( { polygon, next_local( e ) } );
            if ( other_start == end && other_end == start )
            {
                return PolygonEdge{ polygon, e };
            }
            if ( !same_direction && other_start == start && other_end == end )
            {
                same_direction.emplace( polygon, e );
            }
        }
        return same_direction;
    }
} // namespace quarn::detail
