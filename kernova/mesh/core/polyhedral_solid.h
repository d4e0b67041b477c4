#pragma once

#include <kernova/basic/named_type.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <memory>

namespace quarn
{
    /// A solid of general polyhedra.
    template< index_t dimension >
    class PolyhedralSolid : public SolidMesh< dimension >
    {
    public:
        ~PolyhedralSolid() override;

        /// Empty solid of the default implementation.
        static std::unique_ptr< PolyhedralSolid > create();

        static std::unique_ptr< PolyhedralSolid > create(
          const MeshImpl& impl );

        /// Same implementation (through the factories), contents and
        /// identifier.
        [[nodiscard]] std::unique_ptr< PolyhedralSolid > clone() const;

        [[nodiscard]] static MeshType type_name_static();

        [[nodiscard]] MeshType type_name() const override
        {
            return type_name_static();
        }

    protected:
        PolyhedralSolid();
        PolyhedralSolid( PolyhedralSolid&& other ) noexcept;
        PolyhedralSolid& operator=( PolyhedralSolid&& other ) noexcept;
    };

    using PolyhedralSolid3D = PolyhedralSolid< 3 >;
} // namespace quarn
