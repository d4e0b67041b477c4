/*
 * Passes mesh edits on triangle-only surfaces to the general surface builder, adding only what
 * three vertices per polygon allow. Neither class here stores anything itself: constructors hand
 * the mesh up the chain, and copy() forwards to the base class. create() goes through the builder
 * factory, which passes its key to the constructor taking a VertexSet.
 */
#include <kernova/mesh/builder/kernova_triangulated_surface_builder.h>
#include <kernova/mesh/core/kernova_triangulated_surface.h>
#include <kernova/mesh/core/mesh_factory.h>

namespace quarn
{
    template< index_t dimension >
    TriangulatedSurfaceBuilder< dimension >::TriangulatedSurfaceBuilder(
      TriangulatedSurface< dimension >& mesh )
      : SurfaceMeshBuilder< dimension >( mesh )
    {
    }

    template< index_t dimension >
    TriangulatedSurfaceBuilder< dimension >::~TriangulatedSurfaceBuilder() =
      default;

    template< index_t dimension >
    std::unique_ptr< TriangulatedSurfaceBuilder< dimension > >
    TriangulatedSurfaceBuilder< dimension >::create(
      TriangulatedSurface< dimension >& mesh )
    {
        return detail::create_mesh_builder_as< TriangulatedSurfaceBuilder >(
          mesh );
    }

    template< index_t dimension >
    void TriangulatedSurfaceBuilder< dimension >::reserve_triangles(
      index_t nb )
    {
        // Three polygon vertices per triangle: nb = 10 reserves 10 polygons and 30 polygon
        // vertices.
        this->reserve_polygons( nb, 3 * nb );
    }

    template< index_t dimension >
    void TriangulatedSurfaceBuilder< dimension >::copy(
      const TriangulatedSurface< dimension >& from )
    {
        // The qualified name matters: an unqualified copy( from ) would pick this same overload
        // and recurse forever.
        SurfaceMeshBuilder< dimension >::copy( from );
    }

    template< index_t dimension >
    KernovaTriangulatedSurfaceBuilder< dimension >::
      KernovaTriangulatedSurfaceBuilder(
        KernovaTriangulatedSurface< dimension >& mesh )
      : TriangulatedSurfaceBuilder< dimension >( mesh )
    {
    }

    // A mesh of another type or dimension makes the reference cast throw std::bad_cast before any
    // base is built.
    template< index_t dimension >
    KernovaTriangulatedSurfaceBuilder<
      dimension >::KernovaTriangulatedSurfaceBuilder( VertexSet& mesh,
                                                      MeshBuilderFactoryKey )
      : KernovaTriangulatedSurfaceBuilder(
          dynamic_cast< KernovaTriangulatedSurface< dimension >& >( mesh ) )
    {
    }

    template< index_t dimension >
    KernovaTriangulatedSurfaceBuilder<
      dimension >::~KernovaTriangulatedSurfaceBuilder() = default;

    // The members are defined in this source file, so other dimensions would not link.
    template class TriangulatedSurfaceBuilder< 2 >;
    template class TriangulatedSurfaceBuilder< 3 >;
    template class KernovaTriangulatedSurfaceBuilder< 2 >;
    template class KernovaTriangulatedSurfaceBuilder< 3 >;
} // namespace quarn
