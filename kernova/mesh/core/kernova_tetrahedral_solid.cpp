/*
 * Constructs, moves and names the solid that owns its tetrahedron arrays. The arrays are members
 * here, but the base is also given access to them, so each constructor has to call
 * bind_tetrahedron_arrays on its own members.
 */
#include <absl/strings/str_cat.h>
#include <kernova/mesh/core/detail/mesh_names.h>
#include <kernova/mesh/core/kernova_tetrahedral_solid.h>
#include <string>

namespace quarn
{
    // The binding is done in the body because the base is constructed before these members exist.
    // The this-> is needed to find a name in a base that depends on the template parameter.
    template< index_t dimension >
    KernovaTetrahedralSolid< dimension >::KernovaTetrahedralSolid()
    {
        this->bind_tetrahedron_arrays(
          tetrahedron_vertices_, tetrahedron_adjacents_ );
    }

    template< index_t dimension >
    KernovaTetrahedralSolid< dimension >::KernovaTetrahedralSolid(
      KernovaTetrahedralSolid&& other ) noexcept
      : TetrahedralSolid< dimension >( std::move( other ) )
      , tetrahedron_vertices_( std::move( other.tetrahedron_vertices_ ) )
      , tetrahedron_adjacents_( std::move( other.tetrahedron_adjacents_ ) )
    {
        // Moving alone does not in general promise an empty source; clearing does.
        other.tetrahedron_vertices_.clear();
        other.tetrahedron_adjacents_.clear();
        // Binds the new object's own arrays, since those of other belong to an object that may be
        // destroyed first.
        this->bind_tetrahedron_arrays(
          tetrahedron_vertices_, tetrahedron_adjacents_ );
    }

    template< index_t dimension >
    KernovaTetrahedralSolid< dimension >&
    KernovaTetrahedralSolid< dimension >::operator=(
      KernovaTetrahedralSolid&& other ) noexcept
    {
        // Without this return, a self-assignment would clear the very arrays it had just assigned.
        if ( this == &other )
        {
            return *this;
        }
        TetrahedralSolid< dimension >::operator=( std::move( other ) );
        tetrahedron_vertices_ = std::move( other.tetrahedron_vertices_ );
        tetrahedron_adjacents_ = std::move( other.tetrahedron_adjacents_ );
        other.tetrahedron_vertices_.clear();
        other.tetrahedron_adjacents_.clear();
        return *this;
    }

    template< index_t dimension >
    KernovaTetrahedralSolid< dimension >::~KernovaTetrahedralSolid() = default;

    template< index_t dimension >
    MeshImpl KernovaTetrahedralSolid< dimension >::impl_name_static()
    {
        return detail::kernova_mesh_impl( "TetrahedralSolid", dimension );
    }

    template< index_t dimension >
    MeshImpl KernovaTetrahedralSolid< dimension >::impl_name() const
    {
        return impl_name_static();
    }

    template< index_t dimension >
    std::string_view KernovaTetrahedralSolid< dimension >::native_extension()
      const
    {
        static const auto extension = absl::StrCat( "kn_tso", dimension, "d" );
        return extension;
    }

    template class KernovaTetrahedralSolid< 3 >;
} // namespace quarn
