#pragma once

#include <absl/strings/str_cat.h>
#include <kernova/basic/common.h>
#include <kernova/basic/named_type.h>
#include <string_view>

namespace quarn::detail
{
    /// "<base><dimension>D", e.g. "TriangulatedSurface3D".
    inline MeshType dimensioned_mesh_type( std::string_view base,
                                           index_t dimension )
    {
        return MeshType{ absl::StrCat( base, dimension, "D" ) };
    }

    /// "Kernova<base><dimension>D", e.g. "KernovaTriangulatedSurface3D".
    inline MeshImpl kernova_mesh_impl( std::string_view base,
                                       index_t dimension )
    {
        return MeshImpl{ absl::StrCat( "Kernova", base, dimension, "D" ) };
    }
} // namespace quarn::detail
