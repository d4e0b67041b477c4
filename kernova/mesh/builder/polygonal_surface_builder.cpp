/*
 * Gives polygonal surfaces a builder that adds no editing of its own: creation goes through the
 * builder factory, and copying goes to SurfaceMeshBuilder. The derived builder at the end can be
 * constructed from a plain VertexSet and narrows it to its own mesh type.
 */
#include <kernova/mesh/builder/kernova_polygonal_surface_builder.h>
#include <kernova/mesh/core/kernova_polygonal_surface.h>
#include <kernova/mesh/core/mesh_factory.h>

namespace quarn
{
    template< index_t dimension >
    PolygonalSurfaceBuilder< dimension >::PolygonalSurfaceBuilder(
      PolygonalSurface< dimension >& mesh )
      : SurfaceMeshBuilder< dimension >( mesh )
    {
    }

    template< index_t dimension >
    PolygonalSurfaceBuilder< dimension >::~PolygonalSurfaceBuilder() = default;

    template< index_t dimension >
    std::unique_ptr< PolygonalSurfaceBuilder< dimension > >
    PolygonalSurfaceBuilder< dimension >::create(
      PolygonalSurface< dimension >& mesh )
    {
        return detail::create_mesh_builder_as< PolygonalSurfaceBuilder >(
          mesh );
    }

    template< index_t dimension >
    void PolygonalSurfaceBuilder< dimension >::copy(
      const PolygonalSurface< dimension >& from )
    {
        // The base class must be named here: an unqualified call would pick this same overload,
        // the best match for a PolygonalSurface, and recurse without end.
        SurfaceMeshBuilder< dimension >::copy( from );
    }

    template< index_t dimension >
    KernovaPolygonalSurfaceBuilder< dimension >::KernovaPolygonalSurfaceBuilder(
      KernovaPolygonalSurface< dimension >& mesh )
      : PolygonalSurfaceBuilder< dimension >( mesh )
    {
    }

    // A mesh of another implementation makes the reference cast throw std::bad_cast.
    template< index_t dimension >
    KernovaPolygonalSurfaceBuilder< dimension >::KernovaPolygonalSurfaceBuilder(
      VertexSet& mesh,
      MeshBuilderFactoryKey )
      : KernovaPolygonalSurfaceBuilder(
          dynamic_cast< KernovaPolygonalSurface< dimension >& >( mesh ) )
    {
    }

    template< index_t dimension >
    KernovaPolygonalSurfaceBuilder<
      dimension >::~KernovaPolygonalSurfaceBuilder() = default;

    // Other dimensions would fail at link time, as the definitions are not in the header.
    template class PolygonalSurfaceBuilder< 2 >;
    template class PolygonalSurfaceBuilder< 3 >;
    template class KernovaPolygonalSurfaceBuilder< 2 >;
    template class KernovaPolygonalSurfaceBuilder< 3 >;
} // namespace quarn
