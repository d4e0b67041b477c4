/*
 * Forwards edge clean-up and reservation to the edge index it refers to, which it does not own and
 * which must outlive it.
 */
#include <kernova/mesh/builder/solid_edges_builder.h>
#include <kernova/mesh/core/solid_edges.h>

namespace quarn
{
    template< index_t dimension >
    SolidEdgesBuilder< dimension >::SolidEdgesBuilder(
      SolidEdges< dimension >& edges )
      : edges_( edges )
    {
    }

    template< index_t dimension >
    std::vector< index_t >
    SolidEdgesBuilder< dimension >::delete_isolated_edges()
    {
        return edges_.delete_isolated_edges();
    }

    template< index_t dimension >
    void SolidEdgesBuilder< dimension >::reserve_edges( index_t capacity )
    {
        edges_.reserve( capacity );
    }

    // Only dimension 3 can be linked.
    template class SolidEdgesBuilder< 3 >;
} // namespace quarn
