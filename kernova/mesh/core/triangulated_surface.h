#pragma once

#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <memory>

namespace quarn
{
    /// A surface mesh of triangles (three corner slots per polygon).
    template< index_t dimension >
    class TriangulatedSurface : public SurfaceMesh< dimension >
    {
    public:
        ~TriangulatedSurface() override;

        /// An empty mesh of the default implementation.
        static std::unique_ptr< TriangulatedSurface > create();

        static std::unique_ptr< TriangulatedSurface > create(
          const MeshImpl& impl );

        std::unique_ptr< TriangulatedSurface > clone() const;

        /// "TriangulatedSurface2D" or "TriangulatedSurface3D".
        static MeshType type_name_static();

        MeshType type_name() const override;

        /// The triangle of the mesh's points, corners in polygon order.
        Triangle< dimension > triangle( index_t triangle ) const
        {
            return { this->point( this->polygon_vertex( { triangle, 0 } ) ),
                     this->point( this->polygon_vertex( { triangle, 1 } ) ),
                     this->point( this->polygon_vertex( { triangle, 2 } ) ) };
        }

    protected:
        TriangulatedSurface();
        TriangulatedSurface( TriangulatedSurface&& other ) noexcept;
        TriangulatedSurface& operator=( TriangulatedSurface&& other ) noexcept;
    };
} // namespace quarn
