#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <kernova/async/parallel_for.h>
#include <kernova/geometry/bounding_box.h>
#include <limits>
#include <memory>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/task_arena.h>
#include <utility>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quarn::detail
{
    /// Pairs of meeting boxes within one list, found while a binary tree is
    /// built over the boxes: a node is split at the median of the box centres
    /// along their widest spread, the pairs within each half are found as
    /// soon as that half is built, and those between the halves afterwards.
    /// A search for any pair thus builds only the part of the tree it goes
    /// through. The tree does not depend on the number of threads.
    ///
    /// Boxes are kept in single precision, rounded outwards: a pair of
    /// meeting boxes always meets, and the pair test decides. box_of(i)
    /// gives a box of element i: any object whose min() and max() give
    /// points.
    template< index_t dimension, typename BoxOf >
    class SelfBoxPairSearch
    {
        using IndexPair = std::pair< index_t, index_t >;

    public:
        /// box_of(i) gives the box of element i in [0, nb).
        SelfBoxPairSearch( index_t nb, const BoxOf& box_of )
          : nb_( nb ),
            depth_( tree_depth( nb ) ),
            box_of_( box_of ),
            items_( std::make_unique_for_overwrite< Item[] >( nb ) )
        {
            async::parallel_for(
              0, nb, TASK_GRAIN,
              [&]( index_t first, index_t last )
              {
                  for ( auto e = first; e < last; e++ )
                  {
                      const auto box = box_of_( e );
                      auto& item = items_[e];
                      item.element = e;
                      for ( local_index_t d = 0; d < dimension; d++ )
                      {
                          const auto center = 0.5 * box.min().value( d )
                                              + 0.5 * box.max().value( d );
                          item.center[d] =
                            std::isnan( center )
                              ? std::numeric_limits< float >::infinity()
                              : rounded_down( center );
                      }
                  }
              } );
        }

        /// Every pair (i < j) of elements whose boxes meet and that passes
        /// test(i, j), ascending whatever the number of threads.
        template< typename Test >
        std::vector< IndexPair > all_pairs( const Test& test )
        {
            tbb::enumerable_thread_specific< std::vector< IndexPair > > found;
            auto sink = [&found, &test]( index_t i, index_t j )
            {
                if ( test( i, j ) )
                {
                    found.local().emplace_back( i, j );
                }
                return false;
            };
            search( sink );
            std::vector< IndexPair > result;
            for ( const auto& pairs : found )
            {
                result.insert( result.end(), pairs.begin(), pairs.end() );
            }
            std::sort( result.begin(), result.end() );
            return result;
        }

        /// Whether a pair (i < j) of elements whose boxes meet passes
        /// test(i, j); the search stops at the first one, on every thread.
        template< typename Test >
        bool any_pair( const Test& test )
        {
            auto sink = [this, &test]( index_t i, index_t j )
            {
                if ( test( i, j ) )
                {
                    stop_.store( true, std::memory_order_relaxed );
                    return true;
                }
                return false;
            };
            search( sink );
            return stop_.load();
        }

    private:
        /// Elements per leaf at most.
        static constexpr index_t LEAF_SIZE = 8;
        static constexpr index_t LEAF_BLOCK = 2 * dimension * LEAF_SIZE;
        /// Centres sampled at most, about, to choose the axis of a split.
        static constexpr std::ptrdiff_t SPREAD_SAMPLE = 1024;
        /// Nodes of more elements are searched in parallel.
        static constexpr index_t TASK_GRAIN = 8192;

        struct Item
        {
            std::array< float, dimension > center;
            index_t element;
        };

        struct FloatBox
        {
            std::array< float, dimension > min;
            std::array< float, dimension > max;

            bool meets( const FloatBox& other ) const
            {
                bool result = true;
                for ( local_index_t d = 0; d < dimension; d++ )
                {
                    result &= ( min[d] <= other.max[d] )
                              & ( other.min[d] <= max[d] );
                }
                return result;
            }

            void add( const FloatBox& other )
            {
                for ( local_index_t d = 0; d < dimension; d++ )
                {
                    min[d] = std::min( min[d], other.min[d] );
                    max[d] = std::max( max[d], other.max[d] );
                }
            }
        };

        /// Node q of level `depth` (the root is node 0 of level 0): the
        /// elements [q n / 2^depth, (q + 1) n / 2^depth) in tree order.
        struct Node
        {
            index_t depth;
            index_t q;
        };

        /// A float not above the value (NaN stays NaN).
        static float rounded_down( double value )
        {
            // Lowered by more than the rounding to the nearest float.
            const auto lowered = value - std::abs( value ) * 0x1p-22 - 0x1p-140;
            constexpr double largest = std::numeric_limits< float >::max();
            if ( lowered < -largest )
            {
                return -std::numeric_limits< float >::infinity();
            }
            if ( lowered > largest )
            {
                return std::numeric_limits< float >::max();
            }
            return static_cast< float >( lowered );
        }

        static float rounded_up( double value )
        {
            return -rounded_down( -value );
        }

        /// Levels below the root so that no leaf holds more than LEAF_SIZE.
        static index_t tree_depth( index_t nb )
        {
            index_t depth{ 0 };
            while ( ( ( std::uint64_t{ nb } + ( std::uint64_t{ 1 } << depth )
                        - 1 )
                      >> depth )
                    > LEAF_SIZE )
            {
                depth++;
            }
            return depth;
        }

        index_t begin( const Node& node ) const
        {
            return static_cast< index_t >(
              ( std::uint64_t{ node.q } * nb_ ) >> node.depth );
        }

        index_t end( const Node& node ) const
        {
            return static_cast< index_t >(
              ( ( std::uint64_t{ node.q } + 1 ) * nb_ ) >> node.depth );
        }

        bool is_leaf( const Node& node ) const
        {
            return node.depth == depth_;
        }

        static Node left( const Node& node )
        {
            return { node.depth + 1, 2 * node.q };
        }

        static Node right( const Node& node )
        {
            return { node.depth + 1, 2 * node.q + 1 };
        }

        FloatBox& box( const Node& node )
        {
            return node_boxes_[( std::size_t{ 1 } << node.depth ) - 1 + node.q];
        }

        bool stopped() const
        {
            return stop_.load( std::memory_order_relaxed );
        }

        template< typename Sink >
        void search( Sink& sink )
        {
            stop_.store( false );
            if ( nb_ < 2 )
            {
                return;
            }
            if ( !leaf_bounds_ )
            {
                const auto nb_leaves = std::size_t{ 1 } << depth_;
                leaf_bounds_ = std::make_unique_for_overwrite< float[] >(
                  nb_leaves * LEAF_BLOCK );
                leaf_elements_ = std::make_unique_for_overwrite< index_t[] >(
                  nb_leaves * LEAF_SIZE );
                node_boxes_ = std::make_unique_for_overwrite< FloatBox[] >(
                  2 * nb_leaves - 1 );
            }
            tbb::this_task_arena::isolate(
              [&] { build_and_search( Node{ 0, 0 }, sink ); } );
        }

        /// Builds the subtree of the node and reports the pairs within it;
        /// true when the sink stopped the search.
        template< typename Sink >
        bool build_and_search( const Node& node, Sink& sink )
        {
            if ( stopped() )
            {
                return true;
            }
            if ( is_leaf( node ) )
            {
                return build_leaf( node, sink );
            }
            split( node );
            const auto first = left( node );
            const auto second = right( node );
            if ( end( node ) - begin( node ) > TASK_GRAIN )
            {
                async::parallel_invoke(
                  [&] { build_and_search( first, sink ); },
                  [&] { build_and_search( second, sink ); } );
                if ( stopped() )
                {
                    return true;
                }
            }
            else if ( build_and_search( first, sink )
                      || build_and_search( second, sink ) )
            {
                return true;
            }
            box( node ) = box( first );
            box( node ).add( box( second ) );
            return cross( first, second, sink );
        }

        /// Orders the elements of the node so that those of its left child
        /// have the smaller centres along the axis of widest spread.
        void split( const Node& node )
        {
            const auto first = items_.get() + begin( node );
            const auto last = items_.get() + end( node );
            std::array< float, dimension > low;
            std::array< float, dimension > high;
            low.fill( std::numeric_limits< float >::infinity() );
            high.fill( -std::numeric_limits< float >::infinity() );
            // The spread of a sample of large nodes: the axis only shapes
            // the tree.
            const auto step = std::max< std::ptrdiff_t >(
              1, ( last - first ) / SPREAD_SAMPLE );
            for ( auto item = first; item < last; item += step )
            {
                for ( local_index_t d = 0; d < dimension; d++ )
                {
                    low[d] = std::min( low[d], item->center[d] );
                    high[d] = std::max( high[d], item->center[d] );
                }
            }
            local_index_t axis{ 0 };
            for ( local_index_t d = 1; d < dimension; d++ )
            {
                if ( high[d] - low[d] > high[axis] - low[axis] )
                {
                    axis = d;
                }
            }
            std::nth_element( first, items_.get() + end( left( node ) ),
                              last,
                              [axis]( const Item& a, const Item& b )
                              {
                                  if ( a.center[axis] != b.center[axis] )
                                  {
                                      return a.center[axis] < b.center[axis];
                                  }
                                  return a.element < b.element;
                              } );
        }

        /// Computes the boxes of the leaf's elements and reports the pairs
        /// among them.
        template< typename Sink >
        bool build_leaf( const Node& node, Sink& sink )
        {
            const auto first = begin( node );
            const auto size = end( node ) - first;
            auto* bounds = leaf_bounds_.get() + std::size_t{ node.q } * LEAF_BLOCK;
            auto* elements = leaf_elements_.get() + std::size_t{ node.q } * LEAF_SIZE;
            auto& node_box = box( node );
            node_box.min.fill( std::numeric_limits< float >::infinity() );
            node_box.max.fill( -std::numeric_limits< float >::infinity() );
            for ( index_t slot = 0; slot < LEAF_SIZE; slot++ )
            {
                if ( slot >= size )
                {
                    // Empty: meets nothing.
                    for ( local_index_t d = 0; d < dimension; d++ )
                    {
                        bounds[d * LEAF_SIZE + slot] =
                          std::numeric_limits< float >::infinity();
                        bounds[( dimension + d ) * LEAF_SIZE + slot] =
                          -std::numeric_limits< float >::infinity();
                    }
                    elements[slot] = NO_ID;
                    continue;
                }
                const auto element = items_[first + slot].element;
                elements[slot] = element;
                const auto exact = box_of_( element );
                FloatBox leaf_box;
                for ( local_index_t d = 0; d < dimension; d++ )
                {
                    leaf_box.min[d] = rounded_down( exact.min().value( d ) );
                    leaf_box.max[d] = rounded_up( exact.max().value( d ) );
                    bounds[d * LEAF_SIZE + slot] = leaf_box.min[d];
                    bounds[( dimension + d ) * LEAF_SIZE + slot] =
                      leaf_box.max[d];
                }
                node_box.add( leaf_box );
            }
            for ( index_t slot = 0; slot + 1 < size; slot++ )
            {
                const auto found = meeting_slots( bounds, slot_box( bounds, slot ) )
                                   & ( ~unsigned{ 0 } << ( slot + 1 ) );
                if ( report( elements[slot], elements, found, sink ) )
                {
                    return true;
                }
            }
            return false;
        }

        static FloatBox slot_box( const float* bounds, index_t slot )
        {
            FloatBox result;
            for ( local_index_t d = 0; d < dimension; d++ )
            {
                result.min[d] = bounds[d * LEAF_SIZE + slot];
                result.max[d] = bounds[( dimension + d ) * LEAF_SIZE + slot];
            }
            return result;
        }

        using Lanes = float __attribute__( ( vector_size( 16 ) ) );
        using LaneMask = int __attribute__( ( vector_size( 16 ) ) );
        static constexpr index_t LANES = 4;

        /// Bit k set when the box of slot k of the leaf meets the box.
        static unsigned meeting_slots( const float* bounds, const FloatBox& box )
        {
            unsigned result{ 0 };
            for ( index_t lane = 0; lane < LEAF_SIZE; lane += LANES )
            {
                LaneMask hit = LaneMask{} - 1;
                for ( local_index_t d = 0; d < dimension; d++ )
                {
                    Lanes low;
                    Lanes high;
                    std::memcpy( &low, bounds + d * LEAF_SIZE + lane,
                                 sizeof( Lanes ) );
                    std::memcpy( &high,
                                 bounds + ( dimension + d ) * LEAF_SIZE + lane,
                                 sizeof( Lanes ) );
                    hit &= ( low <= Lanes{} + box.max[d] )
                           & ( Lanes{} + box.min[d] <= high );
                }
#ifdef __SSE2__
                result |= static_cast< unsigned >(
                             _mm_movemask_ps( _mm_castsi128_ps(
                               reinterpret_cast< __m128i >( hit ) ) ) )
                          << lane;
#else
                for ( index_t k = 0; k < LANES; k++ )
                {
                    result |= static_cast< unsigned >( hit[k] & 1 )
                              << ( lane + k );
                }
#endif
            }
            return result;
        }

        /// Reports the element with each element of the slots in `found`.
        template< typename Sink >
        static bool report( index_t element,
                            const index_t* elements,
                            unsigned found,
                            Sink& sink )
        {
            while ( found != 0 )
            {
                const auto other = elements[std::countr_zero( found )];
                found &= found - 1;
                if ( element < other ? sink( element, other )
                                     : sink( other, element ) )
                {
                    return true;
                }
            }
            return false;
        }

        /// Reports the pairs of an element below `first` and one below
        /// `second`, splitting the larger node first.
        template< typename Sink >
        bool cross( const Node& first, const Node& second, Sink& sink )
        {
            if ( !box( first ).meets( box( second ) ) )
            {
                return false;
            }
            if ( is_leaf( first ) && is_leaf( second ) )
            {
                return cross_leaves( first, second, sink );
            }
            const auto split_first = second.depth >= first.depth
                                     && !is_leaf( first );
            const auto& larger = split_first ? first : second;
            const auto& other = split_first ? second : first;
            const auto one = left( larger );
            const auto two = right( larger );
            if ( end( larger ) - begin( larger ) > TASK_GRAIN )
            {
                async::parallel_invoke( [&] { cross( one, other, sink ); },
                                      [&] { cross( two, other, sink ); } );
                return stopped();
            }
            return cross( one, other, sink ) || cross( two, other, sink );
        }

        template< typename Sink >
        bool cross_leaves( const Node& first, const Node& second, Sink& sink )
        {
            if ( stopped() )
            {
                return true;
            }
            const auto* first_bounds = leaf_bounds_.get() + std::size_t{ first.q } * LEAF_BLOCK;
            const auto* second_bounds =
              leaf_bounds_.get() + std::size_t{ second.q } * LEAF_BLOCK;
            const auto* first_elements =
              leaf_elements_.get() + std::size_t{ first.q } * LEAF_SIZE;
            const auto* second_elements =
              leaf_elements_.get() + std::size_t{ second.q } * LEAF_SIZE;
            auto candidates = meeting_slots( first_bounds, box( second ) );
            while ( candidates != 0 )
            {
                const auto slot =
                  static_cast< index_t >( std::countr_zero( candidates ) );
                candidates &= candidates - 1;
                const auto found = meeting_slots(
                  second_bounds, slot_box( first_bounds, slot ) );
                if ( report( first_elements[slot], second_elements, found,
                             sink ) )
                {
                    return true;
                }
            }
            return false;
        }

        index_t nb_;
        index_t depth_;
        const BoxOf& box_of_;
        /// The elements in tree order once built.
        std::unique_ptr< Item[] > items_;
        /// Per leaf, LEAF_SIZE slots of boxes (the lower bounds along each
        /// axis, then the upper ones), empty past the leaf's elements.
        std::unique_ptr< float[] > leaf_bounds_;
        /// Per leaf, the elements of its slots (NO_ID when empty).
        std::unique_ptr< index_t[] > leaf_elements_;
        /// Level by level, the root first.
        std::unique_ptr< FloatBox[] > node_boxes_;
        std::atomic< bool > stop_{ false };
    };

    /// Every pair (i < j) of elements of [0, nb) whose boxes box_of(i) and
    /// box_of(j) meet and that passes test(i, j), in ascending order whatever
    /// the number of threads; runs on the task pool.
    template< index_t dimension, typename BoxOf, typename Test >
    std::vector< std::pair< index_t, index_t > > self_box_pairs(
      index_t nb, const BoxOf& box_of, const Test& test )
    {
        return SelfBoxPairSearch< dimension, BoxOf >{ nb, box_of }.all_pairs(
          test );
    }

    /// Whether such a pair exists: the search stops at the first one found,
    /// on every thread.
    template< index_t dimension, typename BoxOf, typename Test >
    bool has_self_box_pair( index_t nb, const BoxOf& box_of, const Test& test )
    {
        return SelfBoxPairSearch< dimension, BoxOf >{ nb, box_of }.any_pair(
          test );
    }
} // namespace quarn::detail
