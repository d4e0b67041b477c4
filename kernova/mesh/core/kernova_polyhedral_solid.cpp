/*
 * Gives the flat-array solid its construction, moves and names; element access is inline in the
 * header. Both moves hand over the base part first, then exchange each array of the source for its
 * empty form, so the source's arrays describe zero polyhedra afterwards.
 */
#include <absl/strings/str_cat.h>
#include <kernova/mesh/core/detail/mesh_names.h>
#include <kernova/mesh/core/kernova_polyhedral_solid.h>
#include <string>
#include <utility>

namespace quarn
{
    template< index_t dimension >
    KernovaPolyhedralSolid< dimension >::KernovaPolyhedralSolid() = default;

    // Passing other to the base moves only its base part, so the arrays can still be taken from it
    // afterwards. The offset arrays are reset to { 0 } rather than to empty because
    // check_polyhedron subtracts one from vertex_starts_.size(), which would wrap around at size
    // zero.
    template< index_t dimension >
    KernovaPolyhedralSolid< dimension >::KernovaPolyhedralSolid(
      KernovaPolyhedralSolid&& other ) noexcept
      : PolyhedralSolid< dimension >( std::move( other ) )
      , vertex_starts_( std::exchange( other.vertex_starts_, { 0 } ) )
      , vertices_( std::exchange( other.vertices_, {} ) )
      , facet_starts_( std::exchange( other.facet_starts_, { 0 } ) )
      , facet_vertex_starts_(
          std::exchange( other.facet_vertex_starts_, { 0 } ) )
      , facet_vertices_( std::exchange( other.facet_vertices_, {} ) )
      , adjacents_( std::exchange( other.adjacents_, {} ) )
    {
    }

    template< index_t dimension >
    KernovaPolyhedralSolid< dimension >&
    KernovaPolyhedralSolid< dimension >::operator=(
      KernovaPolyhedralSolid&& other ) noexcept
    {
        if ( this == &other )
        {
            return *this;
        }
        PolyhedralSolid< dimension >::operator=( std::move( other ) );
        vertex_starts_ = std::exchange( other.vertex_starts_, { 0 } );
        vertices_ = std::exchange( other.vertices_, {} );
        facet_starts_ = std::exchange( other.facet_starts_, { 0 } );
        facet_vertex_starts_ =
          std::exchange( other.facet_vertex_starts_, { 0 } );
        facet_vertices_ = std::exchange( other.facet_vertices_, {} );
        adjacents_ = std::exchange( other.adjacents_, {} );
        return *this;
    }

    template< index_t dimension >
    KernovaPolyhedralSolid< dimension >::~KernovaPolyhedralSolid() = default;

    template< index_t dimension >
    MeshImpl KernovaPolyhedralSolid< dimension >::impl_name_static()
    {
        return detail::kernova_mesh_impl( "PolyhedralSolid", dimension );
    }

    template< index_t dimension >
    MeshImpl KernovaPolyhedralSolid< dimension >::impl_name() const
    {
        return impl_name_static();
    }

    template< index_t dimension >
    std::string_view KernovaPolyhedralSolid< dimension >::native_extension()
      const
    {
        // Static because the returned view must outlive the call; for dimension 3 it reads
        // "kn_pso3d".
        static const auto extension = absl::StrCat( "kn_pso", dimension, "d" );
        return extension;
    }

    // The members above are defined in this source file, so another dimension needs its own
    // instantiation here to link.
    template class KernovaPolyhedralSolid< 3 >;
} // namespace quarn
