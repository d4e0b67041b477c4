#pragma once

#include <kernova/model/brep.h>
#include <kernova/model/mapping.h>

namespace quarn
{
    template< index_t dimension >
    class Metric;
} // namespace quarn

namespace quarn
{
    /// A remeshed model and the mapping from the components of the model
    /// given to the remeshing to those of `model`.
    struct BRepRemeshResult
    {
        ModelCopyMapping mapping;
        BRep model;
    };

    namespace detail
    {
        /// The optional stages of simplex_remesh.
        struct BRepRemeshOptions
        {
            /// Repair of crossings between the remeshed lines.
            bool line_repair{ false };
            /// Relaxation of the output lines to the metric.
            bool line_relaxation{ false };
            /// Repair of crossings between the remeshed surfaces.
            bool surface_repair{ false };
            /// Relaxation of the output surfaces to the metric.
            bool surface_relaxation{ false };
            /// Relaxation of the block tetrahedra; only with block_meshing.
            bool block_relaxation{ false };
            /// Swap-only relaxation of the surfaces, splits of the embedded
            /// surfaces' edges joining two free-border vertices, then
            /// tetrahedral meshing of the blocks.
            bool block_meshing{ false };
        };

        /// Remeshes the model to the metric into a new model, on the
        /// calling thread (the stages run their own tasks, one after the
        /// other): long surface edges split, corners, lines (then their
        /// repair) and surfaces remeshed, then, as switched, the swap-only
        /// surface relaxation, the surface repair, the block pre-processing
        /// and meshing, the line, surface and block relaxations; the output
        /// is cleaned between them and at the end.
        ///
        /// Refused with KernovaException before the model is moved from: a
        /// non-finite coordinate in any component mesh (naming the
        /// component and the vertex), an expected output above
        /// max_remeshed_triangles() triangles or line edges (naming the
        /// estimate and the bound, simplex/core/remeshed_size.h). Every
        /// metric value must be a number above 1e-6. On any later failure the stage's error passes through
        /// as raised, the given model is consumed and nothing is returned.
        BRepRemeshResult simplex_remesh( BRep&& model,
                                         const Metric< 3 >& metric,
                                         const BRepRemeshOptions& options );
    } // namespace detail

    /// simplex_remesh with every stage switched on.
    BRepRemeshResult brep_simplex_remesh( BRep&& model,
                                          const Metric< 3 >& metric );

    /// Meshes the blocks of the model in place to the metric (mesh_blocks);
    /// nothing else is split, remeshed or relaxed. On failure the model is
    /// left as mesh_blocks leaves it.
    void brep_simplex_mesh( BRep& model, const Metric< 3 >& metric );

    /// Fills the blocks of the model in place from their boundaries alone
    /// (constrained_mesh_blocks). On failure the model is left as
    /// constrained_mesh_blocks leaves it.
    void brep_simplex_constrained_mesh( BRep& model );
} // namespace quarn
