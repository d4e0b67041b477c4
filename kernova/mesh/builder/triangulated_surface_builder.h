#pragma once

#include <array>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurface;

    template< index_t dimension >
    class TriangulatedSurfaceBuilder : public SurfaceMeshBuilder< dimension >
    {
    public:
        ~TriangulatedSurfaceBuilder() override;

        /// The builder of the mesh's implementation, from the builder factory;
        /// raises KernovaException "Cannot create mesh builder with key: "
        /// when it is not a TriangulatedSurfaceBuilder.
        static std::unique_ptr< TriangulatedSurfaceBuilder > create(
          TriangulatedSurface< dimension >& mesh );

        /// Appends a triangle (see create_polygon).
        index_t create_triangle( const std::array< index_t, 3 >& vertices )
        {
            return this->create_polygon( vertices );
        }

        using SurfaceMeshBuilder< dimension >::create_triangles;

        void reserve_triangles( index_t nb );

        using SurfaceMeshBuilder< dimension >::copy;
        void copy( const TriangulatedSurface< dimension >& from );

    protected:
        explicit TriangulatedSurfaceBuilder(
          TriangulatedSurface< dimension >& mesh );
    };
} // namespace quarn
