/*
 * Declares a polygonal surface builder with two ways in: the concrete surface, or a VertexSet
 * reference with a factory key.
 */
#pragma once

#include <kernova/mesh/builder/polygonal_surface_builder.h>

namespace quarn
{
    // A forward declaration is enough here, as the surface is only named by reference.
    template< index_t dimension >
    class KernovaPolygonalSurface;

    template< index_t dimension >
    class KernovaPolygonalSurfaceBuilder
      : public PolygonalSurfaceBuilder< dimension >
    {
    public:
        explicit KernovaPolygonalSurfaceBuilder(
          KernovaPolygonalSurface< dimension >& mesh );
        KernovaPolygonalSurfaceBuilder( VertexSet& mesh,
                                        MeshBuilderFactoryKey key );
        ~KernovaPolygonalSurfaceBuilder() override;
    };
} // namespace quarn
