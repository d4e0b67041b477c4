/*
 * Edits a graph stored in two directions: edges_ gives the two vertices of an edge, and
 * edges_around_ gives, for a vertex, the edge ends that touch it. Creating, moving or deleting
 * edges updates both, along with the edge attributes. The do_ methods carry vertex changes over to
 * both tables, after the base class has done its part. An end that is not set holds NO_ID and
 * appears in no list.
 */
#include <algorithm>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/kernova_graph_builder.h>
#include <kernova/mesh/core/detail/mesh_storage.h>
#include <kernova/mesh/core/kernova_graph.h>
#include <kernova/mesh/core/mesh_factory.h>

namespace quarn
{
    GraphBuilder::GraphBuilder( Graph& graph )
      : VertexSetBuilder( graph )
      , graph_( graph )
    {
    }

    GraphBuilder::~GraphBuilder() = default;

    std::unique_ptr< GraphBuilder > GraphBuilder::create( Graph& graph )
    {
        return detail::create_mesh_builder_as< GraphBuilder >( graph );
    }

    void GraphBuilder::check_vertex( index_t vertex,
                                     std::string_view where ) const
    {
        detail::check_element( vertex,
                               graph_.nb_vertices(),
                               "Vertex",
                               "vertices",
                               "GraphBuilder::",
                               where );
    }

    void GraphBuilder::check_edge_vertex( const EdgeVertex& edge_vertex,
                                          std::string_view where ) const
    {
        // An edge has ends 0 and 1, so a larger vertex_id is refused as well as an unknown edge.
        if ( edge_vertex.edge_id >= graph_.nb_edges() ||
             edge_vertex.vertex_id > 1 )
        {
            throw KernovaException(
              "[GraphBuilder::",
              where,
              "] End ",
              static_cast< index_t >( edge_vertex.vertex_id ),
              " of edge ",
              edge_vertex.edge_id,
              " does not exist (",
              graph_.nb_edges(),
              " edges)" );
        }
    }

    // The new edge has no vertices yet and touches no list; set_edge_vertex can attach its ends
    // later.
    index_t GraphBuilder::create_edge()
    {
        const auto edge = graph_.nb_edges();
        graph_.edges_.push_back( { NO_ID, NO_ID } );
        // Keeps one attribute value per edge. The new index is the old edge count.
        graph_.edge_attributes_.resize( edge + 1 );
        return edge;
    }

    index_t GraphBuilder::create_edge( index_t vertex0, index_t vertex1 )
    {
        // Both vertices are checked before anything is created, so a refused call leaves no
        // half-made edge behind.
        check_vertex( vertex0, "create_edge" );
        check_vertex( vertex1, "create_edge" );
        const auto edge = create_edge();
        graph_.edges_[edge] = { vertex0, vertex1 };
        graph_.edges_around_[vertex0].push_back( { edge, 0 } );
        // When both vertices are the same, its list receives two entries, one per end.
        graph_.edges_around_[vertex1].push_back( { edge, 1 } );
        return edge;
    }

    // Removes the end from the list of its vertex but leaves the vertex in edges_. Callers that
    // move the end overwrite it afterwards.
    void GraphBuilder::detach( const EdgeVertex& edge_vertex )
    {
        const auto vertex =
          graph_.edges_[edge_vertex.edge_id][edge_vertex.vertex_id];
        // An unset end is in no list, and NO_ID must not be used as an index below.
        if ( vertex == NO_ID )
        {
            return;
        }
        auto& around = graph_.edges_around_[vertex];
        const auto found =
          std::find( around.begin(), around.end(), edge_vertex );
        // The entry may be gone already, for instance after disassociate_edge_vertex_to_vertex,
        // which leaves the vertex in edges_.
        if ( found != around.end() )
        {
            around.erase( found );
        }
    }

    void GraphBuilder::set_edge_vertex( const EdgeVertex& edge_vertex,
                                        index_t vertex )
    {
        check_edge_vertex( edge_vertex, "set_edge_vertex" );
        check_vertex( vertex, "set_edge_vertex" );
        // Has to run before the next line, as it finds the old list through the vertex still
        // stored in edges_. Setting the same vertex again therefore makes no duplicate; the entry
        // just moves to the end of the list.
        detach( edge_vertex );
        graph_.edges_[edge_vertex.edge_id][edge_vertex.vertex_id] = vertex;
        graph_.edges_around_[vertex].push_back( edge_vertex );
    }

    void GraphBuilder::disassociate_edge_vertex_to_vertex(
      const EdgeVertex& edge_vertex )
    {
        check_edge_vertex( edge_vertex, "disassociate_edge_vertex_to_vertex" );
        // The edge still names the vertex; just the way back from the vertex to the edge is
        // removed.
        detach( edge_vertex );
    }

    std::vector< index_t > GraphBuilder::delete_edges(
      const std::vector< bool >& to_delete )
    {
        detail::check_deletion_flags(
          to_delete, graph_.nb_edges(), "GraphBuilder::delete_edges" );
        auto old2new = detail::old2new_from_deletion( to_delete );
        // With nothing to delete, old2new maps each edge to itself and the tables can stay as they
        // are.
        if ( !detail::has_flag( to_delete ) )
        {
            return old2new;
        }
        detail::compact( graph_.edges_, to_delete );
        graph_.edge_attributes_.delete_elements( to_delete );
        // Drops the entries of deleted edges and renumbers the others in their order. With flags {
        // false, true, false }, old2new is { 0, NO_ID, 1 }: an entry { 2, 1 } becomes { 1, 1 } and
        // entries of edge 1 vanish. The vertices remain, even those left without edges.
        for ( auto& around : graph_.edges_around_ )
        {
            EdgesAroundVertex kept;
            for ( const auto& edge_vertex : around )
            {
                const auto edge = old2new[edge_vertex.edge_id];
                if ( edge != NO_ID )
                {
                    kept.push_back( { edge, edge_vertex.vertex_id } );
                }
            }
            around = std::move( kept );
        }
        return old2new;
    }

    std::vector< index_t > GraphBuilder::delete_isolated_vertices()
    {
        std::vector< bool > to_delete( graph_.nb_vertices() );
        for ( index_t v = 0; v < graph_.nb_vertices(); ++v )
        {
            // The flags are collected before the deletion, while the vertex numbers are still the
            // old ones.
            to_delete[v] = graph_.is_vertex_isolated( v );
        }
        return delete_vertices( to_delete );
    }

    void GraphBuilder::copy_graph( const Graph& from )
    {
        // The indices are copied below without translation, which is right only when no vertex or
        // edge exists yet.
        if ( graph_.nb_vertices() != 0 || graph_.nb_edges() != 0 )
        {
            throw KernovaException(
              "[GraphBuilder::copy] Mesh should be empty" );
        }
        copy_vertices( from );
        graph_.edges_ = from.edges_;
        graph_.edges_around_ = from.edges_around_;
        graph_.edge_attributes_.copy( from.edge_attributes_ );
    }

    void GraphBuilder::do_create_vertices( index_t first, index_t nb )
    {
        VertexSetBuilder::do_create_vertices( first, nb );
        // New vertices start with empty lists. The size comes from the table itself, so it does
        // not depend on when the vertex count changes.
        graph_.edges_around_.resize( graph_.edges_around_.size() + nb );
    }

    void GraphBuilder::do_delete_vertices( const std::vector< bool >& to_delete,
                                           absl::Span< const index_t > old2new )
    {
        VertexSetBuilder::do_delete_vertices( to_delete, old2new );
        // Edges are kept when a vertex goes away. With old2new { 0, NO_ID, 1 }, an edge { 0, 2 }
        // becomes { 0, 1 }, while an end on vertex 1 becomes NO_ID.
        for ( auto& vertices : graph_.edges_ )
        {
            vertices = { detail::renumber( vertices[0], old2new ),
                         detail::renumber( vertices[1], old2new ) };
        }
        // The lists hold edge numbers, which do not change here, so whole lists are dropped or
        // moved without editing their entries.
        detail::compact( graph_.edges_around_, to_delete );
    }

    void GraphBuilder::do_permute_vertices(
      absl::Span< const index_t > old2new )
    {
        VertexSetBuilder::do_permute_vertices( old2new );
        for ( auto& vertices : graph_.edges_ )
        {
            vertices = { detail::renumber( vertices[0], old2new ),
                         detail::renumber( vertices[1], old2new ) };
        }
        // Moves each list to the new index of its vertex. Ends 0 and 1 of an edge keep their
        // roles, so the entries stay valid.
        detail::permute( graph_.edges_around_, old2new );
    }

    KernovaGraphBuilder::KernovaGraphBuilder( KernovaGraph& graph )
      : GraphBuilder( graph )
    {
    }

    // A graph of another concrete type makes the cast throw std::bad_cast before any builder
    // exists.
    KernovaGraphBuilder::KernovaGraphBuilder( VertexSet& graph,
                                              MeshBuilderFactoryKey )
      : KernovaGraphBuilder( dynamic_cast< KernovaGraph& >( graph ) )
    {
    }

    KernovaGraphBuilder::~KernovaGraphBuilder() = default;
} // namespace quarn
