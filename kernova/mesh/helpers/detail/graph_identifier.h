#pragma once

#include <kernova/basic/common.h>
#include <vector>

namespace quarn
{
    class Graph;
} // namespace quarn

namespace quarn::detail
{
    /// Groups of vertices connected through edges; an isolated vertex is a
    /// group of its own. A group is numbered by its lowest vertex.
    class GraphIdentifier
    {
    public:
        explicit GraphIdentifier( const Graph& graph );

        /// Returns the number of groups.
        index_t identify_vertices();

        /// NO_ID before identify_vertices().
        index_t vertex_identifier( index_t vertex ) const;

        /// The vertices of each group, in ascending order.
        std::vector< std::vector< index_t > > identified_connected_vertices()
          const;

    private:
        const Graph& graph_;
        std::vector< index_t > identifiers_;
        index_t nb_groups_{ 0 };
    };
} // namespace quarn::detail
