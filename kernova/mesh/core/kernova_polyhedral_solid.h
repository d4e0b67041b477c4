/*
 * Keeps polyhedra of varying shape in flat arrays, in which two consecutive offsets bound the
 * slice of one polyhedron or one facet. The get_ overrides are private and are reached through the
 * virtual functions of the base, while KernovaPolyhedralSolidBuilder has friend access to the
 * arrays. Queries on a given facet first turn the polyhedron and local facet into one mesh-wide
 * facet number with facet_index, then use it to index facet_vertex_starts_ or adjacents_.
 */
#pragma once

#include <kernova/mesh/core/polyhedral_solid.h>
#include <string_view>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class KernovaPolyhedralSolidBuilder;

    /// The default polyhedral solid: vertices, facets and adjacencies in flat
    /// arrays with per-polyhedron and per-facet offsets.
    template< index_t dimension >
    class KernovaPolyhedralSolid : public PolyhedralSolid< dimension >
    {
        friend class KernovaPolyhedralSolidBuilder< dimension >;

    public:
        KernovaPolyhedralSolid();
        KernovaPolyhedralSolid( KernovaPolyhedralSolid&& other ) noexcept;
        KernovaPolyhedralSolid& operator=(
          KernovaPolyhedralSolid&& other ) noexcept;
        ~KernovaPolyhedralSolid() override;

        [[nodiscard]] static MeshImpl impl_name_static();

        [[nodiscard]] MeshImpl impl_name() const override;

        [[nodiscard]] std::string_view native_extension() const override;

    private:
        // The bound comes from get_nb_polyhedron_vertices, which checks the polyhedron itself, so
        // with checks on a bad polyhedron is caught before its offsets are read.
        [[nodiscard]] index_t get_polyhedron_vertex(
          const PolyhedronVertex& polyhedron_vertex ) const override
        {
            QUARN_CHECK_INDEX( polyhedron_vertex.vertex_id,
                               get_nb_polyhedron_vertices(
                                 polyhedron_vertex.polyhedron_id ),
                               "Local vertex",
                               "polyhedron vertices",
                               "PolyhedralSolid" );
            return vertices_[vertex_starts_[polyhedron_vertex.polyhedron_id] +
                             polyhedron_vertex.vertex_id];
        }

        // With vertex_starts_ = { 0, 4, 12 }, polyhedron 1 has 12 - 4 = 8 vertices. The last
        // polyhedron needs no special case because the closing offset is stored too.
        [[nodiscard]] local_index_t get_nb_polyhedron_vertices(
          index_t polyhedron ) const override
        {
            check_polyhedron( polyhedron );
            return static_cast< local_index_t >(
              vertex_starts_[polyhedron + 1] - vertex_starts_[polyhedron] );
        }

        [[nodiscard]] local_index_t get_nb_polyhedron_facets(
          index_t polyhedron ) const override
        {
            check_polyhedron( polyhedron );
            return static_cast< local_index_t >( facet_starts_[polyhedron + 1] -
                                                 facet_starts_[polyhedron] );
        }

        [[nodiscard]] local_index_t get_nb_polyhedron_facet_vertices(
          const PolyhedronFacet& facet ) const override
        {
            const auto f = facet_index( facet );
            return static_cast< local_index_t >( facet_vertex_starts_[f + 1] -
                                                 facet_vertex_starts_[f] );
        }

        // Gives a vertex number local to the polyhedron; get_polyhedron_vertex then turns it into
        // a mesh vertex.
        [[nodiscard]] local_index_t get_polyhedron_facet_vertex_id(
          const PolyhedronFacetVertex& facet_vertex ) const override
        {
            return facet_vertices_[facet_vertex_starts_[facet_index(
                                     facet_vertex.polyhedron_facet )] +
                                   facet_vertex.vertex_id];
        }

        [[nodiscard]] index_t get_polyhedron_adjacent(
          const PolyhedronFacet& facet ) const override
        {
            return adjacents_[facet_index( facet )];
        }

        void check_polyhedron( [[maybe_unused]] index_t polyhedron ) const
        {
            // The offsets hold one entry more than there are polyhedra, hence the minus one; the
            // leading 0 must stay or the subtraction wraps around.
            QUARN_CHECK_INDEX(
              polyhedron,
              static_cast< index_t >( vertex_starts_.size() - 1 ),
              "Polyhedron",
              "polyhedra",
              "PolyhedralSolid" );
        }

        // Mesh-wide number of a local facet: with facet_starts_ = { 0, 4, 10 }, facet 2 of
        // polyhedron 1 is 4 + 2 = 6.
        [[nodiscard]] index_t facet_index( const PolyhedronFacet& facet ) const
        {
            QUARN_CHECK_INDEX( facet.facet_id,
                               get_nb_polyhedron_facets( facet.polyhedron_id ),
                               "Local facet",
                               "polyhedron facets",
                               "PolyhedralSolid" );
            return facet_starts_[facet.polyhedron_id] + facet.facet_id;
        }

    private:
        std::vector< index_t > vertex_starts_{ 0 };
        std::vector< index_t > vertices_;
        std::vector< index_t > facet_starts_{ 0 };
        // Indexed by the mesh-wide facet number, not by polyhedron. A single tetrahedron gives {
        // 0, 3, 6, 9, 12 }.
        std::vector< index_t > facet_vertex_starts_{ 0 };
        std::vector< local_index_t > facet_vertices_;
        // One entry per facet, in the order of facet_index.
        std::vector< index_t > adjacents_;
    };

    using KernovaPolyhedralSolid3D = KernovaPolyhedralSolid< 3 >;
} // namespace quarn
