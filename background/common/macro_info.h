#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <kernova/basic/passkey.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <vector>

namespace quarn
{
    class AttributeManager;
    namespace internal
    {
        template< index_t dimension >
        class MacroInfoBuilder;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// Which component vertices and edges the elements of a background
        /// mesh carry, kept as attributes of that mesh:
        /// - vertex "init_vertex_id": component vertices the vertex stands
        ///   for;
        /// - edge "init_edge_id": component edges the edge lies on;
        /// - vertex "init_edge_id": component edges incident on the vertex.
        /// Lists hold no duplicates and keep insertion order. Written only
        /// through MacroInfoBuilder.
        ///
        /// Queries need initialize_macro_info_data_base() first; indices are
        /// not checked. Queries may run concurrently, writes may not.
        template< index_t dimension >
        class MacroInfo
        {
        public:
            MacroInfo();
            MacroInfo( MacroInfo&& other ) noexcept;
            MacroInfo& operator=( MacroInfo&& other ) noexcept;
            /// Releases the handles; the attributes stay on the mesh.
            ~MacroInfo();

            [[nodiscard]] const std::vector< MeshVertex >& component_vertices(
              index_t vertex ) const;

            [[nodiscard]] const std::vector< MeshEdge >& component_edges(
              index_t edge ) const;

            [[nodiscard]] const std::vector< MeshEdge >&
            incident_component_edges( index_t vertex ) const;

            /// Whether the vertex stands for some vertex of the component.
            [[nodiscard]] bool is_vertex_part_of_component_vertices(
              index_t vertex,
              const uuid& component ) const;

            void add_component_vertex_to_background_mesh_vertex(
              const uuid& component,
              index_t component_vertex,
              index_t vertex,
              PassKey< MacroInfoBuilder< dimension > > key );

            void remove_component_vertex_from_background_mesh_vertex(
              const uuid& component,
              index_t component_vertex,
              index_t vertex,
              PassKey< MacroInfoBuilder< dimension > > key );

            void add_component_edge_to_background_mesh_edge(
              const uuid& component,
              index_t component_edge,
              index_t edge,
              PassKey< MacroInfoBuilder< dimension > > key );

            void add_component_edge_to_background_mesh_vertices(
              const uuid& component,
              index_t component_edge,
              absl::Span< const index_t > vertices,
              PassKey< MacroInfoBuilder< dimension > > key );

            void remove_component_edge_from_background_mesh_edge(
              const uuid& component,
              index_t component_edge,
              index_t edge,
              PassKey< MacroInfoBuilder< dimension > > key );

            void remove_component_edge_from_background_mesh_vertex(
              const uuid& component,
              index_t component_edge,
              index_t vertex,
              PassKey< MacroInfoBuilder< dimension > > key );

            /// Finds or creates vertex "init_vertex_id", edge "init_edge_id"
            /// and vertex "init_edge_id" (empty lists by default, neither
            /// assignable nor interpolable) and keeps them. Values already
            /// held under these names are kept.
            void initialize_macro_info_data_base(
              AttributeManager& vertex_attribute_manager,
              AttributeManager& edge_attribute_manager );

            /// Deletes vertex "init_vertex_id", vertex "init_edge_id" and
            /// edge "init_edge_id".
            static void clean_background_mesh_attributes(
              AttributeManager& vertex_attribute_manager,
              AttributeManager& edge_attribute_manager );

        protected:
            void add_component_vertex_to_background_mesh_vertex(
              const uuid& component,
              index_t component_vertex,
              index_t vertex );

            void add_component_edge_to_background_mesh_edge(
              const uuid& component,
              index_t component_edge,
              index_t edge );

            void add_component_edge_to_background_mesh_vertices(
              const uuid& component,
              index_t component_edge,
              absl::Span< const index_t > vertices );

            void remove_component_edge_from_background_mesh_edge(
              const uuid& component,
              index_t component_edge,
              index_t edge );

            void remove_component_edge_from_background_mesh_vertex(
              const uuid& component,
              index_t component_edge,
              index_t vertex );

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn
