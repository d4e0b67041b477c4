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

    /// Pairs (i, j) of a box of `boxes` and a box of `others` that meet and
    /// pass `keep`, in ascending order, one task per range of `boxes`.
    template< index_t dimension >
    IndexPairs box_pairs( absl::Span< const BoundingBox< dimension > > boxes,
                          absl::Span< const BoundingBox< dimension > > others,
                          const PairFilter& keep );
} // namespace quarn::detail
