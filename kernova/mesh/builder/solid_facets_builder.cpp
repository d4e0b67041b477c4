/*
 * Forwards facet clean-up and reservation to the facet index it refers to, which it does not own
 * and which must outlive it.
 */
#include <kernova/mesh/builder/solid_facets_builder.h>
#include <kernova/mesh/core/solid_facets.h>

namespace quarn
{
    template< index_t dimension >
    SolidFacetsBuilder< dimension >::SolidFacetsBuilder(
      SolidFacets< dimension >& facets )
      : facets_( facets )
    {
    }

    template< index_t dimension >
    std::vector< index_t >
    SolidFacetsBuilder< dimension >::delete_isolated_facets()
    {
        return facets_.delete_isolated_facets();
    }

    template< index_t dimension >
    void SolidFacetsBuilder< dimension >::reserve_facets( index_t capacity )
    {
        facets_.reserve( capacity );
    }

    // Only dimension 3 can be linked.
    template class SolidFacetsBuilder< 3 >;
} // namespace quarn
