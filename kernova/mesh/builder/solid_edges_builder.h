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

    private:
        SolidEdges< dimension >& edges_;
    };

    using SolidEdgesBuilder3D = SolidEdgesBuilder< 3 >;
} // namespace quarn
