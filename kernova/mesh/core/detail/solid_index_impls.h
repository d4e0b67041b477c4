/*
 * Gives a solid's edge and facet indexes one shared base, detail::SolidElementIndex, from which
 * each Impl inherits its behaviour and constructors. What differs sits in a traits struct: the
 * stored entry, the key size, the occurrence kind, and the conversions from a vertex span to an
 * entry and back.
 */
#pragma once

// The implementations of the edge and facet indexes of a solid, for the
// solid's builder to register tetrahedra through.

#include <algorithm>
#include <array>
#include <kernova/mesh/core/detail/solid_element_index.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>

namespace quarn::detail
{
    struct SolidEdgeTraits
    {
        using Entry = std::array< index_t, 2 >;
        static constexpr std::size_t KEY_SIZE = 2;
        static constexpr auto KIND = SolidElementOccurrences::KIND::edges;

        /// {smaller, larger}.
        static Entry make( absl::Span< const index_t > vertices )
        {
            // Ends {7, 3} and {3, 7} both become {3, 7}, so an edge has one entry whichever end
            // comes first. The span must hold at least two vertices.
            return { std::min( vertices[0], vertices[1] ),
                     std::max( vertices[0], vertices[1] ) };
        }

        static absl::Span< const index_t > vertices( const Entry& entry )
        {
            // The span views the entry's own storage, so the entry must outlive it.
            return entry;
        }
    };

    struct SolidFacetTraits
    {
        using Entry = PolyhedronFacetVertices;
        static constexpr std::size_t KEY_SIZE = 3;
        static constexpr auto KIND = SolidElementOccurrences::KIND::facets;

        static Entry make( absl::Span< const index_t > vertices )
        {
            // Unlike an edge, a facet keeps the order it is given: {7, 3, 5} is not sorted.
            return { vertices.begin(), vertices.end() };
        }

        static absl::Span< const index_t > vertices( const Entry& entry )
        {
            return entry;
        }
    };
} // namespace quarn::detail

namespace quarn
{
    template< index_t dimension >
    class SolidEdges< dimension >::Impl
      : public detail::SolidElementIndex< detail::SolidEdgeTraits >
    {
        using detail::SolidElementIndex<
          detail::SolidEdgeTraits >::SolidElementIndex;
    };

    template< index_t dimension >
    class SolidFacets< dimension >::Impl
      : public detail::SolidElementIndex< detail::SolidFacetTraits >
    {
        using detail::SolidElementIndex<
          detail::SolidFacetTraits >::SolidElementIndex;
    };
} // namespace quarn
