#pragma once

#include <absl/container/flat_hash_map.h>
#include <background/brep/background_brep_modifier.h>
#include <background/common/modifiable_object.h>
#include <background/solid/background_solid_constraint_modifier.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <vector>

namespace quarn
{
    namespace internal
    {
        class BackgroundBRep;
        class BackgroundBRepBuilder;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// The local edits of a background model that its optimisers and
        /// decimator choose, applied through the model editor to every block
        /// sharing the element, under per-block constraints. When an edit
        /// destroys an edge or facet that a vertex lies on (within 1e-6), the
        /// component elements it carried go to the elements that now cover
        /// the same place, and the destroyed element is forbidden in that
        /// block.
        ///
        /// Every edit returns, per block of the edit, the tetrahedra to look
        /// at again (those created, or whose vertices were replaced). It does
        /// not decide whether an edit may be done: callers ask the rules of
        /// background_brep_edit_rules.h and the validity tests first.
        /// Elements named by the arguments must be those of active
        /// tetrahedra of the given block. Elements that must exist are read
        /// through optionals (std::bad_optional_access when missing, the
        /// model edit being made already); errors of the model editor pass
        /// through. The model, its editor and builder must outlive this
        /// object; one thread at a time.
        class BackgroundBRepConstraintModifier
        {
        public:
            using Constraints = BackgroundSolidConstraintModifier::Constraints;
            using OrientedEdgeVertices =
              BackgroundSolidConstraintModifier::OrientedEdgeVertices;
            using ConstraintsMap = absl::flat_hash_map< uuid, Constraints >;
            /// Per block uuid, tetrahedron indices of that block.
            using BlockTetrahedra =
              absl::flat_hash_map< uuid, std::vector< index_t > >;

            BackgroundBRepConstraintModifier(
              ModifiableObject< BackgroundBRep > brep,
              BackgroundBRepBuilder& builder,
              ConstraintsMap constraints );
            ~BackgroundBRepConstraintModifier();

            [[nodiscard]] const ModifiableObject< BackgroundBRep >& brep()
              const;
            [[nodiscard]] ModifiableObject< BackgroundBRep >& brep();

            [[nodiscard]] BackgroundBRepBuilder& builder();

            [[nodiscard]] const ConstraintsMap& constraints() const;

            /// The block's record, inserted empty when missing (both forms).
            [[nodiscard]] const Constraints& constraints(
              const Block< 3 >& block ) const;
            [[nodiscard]] Constraints& constraints( const Block< 3 >& block );

            /// Collapses the edge onto the position of `to`, `from`
            /// vanishing; the forbidden elements on `from` are dropped first
            /// in every block. Reports the surviving tetrahedra it modified.
            BlockTetrahedra collapse_edge( const Block< 3 >& block,
                                           const PolyhedronFacetEdge& edge,
                                           const OrientedEdgeVertices& vertices );

            /// Swaps the edge around the apex (a vertex of its ring).
            BlockTetrahedra swap_edge( const Block< 3 >& block,
                                       const PolyhedronFacetEdge& edge,
                                       index_t apex );

            /// Swaps the inner facet (two tetrahedra into three).
            BlockTetrahedra swap_facet( const Block< 3 >& block,
                                        const PolyhedronFacet& facet );

            /// Splits the edge at the target's position, then collapses the
            /// new vertex onto the target.
            BlockTetrahedra split_collapse_edge( const Block< 3 >& block,
                                                 const PolyhedronFacetEdge& edge,
                                                 index_t target );

            /// Splits the facet at the target's position, then collapses the
            /// new vertex onto the target.
            BlockTetrahedra split_collapse_facet( const Block< 3 >& block,
                                                  const PolyhedronFacet& facet,
                                                  index_t target );

            /// Splits both edges at the point and merges the two new
            /// vertices there. Constraints are not touched.
            BlockTetrahedra split_split_collapse(
              const Block< 3 >& block,
              const PolyhedronFacetEdge& first,
              const PolyhedronFacetEdge& second,
              const Point< 3 >& point );

            /// Removes the two tetrahedra of the edge and forbids the edge.
            BlockTetrahedra remove_double_adjacency(
              const Block< 3 >& block, const PolyhedronFacetEdge& edge );

            /// Removes the vertex; one carrying component elements or
            /// immutable comes back as a new vertex at the same position,
            /// which replaces it in every block.
            BlockTetrahedra remove_triple_adjacency(
              const Block< 3 >& block, const PolyhedronVertex& vertex );

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn
