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
            check_corner( polyhedron_vertex.polyhedron_id,
                          polyhedron_vertex.vertex_id );
            return tetrahedron_vertices_[polyhedron_vertex.polyhedron_id]
                                        [polyhedron_vertex.vertex_id];
        }

        [[nodiscard]] index_t get_polyhedron_adjacent(
          const PolyhedronFacet& facet ) const override
        {
            check_corner( facet.polyhedron_id, facet.facet_id );
            return tetrahedron_adjacents_[facet.polyhedron_id][facet.facet_id];
        }

        /// Local vertices and local facets both run from 0 to 3.
        void check_corner( [[maybe_unused]] index_t tetrahedron,
                           [[maybe_unused]] local_index_t local ) const
        {
            QUARN_CHECK_INDEX(
              tetrahedron,
              static_cast< index_t >( tetrahedron_vertices_.size() ),
              "Tetrahedron",
              "tetrahedra",
              "TetrahedralSolid" );
            QUARN_CHECK_INDEX( local,
                               4,
                               "Local vertex or facet",
                               "per tetrahedron",
                               "TetrahedralSolid" );
        }

    private:
        std::vector< std::array< index_t, 4 > > tetrahedron_vertices_;
        std::vector< std::array< index_t, 4 > > tetrahedron_adjacents_;
    };

    using KernovaTetrahedralSolid3D = KernovaTetrahedralSolid< 3 >;
} // namespace quarn
