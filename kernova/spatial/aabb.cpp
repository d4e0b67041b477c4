/*
 * Builds the bounding-box tree and answers its non-template queries. The tree constructor sizes
 * two arrays and lends them to a TreeBuilder, which computes one centre per box, then recursively
 * splits the items at the median, writing leaves on the way down and node boxes on the way back
 * up. Node boxes stay raw memory until that pass constructs them, so nothing may read one before
 * its subtree is built. The storage functions at the end serve the allocator of the node array and
 * switch strategy at a size threshold.
 */
#include <cstdlib>
#include <kernova/async/parallel_for.h>
#include <kernova/basic/exception.h>
#include <kernova/spatial/aabb.h>
#include <limits>
#include <memory>
#include <new>
#include <sys/mman.h>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;

    constexpr double INFINITY_VALUE = std::numeric_limits< double >::infinity();

    // 2^21 bytes is 2 MiB, which puts the threshold below at 8 MiB.
    constexpr std::size_t HUGE_PAGE = std::size_t{ 1 } << 21;

    /// Arrays from this size on are placed on huge pages.
    constexpr std::size_t LARGE_STORAGE = 4 * HUGE_PAGE;

    /// Ranges larger than this are split in parallel.
    constexpr index_t PARALLEL_GRAIN = 4096;

    // Keeps the centre next to its element index, so that partitioning moves both together and
    // comparisons need not go back to the boxes.
    template< index_t dimension >
    struct BuildItem
    {
        std::array< double, dimension > center;
        index_t element;
    };

    // Borrows the boxes and both output arrays, which must stay in place until build() returns.
    // Parallel branches share items_, but each one touches only its own [begin, end) range.
    template< index_t dimension >
    class TreeBuilder
    {
    public:
        /// Storage of 2n - 1 unconstructed node boxes and of n elements.
        TreeBuilder( absl::Span< const quarn::BoundingBox< dimension > > boxes,
                     quarn::BoundingBox< dimension >* node_boxes,
                     index_t* elements )
          : boxes_( boxes )
          , node_boxes_( node_boxes )
          , elements_( elements )
          , items_( boxes.size() )
        {
            // Each index writes only its own item, so the chunks need no synchronisation.
            quarn::async::parallel_for(
              0, static_cast< index_t >( boxes.size() ), PARALLEL_GRAIN,
              [this]( index_t first, index_t last )
              {
                  for ( auto e = first; e < last; e++ )
                  {
                      const auto& box = boxes_[e];
                      auto& item = items_[e];
                      item.element = e;
                      for ( local_index_t i = 0; i < dimension; i++ )
                      {
                          // Non-finite centres (empty or infinite boxes, NaN)
                          // sort last: the order stays a strict total order.
                          const auto center = 0.5 * box.min().value( i ) +
                                              0.5 * box.max().value( i );
                          // Halving each bound before adding keeps the centre of very large finite
                          // boxes from overflowing. A box from -infinity to +infinity gives NaN
                          // here, and NaN would break the ordering that nth_element requires.
                          item.center[i] =
                            std::isnan( center ) ? INFINITY_VALUE : center;
                      }
                  }
              } );
        }

        // Builds the subtree of a node. With 5 boxes the root covers [0, 5) and splits at 2: the
        // left child is node 1 over [0, 2), the right one node 2 over [2, 5), with their children
        // at 3 and 5. The last leaves are nodes 7 and 8, filling all 9 slots.
        void build( const quarn::detail::AABBNode& node )
        {
            const auto begin = node.begin;
            const auto end = node.end;
            if ( node.is_leaf() )
            {
                // The splits above have already settled which item sits here, so the leaf's
                // position in the sorted order is final.
                const auto element = items_[begin].element;
                elements_[begin] = element;
                std::construct_at( &node_boxes_[node.index], boxes_[element] );
                return;
            }
            const auto middle = node.middle();
            const auto axis = split_axis( begin, end );
            // Partitions around the median in linear time on average, without sorting the halves.
            // Breaking ties by element index fixes which items go to each side, even for identical
            // centres, so the tree does not depend on the thread count.
            std::nth_element( items_.begin() + begin,
                              items_.begin() + middle,
                              items_.begin() + end,
                              [axis]( const BuildItem< dimension >& a,
                                      const BuildItem< dimension >& b )
                              {
                                  if ( a.center[axis] != b.center[axis] )
                                  {
                                      return a.center[axis] < b.center[axis];
                                  }
                                  return a.element < b.element;
                              } );
            const auto left = node.left();
            const auto right = node.right();
            // The halves use disjoint items, elements and nodes, so they can run at the same time.
            // A range of 4096 items is built serially, one of 4097 is split.
            if ( end - begin > PARALLEL_GRAIN )
            {
                quarn::async::parallel_invoke( [&] { build( left ); },
                                      [&] { build( right ); } );
            }
            else
            {
                build( left );
                build( right );
            }
            // Both children must be complete here, since the parent box starts as a copy of the
            // left one and grows by the right one.
            auto& box = *std::construct_at( &node_boxes_[node.index],
                                            node_boxes_[left.index] );
            box.add_box( node_boxes_[right.index] );
        }

    private:
        /// Axis of largest spread of the centres (the first on ties).
        local_index_t split_axis( index_t begin, index_t end ) const
        {
            std::array< double, dimension > low;
            std::array< double, dimension > high;
            low.fill( INFINITY_VALUE );
            high.fill( -INFINITY_VALUE );
            for ( auto e = begin; e < end; e++ )
            {
                const auto& center = items_[e].center;
                for ( local_index_t i = 0; i < dimension; i++ )
                {
                    low[i] = std::min( low[i], center[i] );
                    high[i] = std::max( high[i], center[i] );
                }
            }
            local_index_t axis{ 0 };
            // Starting below zero lets a spread of 0 be chosen. An axis whose centres are all
            // infinite has a NaN spread, which fails the comparison and is passed over; if that
            // holds for every axis, axis 0 remains. Spreads of 2, 5 and 5 give axis 1.
            double largest{ -1 };
            for ( local_index_t i = 0; i < dimension; i++ )
            {
                const auto spread = high[i] - low[i];
                if ( spread > largest )
                {
                    largest = spread;
                    axis = i;
                }
            }
            return axis;
        }

        absl::Span< const quarn::BoundingBox< dimension > > boxes_;
        /// Storage of 2n - 1 unconstructed node boxes and n elements.
        quarn::BoundingBox< dimension >* node_boxes_;
        index_t* elements_;
        // Reordered in place by build(), so a builder's element order is only the input order
        // before the first split.
        std::vector< BuildItem< dimension > > items_;
    };
} // namespace

namespace quarn
{
    template< index_t dimension >
    AABBTree< dimension >::AABBTree() = default;

    template< index_t dimension >
    AABBTree< dimension >::AABBTree(
      absl::Span< const BoundingBox< dimension > > boxes )
    {
        // Returning early also keeps 2 * size - 1 from wrapping around at zero.
        if ( boxes.empty() )
        {
            return;
        }
        // At the limit of 2^31 boxes there are 2^32 - 1 nodes, the last one at index 2^32 - 2.
        if ( boxes.size() > ( std::size_t{ 1 } << 31 ) )
        {
            throw KernovaException(
              "[AABBTree::AABBTree] Too many boxes (", boxes.size(), ")" );
        }
        // Left unconstructed: the builder constructs every node once.
        node_boxes_.resize( 2 * boxes.size() - 1 );
        elements_.resize( boxes.size() );
        // The builder keeps raw pointers into both vectors, so they are sized beforehand and must
        // not be resized during the build.
        TreeBuilder< dimension > builder{ boxes,
                                          node_boxes_.data(),
                                          elements_.data() };
        builder.build(
          detail::AABBNode::root( static_cast< index_t >( boxes.size() ) ) );
    }

    template< index_t dimension >
    AABBTree< dimension >::AABBTree( const AABBTree& ) = default;

    template< index_t dimension >
    AABBTree< dimension >::AABBTree( AABBTree&& ) noexcept = default;

    template< index_t dimension >
    AABBTree< dimension >& AABBTree< dimension >::operator=( const AABBTree& ) =
      default;

    template< index_t dimension >
    AABBTree< dimension >& AABBTree< dimension >::operator=(
      AABBTree&& ) noexcept = default;

    template< index_t dimension >
    AABBTree< dimension >::~AABBTree() = default;

    template< index_t dimension >
    const BoundingBox< dimension >& AABBTree< dimension >::bounding_box() const
    {
        // An empty tree has no root to refer to, so a static empty box gives the returned
        // reference something lasting to bind to.
        if ( node_boxes_.empty() )
        {
            static const BoundingBox< dimension > empty;
            return empty;
        }
        return node_boxes_.front();
    }

    template< index_t dimension >
    std::vector< index_t > AABBTree< dimension >::containing_boxes(
      const Point< dimension >& point ) const
    {
        std::vector< index_t > result;
        // A named variable because traverse takes the action by non-const reference. Returning
        // false keeps the traversal going, so that all matches are collected.
        auto collect = [&result]( index_t element )
        {
            result.push_back( element );
            return false;
        };
        // A node box encloses the boxes below it, so a node that does not contain the point can be
        // skipped with its whole subtree.
        traverse( [&point]( const BoundingBox< dimension >& box )
                  { return box.contains( point ); },
                  collect );
        return result;
    }

    // Matches the extern template declarations in the header; another dimension would not link
    // without its own line here.
    template class AABBTree< 2 >;
    template class AABBTree< 3 >;

    namespace detail
    {
        void* allocate_tree_storage( std::size_t bytes )
        {
            if ( bytes < LARGE_STORAGE )
            {
                return ::operator new( bytes );
            }
            // aligned_alloc expects a multiple of the alignment: 9 MiB becomes 5 pages, or 10 MiB.
            const auto rounded =
              ( bytes + HUGE_PAGE - 1 ) / HUGE_PAGE * HUGE_PAGE;
            auto* pointer = std::aligned_alloc( HUGE_PAGE, rounded );
            if ( pointer == nullptr )
            {
                throw std::bad_alloc{};
            }
            // Only advice: failures are harmless.
            ::madvise( pointer, rounded, MADV_HUGEPAGE );
            return pointer;
        }

        void deallocate_tree_storage( void* pointer, std::size_t bytes )
        {
            // Must be given the same byte count as the allocation, before rounding: the count
            // alone tells whether the memory came from operator new or from aligned_alloc, and
            // each needs its own release function.
            if ( bytes < LARGE_STORAGE )
            {
                ::operator delete( pointer );
                return;
            }
            std::free( pointer );
        }
    } // namespace detail
} // namespace quarn
