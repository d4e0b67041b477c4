#pragma once

#include <kernova/basic/identifier.h>
#include <kernova/model/components/component_type.h>
#include <string>

namespace quarn
{
    namespace internal
    {
        class ComponentAccess;
    } // namespace internal

    /// A named set of surfaces (BRep) or lines (Section) on the boundary of
    /// the model; its items are relations of the model. It has no mesh.
    template< index_t dimension >
    class ModelBoundary : public Identifier
    {
        friend class internal::ComponentAccess;

    public:
        [[nodiscard]] static ComponentType component_type_static()
        {
            return ComponentType{ std::string{ "ModelBoundary" } };
        }

        [[nodiscard]] ComponentID component_id() const
        {
            return { component_type_static(), this->id() };
        }

    private:
        ModelBoundary() = default;
    };
} // namespace quarn
