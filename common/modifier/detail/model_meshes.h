#pragma once

#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/components/block.h>
#include <kernova/model/components/surface.h>

namespace quarn::detail
{
    /// The component's mesh as the editors use it; std::bad_cast otherwise.
    template< index_t dimension >
    const TriangulatedSurface< dimension >& triangulated(
      const Surface< dimension >& surface )
    {
        return dynamic_cast< const TriangulatedSurface< dimension >& >(
          surface.get_mesh() );
    }

    inline const TetrahedralSolid< 3 >& tetrahedral( const Block< 3 >& block )
    {
        return dynamic_cast< const TetrahedralSolid< 3 >& >( block.get_mesh() );
    }
} // namespace quarn::detail
