#pragma once

#include <background/common/element_search.h>
#include <background/solid/macro_info_3d.h>
#include <kernova/mesh/core/kernova_tetrahedral_solid.h>
#include <memory>

namespace quarn
{
    namespace internal
    {
        /// The tetrahedral background mesh: a default tetrahedral solid that
        /// also keeps an element search over a snapshot of its tetrahedra
        /// and the macro information of which component elements each of
        /// its elements carries. Implementation name "BackgroundSolid".
        ///
        /// Complete only when built from a tetrahedral solid (or by clone):
        /// edges and facets enabled, snapshot taken, macro information
        /// bound. A default-constructed one (the factories') only carries
        /// vertices, tetrahedra and attributes. Used by one thread at a
        /// time; distinct solids share nothing.
        class BackgroundSolid
          : public KernovaTetrahedralSolid< 3 >
          , public ElementSearch< TetrahedralSolid< 3 > >
          , public MacroInfo3D
        {
        public:
            BackgroundSolid();

            /// Takes the storage of a default-implementation solid over
            /// (leaving it empty); copies any other solid, a background one
            /// included (the identifier is then not copied). Macro
            /// attributes already on the solid keep their values.
            explicit BackgroundSolid( TetrahedralSolid< 3 >&& solid );

            BackgroundSolid( BackgroundSolid&& other ) noexcept;
            BackgroundSolid& operator=( BackgroundSolid&& other ) noexcept;

            ~BackgroundSolid() override;

            [[nodiscard]] static MeshImpl impl_name_static();

            [[nodiscard]] MeshImpl impl_name() const override;

            /// Same identifier and contents.
            [[nodiscard]] std::unique_ptr< BackgroundSolid > clone() const;

            /// A default-implementation solid with this solid's contents,
            /// without the macro attributes, the deactivated tetrahedra
            /// ("quarn_active" false) and the identifier.
            [[nodiscard]] std::unique_ptr< TetrahedralSolid< 3 > > clone_solid()
              const;

            /// This solid's storage, without the macro attributes and the
            /// deactivated tetrahedra; this solid must then only be
            /// destroyed.
            [[nodiscard]] KernovaTetrahedralSolid< 3 > release_solid();

            /// A facet on the border, found around the vertices of the
            /// snapshot's border tetrahedron; {NO_ID, NO_LID} when none.
            [[nodiscard]] PolyhedronFacet one_border_polyhedron_facet() const;

            [[nodiscard]] bool edge_has_incident_component_facet(
              index_t tetrahedron,
              const std::array< index_t, 2 >& edge_vertices ) const
            {
                return MacroInfo3D::edge_has_incident_component_facet(
                  tetrahedron, edge_vertices, *this );
            }

            [[nodiscard]] absl::flat_hash_map< index_t,
                                               std::vector< MeshPolygon > >
            edge_incident_component_facets(
              const std::array< index_t, 2 >& edge_vertices ) const
            {
                return MacroInfo3D::edge_incident_component_facets(
                  edge_vertices, *this );
            }

            /// Whether a facet around the edge carries component facets.
            [[nodiscard]] bool has_component_facet_around_edge(
              const std::array< index_t, 2 >& edge_vertices ) const
            {
                return MacroInfo3D::visit_edge_incident_component_facets(
                  edge_vertices, *this,
                  []( index_t, const std::vector< MeshPolygon >& ) {
                      return true;
                  } );
            }

            bool visit_edge_incident_component_facets(
              const std::array< index_t, 2 >& edge_vertices,
              absl::FunctionRef< bool(
                index_t, const std::vector< MeshPolygon >& ) > visit ) const
            {
                return MacroInfo3D::visit_edge_incident_component_facets(
                  edge_vertices, *this, visit );
            }
        };
    } // namespace internal
} // namespace quarn
