#pragma once

#include <kernova/basic/common.h>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SolidEdges;

    /// Removes entries from a solid's edge index.
    template< index_t dimension >
    class SolidEdgesBuilder
    {
    public:
        explicit SolidEdgesBuilder( SolidEdges< dimension >& edges );

        /// Deletes the edges no polyhedron uses; returns old-to-new indices
        /// (NO_ID for deleted ones). Edge attributes follow.
        std::vector< index_t > delete_isolated_edges();

        /// Room for `capacity` edges in all (entries, look-up and
        /// attributes), so that adding up to that many grows nothing; never
        /// shrinks. Same edges and indices.
        void reserve_edges( index_t capacity );

    private:
        SolidEdges< dimension >& edges_;
    };

    using SolidEdgesBuilder3D = SolidEdgesBuilder< 3 >;
} // namespace quarn
