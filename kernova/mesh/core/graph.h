/*
 * Stores the two ends of each edge and, in reverse, the edge ends attached to each vertex, so both
 * directions are read by plain indexing. The inline lookups go through check_edge or check_vertex
 * before touching the arrays; changes are left to the befriended GraphBuilder and
 * detail::GraphAccess. The private members have to stay in step: an entry in edges_ pairs with an
 * element of edge_attributes_ and with entries in edges_around_.
 */
#pragma once

#include <array>
#include <kernova/basic/attribute_manager.h>
#include <kernova/mesh/core/detail/index_check.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/mesh/core/vertex_set.h>
#include <memory>
#include <optional>
#include <vector>

namespace quarn
{
    class GraphBuilder;
    namespace detail
    {
        struct GraphAccess;
    } // namespace detail

    /// Vertices joined by edges. Each edge keeps its orientation (end 0, end
    /// 1); each vertex lists the edge ends attached to it in attachment order.
    class Graph : public VertexSet
    {
        friend class GraphBuilder;
        friend struct detail::GraphAccess;

    public:
        ~Graph() override;

        /// An empty graph of the default implementation.
        static std::unique_ptr< Graph > create();

        /// "Graph".
        static MeshType type_name_static();

        MeshType type_name() const override;

        // Counts from the attribute manager, while check_edge measures edges_, so code that adds
        // or removes an edge must resize both.
        index_t nb_edges() const { return edge_attributes_.nb_elements(); }

        index_t edge_vertex( const EdgeVertex& edge_vertex ) const
        {
            check_edge( edge_vertex.edge_id );
            QUARN_CHECK_INDEX(
              edge_vertex.vertex_id, 2, "Edge end", "per edge", "Graph" );
            return edges_[edge_vertex.edge_id][edge_vertex.vertex_id];
        }

        const std::array< index_t, 2 >& edge_vertices( index_t edge ) const
        {
            check_edge( edge );
            return edges_[edge];
        }

        const EdgesAroundVertex& edges_around_vertex( index_t vertex ) const
        {
            check_vertex( vertex );
            return edges_around_[vertex];
        }

        bool is_vertex_isolated( index_t vertex ) const
        {
            check_vertex( vertex );
            return edges_around_[vertex].empty();
        }

        /// An edge joining the two vertices in either orientation: the first
        /// one found in the first vertex's list.
        std::optional< index_t > edge_from_vertices( index_t vertex0,
                                                     index_t vertex1 ) const;

        AttributeManager& edge_attribute_manager() const
        {
            return edge_attributes_;
        }

    protected:
        Graph();
        Graph( Graph&& other ) noexcept;
        Graph& operator=( Graph&& other ) noexcept;

    private:
        // The parameter goes unused when the check macro expands to nothing, hence maybe_unused;
        // the caller must then supply a valid index itself.
        void check_edge( [[maybe_unused]] index_t edge ) const
        {
            QUARN_CHECK_INDEX( edge,
                               static_cast< index_t >( edges_.size() ),
                               "Edge",
                               "edges",
                               "Graph" );
        }

        // The bound is the size of edges_around_, so a vertex is valid here only once it has its
        // own list, even an empty one.
        void check_vertex( [[maybe_unused]] index_t vertex ) const
        {
            QUARN_CHECK_INDEX( vertex,
                               static_cast< index_t >( edges_around_.size() ),
                               "Vertex",
                               "vertices",
                               "Graph" );
        }

    private:
        std::vector< std::array< index_t, 2 > > edges_;
        std::vector< EdgesAroundVertex > edges_around_;
        // Mutable so that edge_attribute_manager(), a const method, can hand out a non-const
        // reference; attributes can thus be changed through a const Graph.
        mutable AttributeManager edge_attributes_;
    };
} // namespace quarn
