#pragma once

#include <background/common/modifiable_object.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <memory>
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
        namespace detail
        {
            /// The elements an editor leaves deactivated, put back as
            /// activity flags on the solid once the tetrahedral editor has
            /// removed its own: a base destroyed after it.
            class LeftDeactivatedElements
            {
            public:
                LeftDeactivatedElements() = default;
                LeftDeactivatedElements(
                  LeftDeactivatedElements&& ) noexcept = default;
                LeftDeactivatedElements& operator=(
                  LeftDeactivatedElements&& ) noexcept = default;
                ~LeftDeactivatedElements();

                /// Records the solid's deactivated tetrahedra and facets.
                void record( const TetrahedralSolidModifier& modifier );

            private:
                const TetrahedralSolid< 3 >* solid_{ nullptr };
                std::vector< index_t > tetrahedra_;
                std::vector< index_t > facets_;
            };
        } // namespace detail

        /// Editor of a background solid: each edit does what the tetrahedral
        /// editor does, then carries the macro information of the replaced
        /// elements over to the new ones. Swaps carry the block lists (the
        /// other edits assign them through the assignable block attribute).
        /// clean() also rebuilds the solid's element search. Destroyed with
        /// deactivated tetrahedra, it leaves the activity flags on the solid
        /// (the tetrahedral editor removes them) for a later clean.
        ///
        /// Not carried: split_facet by facet index, the adjacency removals
        /// (their callers update) and move_point (no new element).
        /// Preconditions are those of TetrahedralSolidModifier; the solid
        /// must be complete (built from a tetrahedral solid).
        class BackgroundSolidModifier : private detail::LeftDeactivatedElements,
                                        public TetrahedralSolidModifier
        {
        public:
            /// The solid and builder must outlive the editor.
            BackgroundSolidModifier( const BackgroundSolid& solid,
                                     BackgroundSolidBuilder& builder );

            /// Factory form: raises std::bad_cast when the mesh or builder
            /// is not of the background solid kind.
            BackgroundSolidModifier( const VertexSet& solid,
                                     VertexSetBuilder& builder,
                                     MeshModifierFactoryKey key );

            /// Takes the editor over; raises std::bad_cast when its solid or
            /// builder is not of the background solid kind.
            explicit BackgroundSolidModifier(
              TetrahedralSolidModifier&& modifier );

            BackgroundSolidModifier( BackgroundSolidModifier&& other ) noexcept;
            BackgroundSolidModifier& operator=(
              BackgroundSolidModifier&& other ) noexcept;
            ~BackgroundSolidModifier() override;

            SolidSplitInfo split_tetrahedron(
              index_t tetrahedron,
              const Point< 3 >& point ) override;

            using TetrahedralSolidModifier::split_facet;

            SolidSplitFacetInfo split_facet( const PolyhedronFacet& facet,
                                             const Point< 3 >& point ) override;

            SolidSplitEdgeInfo split_edge( index_t edge,
                                           const Point< 3 >& point ) override;

            SolidSplitEdgeInfo split_edge( const PolyhedronFacetEdge& edge,
                                           const Point< 3 >& point ) override;

            SolidCollapseEdgeInfo collapse_edge(
              const PolyhedronFacetEdge& edge,
              const Point< 3 >& point ) override;

            /// Raises KernovaException "This edge collapse has provoked
            /// validity issue in TetrahedralSolid" when an end of the edge is
            /// still used afterwards; the collapse is kept and its macro
            /// information carried over first. An end whose tetrahedra the
            /// walk around it does not all reach is refused by the base
            /// collapse, before any change.
            SolidCollapseEdgeInfo collapse_edge(
              index_t edge,
              const Point< 3 >& point ) override;

            /// As collapse_edge by index.
            SolidCollapseEdgeInfo collapse_edge_around_ends(
              index_t edge,
              const Point< 3 >& point,
              const std::array< PolyhedraAroundVertex, 2 >& around_ends )
              override;

            SolidSwapFacetInfo swap_facet(
              const PolyhedronFacet& facet ) override;

            SolidSwapEdgeInfo swap_edge( const PolyhedronFacetEdge& edge,
                                         index_t apex ) override;

            CleanMappings clean() override;

            /// Whether this is the builder the edits carry the macro
            /// information into (the one the editor was made with).
            bool carries_information_to(
              const BackgroundSolidBuilder& builder ) const;

        private:
            /// Raises when an end of the collapsed edge is still used.
            SolidCollapseEdgeInfo checked_collapse(
              SolidCollapseEdgeInfo info ) const;

            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal

    template<>
    struct ModifiableObjectTraits< internal::BackgroundSolid >
    {
        using Modifier = internal::BackgroundSolidModifier;
    };
} // namespace quarn
