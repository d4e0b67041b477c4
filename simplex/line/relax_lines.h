#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>

namespace quarn
{
    class BRep;
    class BRepGeometricModifier;
    template< index_t dimension >
    class Metric;
} // namespace quarn

namespace quarn
{
    /// Relaxes every line of the model, in the model's line order, one after
    /// the other on the calling thread, through `modifier`, the editor of
    /// that same model: each line edge shorter than half the metric at a
    /// free vertex is collapsed onto that vertex's other neighbour when the
    /// model stays valid and no surface or block element degenerates, then
    /// free vertices slide along the line towards equal edges (a move below
    /// 5% of the mean of their edges, or reaching 30% of it from where the
    /// pass found the vertex, is not made). Corners never move; a closed
    /// line of three edges is never collapsed. Replaced edges stay
    /// deactivated: cleaning is the caller's business. Progress: "Relaxing
    /// Lines".
    ///
    /// Refused with KernovaException before any edit: a non-finite
    /// coordinate in a line to relax ("[relax_lines] Line <uuid> vertex
    /// <index> has a non-finite coordinate") and a line vertex with edges
    /// but without unique vertex ("[relax_lines] Line <uuid> vertex <index>
    /// has no unique vertex"). A vertex whose two neighbours sit at its own
    /// position raises "[Point::operator/] ...". Each line stops quietly
    /// after 100 moves per vertex. The vertex attributes "metric stamp",
    /// "smooth stamp" and "fixed" live on a line mesh while it is relaxed
    /// and are deleted on every exit; lines relaxed before an exception
    /// stay relaxed.
    void relax_lines( const BRep& model,
                      BRepGeometricModifier& modifier,
                      const Metric< 3 >& metric );

    /// The listed lines, in list order; an identifier naming no line of the
    /// model raises before any edit.
    void relax_lines( const BRep& model,
                      BRepGeometricModifier& modifier,
                      const Metric< 3 >& metric,
                      absl::Span< const uuid > lines );
} // namespace quarn
