#pragma once

#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class PolygonalSurface;

    template< index_t dimension >
    class PolygonalSurfaceBuilder : public SurfaceMeshBuilder< dimension >
    {
    public:
        ~PolygonalSurfaceBuilder() override;

        /// The builder of the mesh's implementation, from the builder factory;
        /// raises KernovaException "Cannot create mesh builder with key: "
        /// when it is not a PolygonalSurfaceBuilder.
        static std::unique_ptr< PolygonalSurfaceBuilder > create(
          PolygonalSurface< dimension >& mesh );

        using SurfaceMeshBuilder< dimension >::copy;
        void copy( const PolygonalSurface< dimension >& from );

    protected:
        explicit PolygonalSurfaceBuilder( PolygonalSurface< dimension >& mesh );
    };
} // namespace quarn
