/*
 * Finds the pairs of meeting boxes between two lists by cutting the first into fixed ranges and
 * running a small tree of each range against one tree of the whole second list. The ranges run in
 * parallel, each filling its own vector, and the vectors are then joined in range order.
 */
#include <algorithm>
#include <kernova/async/parallel_for.h>
#include <kernova/inspector/detail/box_pairs.h>
#include <kernova/spatial/aabb.h>

namespace quarn::detail
{
    namespace
    {
        /// Boxes per task; a fixed size keeps the work of each task
        /// independent of the number of threads.
        constexpr index_t RANGE_SIZE = 1024;

        template< index_t dimension >
        IndexPairs pairs_by_ranges(
          absl::Span< const BoundingBox< dimension > > boxes,
          const AABBTree< dimension >& tree,
          const PairFilter& keep )
        {
            const auto nb_boxes = static_cast< index_t >( boxes.size() );
            // Rounds up: 2500 boxes give 3 ranges, the last with 452 boxes, and no boxes give no
            // range and an empty result.
            const auto nb_ranges = ( nb_boxes + RANGE_SIZE - 1 ) / RANGE_SIZE;
            std::vector< IndexPairs > found( nb_ranges );
            async::parallel_for( 0, nb_ranges, 1, [&]( index_t range ) {
                const auto begin = range * RANGE_SIZE;
                const auto end = std::min( nb_boxes, begin + RANGE_SIZE );
                const AABBTree< dimension > range_tree{ absl::MakeConstSpan(
                  boxes.data() + begin, end - begin ) };
                auto& pairs = found[range];
                range_tree.compute_other_element_bbox_intersections(
                  tree, [&]( index_t mine, index_t theirs ) {
                      // `mine` counts from the start of the range, so `begin` restores the index
                      // in `boxes`. `keep` may run on several threads at once.
                      if ( keep( begin + mine, theirs ) )
                      {
                          pairs.emplace_back( begin + mine, theirs );
                      }
                      // False lets the traversal go on to the remaining pairs.
                      return false;
                  } );
                std::sort( pairs.begin(), pairs.end() );
            } );
            IndexPairs result;
            for ( const auto& pairs : found )
            {
                // Ranges ascend in their first index and each is sorted, so joining them needs no
                // final sort.
                result.insert( result.end(), pairs.begin(), pairs.end() );
            }
            return result;
        }
    } // namespace

    template< index_t dimension >
    IndexPairs box_pairs( absl::Span< const BoundingBox< dimension > > boxes,
                          absl::Span< const BoundingBox< dimension > > others,
                          const PairFilter& keep )
    {
        const AABBTree< dimension > tree{ others };
        return pairs_by_ranges( boxes, tree, keep );
    }

    template IndexPairs box_pairs( absl::Span< const BoundingBox< 2 > >,
                                   absl::Span< const BoundingBox< 2 > >,
                                   const PairFilter& );
    template IndexPairs box_pairs( absl::Span< const BoundingBox< 3 > >,
                                   absl::Span< const BoundingBox< 3 > >,
                                   const PairFilter& );
} // namespace quarn::detail
