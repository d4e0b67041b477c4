#pragma once

#include <kernova/basic/common.h>
#include <kernova/model/model_forward.h>

namespace quarn
{
    /// Sum of the polygon areas of the surface mesh.
    template< index_t dimension >
    [[nodiscard]] double surface_area( const Surface< dimension >& surface );

    /// The total volume of the block mesh when it has polyhedra. Otherwise
    /// computed from the boundary surfaces: their triangles (polygons fanned)
    /// are merged by unique vertex into shells, each shell is oriented
    /// consistently, and the result is the largest shell volume minus the
    /// others. A boundary vertex without unique vertex raises.
    [[nodiscard]] double block_volume( const BRep& model,
                                       const Block< 3 >& block );
} // namespace quarn
