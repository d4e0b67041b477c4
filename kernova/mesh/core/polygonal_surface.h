#pragma once

#include <kernova/mesh/core/surface_mesh.h>
#include <memory>

namespace quarn
{
    /// A surface mesh of polygons of any size.
    template< index_t dimension >
    class PolygonalSurface : public SurfaceMesh< dimension >
    {
    public:
        ~PolygonalSurface() override;

        /// An empty mesh of the default implementation.
        static std::unique_ptr< PolygonalSurface > create();

        static std::unique_ptr< PolygonalSurface > create(
          const MeshImpl& impl );

        std::unique_ptr< PolygonalSurface > clone() const;

        /// "PolygonalSurface2D" or "PolygonalSurface3D".
        static MeshType type_name_static();

        MeshType type_name() const override;

    protected:
        PolygonalSurface();
        PolygonalSurface( PolygonalSurface&& other ) noexcept;
        PolygonalSurface& operator=( PolygonalSurface&& other ) noexcept;
    };
} // namespace quarn
