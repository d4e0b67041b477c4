#pragma once

#include <kernova/model/detail/model_base.h>
#include <string_view>

namespace quarn
{
    /// A two-dimensional model: corners, lines and surfaces, each with its own
    /// mesh, their relationships and the unique vertices the meshes share.
    /// Movable (a moved-from model is empty), not copyable: clone() copies.
    class Section : public internal::ModelBase< 2 >
    {
    public:
        Section();
        Section( Section&& other ) noexcept;
        Section& operator=( Section&& other ) noexcept;
        ~Section() override;

        /// Deep copy keeping every identifier (model, components, meshes) and
        /// the unique vertices.
        [[nodiscard]] Section clone() const;

        [[nodiscard]] static std::string_view native_extension_static()
        {
            return "kn_sctn";
        }

        [[nodiscard]] std::string_view native_extension() const
        {
            return native_extension_static();
        }
    };
} // namespace quarn
