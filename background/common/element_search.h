#pragma once

#include <kernova/basic/common.h>
#include <kernova/basic/passkey.h>
#include <memory>
#include <optional>

namespace quarn
{
    template< index_t dimension >
    class Point;
    namespace internal
    {
        template< typename Mesh >
        class ElementSearchBuilder;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        namespace detail
        {
            template< typename Mesh >
            struct MeshDimension;

            template< template< index_t > class Mesh, index_t dimension >
            struct MeshDimension< Mesh< dimension > >
            {
                static constexpr index_t value = dimension;
            };
        } // namespace detail

        /// First elements for point location: a bounding-box tree over a
        /// private snapshot of the mesh's elements (TetrahedralSolid<3> or
        /// TriangulatedSurface<2>). Queries answer from the snapshot, in its
        /// element indices, until ElementSearchBuilder rebuilds it.
        ///
        /// Queries may run concurrently; a rebuild may not overlap them. A
        /// search without snapshot or elements finds nothing.
        template< typename Mesh >
        class ElementSearch
        {
        public:
            static constexpr index_t dimension =
              detail::MeshDimension< Mesh >::value;

            /// No snapshot: queries find nothing until a rebuild.
            ElementSearch();

            explicit ElementSearch( const Mesh& mesh );

            ElementSearch( ElementSearch&& other ) noexcept;
            ElementSearch& operator=( ElementSearch&& other ) noexcept;
            ~ElementSearch();

            /// The element nearest to the point when it lies within 1e-6 of
            /// it; empty otherwise or without elements.
            [[nodiscard]] std::optional< index_t > initial_containing_element(
              const Point< dimension >& point ) const;

            /// An element touching the border of the snapshot (the nearest
            /// to a point outside its bounding box); NO_ID without elements.
            [[nodiscard]] index_t initial_border_element() const;

            /// Replaces the snapshot by one of the mesh and rebuilds the
            /// tree. A failure leaves the search without elements.
            void reinitialize_elements_tree(
              const Mesh& mesh,
              PassKey< ElementSearchBuilder< Mesh > > key );

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };

        /// The only way to rebuild an ElementSearch.
        template< typename Mesh >
        class ElementSearchBuilder
        {
        public:
            /// The search must outlive the builder.
            explicit ElementSearchBuilder( ElementSearch< Mesh >& search )
              : search_( search )
            {
            }

            void reinitialize_elements_tree( const Mesh& mesh )
            {
                search_.reinitialize_elements_tree( mesh, {} );
            }

        private:
            ElementSearch< Mesh >& search_;
        };
    } // namespace internal
} // namespace quarn
