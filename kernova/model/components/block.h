#pragma once

#include <kernova/model/components/component.h>
#include <memory>

namespace quarn
{
    /// Model component: a block, with its SolidMesh mesh.
    template< index_t dimension >
    class Block
      : public internal::MeshComponent< Block< dimension >,
                                        SolidMesh< dimension > >
    {
        friend class internal::ComponentAccess;

    public:
        using Builder = SolidMeshBuilder< dimension >;

        [[nodiscard]] static ComponentType component_type_static()
        {
            return ComponentType{ std::string{ "Block" } };
        }

        /// The mesh type of a block created without an implementation name.
        [[nodiscard]] static MeshType default_mesh_type();

    private:
        explicit Block( std::unique_ptr< SolidMesh< dimension > > mesh );
    };
} // namespace quarn
