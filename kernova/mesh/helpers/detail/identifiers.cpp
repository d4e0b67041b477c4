/*
 * Finds the connected parts of a surface or a graph by feeding its links to ConnectedGroups. The
 * identify methods do the work and store one group number per polygon or vertex along with the
 * group count; the lookup and list methods merely read that stored result. It is a snapshot, so
 * identification must be run first, and again after the connectivity changes.
 */
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/helpers/detail/connected_groups.h>
#include <kernova/mesh/helpers/detail/graph_identifier.h>
#include <kernova/mesh/helpers/detail/surface_identifier.h>

namespace quarn::detail
{
    template< index_t dimension >
    SurfaceIdentifier< dimension >::SurfaceIdentifier(
      const SurfaceMesh< dimension >& mesh )
      : mesh_( mesh )
    {
    }

    template< index_t dimension >
    index_t SurfaceIdentifier< dimension >::identify_polygons()
    {
        ConnectedGroups groups{ mesh_.nb_polygons() };
        for ( index_t p = 0; p < mesh_.nb_polygons(); ++p )
        {
            for ( local_index_t e = 0; e < mesh_.nb_polygon_edges( p ); ++e )
            {
                if ( const auto adjacent = mesh_.polygon_adjacent( { p, e } ) )
                {
                    // Joining is symmetric, so an adjacency recorded on one side is enough to
                    // connect two polygons; one recorded on both sides is joined twice,
                    // harmlessly.
                    groups.join( p, *adjacent );
                }
            }
        }
        nb_groups_ = groups.number_groups( identifiers_ );
        return nb_groups_;
    }

    template< index_t dimension >
    index_t SurfaceIdentifier< dimension >::polygon_identifier(
      index_t polygon ) const
    {
        // The size test covers an index out of range as well as a call made before identification,
        // when there are no entries yet.
        return polygon < identifiers_.size() ? identifiers_[polygon] : NO_ID;
    }

    template< index_t dimension >
    std::vector< std::vector< index_t > >
    SurfaceIdentifier< dimension >::identified_connected_polygons() const
    {
        return ConnectedGroups::group_lists( identifiers_, nb_groups_ );
    }

    template class SurfaceIdentifier< 2 >;
    template class SurfaceIdentifier< 3 >;

    // Keeps a reference, so the graph must outlive the identifier.
    GraphIdentifier::GraphIdentifier( const Graph& graph )
      : graph_( graph )
    {
    }

    index_t GraphIdentifier::identify_vertices()
    {
        ConnectedGroups groups{ graph_.nb_vertices() };
        for ( index_t e = 0; e < graph_.nb_edges(); ++e )
        {
            const auto& vertices = graph_.edge_vertices( e );
            // An edge lacking an end connects nothing, and passing NO_ID to join would index
            // outside the parent array.
            if ( vertices[0] != NO_ID && vertices[1] != NO_ID )
            {
                groups.join( vertices[0], vertices[1] );
            }
        }
        // Vertices that no edge reached are still their own root and are counted as groups of one.
        nb_groups_ = groups.number_groups( identifiers_ );
        return nb_groups_;
    }

    index_t GraphIdentifier::vertex_identifier( index_t vertex ) const
    {
        return vertex < identifiers_.size() ? identifiers_[vertex] : NO_ID;
    }

    std::vector< std::vector< index_t > >
    GraphIdentifier::identified_connected_vertices() const
    {
        // Before identification both the table and the count are empty, which gives an empty list.
        return ConnectedGroups::group_lists( identifiers_, nb_groups_ );
    }
} // namespace quarn::detail
