#pragma once

#include <algorithm>
#include <kernova/basic/common.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/model/components/line.h>
#include <simplex/line/line_remesher_output.h>
#include <vector>

namespace quarn::internal::detail
{
    /// Inserts the points of `edge_points` into the line through the model
    /// editor, visiting the edges by increasing index and each queue in
    /// order: a point within squared distance 1e-12 of an end of the current
    /// edge takes that vertex, any other splits the edge, and the queue goes
    /// on with the newest edge (from the new vertex to the old end 1). For
    /// every point, `on_vertex( output vertex, line vertex, split )` is
    /// called with whether a split made the vertex.
    template< index_t dimension, typename Modifier, typename OnVertex >
    void insert_line_points( Modifier& modifier,
                             const Line< dimension >& line,
                             const LineEdgePoints< dimension >& edge_points,
                             OnVertex&& on_vertex )
    {
        const auto& mesh = line.get_mesh();
        std::vector< index_t > edges;
        edges.reserve( edge_points.size() );
        for ( const auto& entry : edge_points )
        {
            edges.push_back( entry.first );
        }
        std::sort( edges.begin(), edges.end() );
        for ( const auto edge : edges )
        {
            auto current = edge;
            for ( const auto& [point, output_vertex] : edge_points.at( edge ) )
            {
                const auto& vertices = mesh.edge_vertices( current );
                index_t vertex{ NO_ID };
                for ( const auto end : vertices )
                {
                    if ( point_point_squared_distance( mesh.point( end ), point )
                         <= GLOBAL_EPSILON2 )
                    {
                        vertex = end;
                        break;
                    }
                }
                if ( vertex != NO_ID )
                {
                    on_vertex( output_vertex, vertex, false );
                    continue;
                }
                vertex = modifier.split_edge( line, current, point )
                           .lines.at( line.id() )
                           .front();
                on_vertex( output_vertex, vertex, true );
                current = mesh.nb_edges() - 1;
            }
        }
    }
} // namespace quarn::internal::detail
