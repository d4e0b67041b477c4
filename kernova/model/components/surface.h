#pragma once

#include <kernova/model/components/component.h>
#include <memory>

namespace quarn
{
    /// Model component: a surface, with its SurfaceMesh mesh.
    template< index_t dimension >
    class Surface
      : public internal::MeshComponent< Surface< dimension >,
                                        SurfaceMesh< dimension > >
    {
        friend class internal::ComponentAccess;

    public:
        using Builder = SurfaceMeshBuilder< dimension >;

        [[nodiscard]] static ComponentType component_type_static()
        {
            return ComponentType{ std::string{ "Surface" } };
        }

        /// The mesh type of a surface created without an implementation name.
        [[nodiscard]] static MeshType default_mesh_type();

    private:
        explicit Surface( std::unique_ptr< SurfaceMesh< dimension > > mesh );
    };
} // namespace quarn
