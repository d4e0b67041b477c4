#pragma once

#include <kernova/basic/common.h>

namespace quarn
{
    class BRep;
    template< index_t dimension >
    class Metric;
} // namespace quarn

namespace quarn
{
    /// Remeshes the model in place to the metric by sampling: corners tag
    /// their vertex, then lines, surfaces and blocks receive new points
    /// inserted into their existing meshes; the block meshes are then
    /// decimated and every mesh relaxed (background blocks, lines, surfaces)
    /// and cleaned. The model comes back with plain tetrahedral blocks,
    /// without tag or "SamplingData attribute". No file is written.
    ///
    /// Sampling runs in three phases (lines, surfaces, blocks): the points
    /// of every component of a phase are computed in parallel, one task per
    /// component, while nothing edits the model; then they are inserted and
    /// tagged one component after the other in the model's order. The
    /// result does not depend on the number of threads. Progress "Sampling
    /// Components" counts one step per line, surface and block inserted.
    ///
    /// Preconditions: every block is meshed with a tetrahedral solid; every
    /// coordinate is finite. Refused with KernovaException before the model
    /// is touched: "[SamplingData] <component> vertex <index> has a
    /// non-finite coordinate", "[BackgroundBRep] At least one Block is not
    /// meshed", "[BackgroundBRep] At least one Block mesh is not a
    /// TetrahedralSolid3D". A metric that is not positive and finite where
    /// a sampler asks raises KernovaException naming the component.
    ///
    /// Failures: a failing component of a phase lets the phase insert its
    /// other components and starts no later phase; the first failure in
    /// model order (lines, then surfaces, then blocks) is raised. On any
    /// failure after the refusals the model is first given back, with the
    /// edits made so far, cleaned, with plain tetrahedral blocks, without
    /// tag or attribute; should giving it back fail as well, the original
    /// failure is raised and the model is lost (left moved from).
    void brep_volumic_simplex_remesh( BRep& model,
                                      const Metric< 3 >& metric );
} // namespace quarn
