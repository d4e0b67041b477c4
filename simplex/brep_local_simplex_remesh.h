#pragma once

#include <functional>
#include <simplex/brep_simplex_remesh.h>
#include <simplex/core/remeshing_data.h>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class Block;
} // namespace quarn

namespace quarn
{
    /// Remeshes the given blocks of the model to the metric, together with
    /// their internal surfaces and lines, every surface that bounds given
    /// blocks only, and every line that bounds selected surfaces only (see
    /// detail::local_remesh_selection). Every other component, and every
    /// corner, comes out with the mesh it had. Runs on the calling thread
    /// (the stages run their own tasks, one after the other): the selected
    /// surfaces' long edges split, the selected lines and surfaces remeshed,
    /// a swap-only relaxation of those surfaces, the given blocks meshed
    /// with tetrahedra, then the selected lines and surfaces relaxed to the
    /// metric; the output is cleaned after each relaxation. An empty list
    /// gives back a copy of the model.
    ///
    /// Preconditions: the model's surface meshes are triangulated, with
    /// their polygon adjacencies computed; the selected components meet the
    /// preconditions of remesh_lines, remesh_surfaces and mesh_blocks.
    ///
    /// Refused with KernovaException before the model is moved from: a
    /// block that is not a block of this model, looked up by its identifier
    /// and by reference ("[brep_local_simplex_remesh] Block <uuid> is not a
    /// block of this model"), and a non-finite coordinate in any component
    /// mesh ("[RemeshingData] <component> vertex <index> has a non-finite
    /// coordinate"). Every metric value must be a number above 1e-6. On any
    /// later failure (the block mesher's, the splitter's refusal of a metric
    /// value) the stage's error passes through as raised, the given model is
    /// consumed and nothing is returned. No file is written.
    BRepRemeshResult brep_local_simplex_remesh(
      BRep&& model,
      const Metric< 3 >& metric,
      const std::vector< std::reference_wrapper< const Block< 3 > > >& blocks );

    namespace detail
    {
        /// The components that brep_local_simplex_remesh remeshes, under
        /// "Block", "Surface" and "Line", each identifier once, at its first
        /// place:
        /// - "Block": the given blocks, in the given order;
        /// - "Surface": the internal surfaces of each given block, then, in
        ///   the model's order, every surface bounding at least one block
        ///   and only given blocks;
        /// - "Line": the internal lines of each given block, then, in the
        ///   model's order, every line bounding at least one surface and
        ///   only selected surfaces.
        /// Corners are never selected. Refuses with KernovaException a block
        /// that is not a block of the model (see brep_local_simplex_remesh).
        [[nodiscard]] RemeshingData< BRep >::ComponentFilter
        local_remesh_selection(
          const BRep& model,
          const std::vector< std::reference_wrapper< const Block< 3 > > >&
            blocks );
    } // namespace detail
} // namespace quarn
