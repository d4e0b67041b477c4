/*
 * Provides creation, cloning and naming for surfaces of arbitrary polygons and for their Kernova
 * implementation. The abstract class adds no data to SurfaceMesh, so its own work is to route
 * create() and clone() through the shared helpers with the right class and builder. Its type name
 * and the implementation name share one stem but come from different helpers. Code is emitted for
 * dimensions 2 and 3 only.
 */
#include <kernova/mesh/builder/polygonal_surface_builder.h>
#include <kernova/mesh/core/detail/mesh_names.h>
#include <kernova/mesh/core/kernova_polygonal_surface.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/polygonal_surface.h>

namespace quarn
{
    // Written out instead of defaulted because the base constructor is passed an argument.
    template< index_t dimension >
    PolygonalSurface< dimension >::PolygonalSurface()
      : SurfaceMesh< dimension >( 0 )
    {
    }

    // The class has no data members of its own, so the defaulted move carries over just the
    // SurfaceMesh part.
    template< index_t dimension >
    PolygonalSurface< dimension >::PolygonalSurface(
      PolygonalSurface&& ) noexcept = default;

    template< index_t dimension >
    PolygonalSurface< dimension >& PolygonalSurface< dimension >::operator=(
      PolygonalSurface&& ) noexcept = default;

    template< index_t dimension >
    PolygonalSurface< dimension >::~PolygonalSurface() = default;

    template< index_t dimension >
    std::unique_ptr< PolygonalSurface< dimension > >
    PolygonalSurface< dimension >::create()
    {
        return detail::create_default_mesh_as< PolygonalSurface >();
    }

    template< index_t dimension >
    std::unique_ptr< PolygonalSurface< dimension > >
    PolygonalSurface< dimension >::create( const MeshImpl& impl )
    {
        // Here the caller picks the implementation by name, where the overload above takes the
        // default one.
        return detail::create_mesh_as< PolygonalSurface >( impl );
    }

    template< index_t dimension >
    std::unique_ptr< PolygonalSurface< dimension > >
    PolygonalSurface< dimension >::clone() const
    {
        // The builder is named along with the surface class, and its dimension has to match that
        // of the surface.
        return detail::clone_mesh< PolygonalSurface,
                                   PolygonalSurfaceBuilder< dimension > >(
          *this );
    }

    template< index_t dimension >
    MeshType PolygonalSurface< dimension >::type_name_static()
    {
        // For dimension 3 this gives "PolygonalSurface3D".
        return detail::dimensioned_mesh_type( "PolygonalSurface", dimension );
    }

    template< index_t dimension >
    MeshType PolygonalSurface< dimension >::type_name() const
    {
        return type_name_static();
    }

    // Runs the abstract class's constructor first, which passes the 0 on to SurfaceMesh.
    template< index_t dimension >
    KernovaPolygonalSurface< dimension >::KernovaPolygonalSurface() = default;

    template< index_t dimension >
    KernovaPolygonalSurface< dimension >::KernovaPolygonalSurface(
      KernovaPolygonalSurface&& ) noexcept = default;

    template< index_t dimension >
    KernovaPolygonalSurface< dimension >&
    KernovaPolygonalSurface< dimension >::operator=(
      KernovaPolygonalSurface&& ) noexcept = default;

    template< index_t dimension >
    KernovaPolygonalSurface< dimension >::~KernovaPolygonalSurface() = default;

    template< index_t dimension >
    MeshImpl KernovaPolygonalSurface< dimension >::impl_name_static()
    {
        // Uses the same stem as the type name, but the result is a MeshImpl, so the two kinds of
        // key cannot be mixed up.
        return detail::kernova_mesh_impl( "PolygonalSurface", dimension );
    }

    template< index_t dimension >
    MeshImpl KernovaPolygonalSurface< dimension >::impl_name() const
    {
        return impl_name_static();
    }

    template< index_t dimension >
    std::string_view KernovaPolygonalSurface< dimension >::native_extension()
      const
    {
        // Built on the first call and kept until the program ends, which keeps the returned view
        // valid. The 2D and 3D classes hold separate strings, "kn_psf2d" and "kn_psf3d".
        static const std::string extension =
          detail::concatenate( "kn_psf", dimension, "d" );
        return extension;
    }

    // Other source files link against these instantiations, since the header only declares the
    // members.
    template class PolygonalSurface< 2 >;
    template class PolygonalSurface< 3 >;
    template class KernovaPolygonalSurface< 2 >;
    template class KernovaPolygonalSurface< 3 >;
} // namespace quarn
