/*
 * Implements the triangle surface mesh at two levels: one class fixes three corners per polygon
 * and creates or clones meshes through shared factory helpers, the other supplies the
 * implementation name and the native extension. Type and implementation names are built in static
 * functions that the virtual ones call, so a name can be had with or without an object. The
 * members are templates defined here rather than in the header, so the explicit instantiations at
 * the end are what make them available to other code.
 */
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/detail/mesh_names.h>
#include <kernova/mesh/core/kernova_triangulated_surface.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/triangulated_surface.h>

namespace quarn
{
    // The 3 passed to the base is the corner count per polygon; triangle() in the header relies on
    // it when it reads corners 0, 1 and 2 unchecked.
    template< index_t dimension >
    TriangulatedSurface< dimension >::TriangulatedSurface()
      : SurfaceMesh< dimension >( 3 )
    {
    }

    template< index_t dimension >
    TriangulatedSurface< dimension >::TriangulatedSurface(
      TriangulatedSurface&& ) noexcept = default;

    template< index_t dimension >
    TriangulatedSurface< dimension >&
    TriangulatedSurface< dimension >::operator=(
      TriangulatedSurface&& ) noexcept = default;

    template< index_t dimension >
    TriangulatedSurface< dimension >::~TriangulatedSurface() = default;

    template< index_t dimension >
    std::unique_ptr< TriangulatedSurface< dimension > >
    TriangulatedSurface< dimension >::create()
    {
        return detail::create_default_mesh_as< TriangulatedSurface >();
    }

    template< index_t dimension >
    std::unique_ptr< TriangulatedSurface< dimension > >
    TriangulatedSurface< dimension >::create( const MeshImpl& impl )
    {
        return detail::create_mesh_as< TriangulatedSurface >( impl );
    }

    // The helper is given the builder of this same level, so the copy comes back typed as a
    // triangulated surface.
    template< index_t dimension >
    std::unique_ptr< TriangulatedSurface< dimension > >
    TriangulatedSurface< dimension >::clone() const
    {
        return detail::clone_mesh< TriangulatedSurface,
                                   TriangulatedSurfaceBuilder< dimension > >(
          *this );
    }

    template< index_t dimension >
    MeshType TriangulatedSurface< dimension >::type_name_static()
    {
        return detail::dimensioned_mesh_type( "TriangulatedSurface",
                                              dimension );
    }

    template< index_t dimension >
    MeshType TriangulatedSurface< dimension >::type_name() const
    {
        return type_name_static();
    }

    template< index_t dimension >
    KernovaTriangulatedSurface< dimension >::KernovaTriangulatedSurface() =
      default;

    template< index_t dimension >
    KernovaTriangulatedSurface< dimension >::KernovaTriangulatedSurface(
      KernovaTriangulatedSurface&& ) noexcept = default;

    template< index_t dimension >
    KernovaTriangulatedSurface< dimension >&
    KernovaTriangulatedSurface< dimension >::operator=(
      KernovaTriangulatedSurface&& ) noexcept = default;

    template< index_t dimension >
    KernovaTriangulatedSurface< dimension >::~KernovaTriangulatedSurface() =
      default;

    template< index_t dimension >
    MeshImpl KernovaTriangulatedSurface< dimension >::impl_name_static()
    {
        return detail::kernova_mesh_impl( "TriangulatedSurface", dimension );
    }

    template< index_t dimension >
    MeshImpl KernovaTriangulatedSurface< dimension >::impl_name() const
    {
        return impl_name_static();
    }

    template< index_t dimension >
    std::string_view KernovaTriangulatedSurface< dimension >::native_extension()
      const
    {
        // Only a view is returned, so the string has to outlive the call. Being static, it is
        // built once per dimension, for example "kn_tsf3d" for 3; a plain local would leave the
        // view dangling.
        static const std::string extension =
          detail::concatenate( "kn_tsf", dimension, "d" );
        return extension;
    }

    // Another dimension needs its own pair of instantiations here, or its users fail to link.
    template class TriangulatedSurface< 2 >;
    template class TriangulatedSurface< 3 >;
    template class KernovaTriangulatedSurface< 2 >;
    template class KernovaTriangulatedSurface< 3 >;
} // namespace quarn
