#pragma once

#include <absl/types/span.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/model_forward.h>

namespace quarn
{
    template< index_t dimension >
    class Metric;
} // namespace quarn

namespace quarn
{
    /// Fills every block of the model, in model order, with tetrahedra to
    /// the metric: the block is sampled from its boundary triangles, then
    /// its boundary and internal surfaces, internal lines (as segments) and
    /// internal corners, with the sampled points, are tetrahedralized. The
    /// new block meshes share the unique vertices of those components; the
    /// other new vertices get unique vertices of their own, and the
    /// component meshes are then split along the block mesh borders.
    ///
    /// `builder` must be a builder of `model`; every component mesh vertex
    /// of the blocks' surfaces, lines and corners must have a unique vertex.
    /// All or nothing: when a block fails (the mesher's messages, a block
    /// whose new mesh would not be bounded exactly by its boundary surface
    /// triangles, a sampling bound, a non-finite point) the model is left
    /// unchanged and the failure of the first failing block in order is
    /// raised once every block task has ended. Logs the progress "Meshing
    /// Blocks".
    void mesh_blocks( const BRep& model,
                      BRepBuilder& builder,
                      const Metric< 3 >& metric );

    /// The same for the listed blocks, in the listed order. An unknown or
    /// repeated identifier raises KernovaException before anything runs. An
    /// empty list still splits the component meshes along the block mesh
    /// borders.
    void mesh_blocks( const BRep& model,
                      BRepBuilder& builder,
                      const Metric< 3 >& metric,
                      absl::Span< const uuid > blocks );

    /// Fills every block from its components alone, refined for quality
    /// (no sampled point), with the same binding, split and failure rules.
    /// Logs at debug level "block.component_id() = Block <uuid>" per block
    /// before its task starts.
    void constrained_mesh_blocks( const BRep& model, BRepBuilder& builder );
} // namespace quarn
