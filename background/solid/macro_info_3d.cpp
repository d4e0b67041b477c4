/*
 * Records which component facets and blocks a background solid's facets, vertices and tetrahedra
 * stand for, and answers questions about edges from those records. The lists live in attributes of
 * the solid's managers; Impl only holds shared handles to them, which stay null until the
 * initialization has run, so that call comes first. Edits go through two small helpers that add or
 * remove one record on a span of elements, while component vertex and edge records are forwarded
 * to the mesh-level functions. The edge queries combine both sources: vertex lists give quick
 * answers and constraint comparisons, facet lists confirm what a given facet really carries.
 */
#include <background/common/detail/record_lists.h>
#include <background/solid/macro_info_3d.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <string_view>

namespace
{
    // Used in two managers, the facet one and the vertex one, for two different lists: what a
    // facet carries, and what a vertex touches. Both have to be deleted on cleaning.
    constexpr std::string_view COMPONENT_FACET_NAME{ "init_facet_id" };
    constexpr std::string_view BLOCK_NAME{ "quarn_macro_block_id" };
} // namespace

namespace quarn
{
    namespace internal
    {
        // Holds the handles to the three list attributes. The accessors dereference them without a
        // test, so initialize must have run before they are called.
        class MacroInfo3D::Impl
        {
        public:
            using FacetLists = VariableAttribute< std::vector< MeshPolygon > >;
            using BlockLists = VariableAttribute< std::vector< uuid > >;

            // The default value is an empty list, so an element nobody recorded anything on reads
            // as empty, which is what the queries test for.
            void initialize( AttributeManager& vertex_manager,
                             AttributeManager& facet_manager,
                             AttributeManager& polyhedron_manager )
            {
                component_facets_ =
                  facet_manager.find_or_create_attribute< VariableAttribute >(
                    COMPONENT_FACET_NAME, std::vector< MeshPolygon >{} );
                incident_component_facets_ =
                  vertex_manager.find_or_create_attribute< VariableAttribute >(
                    COMPONENT_FACET_NAME, std::vector< MeshPolygon >{} );
                initialize_blocks( polyhedron_manager );
            }

            // Kept apart from initialize so that the block lists can be attached alone, through
            // initialize_block_info_database, without touching the two facet handles.
            void initialize_blocks( AttributeManager& polyhedron_manager )
            {
                blocks_ = polyhedron_manager
                            .find_or_create_attribute< VariableAttribute >(
                              BLOCK_NAME,
                              std::vector< uuid >{},
                              AttributeProperties{ true, false } );
            }

            FacetLists& component_facets() { return *component_facets_; }

            const FacetLists& component_facets() const
            {
                return *component_facets_;
            }

            FacetLists& incident_component_facets()
            {
                return *incident_component_facets_;
            }

            const FacetLists& incident_component_facets() const
            {
                return *incident_component_facets_;
            }

            BlockLists& blocks() { return *blocks_; }

            const BlockLists& blocks() const { return *blocks_; }

        private:
            // Per solid facet: the component facets it is a piece of.
            std::shared_ptr< FacetLists > component_facets_;
            // Per solid vertex: the component facets it lies on. It has to cover the records of
            // the facets around the vertex, because edge_has_incident_component_facet filters on
            // it first.
            std::shared_ptr< FacetLists > incident_component_facets_;
            // Per tetrahedron: the ids of the blocks it belongs to.
            std::shared_ptr< BlockLists > blocks_;
        };

        namespace
        {
            /// Adds the record to the list of each element, in order.
            template< typename Lists, typename Record >
            void add_to( Lists& lists,
                         absl::Span< const index_t > elements,
                         const Record& record )
            {
                // Each entry of the span is handled on its own, so an index listed twice is passed
                // to add_record twice. An empty span changes nothing.
                for ( const auto element : elements )
                {
                    lists.modify_value(
                      element,
                      [&record]( auto& records )
                      { detail::add_record( records, record ); } );
                }
            }

            /// Removes the record from the list of each element.
            template< typename Lists, typename Record >
            void remove_from( Lists& lists,
                              absl::Span< const index_t > elements,
                              const Record& record )
            {
                for ( const auto element : elements )
                {
                    lists.modify_value(
                      element,
                      [&record]( auto& records )
                      { detail::remove_record( records, record ); } );
                }
            }

            // Lets a single index go through the span helpers. The span points at the caller's
            // variable, so it must not be kept after that variable is gone; here it is used only
            // within the call that receives it.
            absl::Span< const index_t > one( const index_t& element )
            {
                return absl::MakeConstSpan( &element, 1 );
            }
        } // namespace

        // The new object has an Impl but no attributes yet: initialize_macro_info_3d_data_base
        // must be called before any facet or block is read or edited.
        MacroInfo3D::MacroInfo3D()
          : impl_{ std::make_unique< Impl >() }
        {
        }

        MacroInfo3D::MacroInfo3D( MacroInfo3D&& ) noexcept = default;

        MacroInfo3D& MacroInfo3D::operator=( MacroInfo3D&& ) noexcept = default;

        // Defined here, where Impl is a complete type, because destroying the owned Impl needs its
        // full definition.
        MacroInfo3D::~MacroInfo3D() = default;

        // The list is handed out by reference, not copied. Take a copy before editing the records
        // of the same facet while looping over them.
        const std::vector< MeshPolygon >& MacroInfo3D::component_facets(
          index_t facet ) const
        {
            return impl_->component_facets().value( facet );
        }

        const std::vector< MeshPolygon >&
        MacroInfo3D::incident_component_facets( index_t vertex ) const
        {
            return impl_->incident_component_facets().value( vertex );
        }

        const std::vector< uuid >& MacroInfo3D::component_blocks(
          index_t tetrahedron ) const
        {
            return impl_->blocks().value( tetrahedron );
        }

        bool MacroInfo3D::is_facet_part_of_component_elements(
          index_t facet,
          const uuid& component ) const
        {
            for ( const auto& record : component_facets( facet ) )
            {
                // Only the mesh id is compared, so any facet of the component will do: a record of
                // facet 4 of A answers true for A whatever the index.
                if ( record.mesh_id == component )
                {
                    return true;
                }
            }
            return false;
        }

        bool MacroInfo3D::is_tetrahedron_part_of_block(
          index_t tetrahedron,
          const uuid& block ) const
        {
            const auto& blocks = component_blocks( tetrahedron );
            return std::find( blocks.begin(), blocks.end(), block ) !=
                   blocks.end();
        }

        // Tells whether a facet around the edge carries a component facet. Vertex lists narrow the
        // search, then the facet lists decide: two vertices may lie on the same component facet
        // while the edge joining them has no facet on it. The tetrahedron is where the turn around
        // the edge starts, so it must hold the edge.
        bool MacroInfo3D::edge_has_incident_component_facet(
          index_t tetrahedron,
          const std::array< index_t, 2 >& edge_vertices,
          const TetrahedralSolid< 3 >& solid ) const
        {
            const auto& first = incident_component_facets( edge_vertices[0] );
            const auto& second = incident_component_facets( edge_vertices[1] );
            // Cheap way out before any walk in the mesh. It relies on a facet's records being
            // repeated on its vertices; a record put on the facet alone would be missed here,
            // though visit_edge_incident_component_facets would report it.
            if ( first.empty() || second.empty() )
            {
                return false;
            }
            // Records present on both ends. With A1 and A2 on the first and A2 and B5 on the
            // second, only A2 stays; with nothing in common, no facet of the edge can carry a
            // record.
            std::vector< MeshPolygon > common;
            for ( const auto& record : first )
            {
                if ( std::find( second.begin(), second.end(), record ) !=
                     second.end() )
                {
                    common.push_back( record );
                }
            }
            if ( common.empty() )
            {
                return false;
            }
            // Each ring vertex forms, with the two ends, one facet around the edge, so testing the
            // ring vertices tests those facets without visiting a shared one from both sides.
            const auto ring = unordered_one_ring_vertices(
              solid,
              edge_vertices,
              solid.polyhedra_around_edge( edge_vertices, tetrahedron ) );
            const auto& facets = solid.facets();
            for ( const auto w : ring )
            {
                const auto& around = incident_component_facets( w );
                if ( around.empty() )
                {
                    continue;
                }
                // A facet can carry a component facet only if its three corners touch it, so a
                // ring vertex sharing none of the common records is dropped before the costlier
                // facet lookup.
                const auto shares =
                  std::any_of( common.begin(),
                               common.end(),
                               [&around]( const MeshPolygon& record ) {
                                   return std::find( around.begin(),
                                                     around.end(),
                                                     record ) != around.end();
                               } );
                if ( !shares )
                {
                    continue;
                }
                const std::array< index_t, 3 > vertices{ edge_vertices[0],
                                                         edge_vertices[1],
                                                         w };
                // Sharing a record at three corners is still not proof, hence this look at the
                // facet's own list. Any record on it counts, not just the common ones. The value()
                // call counts on the facet existing, which holds for a vertex of the edge's ring.
                if ( !component_facets(
                        facets.facet_from_vertices( vertices ).value() )
                        .empty() )
                {
                    return true;
                }
            }
            return false;
        }

        // Blocks play no part: they are recorded on tetrahedra, not on vertices.
        bool MacroInfo3D::carries_information( index_t vertex ) const
        {
            return !component_vertices( vertex ).empty() ||
                   !incident_component_edges( vertex ).empty() ||
                   !incident_component_facets( vertex ).empty();
        }

        // True when b has every record of a, in the three lists at once. An empty list is
        // contained in any other, so a vertex with edge E1 is included in one with edges E1 and
        // E2, but not the reverse.
        bool MacroInfo3D::is_included( index_t a, index_t b ) const
        {
            return detail::is_contained( component_vertices( a ),
                                         component_vertices( b ) ) &&
                   detail::is_contained( incident_component_edges( a ),
                                         incident_component_edges( b ) ) &&
                   detail::is_contained( incident_component_facets( a ),
                                         incident_component_facets( b ) );
        }

        // Classes the two ends by comparing their records; the first code is for the first vertex
        // of the edge, the second for the other. The order of the tests matters, since an earlier
        // case would also satisfy later ones.
        EdgeConfiguration MacroInfo3D::edge_configuration(
          index_t edge,
          const TetrahedralSolid< 3 >& solid ) const
        {
            const auto& [p, q] = solid.edges().edge_vertices( edge );
            const auto p_carries = carries_information( p );
            const auto q_carries = carries_information( q );
            using CODE = EdgeConfiguration::CODE;
            if ( !p_carries && !q_carries )
            {
                return { edge, CODE::free_vertex, CODE::free_vertex };
            }
            // An end without records would count as included in the other, all its lists being
            // empty. Handling it here gives it free_vertex instead of included_constraints.
            if ( !p_carries )
            {
                return { edge, CODE::free_vertex, CODE::locked_vertex };
            }
            if ( !q_carries )
            {
                return { edge, CODE::locked_vertex, CODE::free_vertex };
            }
            // Comes before the inclusion tests so that two ends holding component vertices get
            // this code even when their lists are identical.
            if ( !component_vertices( p ).empty() &&
                 !component_vertices( q ).empty() )
            {
                return { edge,
                         CODE::both_component_vertices,
                         CODE::both_component_vertices };
            }
            // If only one end holds a component vertex, it cannot be included in the other. With
            // vertex V and edge E on p and only E on q, p_in_q is false and q_in_p true, so p is
            // locked and q included.
            const auto p_in_q = is_included( p, q );
            const auto q_in_p = is_included( q, p );
            if ( p_in_q && q_in_p )
            {
                return { edge, CODE::same_constraints, CODE::same_constraints };
            }
            if ( p_in_q )
            {
                return { edge,
                         CODE::included_constraints,
                         CODE::locked_vertex };
            }
            if ( q_in_p )
            {
                return { edge,
                         CODE::locked_vertex,
                         CODE::included_constraints };
            }
            // Neither end contains the other, for instance edge E1 on p and edge E2 on q: each has
            // a record the other would lack.
            return { edge, CODE::locked_vertex, CODE::locked_vertex };
        }

        absl::flat_hash_map< index_t, std::vector< MeshPolygon > >
        MacroInfo3D::edge_incident_component_facets(
          const std::array< index_t, 2 >& edge_vertices,
          const TetrahedralSolid< 3 >& solid ) const
        {
            absl::flat_hash_map< index_t, std::vector< MeshPolygon > > result;
            visit_edge_incident_component_facets( edge_vertices, solid,
              [&result]( index_t facet, const std::vector< MeshPolygon >& records ) {
                  // A facet between two tetrahedra of the edge comes up twice; try_emplace keeps
                  // the first entry, and both would hold the same list. Returning false lets the
                  // visit go on to the end.
                  result.try_emplace( facet, records );
                  return false;
              } );
            return result;
        }

        // Calls visit on the facets around the edge that carry records, and stops as soon as it
        // returns true; the result tells whether that happened. A facet shared by two of the
        // tetrahedra is visited from both, so a visitor that counts or accumulates must handle
        // repeats.
        bool MacroInfo3D::visit_edge_incident_component_facets(
          const std::array< index_t, 2 >& edge_vertices,
          const TetrahedralSolid< 3 >& solid,
          absl::FunctionRef< bool( index_t, const std::vector< MeshPolygon >& ) >
            visit ) const
        {
            const auto& facets = solid.facets();
            for ( const auto tetrahedron :
                  solid.polyhedra_around_edge( edge_vertices ) )
            {
                for ( const auto& facet :
                      solid.edge_incident_facets( tetrahedron, edge_vertices ) )
                {
                    const auto index =
                      facets
                        .facet_from_vertices(
                          solid.polyhedron_facet_vertices( facet ) )
                        .value();
                    const auto& records = component_facets( index );
                    // The emptiness test comes first, so visit never receives an empty list.
                    if ( !records.empty() && visit( index, records ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        void MacroInfo3D::add_component_vertex_to_background_solid_vertex(
          const uuid& component,
          index_t component_vertex,
          index_t vertex,
          Key )
        {
            add_component_vertex_to_background_mesh_vertex(
              component, component_vertex, vertex );
        }

        void MacroInfo3D::add_component_edge_to_background_solid_edge(
          const uuid& component,
          index_t component_edge,
          index_t edge,
          Key )
        {
            add_component_edge_to_background_mesh_edge(
              component, component_edge, edge );
        }

        void MacroInfo3D::add_component_edge_to_background_solid_vertices(
          const uuid& component,
          index_t component_edge,
          absl::Span< const index_t > vertices,
          Key )
        {
            add_component_edge_to_background_mesh_vertices(
              component, component_edge, vertices );
        }

        void MacroInfo3D::remove_component_edge_from_background_solid_edge(
          const uuid& component,
          index_t component_edge,
          index_t edge,
          Key )
        {
            remove_component_edge_from_background_mesh_edge(
              component, component_edge, edge );
        }

        void MacroInfo3D::remove_component_edge_from_background_solid_vertex(
          const uuid& component,
          index_t component_edge,
          index_t vertex,
          Key )
        {
            remove_component_edge_from_background_mesh_vertex(
              component, component_edge, vertex );
        }

        // Writes the facet's list only. The facet's vertices need the same record through
        // add_component_facet_to_background_solid_vertices, as the edge queries start from the
        // vertex lists.
        void MacroInfo3D::add_component_facet_to_background_solid_facet(
          const uuid& component,
          index_t component_facet,
          index_t facet,
          Key )
        {
            add_to( impl_->component_facets(),
                    one( facet ),
                    MeshPolygon{ component, component_facet } );
        }

        void MacroInfo3D::add_component_facet_to_background_solid_vertices(
          const uuid& component,
          index_t component_facet,
          absl::Span< const index_t > vertices,
          Key )
        {
            add_to( impl_->incident_component_facets(),
                    vertices,
                    MeshPolygon{ component, component_facet } );
        }

        // Leaves the vertices' lists alone: another facet around them may still carry the same
        // component facet, and only the caller knows when the last one is gone.
        void MacroInfo3D::remove_component_facet_from_background_solid_facet(
          const uuid& component,
          index_t component_facet,
          index_t facet,
          Key )
        {
            remove_from( impl_->component_facets(),
                         one( facet ),
                         MeshPolygon{ component, component_facet } );
        }

        // Meant for vertices with no facet left on that component facet. Removing the record
        // sooner would make edge_has_incident_component_facet skip the facets still carrying it,
        // and edge_configuration see the vertex as less constrained.
        void MacroInfo3D::remove_component_facet_from_background_solid_vertices(
          const uuid& component,
          index_t component_facet,
          absl::Span< const index_t > vertices,
          Key )
        {
            remove_from( impl_->incident_component_facets(),
                         vertices,
                         MeshPolygon{ component, component_facet } );
        }

        // Empties the lists of tetrahedra 0 to nb_tetrahedra - 1 and keeps the attribute itself;
        // facet and vertex records are untouched. The count must not exceed the number of
        // tetrahedra the attribute covers.
        void MacroInfo3D::reset_all_blocks_of_background_solid_tetrahedra(
          index_t nb_tetrahedra,
          Key )
        {
            auto& blocks = impl_->blocks();
            for ( index_t t = 0; t < nb_tetrahedra; t++ )
            {
                blocks.modify_value(
                  t, []( std::vector< uuid >& list ) { list.clear(); } );
            }
        }

        // Adds to the blocks already listed and replaces none, so assigning blocks afresh calls
        // for reset_all_blocks_of_background_solid_tetrahedra first.
        void MacroInfo3D::add_block_to_background_solid_tetrahedron(
          const uuid& block,
          index_t tetrahedron,
          Key )
        {
            add_to( impl_->blocks(), one( tetrahedron ), block );
        }

        void MacroInfo3D::initialize_block_info_database(
          AttributeManager& polyhedron_attribute_manager,
          Key )
        {
            impl_->initialize_blocks( polyhedron_attribute_manager );
        }

        // Attaches the facet and block lists only. The component vertex and edge lists, which
        // carries_information and is_included also read, are not set up by this call.
        void MacroInfo3D::initialize_macro_info_3d_data_base(
          AttributeManager& vertex_attribute_manager,
          AttributeManager& facet_attribute_manager,
          AttributeManager& polyhedron_attribute_manager )
        {
            impl_->initialize( vertex_attribute_manager,
                               facet_attribute_manager,
                               polyhedron_attribute_manager );
        }

        // Deletes the attributes by name from the managers given, which must be those used at
        // initialization. The handles in Impl are not reset, so the object has to be initialized
        // again before further use on the solid.
        void MacroInfo3D::clean_background_solid_attributes(
          AttributeManager& vertex_attribute_manager,
          AttributeManager& edge_attribute_manager,
          AttributeManager& facet_attribute_manager,
          AttributeManager& polyhedron_attribute_manager )
        {
            clean_background_mesh_attributes( vertex_attribute_manager,
                                              edge_attribute_manager );
            vertex_attribute_manager.delete_attribute( COMPONENT_FACET_NAME );
            facet_attribute_manager.delete_attribute( COMPONENT_FACET_NAME );
            polyhedron_attribute_manager.delete_attribute( BLOCK_NAME );
        }
    } // namespace internal
} // namespace quarn
