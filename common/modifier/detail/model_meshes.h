#pragma once

#include <atomic>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/components/block.h>
#include <kernova/model/components/surface.h>
#include <typeinfo>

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
        // The dynamic type of a mesh found to be the solid mesh part of a
        // tetrahedral solid: a mesh of that type is converted without the
        // cast's search of the hierarchy.
        static std::atomic< const std::type_info* > tetrahedral_type{
            nullptr
        };
        const auto& mesh = block.get_mesh();
        const auto& type = typeid( mesh );
        const auto* known = tetrahedral_type.load( std::memory_order_relaxed );
        if ( known != nullptr && *known == type )
        {
            return static_cast< const TetrahedralSolid< 3 >& >( mesh );
        }
        const auto& solid =
          dynamic_cast< const TetrahedralSolid< 3 >& >( mesh );
        if ( static_cast< const SolidMesh< 3 >* >( &solid ) == &mesh )
        {
            tetrahedral_type.store( &type, std::memory_order_relaxed );
        }
        return solid;
    }
} // namespace quarn::detail
