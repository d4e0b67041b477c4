#pragma once

#include <background/common/macro_info_builder.h>
#include <common/modifier/tetrahedral_solid_modifier.h>

namespace quarn
{
    namespace internal
    {
        class BackgroundSolid;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// The writer of a background solid's macro information. Additions
        /// and removals record or forget component elements on background
        /// elements; updates carry the records of the old elements of an
        /// edit over to its new elements (NO_ID old elements and mappings
        /// onto themselves are skipped). Updates only add, and must run
        /// after the edit and before the solid is cleaned.
        ///
        /// The solid's macro information must be set up, and its edges and
        /// facets enabled; indices are not checked. Not thread-safe.
        class MacroInfoBuilder3D : public MacroInfoBuilder< 3 >
        {
        public:
            explicit MacroInfoBuilder3D( BackgroundSolid& solid );
            ~MacroInfoBuilder3D();

            /// Records the component edge as incident on both vertices of
            /// every edge, then on every edge.
            void add_macro_edge_info( const uuid& component,
                                      index_t component_edge,
                                      absl::Span< const index_t > edges );

            void add_macro_edge_info_on_vertex( const uuid& component,
                                                index_t component_edge,
                                                index_t vertex );

            void remove_macro_edge_info_on_edge( const uuid& component,
                                                 index_t component_edge,
                                                 index_t edge );

            void remove_macro_edge_info_on_vertex( const uuid& component,
                                                   index_t component_edge,
                                                   index_t vertex );

            /// Records the component facet on every facet and as incident on
            /// its vertices.
            void add_macro_facet_info( const uuid& component,
                                       index_t component_facet,
                                       absl::Span< const index_t > facets );

            void add_macro_facet_info_on_vertex( const uuid& component,
                                                 index_t component_facet,
                                                 index_t vertex );

            /// Forgets the component facet on the facet and on its vertices.
            void remove_macro_facet_info( const uuid& component,
                                          index_t component_facet,
                                          index_t facet );

            void initialize_block_info_database();

            void reset_all_blocks_of_background_tetrahedra();

            void add_block_to_background_tetrahedron( const uuid& block,
                                                      index_t tetrahedron );

            /// Also carries the incident component facets over.
            void update_vertex( const MultiMapping< index_t >& mapping );

            void update_vertices(
              absl::Span< const MultiMapping< index_t > > mappings );

            void update_edge( const Mapping< index_t >& mapping );

            void update_edge( const MultiMapping< index_t >& mapping );

            void update_edges( absl::Span< const Mapping< index_t > > mappings );

            void update_edges(
              absl::Span< const MultiMapping< index_t > > mappings );

            void update_facet( const Mapping< index_t >& mapping );

            void update_facet( const MultiMapping< index_t >& mapping );

            void update_facets(
              absl::Span< const Mapping< index_t > > mappings );

            void update_facets(
              absl::Span< const MultiMapping< index_t > > mappings );

            /// Adds the old tetrahedron's blocks to the new one.
            void update_tetrahedron( const Mapping< index_t >& mapping );

            void update_tetrahedra(
              absl::Span< const Mapping< index_t > > mappings );

            /// Facets, then edges, of a tetrahedron or facet split.
            void update_information(
              const TetrahedralSolidModifier::SolidSplitInfo& info );

            /// Facets, then edges, of both sides and the new ones.
            void update_information(
              const TetrahedralSolidModifier::SolidSplitEdgeInfo& info );

            /// Facets, edges, then the merged vertices.
            void update_information(
              const TetrahedralSolidModifier::SolidCollapseEdgeInfo& info );

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn
