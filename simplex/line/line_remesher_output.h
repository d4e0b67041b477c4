#pragma once

#include <absl/container/flat_hash_map.h>
#include <deque>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/point.h>
#include <utility>

namespace quarn
{
    template< index_t dimension >
    class EdgedCurve;
} // namespace quarn

namespace quarn::internal
{
    /// Per input edge, the points to insert on it with the output vertex
    /// each becomes, ordered from the edge's vertex 0 to its vertex 1.
    template< index_t dimension >
    using LineEdgePoints = absl::flat_hash_map< index_t,
      std::deque< std::pair< Point< dimension >, index_t > > >;

    /// The result of remeshing one line: the points to insert into the
    /// background line, edge by edge.
    template< index_t dimension >
    struct LineRemesherOutput
    {
        LineRemesherOutput( const uuid& line, const uuid& output_line )
          : line_id( line ), output_line_id( output_line )
        {
        }

        /// Inserts (point, output vertex) into the edge's queue before the
        /// first entry that is not closer to the edge's vertex 0. The edge
        /// must be an edge of the mesh.
        void add_point( const EdgedCurve< dimension >& mesh,
                        index_t edge,
                        const Point< dimension >& point,
                        index_t output_vertex );

        uuid line_id;
        uuid output_line_id;
        LineEdgePoints< dimension > edge_points;
    };
} // namespace quarn::internal
