/*
 * Declares the storage side of editing a polyhedral solid: protected hooks override those of the
 * base builder and write each change into the arrays of the referenced solid. Hooks that renumber
 * receive old2new, a table from old to new indices. Deleting and permuting polyhedra share one
 * private rebuild, while the other hooks change entries in place or append.
 */
#pragma once

#include <kernova/mesh/builder/polyhedral_solid_builder.h>
#include <kernova/mesh/core/kernova_polyhedral_solid.h>
#include <kernova/mesh/core/mesh_factory.h>

namespace quarn
{
    /// Builder of KernovaPolyhedralSolid.
    template< index_t dimension >
    class KernovaPolyhedralSolidBuilder
      : public PolyhedralSolidBuilder< dimension >
    {
    public:
        explicit KernovaPolyhedralSolidBuilder(
          KernovaPolyhedralSolid< dimension >& solid );

        /// The builder factory's constructor: throws std::bad_cast when the
        /// mesh is not a KernovaPolyhedralSolid.
        KernovaPolyhedralSolidBuilder( VertexSet& vertex_set,
                                       MeshBuilderFactoryKey key );

        ~KernovaPolyhedralSolidBuilder() override;

    protected:
        void do_delete_solid_vertices(
          const std::vector< bool >& to_delete,
          absl::Span< const index_t > old2new ) override;

        void do_permute_solid_vertices(
          absl::Span< const index_t > old2new ) override;

        void do_set_polyhedron_vertex(
          const PolyhedronVertex& polyhedron_vertex,
          index_t vertex ) override;

        // The facets hold positions in vertices, not global indices: {0, 2, 1} means its first,
        // third and second entries.
        void do_create_polyhedron(
          absl::Span< const index_t > vertices,
          absl::Span< const std::vector< local_index_t > > facets ) override;

        void do_delete_polyhedra(
          const std::vector< bool >& to_delete,
          absl::Span< const index_t > old2new ) override;

        // The table must be a permutation of the polyhedra, because it is inverted to find their
        // new order.
        void do_permute_polyhedra(
          absl::Span< const index_t > old2new ) override;

        void do_set_polyhedron_adjacent( const PolyhedronFacet& facet,
                                         index_t adjacent ) override;

        void do_unset_polyhedron_adjacent(
          const PolyhedronFacet& facet ) override;

        void do_copy_polyhedra(
          const SolidMesh< dimension >& solid_mesh ) override;

    private:
        /// Rebuilds the storage with the polyhedra in `order` (old indices).
        void rebuild( absl::Span< const index_t > order,
                      absl::Span< const index_t > old2new );

    private:
        // Held by reference and not owned, so the solid must outlive the builder.
        KernovaPolyhedralSolid< dimension >& solid_;
    };

    using KernovaPolyhedralSolidBuilder3D = KernovaPolyhedralSolidBuilder< 3 >;
} // namespace quarn
