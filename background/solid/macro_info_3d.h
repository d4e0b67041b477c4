#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/functional/function_ref.h>
#include <array>
#include <background/common/macro_info.h>

namespace quarn
{
    template< index_t dimension >
    class TetrahedralSolid;
    namespace internal
    {
        class MacroInfoBuilder3D;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// How the end of an edge relates to the other end, for collapsing
        /// it into that end.
        struct EdgeConfiguration
        {
            enum CODE : index_t
            {
                /// Carries no component vertex, edge or facet.
                free_vertex = 0,
                /// Both ends carry the same information.
                same_constraints = 1,
                /// This end's information is strictly within the other's.
                included_constraints = 2,
                /// Both ends carry component vertices.
                both_component_vertices = 3,
                /// This end carries information the other end lacks.
                locked_vertex = 4
            };

            index_t edge{ NO_ID };
            index_t first{ free_vertex };
            index_t second{ free_vertex };
        };

        /// MacroInfo of a tetrahedral background solid, with:
        /// - facet "init_facet_id": component facets the facet lies on;
        /// - vertex "init_facet_id": component facets incident on the
        ///   vertex;
        /// - polyhedron "quarn_macro_block_id" (assignable): blocks the
        ///   tetrahedron belongs to.
        /// Written only through MacroInfoBuilder3D.
        ///
        /// Queries taking a solid need its edges and facets enabled; a
        /// missing facet raises std::bad_optional_access.
        class MacroInfo3D : public MacroInfo< 3 >
        {
        public:
            MacroInfo3D();
            MacroInfo3D( MacroInfo3D&& other ) noexcept;
            MacroInfo3D& operator=( MacroInfo3D&& other ) noexcept;
            ~MacroInfo3D();

            [[nodiscard]] const std::vector< MeshPolygon >& component_facets(
              index_t facet ) const;

            [[nodiscard]] const std::vector< MeshPolygon >&
            incident_component_facets( index_t vertex ) const;

            [[nodiscard]] const std::vector< uuid >& component_blocks(
              index_t tetrahedron ) const;

            [[nodiscard]] bool is_facet_part_of_component_elements(
              index_t facet,
              const uuid& component ) const;

            [[nodiscard]] bool is_tetrahedron_part_of_block(
              index_t tetrahedron,
              const uuid& block ) const;

            /// Whether a component facet passes through the edge: both ends
            /// share an incident component facet, and a facet {ends, w}
            /// around the edge (from the tetrahedron) carries component
            /// facets, w carrying one of the shared ones.
            [[nodiscard]] bool edge_has_incident_component_facet(
              index_t tetrahedron,
              const std::array< index_t, 2 >& edge_vertices,
              const TetrahedralSolid< 3 >& solid ) const;

            [[nodiscard]] EdgeConfiguration edge_configuration(
              index_t edge,
              const TetrahedralSolid< 3 >& solid ) const;

            /// The component facets of each facet around the edge that
            /// carries some, by facet index.
            [[nodiscard]] absl::flat_hash_map< index_t,
                                               std::vector< MeshPolygon > >
            edge_incident_component_facets(
              const std::array< index_t, 2 >& edge_vertices,
              const TetrahedralSolid< 3 >& solid ) const;

            /// Calls visit( facet index, its component facets ) for each
            /// facet around the edge that carries some (once per
            /// tetrahedron around the edge holding it) until visit returns
            /// true; returns whether it did.
            bool visit_edge_incident_component_facets(
              const std::array< index_t, 2 >& edge_vertices,
              const TetrahedralSolid< 3 >& solid,
              absl::FunctionRef< bool(
                index_t, const std::vector< MeshPolygon >& ) > visit ) const;

            using Key = PassKey< MacroInfoBuilder3D >;

            void add_component_vertex_to_background_solid_vertex(
              const uuid& component,
              index_t component_vertex,
              index_t vertex,
              Key key );

            void add_component_edge_to_background_solid_edge(
              const uuid& component,
              index_t component_edge,
              index_t edge,
              Key key );

            void add_component_edge_to_background_solid_vertices(
              const uuid& component,
              index_t component_edge,
              absl::Span< const index_t > vertices,
              Key key );

            void remove_component_edge_from_background_solid_edge(
              const uuid& component,
              index_t component_edge,
              index_t edge,
              Key key );

            void remove_component_edge_from_background_solid_vertex(
              const uuid& component,
              index_t component_edge,
              index_t vertex,
              Key key );

            void add_component_facet_to_background_solid_facet(
              const uuid& component,
              index_t component_facet,
              index_t facet,
              Key key );

            void add_component_facet_to_background_solid_vertices(
              const uuid& component,
              index_t component_facet,
              absl::Span< const index_t > vertices,
              Key key );

            void remove_component_facet_from_background_solid_facet(
              const uuid& component,
              index_t component_facet,
              index_t facet,
              Key key );

            void remove_component_facet_from_background_solid_vertices(
              const uuid& component,
              index_t component_facet,
              absl::Span< const index_t > vertices,
              Key key );

            /// Empties the block lists of tetrahedra 0 to n - 1.
            void reset_all_blocks_of_background_solid_tetrahedra(
              index_t nb_tetrahedra,
              Key key );

            void add_block_to_background_solid_tetrahedron( const uuid& block,
                                                            index_t tetrahedron,
                                                            Key key );

            /// Finds or creates the block attribute and rebinds to it.
            void initialize_block_info_database(
              AttributeManager& polyhedron_attribute_manager,
              Key key );

            /// Finds or creates facet "init_facet_id", vertex
            /// "init_facet_id" and polyhedron "quarn_macro_block_id"; values
            /// already held under these names are kept.
            void initialize_macro_info_3d_data_base(
              AttributeManager& vertex_attribute_manager,
              AttributeManager& facet_attribute_manager,
              AttributeManager& polyhedron_attribute_manager );

            /// Deletes the six macro-information attributes.
            static void clean_background_solid_attributes(
              AttributeManager& vertex_attribute_manager,
              AttributeManager& edge_attribute_manager,
              AttributeManager& facet_attribute_manager,
              AttributeManager& polyhedron_attribute_manager );

        private:
            /// Whether every record of a's three vertex lists is in b's.
            bool is_included( index_t a, index_t b ) const;

            bool carries_information( index_t vertex ) const;

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn
