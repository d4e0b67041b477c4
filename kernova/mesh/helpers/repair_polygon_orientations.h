#pragma once

#include <kernova/basic/common.h>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;

    /// Flips polygons so that each group connected through adjacencies agrees
    /// with the orientation of its lowest polygon (through the mesh's
    /// builder).
    template< index_t dimension >
    void repair_polygon_orientations( SurfaceMesh< dimension >& mesh );
} // namespace quarn
