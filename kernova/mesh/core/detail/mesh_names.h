/*
 * Builds the type and implementation names of meshes by joining a base name, the dimension as a
 * number and the suffix D, so the two names made from the same arguments differ only by a prefix.
 */
#pragma once

#include <kernova/basic/common.h>
#include <kernova/basic/named_type.h>
#include <kernova/basic/text.h>
#include <string_view>

namespace quarn::detail
{
    /// "<base><dimension>D", e.g. "TriangulatedSurface3D".
    inline MeshType dimensioned_mesh_type( std::string_view base,
                                           index_t dimension )
    {
        return MeshType{ detail::concatenate( base, dimension, "D" ) };
    }

    /// "Kernova<base><dimension>D", e.g. "KernovaTriangulatedSurface3D".
    inline MeshImpl kernova_mesh_impl( std::string_view base,
                                       index_t dimension )
    {
        return MeshImpl{ detail::concatenate(
          "Kernova", base, dimension, "D" ) };
    }
} // namespace quarn::detail
