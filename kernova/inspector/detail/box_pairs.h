#pragma once

#include <absl/types/span.h>
#include <functional>
#include <kernova/geometry/bounding_box.h>
#include <utility>
#include <vector>

namespace quarn::detail
{
    using IndexPairs = std::vector< std::pair< index_t, index_t > >;
    using PairFilter = std::function< bool( index_t, index_t ) >;

    /// Pairs (i < j) of meeting boxes that pass `keep`, in ascending order
    /// whatever the number of threads. Runs on the task pool, one task per
    /// range of boxes (tree-pair traversal against the tree of all boxes);
    /// few boxes go through the self traversal of one tree.
    template< index_t dimension >
    IndexPairs self_box_pairs( absl::Span< const BoundingBox< dimension > > boxes,
                               const PairFilter& keep );

    /// Pairs (i, j) of a box of `boxes` and a box of `others` that meet and
    /// pass `keep`, in ascending order, one task per range of `boxes`.
    template< index_t dimension >
    IndexPairs box_pairs( absl::Span< const BoundingBox< dimension > > boxes,
                          absl::Span< const BoundingBox< dimension > > others,
                          const PairFilter& keep );
} // namespace quarn::detail
