#pragma once

#include <absl/container/inlined_vector.h>
#include <array>
#include <background/common/modifiable_object.h>
#include <background/solid/background_solid_modifier.h>
#include <initializer_list>
#include <common/modifier/forbidden_elements.h>
#include <kernova/geometry/point.h>
#include <memory>
#include <optional>
#include <vector>

namespace quarn
{
    namespace internal
    {
        class BackgroundSolid;
        class BackgroundSolidBuilder;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// The local edits of a background solid that its optimisers choose
        /// (collapses, swaps, split-collapses, adjacency removals), keeping
        /// the macro information and its own constraints up to date. When
        /// an edit destroys an edge or facet that a vertex lies on (within
        /// 1e-6), the component elements it carried go to the elements that
        /// now cover the same place, and the destroyed element is
        /// forbidden.
        ///
        /// It does not decide whether an edit may be done: callers ask the
        /// rules of constrained_edit_rules.h and the validity tests first.
        /// Lookups that must succeed raise std::bad_optional_access. The
        /// solid, its editor and builder must outlive this object; one
        /// thread at a time.
        /// Vertices no edit may move or remove, in the order added. Keeps
        /// what they have become through an editor's merges, from one merge
        /// to the next: the optimisers ask about every vertex they visit,
        /// and the list grows to thousands of vertices on a long insertion.
        class ImmuableVertices
        {
        public:
            using const_iterator = std::vector< index_t >::const_iterator;
            using iterator = const_iterator;
            using value_type = index_t;

            ImmuableVertices();
            ImmuableVertices( std::initializer_list< index_t > vertices );
            ImmuableVertices( ImmuableVertices&& other ) noexcept;
            ImmuableVertices& operator=( ImmuableVertices&& other ) noexcept;
            ImmuableVertices& operator=(
              std::initializer_list< index_t > vertices );
            ~ImmuableVertices();

            void push_back( index_t vertex ) { vertices_.push_back( vertex ); }

            void clear();

            [[nodiscard]] std::size_t size() const { return vertices_.size(); }

            [[nodiscard]] bool empty() const { return vertices_.empty(); }

            [[nodiscard]] const_iterator begin() const
            {
                return vertices_.begin();
            }

            [[nodiscard]] const_iterator end() const { return vertices_.end(); }

            /// Whether some stored vertex has become the vertex.
            [[nodiscard]] bool contains_updated(
              index_t vertex, const VerticesModifier& modifier ) const;

            friend bool operator==( const ImmuableVertices& stored,
                                    const std::vector< index_t >& vertices )
            {
                return stored.vertices_ == vertices;
            }

        private:
            class Cache;
            std::vector< index_t > vertices_;
            /// Made at the first question.
            mutable std::unique_ptr< Cache > cache_;
        };

        class BackgroundSolidConstraintModifier
        {
        public:
            /// What constrained edits must leave alone. Stored vertices are
            /// those of the solid when stored; every test follows them
            /// through the editor's vertex replacements.
            struct Constraints
            {
                Constraints();
                Constraints( Constraints&& other ) noexcept;
                Constraints& operator=( Constraints&& other ) noexcept;
                ~Constraints();

                /// Whether a forbidden position lies within squared distance
                /// 1e-12 of the point.
                [[nodiscard]] bool is_position_forbidden(
                  const Point< 3 >& point ) const;

                /// Whether some immutable vertex has become the vertex.
                [[nodiscard]] bool is_immuable(
                  index_t vertex,
                  const VerticesModifier& modifier ) const;

                /// Merges the other record: missing vertices, forbidden
                /// elements, and positions not exactly equal to a stored one.
                void add_constraints( const Constraints& other );

                /// Vertices no edit may move or remove.
                ImmuableVertices immuable_vertices;
                /// Edges no edit may create.
                ForbiddenEdges forbidden_edges;
                /// Facets no edit may create.
                ForbiddenFacets forbidden_facets;
                /// Positions where no vertex may be put.
                std::vector< Point< 3 > > forbidden_positions;
            };

            /// An edge collapse: `from` vanishes into `to`.
            struct OrientedEdgeVertices
            {
                [[nodiscard]] OrientedEdgeVertices opposite() const
                {
                    return { to, from };
                }

                /// Both ends followed through the editor's replacements.
                [[nodiscard]] OrientedEdgeVertices updated(
                  const VerticesModifier& modifier ) const;

                index_t from{ NO_ID };
                index_t to{ NO_ID };
            };

            struct ConstraintCollapseInfo
            {
                /// The vertex the collapse results in.
                index_t vertex{ NO_ID };
                /// The vertices it replaced, the edge's ends first.
                absl::InlinedVector< index_t, 4 > old_vertices;
                /// The surviving tetrahedra the collapse modified.
                std::vector< index_t > tetrahedra;
            };

            struct ConstraintVertexInfo
            {
                index_t vertex{ NO_ID };
                std::vector< index_t > tetrahedra;
            };

            struct ConstraintAdjacencyInfo
            {
                /// The re-inserted vertex, if any.
                std::optional< index_t > vertex;
                std::vector< index_t > tetrahedra;
            };

            /// The one empty record, read-only, for solids without
            /// constraints.
            [[nodiscard]] static const Constraints& empty_constraints();

            /// Stores the arguments without checking them.
            BackgroundSolidConstraintModifier(
              ModifiableObject< BackgroundSolid > solid,
              BackgroundSolidBuilder& builder,
              Constraints constraints );

            BackgroundSolidConstraintModifier(
              BackgroundSolidConstraintModifier&& other ) noexcept;
            BackgroundSolidConstraintModifier& operator=(
              BackgroundSolidConstraintModifier&& other ) noexcept;
            ~BackgroundSolidConstraintModifier();

            [[nodiscard]] const ModifiableObject< BackgroundSolid >& solid()
              const;

            [[nodiscard]] ModifiableObject< BackgroundSolid >& solid();

            [[nodiscard]] const Constraints& constraints() const;

            [[nodiscard]] Constraints& constraints();

            /// Collapses the edge onto the position of `to`, dropping the
            /// forbidden elements on `from` first.
            ConstraintCollapseInfo collapse_edge(
              const PolyhedronFacetEdge& edge,
              const OrientedEdgeVertices& vertices );

            /// Swaps the edge around the apex; returns the new tetrahedra.
            std::vector< index_t > swap_edge( const PolyhedronFacetEdge& edge,
                                              index_t apex );

            /// Swaps the facet; returns the three new tetrahedra.
            std::array< index_t, 3 > swap_facet( const PolyhedronFacet& facet );

            /// Moves the vertex onto the edge (split there, then collapse).
            ConstraintVertexInfo split_collapse_edge(
              const PolyhedronFacetEdge& edge,
              index_t vertex );

            /// Moves the vertex onto the facet (split there, then collapse).
            ConstraintVertexInfo split_collapse_facet(
              const PolyhedronFacet& facet,
              index_t vertex );

            /// Joins two edges at the point (split both, collapse the
            /// segment between the new vertices) and forbids both.
            ConstraintVertexInfo split_split_collapse(
              const PolyhedronFacetEdge& first,
              const PolyhedronFacetEdge& second,
              const Point< 3 >& point );

            /// Removes the vertex; one carrying component elements or
            /// immutable comes back as a new vertex at the same position.
            ConstraintAdjacencyInfo remove_triple_adjacency(
              const PolyhedronVertex& vertex );

            /// Removes the two tetrahedra of the edge and forbids it.
            ConstraintAdjacencyInfo remove_double_adjacency(
              const PolyhedronFacetEdge& edge );

            ConstraintVertexInfo split_edge( const PolyhedronFacetEdge& edge,
                                             const Point< 3 >& point );

            ConstraintVertexInfo split_facet( const PolyhedronFacet& facet,
                                              const Point< 3 >& point );

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn
