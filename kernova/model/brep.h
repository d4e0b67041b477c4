#pragma once

#include <kernova/model/detail/model_base.h>
#include <string_view>

namespace quarn
{
    /// A boundary representation: corners, lines, surfaces and blocks, each
    /// with its own mesh, their relationships and the unique vertices the
    /// meshes share. Movable (a moved-from model is empty), not copyable:
    /// clone() copies.
    class BRep : public internal::ModelBase< 3 >
    {
    public:
        BRep();
        BRep( BRep&& other ) noexcept;
        BRep& operator=( BRep&& other ) noexcept;
        ~BRep() override;

        /// Deep copy keeping every identifier (model, components, meshes) and
        /// the unique vertices.
        [[nodiscard]] BRep clone() const;

        [[nodiscard]] static std::string_view native_extension_static()
        {
            return "kn_brep";
        }

        [[nodiscard]] std::string_view native_extension() const
        {
            return native_extension_static();
        }
    };
} // namespace quarn
