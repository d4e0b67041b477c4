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

    template class SolidEdgesBuilder< 3 >;
} // namespace quarn
