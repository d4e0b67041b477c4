#pragma once

#include <absl/container/inlined_vector.h>
#include <array>
#include <kernova/basic/common.h>
#include <memory>

namespace quarn
{
    class VerticesModifier;
} // namespace quarn

namespace quarn
{
    namespace detail
    {
        /// A list of mesh elements, given by their vertices, that edits must
        /// preserve. Elements are compared in a normal form through the
        /// vertices their vertices have become. A query costs a hash lookup
        /// while no vertex merge happened since the previous one (the
        /// updated elements are cached); one thread at a time.
        template< typename Element >
        class ForbiddenElements
        {
        public:
            ForbiddenElements();
            ForbiddenElements( ForbiddenElements&& other ) noexcept;
            ForbiddenElements& operator=( ForbiddenElements&& other ) noexcept;
            ~ForbiddenElements();

            /// Adds the element unless an equal one is stored.
            void add( const Element& element );

            /// Adds every element of the other set not stored yet, in order.
            void add( const ForbiddenElements& other );

            bool empty() const;

            bool is_forbidden( const Element& element,
                               const VerticesModifier& modifier ) const;

            /// Removes every element one of whose updated vertices is vertex.
            void filter( index_t vertex, const VerticesModifier& modifier );

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace detail

    /// Edges given by their two vertices.
    class ForbiddenEdges
      : public detail::ForbiddenElements< std::array< index_t, 2 > >
    {
    };

    /// Triangles given by their three vertices.
    class ForbiddenTriangles
      : public detail::ForbiddenElements< std::array< index_t, 3 > >
    {
    };

    /// Facets given by their cycle of vertices (either orientation).
    class ForbiddenFacets
      : public detail::ForbiddenElements< absl::InlinedVector< index_t, 3 > >
    {
    };
} // namespace quarn
