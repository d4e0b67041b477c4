/*
 * Declares a mesh specialised for tetrahedra, with the two tables of its local numbering. The
 * fixed counts answer private hooks of the base class and are final, so an implementation supplies
 * storage but cannot alter the shape of a cell. The other queries read corners and adjacencies
 * through the base class and use the tables to turn local numbers into mesh vertices. Solids are
 * obtained from create() or clone(), since the constructors are protected.
 */
#pragma once

#include <array>
#include <kernova/basic/named_type.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <memory>

namespace quarn
{
    namespace detail
    {
        /// Local facet f is opposite local vertex f; its right-hand normal
        /// points into a positive tetrahedron.
        inline constexpr std::array< std::array< local_index_t, 3 >, 4 >
          TETRAHEDRON_FACET_VERTICES{
              { { 1, 3, 2 }, { 0, 2, 3 }, { 3, 1, 0 }, { 0, 1, 2 } }
          };

        // Each edge has its smaller local vertex first. Edges e and 5 - e are opposite and share
        // no vertex: edge 1 is { 0, 2 } and edge 4 is { 1, 3 }.
        inline constexpr std::array< std::array< local_index_t, 2 >, 6 >
          TETRAHEDRON_EDGE_VERTICES{
              { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 2 }, { 1, 3 }, { 2, 3 } }
          };

        /// Local vertex of a tetrahedron's facet vertex (index checks only).
        [[nodiscard]] inline local_index_t tetrahedron_facet_vertex_id(
          const PolyhedronFacetVertex& facet_vertex )
        {
            // Both numbers are checked before the look-up because operator[] on the table is not
            // required to check them. Facet 2, vertex 0 gives local vertex 3.
            QUARN_CHECK_INDEX( facet_vertex.polyhedron_facet.facet_id,
                               4,
                               "Local facet",
                               "per tetrahedron",
                               "TetrahedralSolid" );
            QUARN_CHECK_INDEX( facet_vertex.vertex_id,
                               3,
                               "Local facet vertex",
                               "per facet",
                               "TetrahedralSolid" );
            return TETRAHEDRON_FACET_VERTICES[facet_vertex.polyhedron_facet
                                                  .facet_id]
                                             [facet_vertex.vertex_id];
        }
    } // namespace detail

    /// A solid of tetrahedra: 4 vertices, 4 triangular facets, facet f
    /// opposite vertex f (see detail::TETRAHEDRON_FACET_VERTICES).
    template< index_t dimension >
    class TetrahedralSolid : public SolidMesh< dimension >
    {
    public:
        ~TetrahedralSolid() override;

        /// Empty solid of the default implementation.
        static std::unique_ptr< TetrahedralSolid > create();

        static std::unique_ptr< TetrahedralSolid > create(
          const MeshImpl& impl );

        /// Same implementation (through the factories), contents and
        /// identifier.
        [[nodiscard]] std::unique_ptr< TetrahedralSolid > clone() const;

        [[nodiscard]] static MeshType type_name_static();

        [[nodiscard]] MeshType type_name() const override
        {
            return type_name_static();
        }

        /// Corners refer to the mesh points, in local order.
        [[nodiscard]] Tetrahedron tetrahedron( index_t tetrahedron ) const;

        /// Corners refer to the mesh points, in facet order.
        [[nodiscard]] Triangle< dimension > triangle(
          const PolyhedronFacet& facet ) const;

        [[nodiscard]] absl::InlinedVector< std::array< index_t, 2 >, 6 >
        polyhedron_edges_vertices( index_t polyhedron ) const override;

        [[nodiscard]] absl::InlinedVector< PolyhedronFacetVertices, 4 >
        polyhedron_facets_vertices( index_t polyhedron ) const override;

        [[nodiscard]] PolyhedronFacets polyhedron_vertex_facets(
          const PolyhedronVertex& polyhedron_vertex ) const override;

        // Empty on the border, and also when the neighbour's vertices do not match the facet.
        [[nodiscard]] std::optional< PolyhedronFacet >
        polyhedron_adjacent_facet(
          const PolyhedronFacet& facet ) const override;

        [[nodiscard]] VerticesAroundVertex vertices_around_vertex(
          index_t vertex ) const override;

        using SolidMesh< dimension >::polyhedra_around_edge;

        // Throws KernovaException if the edge is not in first_polyhedron or if its two ends are
        // equal. The using-declaration above keeps the base class overloads callable, which this
        // declaration would otherwise hide.
        [[nodiscard]] PolyhedraAroundEdge polyhedra_around_edge(
          const std::array< index_t, 2 >& edge_vertices,
          index_t first_polyhedron ) const override;

    protected:
        // Protected, so that a solid is built only as the base of an implementation class.
        TetrahedralSolid();
        TetrahedralSolid( TetrahedralSolid&& other ) noexcept;
        TetrahedralSolid& operator=( TetrahedralSolid&& other ) noexcept;

    private:
        // This count and the two after it ignore their argument, so an index out of range goes
        // unnoticed here.
        [[nodiscard]] local_index_t get_nb_polyhedron_vertices(
          index_t /*unused*/ ) const final
        {
            return 4;
        }

        [[nodiscard]] local_index_t get_nb_polyhedron_facets(
          index_t /*unused*/ ) const final
        {
            return 4;
        }

        [[nodiscard]] local_index_t get_nb_polyhedron_facet_vertices(
          const PolyhedronFacet& /*unused*/ ) const final
        {
            return 3;
        }

        [[nodiscard]] local_index_t get_polyhedron_facet_vertex_id(
          const PolyhedronFacetVertex& facet_vertex ) const final
        {
            return detail::tetrahedron_facet_vertex_id( facet_vertex );
        }

        // Entry v of the result is local vertex v; the tables and the facet numbering rely on this
        // order.
        [[nodiscard]] std::array< index_t, 4 > tetrahedron_vertices(
          index_t tetrahedron ) const;
    };

    using TetrahedralSolid3D = TetrahedralSolid< 3 >;
} // namespace quarn
