/*
 * Removes entries from a SurfaceEdges object held by reference: delete_isolated_edges flags what
 * that object reports as isolated, and both methods leave the removal and its old-to-new result to
 * SurfaceEdges.
 */
#include <kernova/mesh/builder/surface_edges_builder.h>
#include <kernova/mesh/core/surface_edges.h>

namespace quarn
{
    template< index_t dimension >
    SurfaceEdgesBuilder< dimension >::SurfaceEdgesBuilder(
      SurfaceEdges< dimension >& edges )
      : edges_( edges )
    {
    }

    template< index_t dimension >
    std::vector< index_t >
    SurfaceEdgesBuilder< dimension >::delete_isolated_edges()
    {
        std::vector< bool > to_delete( edges_.nb_edges() );
        for ( index_t e = 0; e < edges_.nb_edges(); ++e )
        {
            to_delete[e] = edges_.is_edge_isolated( e );
        }
        return edges_.delete_edges( to_delete );
    }

    template< index_t dimension >
    std::vector< index_t > SurfaceEdgesBuilder< dimension >::delete_edges(
      const std::vector< bool >& to_delete )
    {
        return edges_.delete_edges( to_delete );
    }

    // The member bodies live here, so only dimensions 2 and 3 can be linked.
    template class SurfaceEdgesBuilder< 2 >;
    template class SurfaceEdgesBuilder< 3 >;
} // namespace quarn
