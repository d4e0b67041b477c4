#pragma once

#include <kernova/basic/common.h>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SolidFacets;

    /// Removes entries from a solid's facet index.
    template< index_t dimension >
    class SolidFacetsBuilder
    {
    public:
        explicit SolidFacetsBuilder( SolidFacets< dimension >& facets );

        /// Deletes the facets no polyhedron uses; returns old-to-new indices
        /// (NO_ID for deleted ones). Facet attributes follow.
        std::vector< index_t > delete_isolated_facets();

        /// Room for `capacity` facets in all (entries, look-up and
        /// attributes), so that adding up to that many grows nothing; never
        /// shrinks. Same facets and indices.
        void reserve_facets( index_t capacity );

    private:
        SolidFacets< dimension >& facets_;
    };

    using SolidFacetsBuilder3D = SolidFacetsBuilder< 3 >;
} // namespace quarn
