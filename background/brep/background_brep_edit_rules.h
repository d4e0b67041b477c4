#pragma once

#include <background/brep/background_brep_constraint_modifier.h>
#include <background/common/modifiable_object.h>
#include <background/solid/constrained_edit_rules.h>

namespace quarn
{
    namespace internal
    {
        // Whether a constrained edit of a background model may be done: the
        // rule of the same name for background solids holds in every block
        // that holds the edited element, with that block's constraints (a
        // block without entry has none, except for the move). Elements are
        // given in the numbering of the given block, of active tetrahedra;
        // the model's unique vertices carry them to the other blocks.
        // Nothing is modified; errors of the solid rules pass through.

        /// May `from` be collapsed onto `to` in every block holding both.
        [[nodiscard]] bool is_collapse_vertex_vertex_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const BackgroundBRepConstraintModifier::OrientedEdgeVertices&
            vertices,
          const BackgroundBRepConstraintModifier::ConstraintsMap& constraints );
        /// The same verdict, the star of `vertices.from` in the block's mesh
        /// read from `from_star` (read from that mesh as it is; another
        /// vertex's star raises).
        [[nodiscard]] bool is_collapse_vertex_vertex_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const BackgroundBRepConstraintModifier::OrientedEdgeVertices&
            vertices,
          const BackgroundBRepConstraintModifier::ConstraintsMap& constraints,
          const SolidVertexStar& from_star );

        /// A block holding the edge but not the vertex refuses.
        [[nodiscard]] bool is_collapse_edge_vertex_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          index_t vertex,
          const BackgroundBRepConstraintModifier::ConstraintsMap& constraints );

        /// Asked of every block facet on the facet's vertices (both sides
        /// of an inner facet).
        [[nodiscard]] bool is_collapse_facet_vertex_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacet& facet,
          const BackgroundBRepConstraintModifier::ConstraintsMap& constraints );

        /// A block where the apex is on no tetrahedron around the edge
        /// refuses.
        [[nodiscard]] bool is_swap_edge_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          index_t apex,
          const BackgroundBRepConstraintModifier::ConstraintsMap& constraints );

        /// The block edges of a model edge that the swap and removal rules
        /// read, read once for the removal of the edge and its swaps towards
        /// several apices; valid while the model is not edited.
        struct SwapEdgeBlockEdges
        {
            /// Precondition: the edge is an edge of an active tetrahedron of
            /// the block.
            SwapEdgeBlockEdges( const BackgroundBRep& model,
                                const Block< 3 >& block,
                                const PolyhedronFacetEdge& edge );

            /// The unique vertices of the edge's ends.
            std::array< index_t, 2 > unique_vertices;
            /// Per block, its edges between copies of the ends.
            absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >
              block_edges;

            /// What the solid swap rule read of the block edge, kept for the
            /// swaps towards other apices.
            SwapEdgeReads& swap_reads( const uuid& block,
                                       const PolyhedronFacetEdge& edge ) const;

            /// Whether these are the lists read for this edge of this block,
            /// the edge still joining the same block vertices.
            [[nodiscard]] bool is_read_for(
              const Block< 3 >& block, const PolyhedronFacetEdge& edge ) const;

        private:
            /// The block and edge the lists were read for, and its ends then.
            uuid block_;
            PolyhedronFacetEdge edge_;
            std::array< index_t, 2 > ends_;
            /// Per block (few: searched in order), in the order of its
            /// edges.
            mutable std::vector<
              std::pair< uuid, std::vector< SwapEdgeReads > > >
              swap_reads_;
        };

        /// The same verdict, the block edges read from `block_edges`, read
        /// from this model as it is; those of another edge raise
        /// KernovaException.
        [[nodiscard]] bool is_swap_edge_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          index_t apex,
          const BackgroundBRepConstraintModifier::ConstraintsMap& constraints,
          const SwapEdgeBlockEdges& block_edges );

        /// A facet on the border of the given block is refused at once.
        [[nodiscard]] bool is_swap_facet_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacet& facet,
          const BackgroundBRepConstraintModifier::ConstraintsMap& constraints );

        /// Whether no block holding the unique vertex forbids the point.
        /// Every such block must have a constraints entry
        /// (std::out_of_range otherwise).
        [[nodiscard]] bool is_move_point_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          index_t unique_vertex,
          const Point< 3 >& point,
          const BackgroundBRepConstraintModifier::ConstraintsMap& constraints );

        [[nodiscard]] bool is_edge_removal_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge );
        /// The same verdict, the block edges read from `block_edges`, read
        /// from this model as it is; those of another edge raise
        /// KernovaException.
        [[nodiscard]] bool is_edge_removal_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          const SwapEdgeBlockEdges& block_edges );

        /// Allowed when neither edge is in any block; refused when a block
        /// holds one edge without a tetrahedron holding the other.
        [[nodiscard]] bool is_collapse_edge_edge_allowed(
          const ModifiableObject< BackgroundBRep >& brep,
          const Block< 3 >& block,
          const PolyhedronFacetEdge& first,
          const PolyhedronFacetEdge& second );
    } // namespace internal
} // namespace quarn
