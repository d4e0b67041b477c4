/*
 * Files a point under the input edge it lies on and keeps that edge's queue sorted by distance
 * from the edge's vertex 0, so points may be added in any order.
 */
#include <algorithm>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/edged_curve.h>
#include <simplex/line/line_remesher_output.h>

namespace quarn::internal
{
    template< index_t dimension >
    void LineRemesherOutput< dimension >::add_point(
      const EdgedCurve< dimension >& mesh,
      index_t edge,
      const Point< dimension >& point,
      index_t output_vertex )
    {
        if ( edge >= mesh.nb_edges() )
        {
            throw KernovaException( "[LineRemesherOutput::add_point] Edge ",
                                    edge, " is not an edge of the line" );
        }
        const auto& origin = mesh.point( mesh.edge_vertices( edge )[0] );
        auto& queue = edge_points[edge];
        const auto distance = point_point_squared_distance( origin, point );
        // Squared distances sort like distances and save the root. With entries at 1, 4 and 9, a
        // new 4 goes before the old one; an empty queue yields end().
        const auto position = std::partition_point( queue.begin(),
          queue.end(),
          [&origin, distance]( const auto& entry ) {
              return point_point_squared_distance( origin, entry.first )
                     < distance;
          } );
        queue.emplace( position, point, output_vertex );
    }

    template struct LineRemesherOutput< 2 >;
    template struct LineRemesherOutput< 3 >;
} // namespace quarn::internal
