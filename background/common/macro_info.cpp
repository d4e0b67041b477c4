/*
 * Records which component vertices and edges are attached to each vertex and edge of a background
 * mesh, and answers lookups on those records. The lists are stored as mesh attributes, and the
 * public class reaches them through a private implementation object holding shared pointers to
 * them. Initialization must come before reads, additions and removals, because it sets those
 * pointers. An edit arrives as a component id and an index, becomes a record, and changes the list
 * of a mesh element. Edge records are kept both per mesh edge and per mesh vertex, and neither set
 * is updated from the other.
 */
#include <background/common/detail/record_lists.h>
#include <background/common/macro_info.h>
#include <kernova/basic/attribute_manager.h>
#include <string_view>

namespace quarn
{
    namespace internal
    {
        // Binds the attributes and carries out the list edits. A new object holds null pointers
        // and nothing here tests them, so the accessors and edits dereference null until
        // initialize has run.
        template< index_t dimension >
        class MacroInfo< dimension >::Impl
        {
        public:
            static constexpr std::string_view
              COMPONENT_VERTEX_ON_MESH_ATTRIBUTE_NAME{ "init_vertex_id" };
            // Names two attributes: the per-edge lists in the edge manager and the incident edge
            // lists in the vertex manager. Only the manager tells them apart, so the two managers
            // must be different objects.
            static constexpr std::string_view
              COMPONENT_EDGE_ON_MESH_ATTRIBUTE_NAME{ "init_edge_id" };

            using VertexLists = VariableAttribute< std::vector< MeshVertex > >;
            using EdgeLists = VariableAttribute< std::vector< MeshEdge > >;

            // The empty vector is the default value, so an element without records reads as an
            // empty list and callers need no test for absence. Calling this again with other
            // managers rebinds the members, and later edits go there.
            void initialize( AttributeManager& vertex_manager,
                             AttributeManager& edge_manager )
            {
                component_vertices_ =
                  vertex_manager.find_or_create_attribute< VariableAttribute >(
                    COMPONENT_VERTEX_ON_MESH_ATTRIBUTE_NAME,
                    std::vector< MeshVertex >{} );
                component_edges_ =
                  edge_manager.find_or_create_attribute< VariableAttribute >(
                    COMPONENT_EDGE_ON_MESH_ATTRIBUTE_NAME,
                    std::vector< MeshEdge >{} );
                // Uses the edge name in the vertex manager because the lists are indexed by mesh
                // vertex while their records describe component edges.
                incident_component_edges_ =
                  vertex_manager.find_or_create_attribute< VariableAttribute >(
                    COMPONENT_EDGE_ON_MESH_ATTRIBUTE_NAME,
                    std::vector< MeshEdge >{} );
            }

            // Static, since names and managers are enough. Pointers held by an existing Impl are
            // not reset: they keep their attributes alive, so that object goes on using detached
            // lists until initialize is called again.
            static void clean( AttributeManager& vertex_manager,
                               AttributeManager& edge_manager )
            {
                vertex_manager.delete_attribute(
                  COMPONENT_VERTEX_ON_MESH_ATTRIBUTE_NAME );
                // Drops the incident edge lists; the next call uses the same name on the other
                // manager to drop the per-edge lists, so both are needed.
                vertex_manager.delete_attribute(
                  COMPONENT_EDGE_ON_MESH_ATTRIBUTE_NAME );
                edge_manager.delete_attribute(
                  COMPONENT_EDGE_ON_MESH_ATTRIBUTE_NAME );
            }

            // The index is that of a background mesh vertex, not of a component vertex. The result
            // is a reference, so copy the list before editing the same vertex inside a loop over
            // it.
            const std::vector< MeshVertex >& component_vertices(
              index_t vertex ) const
            {
                return component_vertices_->value( vertex );
            }

            const std::vector< MeshEdge >& component_edges( index_t edge ) const
            {
                return component_edges_->value( edge );
            }

            const std::vector< MeshEdge >& incident_component_edges(
              index_t vertex ) const
            {
                return incident_component_edges_->value( vertex );
            }

            // The callback receives the list by non-const reference and edits it directly.
            // Capturing the record by reference avoids a copy, and a temporary passed by the
            // caller lives until this call returns.
            void add_component_vertex( const MeshVertex& record,
                                       index_t vertex )
            {
                component_vertices_->modify_value(
                  vertex,
                  [&record]( std::vector< MeshVertex >& records )
                  { detail::add_record( records, record ); } );
            }

            void remove_component_vertex( const MeshVertex& record,
                                          index_t vertex )
            {
                component_vertices_->modify_value(
                  vertex,
                  [&record]( std::vector< MeshVertex >& records )
                  { detail::remove_record( records, record ); } );
            }

            // The lists are a parameter so that one function serves both edge attributes. The
            // element is therefore a mesh edge index or a mesh vertex index depending on the lists
            // passed, and the compiler cannot catch a mismatch.
            static void add_edge( EdgeLists& lists,
                                  const MeshEdge& record,
                                  index_t element )
            {
                lists.modify_value(
                  element,
                  [&record]( std::vector< MeshEdge >& records )
                  { detail::add_record( records, record ); } );
            }

            static void remove_edge( EdgeLists& lists,
                                     const MeshEdge& record,
                                     index_t element )
            {
                lists.modify_value(
                  element,
                  [&record]( std::vector< MeshEdge >& records )
                  { detail::remove_record( records, record ); } );
            }

            EdgeLists& component_edge_lists() { return *component_edges_; }

            EdgeLists& incident_component_edge_lists()
            {
                return *incident_component_edges_;
            }

        private:
            std::shared_ptr< VertexLists > component_vertices_;
            std::shared_ptr< EdgeLists > component_edges_;
            std::shared_ptr< EdgeLists > incident_component_edges_;
        };

        template< index_t dimension >
        MacroInfo< dimension >::MacroInfo()
          : impl_{ std::make_unique< Impl >() }
        {
        }

        // Defaulted here, where Impl is a complete type. Moving leaves the source with a null
        // impl_, so it must be assigned a new value before further lookups or edits.
        template< index_t dimension >
        MacroInfo< dimension >::MacroInfo( MacroInfo&& ) noexcept = default;

        template< index_t dimension >
        MacroInfo< dimension >& MacroInfo< dimension >::operator=(
          MacroInfo&& ) noexcept = default;

        // Deleting the Impl needs its full definition, hence the default in this place. Only the
        // shared pointers are released; removing the attributes from the managers takes
        // clean_background_mesh_attributes.
        template< index_t dimension >
        MacroInfo< dimension >::~MacroInfo() = default;

        template< index_t dimension >
        const std::vector< MeshVertex >&
        MacroInfo< dimension >::component_vertices( index_t vertex ) const
        {
            return impl_->component_vertices( vertex );
        }

        template< index_t dimension >
        const std::vector< MeshEdge >& MacroInfo< dimension >::component_edges(
          index_t edge ) const
        {
            return impl_->component_edges( edge );
        }

        template< index_t dimension >
        const std::vector< MeshEdge >&
        MacroInfo< dimension >::incident_component_edges( index_t vertex ) const
        {
            return impl_->incident_component_edges( vertex );
        }

        // Scans the list and compares component ids only, ignoring the index. With records {A, 3}
        // and {B, 7}, asking for B returns true at the second record, while asking for C, or for
        // anything on an empty list, returns false.
        template< index_t dimension >
        bool MacroInfo< dimension >::is_vertex_part_of_component_vertices(
          index_t vertex,
          const uuid& component ) const
        {
            for ( const auto& record : impl_->component_vertices( vertex ) )
            {
                if ( record.component_id == component )
                {
                    return true;
                }
            }
            return false;
        }

        // Entry point for holders of a MacroInfoBuilder key. The key is unnamed because having one
        // is what matters, and the work is left to the overload without it.
        template< index_t dimension >
        void
        MacroInfo< dimension >::add_component_vertex_to_background_mesh_vertex(
          const uuid& component,
          index_t component_vertex,
          index_t vertex,
          PassKey< MacroInfoBuilder< dimension > > )
        {
            add_component_vertex_to_background_mesh_vertex(
              component, component_vertex, vertex );
        }

        template< index_t dimension >
        void
        MacroInfo< dimension >::add_component_vertex_to_background_mesh_vertex(
          const uuid& component,
          index_t component_vertex,
          index_t vertex )
        {
            impl_->add_component_vertex( { component, component_vertex },
                                         vertex );
        }

        template< index_t dimension >
        void MacroInfo< dimension >::
          remove_component_vertex_from_background_mesh_vertex(
            const uuid& component,
            index_t component_vertex,
            index_t vertex,
            PassKey< MacroInfoBuilder< dimension > > )
        {
            impl_->remove_component_vertex( { component, component_vertex },
                                            vertex );
        }

        template< index_t dimension >
        void MacroInfo< dimension >::add_component_edge_to_background_mesh_edge(
          const uuid& component,
          index_t component_edge,
          index_t edge,
          PassKey< MacroInfoBuilder< dimension > > )
        {
            add_component_edge_to_background_mesh_edge(
              component, component_edge, edge );
        }

        // Changes the list of the mesh edge only. The incident lists of its end vertices need a
        // separate call to add_component_edge_to_background_mesh_vertices.
        template< index_t dimension >
        void MacroInfo< dimension >::add_component_edge_to_background_mesh_edge(
          const uuid& component,
          index_t component_edge,
          index_t edge )
        {
            Impl::add_edge( impl_->component_edge_lists(),
                            { component, component_edge },
                            edge );
        }

        template< index_t dimension >
        void
        MacroInfo< dimension >::add_component_edge_to_background_mesh_vertices(
          const uuid& component,
          index_t component_edge,
          absl::Span< const index_t > vertices,
          PassKey< MacroInfoBuilder< dimension > > )
        {
            add_component_edge_to_background_mesh_vertices(
              component, component_edge, vertices );
        }

        // Adds the same record to each listed vertex: with vertices {4, 9}, the lists of 4 and 9
        // are both edited. An empty span changes nothing.
        template< index_t dimension >
        void
        MacroInfo< dimension >::add_component_edge_to_background_mesh_vertices(
          const uuid& component,
          index_t component_edge,
          absl::Span< const index_t > vertices )
        {
            const MeshEdge record{ component, component_edge };
            for ( const auto vertex : vertices )
            {
                Impl::add_edge(
                  impl_->incident_component_edge_lists(), record, vertex );
            }
        }

        template< index_t dimension >
        void
        MacroInfo< dimension >::remove_component_edge_from_background_mesh_edge(
          const uuid& component,
          index_t component_edge,
          index_t edge,
          PassKey< MacroInfoBuilder< dimension > > )
        {
            remove_component_edge_from_background_mesh_edge(
              component, component_edge, edge );
        }

        template< index_t dimension >
        void
        MacroInfo< dimension >::remove_component_edge_from_background_mesh_edge(
          const uuid& component,
          index_t component_edge,
          index_t edge )
        {
            Impl::remove_edge( impl_->component_edge_lists(),
                               { component, component_edge },
                               edge );
        }

        template< index_t dimension >
        void MacroInfo< dimension >::
          remove_component_edge_from_background_mesh_vertex(
            const uuid& component,
            index_t component_edge,
            index_t vertex,
            PassKey< MacroInfoBuilder< dimension > > )
        {
            remove_component_edge_from_background_mesh_vertex(
              component, component_edge, vertex );
        }

        // Handles one vertex per call, unlike the matching addition, so undoing an addition on {4,
        // 9} takes two calls.
        template< index_t dimension >
        void MacroInfo< dimension >::
          remove_component_edge_from_background_mesh_vertex(
            const uuid& component,
            index_t component_edge,
            index_t vertex )
        {
            Impl::remove_edge( impl_->incident_component_edge_lists(),
                               { component, component_edge },
                               vertex );
        }

        // Both parameters have the same type, so swapped arguments compile but attach the lists to
        // the wrong kind of element.
        template< index_t dimension >
        void MacroInfo< dimension >::initialize_macro_info_data_base(
          AttributeManager& vertex_attribute_manager,
          AttributeManager& edge_attribute_manager )
        {
            impl_->initialize( vertex_attribute_manager,
                               edge_attribute_manager );
        }

        template< index_t dimension >
        void MacroInfo< dimension >::clean_background_mesh_attributes(
          AttributeManager& vertex_attribute_manager,
          AttributeManager& edge_attribute_manager )
        {
            Impl::clean( vertex_attribute_manager, edge_attribute_manager );
        }

        // The member definitions are in a source file, so other translation units can link only
        // against the dimensions instantiated here. Another dimension needs its own line.
        template class MacroInfo< 2 >;
        template class MacroInfo< 3 >;
    } // namespace internal
} // namespace quarn
