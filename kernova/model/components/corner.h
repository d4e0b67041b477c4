#pragma once

#include <kernova/model/components/component.h>
#include <memory>

namespace quarn
{
    /// Model component: a corner (one point), with its PointSet mesh.
    template< index_t dimension >
    class Corner
      : public internal::MeshComponent< Corner< dimension >,
                                        PointSet< dimension > >
    {
        friend class internal::ComponentAccess;

    public:
        using Builder = PointSetBuilder< dimension >;

        [[nodiscard]] static ComponentType component_type_static()
        {
            return ComponentType{ std::string{ "Corner" } };
        }

        /// The mesh type of a corner created without an implementation name.
        [[nodiscard]] static MeshType default_mesh_type();

    private:
        explicit Corner( std::unique_ptr< PointSet< dimension > > mesh );
    };
} // namespace quarn
