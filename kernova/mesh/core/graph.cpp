/*
 * Implements a graph's creation, its names and the search for an edge by its two ends, which walks
 * only the edges around one vertex instead of the whole edge list.
 */
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/core/kernova_graph.h>
#include <kernova/mesh/core/mesh_factory.h>

namespace quarn
{
    Graph::Graph() = default;
    Graph::Graph( Graph&& ) noexcept = default;
    Graph& Graph::operator=( Graph&& ) noexcept = default;
    Graph::~Graph() = default;

    std::unique_ptr< Graph > Graph::create()
    {
        return detail::create_default_mesh_as< Graph >();
    }

    MeshType Graph::type_name_static()
    {
        return MeshType{ "Graph" };
    }

    MeshType Graph::type_name() const
    {
        return type_name_static();
    }

    std::optional< index_t > Graph::edge_from_vertices( index_t vertex0,
                                                        index_t vertex1 ) const
    {
        // vertex0 is used as an index and must exist; vertex1 is only compared, so an unknown one
        // just finds nothing.
        for ( const auto& edge_vertex : edges_around_[vertex0] )
        {
            // vertex_id is the end, 0 or 1, that vertex0 occupies, so 1 - vertex_id is the
            // opposite one. From vertex 3, edge {7, 3} has vertex_id 1, and end 0 gives 7.
            if ( edges_[edge_vertex.edge_id][1 - edge_vertex.vertex_id] ==
                 vertex1 )
            {
                // If several edges join the two vertices, the first one listed around vertex0 is
                // returned.
                return edge_vertex.edge_id;
            }
        }
        return std::nullopt;
    }

    KernovaGraph::KernovaGraph() = default;
    KernovaGraph::KernovaGraph( KernovaGraph&& ) noexcept = default;
    KernovaGraph& KernovaGraph::operator=( KernovaGraph&& ) noexcept = default;
    KernovaGraph::~KernovaGraph() = default;

    MeshImpl KernovaGraph::impl_name_static()
    {
        return MeshImpl{ "KernovaGraph" };
    }

    MeshImpl KernovaGraph::impl_name() const
    {
        return impl_name_static();
    }

    std::string_view KernovaGraph::native_extension() const
    {
        return "kn_grp";
    }
} // namespace quarn
