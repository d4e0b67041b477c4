#pragma once

#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class PolyhedralSolid;

    /// Builder of a PolyhedralSolid.
    template< index_t dimension >
    class PolyhedralSolidBuilder : public SolidMeshBuilder< dimension >
    {
    public:
        ~PolyhedralSolidBuilder() override;

        /// The builder that the builder factory gives for the solid's
        /// implementation; throws KernovaException "Cannot create mesh
        /// builder with key: " when it is not a PolyhedralSolidBuilder.
        static std::unique_ptr< PolyhedralSolidBuilder > create(
          PolyhedralSolid< dimension >& solid );

    protected:
        explicit PolyhedralSolidBuilder( PolyhedralSolid< dimension >& solid );

        [[nodiscard]] std::vector< std::vector< index_t > >
        get_polyhedron_facet_vertices(
          absl::Span< const index_t > vertices,
          absl::Span< const std::vector< local_index_t > > facets )
          const override;
    };

    using PolyhedralSolidBuilder3D = PolyhedralSolidBuilder< 3 >;
} // namespace quarn
