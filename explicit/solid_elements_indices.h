#pragma once

#include <kernova/basic/common.h>
#include <vector>

namespace quarn
{
    /// Indices of the elements of a solid that became model components: the
    /// vertices that became corners, the edges that became lines and the
    /// facets that became surfaces.
    struct SolidElementsIndices
    {
        std::vector< index_t > vertices;
        std::vector< index_t > edges;
        std::vector< index_t > facets;
    };
} // namespace quarn
