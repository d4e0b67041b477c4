#pragma once

// Private state of TetrahedralSolidModifier, shared by the files that
// implement its edits.

#include <absl/container/flat_hash_map.h>
#include <array>
#include <common/modifier/detail/vertex_use_counts.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn
{
    class TetrahedralSolidModifier::Impl
    {
    public:
        using LocalEdge = std::array< local_index_t, 2 >;

        Impl( const TetrahedralSolid< 3 >& solid,
              TetrahedralSolidBuilder< 3 >& builder );
        ~Impl();

        Impl( const Impl& ) = delete;
        Impl& operator=( const Impl& ) = delete;

        /// Called on a state dropped in favour of `kept`: when both edit the
        /// same solid, the activity attributes stay on it for `kept`.
        void hand_attributes_over( Impl& kept );

        const TetrahedralSolid< 3 >& solid() const { return solid_; }

        TetrahedralSolidBuilder< 3 >& builder() const { return builder_; }

        bool are_edges_enabled() const { return solid_.are_edges_enabled(); }

        bool are_facets_enabled() const { return solid_.are_facets_enabled(); }

        bool is_tetrahedron_active( index_t tetrahedron ) const
        {
            return tetrahedron_active_->value( tetrahedron );
        }

        bool is_facet_active( index_t facet ) const
        {
            ensure_facet_active_attribute();
            return facet_active_->value( facet );
        }

        /// Refusals of the public edits (KernovaException "[<operation>] ...").
        void check_tetrahedron( std::string_view operation,
                                index_t tetrahedron ) const;
        void check_facet( std::string_view operation,
                          const PolyhedronFacet& facet ) const;
        void check_facet_edge( std::string_view operation,
                               const PolyhedronFacetEdge& edge ) const;
        /// Facets enabled, index in range, facet active.
        void check_facet_index( std::string_view operation,
                                index_t facet ) const;
        /// Edges enabled, index in range, an active tetrahedron around it.
        void check_edge_index( std::string_view operation, index_t edge ) const;
        void check_vertex( std::string_view operation, index_t vertex ) const;
        /// The edge's tetrahedron and one other share the two facets
        /// containing the edge, both ways, on the same four vertices.
        void check_double_adjacency( std::string_view operation,
                                     const PolyhedronFacetEdge& edge ) const;
        /// Two tetrahedra around the vertex share its three facets, both
        /// ways, on the same four vertices.
        void check_triple_adjacency( std::string_view operation,
                                     const PolyhedronVertex& vertex ) const;
        /// The tetrahedra around each end of the edge, refusing an end that
        /// active tetrahedra outside its around-vertex walk also use (a
        /// pinched vertex): the collapse would leave them on it.
        std::array< PolyhedraAroundVertex, 2 > collapse_edge_ends(
          std::string_view operation,
          const std::array< index_t, 2 >& edge_vertices );
        /// The same refusal on stars the caller walked already.
        void check_collapse_edge_ends(
          std::string_view operation,
          const std::array< index_t, 2 >& edge_vertices,
          const std::array< PolyhedraAroundVertex, 2 >& around_ends );

        /// Flags the tetrahedron inactive and resets the around-lists of its
        /// vertices.
        void tag_tetrahedron_inactive( index_t tetrahedron );

        void ensure_facet_active_attribute() const;
        void compute_facet_statuses() const;

        /// No-op when the solid's facets are not enabled.
        void tag_facet_inactive( index_t facet );

        void tag_facet_active( index_t facet );

        void interpolate_vertex_attribute_from_edge(
          const std::array< index_t, 2 >& edge_vertices,
          index_t vertex );

        void interpolate_vertex_attribute_from_triangle(
          const std::array< index_t, 3 >& triangle_vertices,
          index_t vertex );

        /// Interpolable vertex attributes of the vertex: the values of the
        /// tetrahedron's field at the point (the manager must have
        /// interpolable attributes).
        void interpolate_vertex_attribute_from_tetrahedron(
          index_t tetrahedron,
          const Point< 3 >& point,
          index_t vertex );

        /// Creates a vertex at the point with attributes interpolated on the
        /// edge.
        index_t create_edge_vertex(
          const std::array< index_t, 2 >& edge_vertices,
          const Point< 3 >& point );

        /// Links facet `next` of each tetrahedron to the following one and
        /// facet `previous` to the preceding one, cyclically.
        void link_cycle( const std::array< index_t, 3 >& tetrahedra,
                         local_index_t next,
                         local_index_t previous );

        void move_vertex_with_attribute_interpolation(
          index_t vertex,
          const Point< 3 >& point );

        /// The other two local vertices (c, d) of the local edge (a, b), so
        /// that (a, b, c, d) is an odd permutation of (0, 1, 2, 3). Raises
        /// std::out_of_range for a pair outside the table.
        LocalEdge opposite_edge( local_index_t a, local_index_t b ) const;

        index_t edge_index( index_t v0, index_t v1 ) const
        {
            return solid_.edges().edge_from_vertices( { v0, v1 } ).value();
        }

        template< typename Vertices >
        index_t facet_index( const Vertices& vertices ) const
        {
            return solid_.facets().facet_from_vertices( vertices ).value();
        }

        index_t facet_index( const PolyhedronFacet& facet ) const
        {
            return facet_index( solid_.polyhedron_facet_vertices( facet ) );
        }

        /// Makes each facet adjacent to the other one's tetrahedron.
        void join( const PolyhedronFacet& first, const PolyhedronFacet& second )
        {
            builder_.set_polyhedron_adjacent( first, second.polyhedron_id );
            builder_.set_polyhedron_adjacent( second, first.polyhedron_id );
        }

        /// Copies the assignable polyhedron attributes old -> new.
        template< typename Mappings >
        void assign_tetrahedron_attributes( const Mappings& mappings )
        {
            assign_attributes( solid_.polyhedron_attribute_manager(),
                               mappings );
        }

        /// Copies the assignable facet attributes old -> new (facets
        /// enabled), skipping entries without old facet.
        template< typename Mappings >
        void assign_facet_attributes( const Mappings& mappings )
        {
            if ( are_facets_enabled() )
            {
                assign_attributes( solid_.facets().facet_attribute_manager(),
                                   mappings );
            }
        }

        /// Copies the assignable edge attributes old -> new (edges enabled),
        /// skipping entries without old edge.
        template< typename Mappings >
        void assign_edge_attributes( const Mappings& mappings )
        {
            if ( are_edges_enabled() )
            {
                assign_attributes( solid_.edges().edge_attribute_manager(),
                                   mappings );
            }
        }

        SolidSplitInfo split_tetrahedron( index_t tetrahedron,
                                          const Point< 3 >& point );
        SolidSplitFacetInfo split_facet( index_t facet,
                                         const Point< 3 >& point );
        SolidSplitFacetInfo split_facet( const PolyhedronFacet& facet,
                                         const Point< 3 >& point );
        SolidSplitEdgeInfo split_edge( index_t edge, const Point< 3 >& point );
        SolidSplitEdgeInfo split_edge( const PolyhedronFacetEdge& edge,
                                       const Point< 3 >& point );
        SolidCollapseEdgeInfo collapse_edge( TetrahedralSolidModifier& modifier,
                                             const PolyhedronFacetEdge& edge,
                                             const Point< 3 >& point );
        SolidCollapseEdgeInfo collapse_edge( TetrahedralSolidModifier& modifier,
                                             index_t edge,
                                             const Point< 3 >& point );
        SolidCollapseEdgeInfo collapse_edge(
          TetrahedralSolidModifier& modifier,
          index_t edge,
          const Point< 3 >& point,
          const std::array< PolyhedraAroundVertex, 2 >& around_ends );
        SolidSwapFacetInfo swap_facet( const PolyhedronFacet& facet );
        SolidSwapEdgeInfo swap_edge( const PolyhedronFacetEdge& edge,
                                     index_t apex );
        SolidRemoveMultipleAdjacencyInfo remove_double_adjacency(
          const PolyhedronFacetEdge& edge );
        SolidRemoveMultipleAdjacencyInfo remove_triple_adjacency(
          const PolyhedronVertex& vertex );

        std::vector< index_t > clean_tetrahedra();
        std::vector< index_t > clean_vertices();
        std::vector< index_t > clean_edges();
        std::vector< index_t > clean_facets();

    private:
        template< typename Mappings >
        static void assign_attributes( AttributeManager& manager,
                                       const Mappings& mappings )
        {
            if ( !manager.has_assignable_attributes() )
            {
                return;
            }
            for ( const auto& mapping : mappings )
            {
                if ( mapping.old_element != NO_ID )
                {
                    manager.assign_attribute_value( mapping.old_element,
                                                    mapping.new_element );
                }
            }
        }

        SolidSplitFacetInfo do_split_facet(
          const PolyhedronFacet& facet,
          index_t new_vertex,
          index_t replaced_facet,
          absl::InlinedVector< index_t, 3 > reference_vertices );
        SolidSplitEdgeInfo do_split_edge( index_t new_vertex,
                                          const std::array< index_t, 2 >& edge,
                                          index_t split_edge,
                                          const PolyhedraAroundEdge& around );
        SolidCollapseEdgeInfo do_collapse_edge(
          TetrahedralSolidModifier& modifier,
          index_t new_vertex,
          const std::array< index_t, 2 >& edge,
          const PolyhedraAroundEdge& around,
          const std::array< PolyhedraAroundVertex, 2 >& around_ends );

        /// The solid's tetrahedra as VertexUseCounts reads them.
        struct TetrahedronUses
        {
            const Impl& impl;

            index_t nb_vertices() const { return impl.solid_.nb_vertices(); }
            index_t nb_elements() const { return impl.solid_.nb_polyhedra(); }
            local_index_t nb_element_vertices( index_t /*unused*/ ) const
            {
                return 4;
            }
            index_t element_vertex( index_t tetrahedron,
                                    local_index_t vertex ) const
            {
                return impl.solid_.polyhedron_vertex( { tetrahedron, vertex } );
            }
            bool is_active( index_t tetrahedron ) const
            {
                return impl.is_tetrahedron_active( tetrahedron );
            }
        };

        /// Links each vertex of the facet whose link names one of the
        /// removed tetrahedra to the facet's tetrahedron.
        void relink_facet_vertices( const PolyhedronFacet& facet,
                                    index_t removed0,
                                    index_t removed1 );

        /// Joins the two facets, or leaves the existing one on the border.
        void glue( const std::optional< PolyhedronFacet >& first,
                   const std::optional< PolyhedronFacet >& second );

    private:
        const TetrahedralSolid< 3 >& solid_;
        TetrahedralSolidBuilder< 3 >& builder_;
        std::shared_ptr< VariableAttribute< bool > > tetrahedron_active_;
        mutable std::shared_ptr< VariableAttribute< bool > > facet_active_;
        absl::flat_hash_map< LocalEdge, LocalEdge > opposite_edges_;
        bool delete_attributes_{ true };
        detail::VertexUseCounts vertex_uses_;
    };
} // namespace quarn
