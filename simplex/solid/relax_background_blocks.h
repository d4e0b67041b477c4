#pragma once

#include <kernova/basic/common.h>

namespace quarn
{
    template< index_t dimension >
    class Metric;
    namespace internal
    {
        class BackgroundBRep;
        class BackgroundBRepBuilder;
        class BackgroundBRepModifier;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    /// Improves the tetrahedra of every block of a background model, one
    /// block after the other on the calling thread, through a constraint
    /// modifier without constraints (macro information kept up to date).
    /// Each block queues its edges and inner facets: a facet is swapped
    /// (two tetrahedra into three) and an edge towards the first vertex of
    /// its ring for which the swap is valid and makes every new tetrahedron
    /// better than the worst replaced one by more than 1% of that quality's
    /// magnitude (tetrahedron_quality). Edges and facets whose edits the
    /// validity tests keep refusing are handed, once a whole queue's worth
    /// of visits went by without a success, to a local run of the generic
    /// background optimiser scored by the tetrahedron quality. A block
    /// stops quietly at the queue's limits. Logs "[relax_blocks] Relaxing
    /// Block <uuid>" per block. Writes nothing outside the model.
    ///
    /// `modifier` and `builder` are the editor and builder of `model`. The
    /// temporary attributes, the refusals made before any edit and the
    /// errors are those of relax_blocks (operation "relax_background_blocks"),
    /// the vertex attribute "fixed" not being created.
    void relax_background_blocks( const internal::BackgroundBRep& model,
                                  internal::BackgroundBRepModifier& modifier,
                                  internal::BackgroundBRepBuilder& builder );

    /// The same, where an edge shorter than 0.8 times the metric at its
    /// midpoint is first collapsed onto its first end, else onto its second,
    /// when no edge from the kept end to a new neighbour would be longer
    /// than the metric there over 0.8 and the collapse is valid.
    void relax_background_blocks( const internal::BackgroundBRep& model,
                                  internal::BackgroundBRepModifier& modifier,
                                  internal::BackgroundBRepBuilder& builder,
                                  const Metric< 3 >& metric );
} // namespace quarn
