#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <kernova/geometry/point.h>
#include <vector>

namespace quarn::detail
{
    struct Colocation
    {
        /// The cluster of each point.
        std::vector< index_t > clusters;
        /// The first point (leader) of each cluster.
        std::vector< index_t > leaders;
    };

    /// Leader clustering in point order: a point joins the lowest-numbered
    /// cluster whose leader is within `epsilon` (distance <= epsilon), or
    /// opens the next cluster as its leader. Clusters are thus numbered by
    /// first occurrence. Raises KernovaException for a negative epsilon or a
    /// NaN coordinate.
    template< index_t dimension >
    Colocation colocate_points( absl::Span< const Point< dimension > > points,
                                double epsilon );
} // namespace quarn::detail
