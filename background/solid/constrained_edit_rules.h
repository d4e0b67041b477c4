#pragma once

#include <absl/container/fixed_array.h>
#include <array>
#include <background/common/modifiable_object.h>
#include <background/solid/background_solid_constraint_modifier.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <optional>

namespace quarn
{
    namespace internal
    {
        /// Whether moving `vertex` to `position` leaves the solid's border
        /// where it is: true for a vertex off the border, else when the
        /// position lies exactly in the plane of every border facet through
        /// the vertex.
        [[nodiscard]] bool keeps_border_in_place( const BackgroundSolid& solid,
                                                  index_t vertex,
                                                  const Point< 3 >& position );
        /// The same, around the star's vertex, read from the star (read
        /// from the solid as it is).
        [[nodiscard]] bool keeps_border_in_place( const BackgroundSolid& solid,
                                                  const SolidVertexStar& star,
                                                  const Point< 3 >& position );

        /// Whether a constrained edit of a background solid may be done: no
        /// vertex that vanishes or moves carries what its destination lacks,
        /// no edge or facet that vanishes carries component elements outside
        /// the flat cases the constrained edits hand over, no facet carrying
        /// component facets that a collapse moves turns over, and no created
        /// edge or facet is forbidden. Geometric validity is not tested
        /// otherwise.
        /// The elements must be those of active tetrahedra; the solid's
        /// edges and facets enabled (a missing edge or facet that must exist
        /// raises std::bad_optional_access).
        /// May `from` be collapsed onto `to` (not symmetric).
        [[nodiscard]] bool is_collapse_vertex_vertex_allowed(
          const ModifiableObject< BackgroundSolid >& solid,
          const BackgroundSolidConstraintModifier::OrientedEdgeVertices& edge,
          const BackgroundSolidConstraintModifier::Constraints& constraints );
        /// The same verdict, the star of `edge.from` read from `from_star`
        /// (read from the solid as it is; another vertex's star raises).
        [[nodiscard]] bool is_collapse_vertex_vertex_allowed(
          const ModifiableObject< BackgroundSolid >& solid,
          const BackgroundSolidConstraintModifier::OrientedEdgeVertices& edge,
          const BackgroundSolidConstraintModifier::Constraints& constraints,
          const SolidVertexStar& from_star );

        /// May the vertex be moved onto the edge and merged there.
        [[nodiscard]] bool is_collapse_edge_vertex_allowed(
          const ModifiableObject< BackgroundSolid >& solid,
          const PolyhedronFacetEdge& edge,
          index_t vertex,
          const BackgroundSolidConstraintModifier::Constraints& constraints );

        /// May the vertex of the facet's tetrahedron opposite the facet be
        /// moved onto the facet and merged there.
        [[nodiscard]] bool is_collapse_facet_vertex_allowed(
          const ModifiableObject< BackgroundSolid >& solid,
          const PolyhedronFacet& facet,
          const BackgroundSolidConstraintModifier::Constraints& constraints );

        /// May the two edges be merged through a point between them.
        [[nodiscard]] bool is_collapse_edge_edge_allowed(
          const ModifiableObject< BackgroundSolid >& solid,
          const PolyhedronFacetEdge& first,
          const PolyhedronFacetEdge& second );

        /// May the edge be swapped around the apex, a vertex of its ring.
        [[nodiscard]] bool is_swap_edge_allowed(
          const ModifiableObject< BackgroundSolid >& solid,
          const PolyhedronFacetEdge& edge,
          index_t apex,
          const BackgroundSolidConstraintModifier::Constraints& constraints );

        /// What the swap rule reads of an edge alone, each part read from
        /// the solid when first asked and kept for the swaps of the same
        /// edge towards other apices: valid while the solid is not edited,
        /// for that solid only.
        class SwapEdgeReads
        {
        public:
            /// Precondition: the edge is an edge of an active tetrahedron.
            explicit SwapEdgeReads( const PolyhedronFacetEdge& edge );

            [[nodiscard]] const PolyhedronFacetEdge& edge() const
            {
                return edge_;
            }
            [[nodiscard]] const std::array< index_t, 2 >& ends(
              const BackgroundSolid& solid );
            /// polyhedra_around_edge of the edge.
            [[nodiscard]] const PolyhedraAroundEdge& around(
              const BackgroundSolid& solid );
            [[nodiscard]] bool is_on_border( const BackgroundSolid& solid );
            /// one_ring_vertices over around(); raises as it does.
            [[nodiscard]] const absl::FixedArray< index_t >& ring(
              const BackgroundSolid& solid );
            [[nodiscard]] bool has_distinct_ring( const BackgroundSolid& solid );
            /// Whether a ring vertex lies on the edge's segment.
            [[nodiscard]] bool is_ring_on_edge( const BackgroundSolid& solid );
            /// The solid edge; std::bad_optional_access when there is none.
            [[nodiscard]] index_t solid_edge( const BackgroundSolid& solid );
            [[nodiscard]] bool has_incident_component_facet(
              const BackgroundSolid& solid );

        private:
            PolyhedronFacetEdge edge_;
            std::optional< std::array< index_t, 2 > > ends_;
            std::optional< PolyhedraAroundEdge > around_;
            std::optional< bool > on_border_;
            std::optional< absl::FixedArray< index_t > > ring_;
            std::optional< bool > distinct_ring_;
            std::optional< bool > ring_on_edge_;
            std::optional< index_t > solid_edge_;
            std::optional< bool > incident_component_facet_;
        };

        /// The same verdict for reads.edge(), the edge's parts read from (and
        /// into) `reads`.
        [[nodiscard]] bool is_swap_edge_allowed(
          const ModifiableObject< BackgroundSolid >& solid,
          index_t apex,
          const BackgroundSolidConstraintModifier::Constraints& constraints,
          SwapEdgeReads& reads );

        /// May the inner facet be swapped; a border facet never.
        [[nodiscard]] bool is_swap_facet_allowed(
          const ModifiableObject< BackgroundSolid >& solid,
          const PolyhedronFacet& facet,
          const BackgroundSolidConstraintModifier::Constraints& constraints );

        /// May the inner edge disappear from the solid.
        [[nodiscard]] bool is_edge_removal_allowed(
          const ModifiableObject< BackgroundSolid >& solid,
          const PolyhedronFacetEdge& edge );
    } // namespace internal
} // namespace quarn
