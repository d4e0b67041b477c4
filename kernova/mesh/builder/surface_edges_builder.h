#pragma once

#include <kernova/basic/common.h>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SurfaceEdges;

    /// Deletes entries of a surface mesh's edges index.
    template< index_t dimension >
    class SurfaceEdgesBuilder
    {
    public:
        explicit SurfaceEdgesBuilder( SurfaceEdges< dimension >& edges );

        /// Deletes the entries no polygon uses. Returns old-to-new indices,
        /// NO_ID for the removed ones.
        std::vector< index_t > delete_isolated_edges();

        /// Deletes the flagged entries (one flag per entry); raises
        /// KernovaException, changing nothing, when a flagged entry is still
        /// used by a polygon.
        std::vector< index_t > delete_edges(
          const std::vector< bool >& to_delete );

    private:
        SurfaceEdges< dimension >& edges_;
    };
} // namespace quarn
