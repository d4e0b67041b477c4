#pragma once

#include <absl/container/flat_hash_set.h>
#include <absl/types/span.h>
#include <common/cutter/solid_path.h>
#include <common/modifier/forbidden_elements.h>
#include <kernova/basic/mapping.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <optional>
#include <utility>
#include <vector>

namespace quarn
{
    class TetrahedralSolidModifier;
    namespace internal
    {
        struct OneRingVertices;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    /// What a swap along a path did. Mappings are appended swap after swap
    /// and never merged: an element made by one swap and removed by a later
    /// one keeps its entry.
    struct SolidSwapAlongPathInfo
    {
        /// One facet edge per pair of consecutive path vertices, from begin
        /// to end; present only when the path became a chain of edges.
        std::optional< std::vector< PolyhedronFacetEdge > > path_edges;
        /// Always empty.
        std::vector< MultiMapping< PolyhedronFacetEdge > > edge_mappings;
        /// {new facet, old facets}; a facet replacing none maps to the null
        /// facet.
        std::vector< MultiMapping< PolyhedronFacet > > facet_mappings;
        /// {new tetrahedron, every tetrahedron its swap removed}.
        std::vector< MultiMapping< index_t > > tetrahedron_mappings;
    };

    /// What a swap along a patch did.
    struct SolidSwapAlongPatchInfo
    {
        /// The facets found in the triangle, each the side whose normal
        /// points along the triangle's normal.
        std::optional< std::vector< PolyhedronFacet > > patch_facets;
        /// As in SolidSwapAlongPathInfo.
        std::vector< MultiMapping< PolyhedronFacetEdge > > edge_mappings;
        std::vector< MultiMapping< PolyhedronFacet > > facet_mappings;
        std::vector< MultiMapping< index_t > > tetrahedron_mappings;
    };

    /// Makes the segment between two vertices a chain of solid edges by
    /// swapping the facets and edges it crosses, without adding vertices.
    /// Stops, without path edges, when the path leaves the solid, crosses
    /// its border or cannot be swapped further; the swaps made stay. Raises
    /// KernovaException when the vertices are equal. The solid must be the
    /// modifier's; its edge and facet indexes are enabled when they are
    /// not.
    SolidSwapAlongPathInfo swap_along_path( const TetrahedralSolid< 3 >& solid,
                                            TetrahedralSolidModifier& modifier,
                                            index_t begin,
                                            index_t end );

    /// Makes the triangle bounded by the contour (consecutive vertices
    /// joined by solid edges) a set of solid facets by swapping away the
    /// edges that pierce it, without adding vertices; returns the facets
    /// found, possibly none. Refuses an empty contour and raises
    /// std::bad_optional_access for a degenerate triangle (after the
    /// swaps). The contour and triangle must outlive the call.
    SolidSwapAlongPatchInfo swap_along_patch(
      const TetrahedralSolid< 3 >& solid,
      TetrahedralSolidModifier& modifier,
      absl::Span< const index_t > contour,
      const Triangle< 3 >& triangle );

    namespace internal
    {
        /// State shared by the swaps along paths and patches: the edges
        /// swapped away, which no later swap may bring back, and the
        /// mapping records.
        class SolidSwapBase
        {
        public:
            virtual ~SolidSwapBase();

        protected:
            SolidSwapBase( const TetrahedralSolid< 3 >& solid,
                           TetrahedralSolidModifier& modifier,
                           std::vector< MultiMapping< PolyhedronFacet > >&
                             facet_mappings,
                           std::vector< MultiMapping< index_t > >&
                             tetrahedron_mappings );

            /// Whether the swap of `edge` around `apex` would create a
            /// forbidden element.
            virtual bool is_apex_forbidden(
              const std::array< index_t, 2 >& edge_vertices,
              index_t apex,
              const OneRingVertices& ring ) const = 0;

            virtual bool accept_edge_swap( const PolyhedronFacetEdge& edge,
                                           index_t apex ) = 0;

            /// The first ring vertex neither forbidden nor refused by
            /// is_swap_edge_valid.
            std::optional< index_t > find_swap_edge_apex(
              const PolyhedronFacetEdge& edge ) const;

            /// Swaps the edge around its apex unless its tetrahedron is
            /// inactive, it has no apex or the swap is not accepted;
            /// forbids the edge and records the mappings.
            bool swap_edge_if_possible( const PolyhedronFacetEdge& edge );

            template< typename SwapInfo >
            void record_swap( const SwapInfo& info );

            bool is_edge_forbidden( index_t v0, index_t v1 ) const;

        protected:
            const TetrahedralSolid< 3 >& solid_;
            TetrahedralSolidModifier& modifier_;
            ForbiddenEdges forbidden_edges_;

        private:
            std::vector< MultiMapping< PolyhedronFacet > >& facet_mappings_;
            std::vector< MultiMapping< index_t > >& tetrahedron_mappings_;
        };

        /// The work of swap_along_path; a derived class may veto swaps.
        class SolidSwapAlongPath : public SolidSwapBase
        {
        public:
            SolidSwapAlongPath( const TetrahedralSolid< 3 >& solid,
                                TetrahedralSolidModifier& modifier,
                                index_t begin,
                                index_t end );
            ~SolidSwapAlongPath() override;

            virtual bool accept_swap_facet( const PolyhedronFacet& facet );

            virtual bool accept_swap_edge( const PolyhedronFacetEdge& edge,
                                           index_t apex );

            /// Swaps pass after pass along the traced path until it meets
            /// vertices only, it crosses the border, or a pass swaps nothing.
            SolidSwapAlongPathInfo swap();

            /// Raises std::bad_optional_access when two consecutive vertices
            /// share no edge.
            std::vector< PolyhedronFacetEdge > compute_path_edges(
              absl::Span< const SolidPath > path ) const;

            static bool all_paths_are_vertices(
              absl::Span< const SolidPath > path );

            /// std::bad_optional_access for a border facet.
            bool is_swap_facet_forbidden( const PolyhedronFacet& facet ) const;

            /// Also tests the facet (last ring vertex, first ring vertex,
            /// apex) when the ring is closed, since the swap creates it.
            bool is_swap_edge_forbidden( const PolyhedronFacetEdge& edge,
                                         index_t apex,
                                         absl::Span< const index_t > ring,
                                         bool closed ) const;

            std::optional< index_t > swap_edge_apex(
              const PolyhedronFacetEdge& edge ) const;

            bool try_swap_facet( const PolyhedronFacet& facet );

            bool try_swap_edge( const PolyhedronFacetEdge& edge );

            const ForbiddenEdges& forbidden_edges() const
            {
                return forbidden_edges_;
            }

            const ForbiddenFacets& forbidden_facets() const
            {
                return forbidden_facets_;
            }

        private:
            bool is_apex_forbidden( const std::array< index_t, 2 >& edge_vertices,
                                    index_t apex,
                                    const OneRingVertices& ring ) const final;

            bool accept_edge_swap( const PolyhedronFacetEdge& edge,
                                   index_t apex ) final;

            bool is_facet_forbidden(
              absl::InlinedVector< index_t, 3 > facet ) const;

            bool is_swap_forbidden(
              const std::array< index_t, 2 >& edge_vertices,
              index_t apex,
              absl::Span< const index_t > ring,
              bool closed ) const;

        private:
            index_t begin_;
            index_t end_;
            SolidSwapAlongPathInfo result_;
            ForbiddenFacets forbidden_facets_;
        };

        /// The work of swap_along_patch; a derived class may veto swaps.
        class SolidSwapAlongPatch : public SolidSwapBase
        {
        public:
            SolidSwapAlongPatch( const TetrahedralSolid< 3 >& solid,
                                 TetrahedralSolidModifier& modifier,
                                 absl::Span< const index_t > contour,
                                 const Triangle< 3 >& triangle );
            ~SolidSwapAlongPatch() override;

            virtual bool accept_swap_edge( const PolyhedronFacetEdge& edge,
                                           index_t apex );

            /// Grows the facets of the triangle from the contour, pass after
            /// pass, swapping the edges that pierce it where the growth is
            /// blocked, until a pass swaps nothing.
            SolidSwapAlongPatchInfo swap();

            /// Queues the contour edges, the closing one included.
            void initialize_edges();

            /// Whether the segment meets the triangle strictly between its
            /// ends.
            bool check_opposite_edge(
              const std::array< index_t, 2 >& vertices ) const;

            /// {an opposite vertex lies on the triangle, it makes a new patch
            /// triangle with the pair}.
            std::pair< bool, bool > check_opposite_vertices(
              const std::array< index_t, 2 >& pair,
              const std::array< index_t, 2 >& opposite );

            bool is_swap_edge_forbidden(
              index_t apex,
              absl::Span< const index_t > ring ) const;

            std::optional< index_t > swap_edge_apex(
              const PolyhedronFacetEdge& edge ) const;

            bool try_swap_edge( const PolyhedronFacetEdge& edge );

            void process_edge( const std::array< index_t, 2 >& pair );

            /// std::bad_optional_access for a degenerate triangle.
            void prepare_output();

            const ForbiddenEdges& forbidden_edges() const
            {
                return forbidden_edges_;
            }

        private:
            bool is_apex_forbidden( const std::array< index_t, 2 >& edge_vertices,
                                    index_t apex,
                                    const OneRingVertices& ring ) const final;

            bool accept_edge_swap( const PolyhedronFacetEdge& edge,
                                   index_t apex ) final;

        private:
            absl::Span< const index_t > contour_;
            const Triangle< 3 >& triangle_;
            SolidSwapAlongPatchInfo result_;
            bool another_pass_{ true };
            std::vector< std::array< index_t, 2 > > edges_queue_;
            std::size_t queue_front_{ 0 };
            std::vector< std::array< index_t, 3 > > patch_triangles_;
            absl::flat_hash_set< std::array< index_t, 3 > > patch_triangle_set_;
        };
    } // namespace internal
} // namespace quarn
