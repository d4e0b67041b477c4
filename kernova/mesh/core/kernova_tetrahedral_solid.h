/*
 * Stores a row of vertices and a row of adjacents for each tetrahedron, both found directly by its
 * index, so no offset arrays are needed. Of the element queries, only these two lookups are
 * overridden here. The arrays are private, so the builder is a friend.
 */
#pragma once

#include <array>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <string_view>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class KernovaTetrahedralSolidBuilder;

    /// The default tetrahedral solid. Its whole storage lives in this object
    /// and its bases, so a derived class can take it over by move
    /// construction or move assignment; a moved-from solid is empty.
    template< index_t dimension >
    class KernovaTetrahedralSolid : public TetrahedralSolid< dimension >
    {
        friend class KernovaTetrahedralSolidBuilder< dimension >;

    public:
        KernovaTetrahedralSolid();
        KernovaTetrahedralSolid( KernovaTetrahedralSolid&& other ) noexcept;
        KernovaTetrahedralSolid& operator=(
          KernovaTetrahedralSolid&& other ) noexcept;
        ~KernovaTetrahedralSolid() override;

        [[nodiscard]] static MeshImpl impl_name_static();

        [[nodiscard]] MeshImpl impl_name() const override;

        [[nodiscard]] std::string_view native_extension() const override;

    private:
        [[nodiscard]] index_t get_polyhedron_vertex(
          const PolyhedronVertex& polyhedron_vertex ) const override
        {
            // Covers both indices in one call; vertex 2 of tetrahedron 1 is then read from row 1,
            // column 2.
            this->check_stored_corner( polyhedron_vertex.polyhedron_id,
                                       polyhedron_vertex.vertex_id );
            return tetrahedron_vertices_[polyhedron_vertex.polyhedron_id]
                                        [polyhedron_vertex.vertex_id];
        }

        [[nodiscard]] index_t get_polyhedron_adjacent(
          const PolyhedronFacet& facet ) const override
        {
            // A tetrahedron has as many facets as vertices, four, so the corner check also serves
            // for the facet number.
            this->check_stored_corner( facet.polyhedron_id, facet.facet_id );
            return tetrahedron_adjacents_[facet.polyhedron_id][facet.facet_id];
        }

    private:
        detail::TetrahedronArray tetrahedron_vertices_;
        // Must keep as many rows as tetrahedron_vertices_, since the same tetrahedron index is
        // used for both.
        detail::TetrahedronArray tetrahedron_adjacents_;
    };

    using KernovaTetrahedralSolid3D = KernovaTetrahedralSolid< 3 >;
} // namespace quarn
