/*
 * Keeps a list of edges, triangles or facets and tells whether a queried element matches one of
 * them once vertex merges are applied to both sides. Elements are stored in a normal form that
 * ignores vertex order or, for facets, the starting vertex and direction. A query updates the
 * stored elements through the modifier, keeps the outcome in a hash set and reuses it while the
 * merge generation stays the same. Additions extend that set at the next query, while filtering
 * makes it start again.
 */
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <common/modifier/forbidden_elements.h>
#include <common/modifier/vertices_modifier.h>
#include <vector>

namespace
{
    template< std::size_t N >
    void normalize( std::array< quarn::index_t, N >& element )
    {
        // Sorting makes { 5, 3 } and { 3, 5 } the same key; for triangles it also drops the
        // orientation.
        std::sort( element.begin(), element.end() );
    }

    // Starts the cycle at its smallest vertex, then picks the direction in which the smaller of
    // that vertex's two neighbours comes second. { 1, 9, 2, 4 } already starts at 1, but 4 < 9, so
    // its tail is reversed to give { 1, 4, 2, 9 }. Sorting instead would mix up different cycles
    // over the same vertices.
    void normalize( absl::InlinedVector< quarn::index_t, 3 >& facet )
    {
        if ( facet.empty() )
        {
            return;
        }
        std::rotate( facet.begin(),
                     std::min_element( facet.begin(), facet.end() ),
                     facet.end() );
        if ( facet.size() >= 3 && facet.back() < facet[1] )
        {
            std::reverse( facet.begin() + 1, facet.end() );
        }
    }

    template< typename Element >
    Element updated( const Element& element,
                     const quarn::VerticesModifier& modifier )
    {
        auto result = element;
        for ( auto& vertex : result )
        {
            vertex = modifier.updated_vertex( vertex );
        }
        // Updating can break the normal form: with 1 merged into 3, { 1, 2 } becomes { 3, 2 } and
        // has to be sorted again.
        normalize( result );
        return result;
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        template< typename Element >
        class ForbiddenElements< Element >::Impl
        {
        public:
            void add( Element element )
            {
                normalize( element );
                append( element );
            }

            void add( const Impl& other )
            {
                for ( const auto& element : other.elements_ )
                {
                    append( element );
                }
            }

            bool empty() const { return elements_.empty(); }

            /// Looks the updated element up among the updated stored ones,
            /// kept in a set until the merges change: the lists grow with
            /// the edits, and the editors test many candidate elements
            /// between two merges.
            bool is_forbidden( const Element& element,
                               const VerticesModifier& modifier ) const
            {
                if ( elements_.empty() )
                {
                    return false;
                }
                const auto generation = modifier.merge_generation();
                if ( generation != cached_generation_ )
                {
                    updated_elements_.clear();
                    nb_cached_ = 0;
                    cached_generation_ = generation;
                }
                // Only the elements appended since the last query are updated here, which relies
                // on elements_ growing at its end between two resets.
                for ( ; nb_cached_ < elements_.size(); nb_cached_++ )
                {
                    updated_elements_.insert(
                      updated( elements_[nb_cached_], modifier ) );
                }
                return updated_elements_.contains( updated( element, modifier ) );
            }

            void filter( index_t vertex, const VerticesModifier& modifier )
            {
                // Erasing shifts the elements, so nb_cached_ would no longer count the right ones.
                // Generation 0 makes the next query drop the cache and rebuild it.
                cached_generation_ = 0;
                std::erase_if(
                  elements_,
                  [this, vertex, &modifier]( const Element& stored )
                  {
                      const auto removed = std::any_of(
                        stored.begin(),
                        stored.end(),
                        [vertex, &modifier]( index_t v )
                        { return modifier.updated_vertex( v ) == vertex; } );
                      if ( removed )
                      {
                          // stored_ has to lose the element too, or a later add of it would be
                          // ignored as a duplicate.
                          stored_.erase( stored );
                      }
                      return removed;
                  } );
            }

        private:
            void append( const Element& element )
            {
                // Duplicates are judged on the vertices as given, so two elements that a merge
                // makes equal both stay in elements_ and share one entry in updated_elements_.
                if ( stored_.insert( element ).second )
                {
                    elements_.push_back( element );
                }
            }

        private:
            std::vector< Element > elements_;
            absl::flat_hash_set< Element > stored_;
            /// The updated forms of the first nb_cached_ elements under the
            /// merges of generation cached_generation_ (0: none).
            mutable absl::flat_hash_set< Element > updated_elements_;
            mutable std::size_t nb_cached_{ 0 };
            mutable std::uint64_t cached_generation_{ 0 };
        };

        template< typename Element >
        ForbiddenElements< Element >::ForbiddenElements()
          : impl_{ std::make_unique< Impl >() }
        {
        }

        // Moving hands over impl_ and leaves the source with a null pointer, so the source can
        // only be destroyed or assigned to afterwards.
        template< typename Element >
        ForbiddenElements< Element >::ForbiddenElements(
          ForbiddenElements&& ) noexcept = default;

        template< typename Element >
        ForbiddenElements< Element >& ForbiddenElements< Element >::operator=(
          ForbiddenElements&& ) noexcept = default;

        template< typename Element >
        ForbiddenElements< Element >::~ForbiddenElements() = default;

        template< typename Element >
        void ForbiddenElements< Element >::add( const Element& element )
        {
            impl_->add( element );
        }

        template< typename Element >
        void ForbiddenElements< Element >::add( const ForbiddenElements& other )
        {
            impl_->add( *other.impl_ );
        }

        template< typename Element >
        bool ForbiddenElements< Element >::empty() const
        {
            return impl_->empty();
        }

        template< typename Element >
        bool ForbiddenElements< Element >::is_forbidden(
          const Element& element,
          const VerticesModifier& modifier ) const
        {
            return impl_->is_forbidden( element, modifier );
        }

        template< typename Element >
        void ForbiddenElements< Element >::filter(
          index_t vertex,
          const VerticesModifier& modifier )
        {
            impl_->filter( vertex, modifier );
        }

        // The member definitions are visible only in this source, so another element type needs
        // its own instantiation here.
        template class ForbiddenElements< std::array< index_t, 2 > >;
        template class ForbiddenElements< std::array< index_t, 3 > >;
        template class ForbiddenElements< absl::InlinedVector< index_t, 3 > >;
    } // namespace detail
} // namespace quarn
