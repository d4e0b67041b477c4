/*
 * Records which component edges, facets and blocks the elements of a background solid lie on, and
 * carries those records over when the mesh changes. Direct add and remove calls go straight to the
 * MacroInfo3D reached through Impl, which holds the lists that all the methods share. The update
 * methods take old-to-new index mappings and append the old element's records to the new one, so
 * the old elements must still hold their records when they run. The update_information overloads
 * unpack the result of a split or collapse into those per-element updates. Block lists are not
 * part of that path and move only through update_tetrahedron.
 */
#include <background/solid/background_solid.h>
#include <background/solid/macro_info_builder_3d.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>

namespace quarn
{
    namespace internal
    {
        // Holds two references obtained from the same solid: one for writing records, one for
        // looking up edge and facet vertices. Neither is owned, so the solid must outlive the
        // builder. The copy helpers live here because the single-origin and multi-origin updates
        // share them.
        class MacroInfoBuilder3D::Impl
        {
        public:
            explicit Impl( BackgroundSolid& solid )
              : macro_info_( solid ), solid_( solid )
            {
            }

            MacroInfo3D& info() { return macro_info_; }

            BackgroundSolid& solid() { return solid_; }

            /// Adds each component edge of the old edge to the new edge and
            /// to both its vertices.
            void copy_component_edges( index_t old_edge, index_t new_edge )
            {
                // NO_ID means the new edge has no origin to inherit from. The equality test
                // matters for safety as well as speed: with old and new both 7, the loop below
                // would append to the very list it is iterating over.
                if ( old_edge == NO_ID || old_edge == new_edge )
                {
                    return;
                }
                const auto& records = macro_info_.component_edges( old_edge );
                // An edge without records leaves before the solid's edges are queried, so the
                // vertex lookup is paid only when there is something to copy.
                if ( records.empty() )
                {
                    return;
                }
                const auto& vertices =
                  solid_.edges().edge_vertices( new_edge );
                // Records are added to whatever the new edge already holds, which lets several old
                // edges merge into one. The old edge keeps its own list.
                for ( const auto& record : records )
                {
                    macro_info_.add_component_edge_to_background_solid_edge(
                      record.mesh_id, record.element_id, new_edge, {} );
                    // Both ends need the record too, because vertex queries read the vertex's own
                    // lists and do not look at the edges around it. This is also how a vertex
                    // created by a split receives its component edges.
                    macro_info_.add_component_edge_to_background_solid_vertices(
                      record.mesh_id, record.element_id, vertices, {} );
                }
            }

            /// Adds each component facet of the old facet to the new facet
            /// and to its vertices.
            void copy_component_facets( index_t old_facet, index_t new_facet )
            {
                // Same guard as for edges: a facet without origin inherits nothing, and a facet
                // mapped to itself must not grow its list during the iteration.
                if ( old_facet == NO_ID || old_facet == new_facet )
                {
                    return;
                }
                const auto& records =
                  macro_info_.component_facets( old_facet );
                if ( records.empty() )
                {
                    return;
                }
                const auto& vertices =
                  solid_.facets().facet_vertices( new_facet );
                // If facet 12 is split into 30 and 31, the mappings 12 to 30 and 12 to 31 each
                // bring the records of 12 here. The vertex inserted by the split belongs to both
                // new facets, so it receives those records through the vertex call.
                for ( const auto& record : records )
                {
                    macro_info_.add_component_facet_to_background_solid_facet(
                      record.mesh_id, record.element_id, new_facet, {} );
                    macro_info_
                      .add_component_facet_to_background_solid_vertices(
                        record.mesh_id, record.element_id, vertices, {} );
                }
            }

        private:
            MacroInfo3D& macro_info_;
            BackgroundSolid& solid_;
        };

        MacroInfoBuilder3D::MacroInfoBuilder3D( BackgroundSolid& solid )
          : MacroInfoBuilder< 3 >( solid ),
            impl_{ std::make_unique< Impl >( solid ) }
        {
        }

        // Defaulted here and not in the class definition because destroying impl_ needs the
        // complete Impl type, which exists only in this source file.
        MacroInfoBuilder3D::~MacroInfoBuilder3D() = default;

        void MacroInfoBuilder3D::add_macro_edge_info( const uuid& component,
          index_t component_edge,
          absl::Span< const index_t > edges )
        {
            auto& info = impl_->info();
            const auto& solid_edges = impl_->solid().edges();
            // Takes a first pass over the vertices of all the edges before any edge gets its
            // record. A vertex shared by two edges is passed twice: edges 0-1 and 1-2 both submit
            // vertex 1.
            for ( const auto edge : edges )
            {
                info.add_component_edge_to_background_solid_vertices( component,
                  component_edge, solid_edges.edge_vertices( edge ), {} );
            }
            for ( const auto edge : edges )
            {
                info.add_component_edge_to_background_solid_edge(
                  component, component_edge, edge, {} );
            }
        }

        void MacroInfoBuilder3D::add_macro_edge_info_on_vertex(
          const uuid& component, index_t component_edge, index_t vertex )
        {
            // The span views the vertex parameter itself, so a single index goes through the list
            // interface without an allocation. It is valid only for the duration of this call.
            impl_->info().add_component_edge_to_background_solid_vertices(
              component, component_edge, absl::MakeConstSpan( &vertex, 1 ),
              {} );
        }

        // Touches the edge's record only. The records on its two vertices stay, since neighbouring
        // edges may still carry the same component edge; they are removed one at a time with
        // remove_macro_edge_info_on_vertex.
        void MacroInfoBuilder3D::remove_macro_edge_info_on_edge(
          const uuid& component, index_t component_edge, index_t edge )
        {
            impl_->info().remove_component_edge_from_background_solid_edge(
              component, component_edge, edge, {} );
        }

        void MacroInfoBuilder3D::remove_macro_edge_info_on_vertex(
          const uuid& component, index_t component_edge, index_t vertex )
        {
            impl_->info().remove_component_edge_from_background_solid_vertex(
              component, component_edge, vertex, {} );
        }

        void MacroInfoBuilder3D::add_macro_facet_info( const uuid& component,
          index_t component_facet,
          absl::Span< const index_t > facets )
        {
            auto& info = impl_->info();
            const auto& solid_facets = impl_->solid().facets();
            // Each facet is recorded together with its vertices, which keeps the rule that a
            // component facet on a facet is also found on its vertices.
            // edge_has_incident_component_facet relies on both kinds of record.
            for ( const auto facet : facets )
            {
                info.add_component_facet_to_background_solid_facet(
                  component, component_facet, facet, {} );
                info.add_component_facet_to_background_solid_vertices(
                  component, component_facet,
                  solid_facets.facet_vertices( facet ), {} );
            }
        }

        void MacroInfoBuilder3D::add_macro_facet_info_on_vertex(
          const uuid& component, index_t component_facet, index_t vertex )
        {
            impl_->info().add_component_facet_to_background_solid_vertices(
              component, component_facet, absl::MakeConstSpan( &vertex, 1 ),
              {} );
        }

        void MacroInfoBuilder3D::remove_macro_facet_info(
          const uuid& component, index_t component_facet, index_t facet )
        {
            auto& info = impl_->info();
            info.remove_component_facet_from_background_solid_facet(
              component, component_facet, facet, {} );
            info.remove_component_facet_from_background_solid_vertices(
              component, component_facet,
              impl_->solid().facets().facet_vertices( facet ), {} );
        }

        // Binds to the block attribute, creating it if needed. An attribute that already exists
        // may hold earlier lists, so call reset_all_blocks_of_background_tetrahedra before filling
        // it afresh.
        void MacroInfoBuilder3D::initialize_block_info_database()
        {
            impl_->info().initialize_block_info_database(
              impl_->solid().polyhedron_attribute_manager(), {} );
        }

        void MacroInfoBuilder3D::reset_all_blocks_of_background_tetrahedra()
        {
            // The current polyhedron count is passed, so every tetrahedron present at the time of
            // the call ends up with an empty list.
            impl_->info().reset_all_blocks_of_background_solid_tetrahedra(
              impl_->solid().nb_polyhedra(), {} );
        }

        void MacroInfoBuilder3D::add_block_to_background_tetrahedron(
          const uuid& block, index_t tetrahedron )
        {
            impl_->info().add_block_to_background_solid_tetrahedron(
              block, tetrahedron, {} );
        }

        void MacroInfoBuilder3D::update_vertex(
          const MultiMapping< index_t >& mapping )
        {
            // The base class handles its part of the mapping first; the loop below adds the
            // incident component facets, which belong to the 3D information only.
            MacroInfoBuilder< 3 >::update_vertex( mapping );
            auto& info = impl_->info();
            const auto new_vertex = mapping.new_element;
            for ( const auto old_vertex : mapping.old_elements )
            {
                // With new vertex 5 and old vertices 5 and 9, vertex 5 is skipped because it
                // already has its own records, and those of 9 are added to it. Skipping it also
                // avoids modifying the list being read.
                if ( old_vertex == NO_ID || old_vertex == new_vertex )
                {
                    continue;
                }
                for ( const auto& record :
                      info.incident_component_facets( old_vertex ) )
                {
                    info.add_component_facet_to_background_solid_vertices(
                      record.mesh_id, record.element_id,
                      absl::MakeConstSpan( &new_vertex, 1 ), {} );
                }
            }
        }

        void MacroInfoBuilder3D::update_vertices(
          absl::Span< const MultiMapping< index_t > > mappings )
        {
            for ( const auto& mapping : mappings )
            {
                // Goes through this class's update_vertex so that component facets follow along
                // with what the base class copies.
                update_vertex( mapping );
            }
        }

        void MacroInfoBuilder3D::update_edge( const Mapping< index_t >& mapping )
        {
            impl_->copy_component_edges(
              mapping.old_element, mapping.new_element );
        }

        void MacroInfoBuilder3D::update_edge(
          const MultiMapping< index_t >& mapping )
        {
            // Each origin contributes in turn, so the new edge gathers the records of all of them.
            // If edges 3 and 8 merge into 3, only those of 8 need copying.
            for ( const auto old_edge : mapping.old_elements )
            {
                impl_->copy_component_edges( old_edge, mapping.new_element );
            }
        }

        void MacroInfoBuilder3D::update_edges(
          absl::Span< const Mapping< index_t > > mappings )
        {
            // Mappings are applied in order and read the lists as they stand, so a mapping whose
            // old edge was filled by an earlier one also passes on what that one added.
            for ( const auto& mapping : mappings )
            {
                update_edge( mapping );
            }
        }

        void MacroInfoBuilder3D::update_edges(
          absl::Span< const MultiMapping< index_t > > mappings )
        {
            for ( const auto& mapping : mappings )
            {
                update_edge( mapping );
            }
        }

        void MacroInfoBuilder3D::update_facet(
          const Mapping< index_t >& mapping )
        {
            impl_->copy_component_facets(
              mapping.old_element, mapping.new_element );
        }

        void MacroInfoBuilder3D::update_facet(
          const MultiMapping< index_t >& mapping )
        {
            // Same gathering as for edges: the new facet and its vertices receive the records of
            // every old facet other than itself.
            for ( const auto old_facet : mapping.old_elements )
            {
                impl_->copy_component_facets( old_facet, mapping.new_element );
            }
        }

        void MacroInfoBuilder3D::update_facets(
          absl::Span< const Mapping< index_t > > mappings )
        {
            for ( const auto& mapping : mappings )
            {
                update_facet( mapping );
            }
        }

        void MacroInfoBuilder3D::update_facets(
          absl::Span< const MultiMapping< index_t > > mappings )
        {
            for ( const auto& mapping : mappings )
            {
                update_facet( mapping );
            }
        }

        void MacroInfoBuilder3D::update_tetrahedron(
          const Mapping< index_t >& mapping )
        {
            const auto old_tetrahedron = mapping.old_element;
            const auto new_tetrahedron = mapping.new_element;
            // A tetrahedron without origin keeps its block list as it is. One mapped to itself
            // already has its blocks, and appending them would change the list while it is
            // iterated.
            if ( old_tetrahedron == NO_ID || old_tetrahedron == new_tetrahedron )
            {
                return;
            }
            auto& info = impl_->info();
            for ( const auto& block : info.component_blocks( old_tetrahedron ) )
            {
                info.add_block_to_background_solid_tetrahedron(
                  block, new_tetrahedron, {} );
            }
        }

        void MacroInfoBuilder3D::update_tetrahedra(
          absl::Span< const Mapping< index_t > > mappings )
        {
            for ( const auto& mapping : mappings )
            {
                update_tetrahedron( mapping );
            }
        }

        void MacroInfoBuilder3D::update_information(
          const TetrahedralSolidModifier::SolidSplitInfo& info )
        {
            // The split carries no separate vertex mapping here: new vertices get their records as
            // ends of the new facets and edges. Tetrahedron blocks need their own
            // update_tetrahedra call.
            update_facets( info.facets );
            update_edges( info.edges );
        }

        void MacroInfoBuilder3D::update_information(
          const TetrahedralSolidModifier::SolidSplitEdgeInfo& info )
        {
            // Covers the elements on each side of the split as well as those created between them.
            // The overload for one or several origins is chosen by the mapping type of each list.
            update_facets( info.start_side.facets );
            update_facets( info.end_side.facets );
            update_facets( info.new_facets );
            update_edges( info.start_side.edges );
            update_edges( info.end_side.edges );
            update_edges( info.new_edges );
        }

        void MacroInfoBuilder3D::update_information(
          const TetrahedralSolidModifier::SolidCollapseEdgeInfo& info )
        {
            update_facets( info.facets );
            update_edges( info.edges );
            // A collapse merges vertices, so the remaining vertex must also take over records that
            // no mapped facet or edge would bring to it.
            update_vertex( info.vertex_mapping );
        }
    } // namespace internal
} // namespace quarn
