#pragma once

#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/kernova_tetrahedral_solid.h>
#include <kernova/mesh/core/mesh_factory.h>

namespace quarn
{
    /// Builder of KernovaTetrahedralSolid and of any solid derived from it.
    /// Link, index, attribute and deletion rules live in the public
    /// operations of the bases; the hooks below only touch the storage.
    template< index_t dimension >
    class KernovaTetrahedralSolidBuilder
      : public TetrahedralSolidBuilder< dimension >
    {
    public:
        explicit KernovaTetrahedralSolidBuilder(
          KernovaTetrahedralSolid< dimension >& solid );

        /// The builder factory's constructor: throws std::bad_cast when the
        /// mesh is not a KernovaTetrahedralSolid.
        KernovaTetrahedralSolidBuilder( VertexSet& vertex_set,
                                        MeshBuilderFactoryKey key );

        ~KernovaTetrahedralSolidBuilder() override;

    protected:
        void do_delete_solid_vertices(
          const std::vector< bool >& to_delete,
          absl::Span< const index_t > old2new ) override;

        void do_permute_solid_vertices(
          absl::Span< const index_t > old2new ) override;

        void do_set_polyhedron_vertex(
          const PolyhedronVertex& polyhedron_vertex,
          index_t vertex ) override;

        void do_create_polyhedron(
          absl::Span< const index_t > vertices,
          absl::Span< const std::vector< local_index_t > > facets ) override;

        void do_delete_polyhedra(
          const std::vector< bool >& to_delete,
          absl::Span< const index_t > old2new ) override;

        void do_permute_polyhedra(
          absl::Span< const index_t > old2new ) override;

        void do_set_polyhedron_adjacent( const PolyhedronFacet& facet,
                                         index_t adjacent ) override;

        void do_unset_polyhedron_adjacent(
          const PolyhedronFacet& facet ) override;

        void do_copy_polyhedra(
          const SolidMesh< dimension >& solid_mesh ) override;

        void do_create_tetrahedron(
          const std::array< index_t, 4 >& vertices ) override;

        void do_reserve_tetrahedra( index_t nb ) override;

        void do_create_tetrahedra(
          absl::Span< const std::array< index_t, 4 > > tetrahedra ) override;

    private:
        KernovaTetrahedralSolid< dimension >& solid_;
    };

    using KernovaTetrahedralSolidBuilder3D =
      KernovaTetrahedralSolidBuilder< 3 >;
} // namespace quarn
