#pragma once

#include <kernova/mesh/builder/vertex_set_builder.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <vector>

namespace quarn
{
    class Graph;

    class GraphBuilder : public VertexSetBuilder
    {
    public:
        ~GraphBuilder() override;

        /// The builder of the graph's implementation, from the builder
        /// factory.
        static std::unique_ptr< GraphBuilder > create( Graph& graph );

        /// Appends an edge whose ends are both NO_ID, to be set later.
        index_t create_edge();

        /// Appends an edge from vertex0 to vertex1: {edge, 0} is attached to
        /// vertex0, then {edge, 1} to vertex1.
        index_t create_edge( index_t vertex0, index_t vertex1 );

        /// Detaches the end from its vertex (the others keep their order) and
        /// attaches it at the end of the new vertex's list.
        void set_edge_vertex( const EdgeVertex& edge_vertex, index_t vertex );

        /// Detaches the end from its vertex's list; the edge still names the
        /// vertex.
        void disassociate_edge_vertex_to_vertex(
          const EdgeVertex& edge_vertex );

        /// Removes the flagged edges (one flag per edge) and their ends from
        /// the vertices' lists. Returns old-to-new indices, NO_ID for the
        /// removed ones.
        std::vector< index_t > delete_edges(
          const std::vector< bool >& to_delete );

        /// Deletes the vertices without an edge end. Ends of edges that still
        /// name a deleted vertex become NO_ID.
        std::vector< index_t > delete_isolated_vertices();

    protected:
        explicit GraphBuilder( Graph& graph );

        /// Copies vertices, edges, lists and attributes. The graph must be
        /// empty.
        void copy_graph( const Graph& from );

        void do_create_vertices( index_t first, index_t nb ) override;
        void do_delete_vertices( const std::vector< bool >& to_delete,
                                 absl::Span< const index_t > old2new ) override;
        void do_permute_vertices(
          absl::Span< const index_t > old2new ) override;

    private:
        void check_edge_vertex( const EdgeVertex& edge_vertex,
                                std::string_view where ) const;
        void check_vertex( index_t vertex, std::string_view where ) const;
        void detach( const EdgeVertex& edge_vertex );

    private:
        Graph& graph_;
    };
} // namespace quarn
