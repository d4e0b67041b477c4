#pragma once

#include <kernova/model/components/component.h>
#include <memory>

namespace quarn
{
    /// Model component: a line, with its EdgedCurve mesh.
    template< index_t dimension >
    class Line
      : public internal::MeshComponent< Line< dimension >,
                                        EdgedCurve< dimension > >
    {
        friend class internal::ComponentAccess;

    public:
        using Builder = EdgedCurveBuilder< dimension >;

        [[nodiscard]] static ComponentType component_type_static()
        {
            return ComponentType{ std::string{ "Line" } };
        }

        /// The mesh type of a line created without an implementation name.
        [[nodiscard]] static MeshType default_mesh_type();

    private:
        explicit Line( std::unique_ptr< EdgedCurve< dimension > > mesh );
    };
} // namespace quarn
