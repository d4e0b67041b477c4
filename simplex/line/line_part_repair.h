#pragma once

#include <kernova/geometry/point.h>
#include <optional>
#include <simplex/line/repair_model_lines.h>

namespace quarn::internal
{
    /// Where to split an output edge: a point of its background line part
    /// and the background edge holding it (inside or at one of its ends).
    template< index_t dimension >
    struct LinePartPoint
    {
        Point< dimension > point;
        index_t edge{ NO_ID };
    };
} // namespace quarn::internal

namespace quarn::internal::Repair
{
    /// The point of the background line part of the record's output edge
    /// that lies farthest from that edge, when farther than 5% of the
    /// record's distance; none otherwise. The line part is the shortest
    /// walk along the background line between the background vertices
    /// under the edge's two ends that meets no other remeshed point. Edits
    /// only the repair's caches (the background tree and the attribute
    /// handle of the line).
    ///
    /// Raises KernovaException: "[Repair::line_part] Edge <index> does not
    /// exist in Line <uuid>", "[Repair::line_part] No background vertex
    /// under vertex <index> of Line <uuid>" (an output vertex with no
    /// background line vertex at its position), "[Repair::line_part] At
    /// least 2 edges around vertex (<count>)" (the walk meets a vertex with
    /// other than two edges) and "[Repair::line_part] quarn::No line part
    /// found". A walk crossing as many edges as the background line holds
    /// is dropped. An output line without background counterpart, or
    /// without tree entry, raises std::out_of_range.
    template< typename Data >
    std::optional< LinePartPoint< Data::dimension > > line_part(
      RepairModelLines< Data >& repair,
      const Line< Data::dimension >& output_line,
      const EdgeToRepair& record );
} // namespace quarn::internal::Repair
