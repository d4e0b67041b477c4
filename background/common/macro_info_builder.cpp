/*
 * Carries what background vertices stand for through mesh edits, by writing into a MacroInfo that
 * the builder references but does not own. Each operation reaches that object through a small Impl
 * and passes a PassKey, which the public writing methods of MacroInfo ask for. An update copies
 * the records of replaced vertices to their successor, so the old vertices must still hold their
 * records when it runs.
 */
#include <background/common/macro_info.h>
#include <background/common/macro_info_builder.h>
#include <kernova/basic/passkey.h>

namespace quarn
{
    namespace internal
    {
        template< index_t dimension >
        class MacroInfoBuilder< dimension >::Impl
        {
        public:
            explicit Impl( MacroInfo< dimension >& macro_info )
              : macro_info_( macro_info )
            {
            }

            MacroInfo< dimension >& macro_info() { return macro_info_; }

        private:
            MacroInfo< dimension >& macro_info_;
        };

        template< index_t dimension >
        MacroInfoBuilder< dimension >::MacroInfoBuilder(
          MacroInfo< dimension >& macro_info )
          : impl_{ std::make_unique< Impl >( macro_info ) }
        {
        }

        // Defined where Impl is complete, because destroying the unique_ptr needs the full type.
        template< index_t dimension >
        MacroInfoBuilder< dimension >::~MacroInfoBuilder() = default;

        template< index_t dimension >
        void MacroInfoBuilder< dimension >::add_macro_vertex_info(
          const uuid& component, index_t component_vertex, index_t vertex )
        {
            impl_->macro_info().add_component_vertex_to_background_mesh_vertex(
              component, component_vertex, vertex, {} );
        }

        template< index_t dimension >
        void MacroInfoBuilder< dimension >::remove_macro_vertex_info(
          const uuid& component, index_t component_vertex, index_t vertex )
        {
            impl_->macro_info()
              .remove_component_vertex_from_background_mesh_vertex(
                component, component_vertex, vertex, {} );
        }

        template< index_t dimension >
        void MacroInfoBuilder< dimension >::update_vertex(
          const MultiMapping< index_t >& mapping )
        {
            auto& info = impl_->macro_info();
            const auto new_vertex = mapping.new_element;
            for ( const auto old_vertex : mapping.old_elements )
            {
                // NO_ID would be used as an index. The new vertex already holds its own records,
                // and the loops below need the list they read to differ from the one they write.
                if ( old_vertex == NO_ID || old_vertex == new_vertex )
                {
                    continue;
                }
                // Records are appended to another element's list: the old
                // list stays in place.
                for ( const auto& record : info.component_vertices( old_vertex ) )
                {
                    info.add_component_vertex_to_background_mesh_vertex(
                      record.component_id, record.vertex, new_vertex, {} );
                }
                // An edge incident on two old vertices ends up once on the new one, as lists hold
                // no duplicates.
                for ( const auto& record :
                      info.incident_component_edges( old_vertex ) )
                {
                    info.add_component_edge_to_background_mesh_vertices(
                      record.mesh_id,
                      record.element_id,
                      absl::MakeConstSpan( &new_vertex, 1 ),
                      {} );
                }
            }
        }

        template< index_t dimension >
        void MacroInfoBuilder< dimension >::update_vertices(
          absl::Span< const MultiMapping< index_t > > mappings )
        {
            // Order matters when mappings chain: with 2 replaced by 5, then 5 by 7, vertex 7
            // receives the records of 2 only because 5 was filled first.
            for ( const auto& mapping : mappings )
            {
                update_vertex( mapping );
            }
        }

        // The member definitions live in this source file, so other dimensions would not link.
        template class MacroInfoBuilder< 2 >;
        template class MacroInfoBuilder< 3 >;
    } // namespace internal
} // namespace quarn
