#pragma once

#include <absl/types/span.h>
#include <background/solid/background_solid_inserter.h>
#include <explicit/brep_explicit_modeler.h>
#include <explicit/local_strategy.h>
#include <functional>
#include <vector>

namespace quarn
{
    class MeshElementsMap;
    namespace internal
    {
        class MeshesExtracterfromBackgroundSolid;
    } // namespace internal
} // namespace quarn

namespace quarn::detail
{
    /// Test seams of the group remodelling; unset ones do nothing.
    struct LocalStrategyHooks
    {
        /// Called before a surface's listed polygons are inserted; may raise
        /// as the inserter does.
        std::function< void( const TriangulatedSurface< 3 >&,
                             absl::Span< const index_t > ) >
          before_surface_insertion;
        /// Called once the meshes are extracted, before the improvement and
        /// the cleaning of the curves.
        std::function< void( internal::MeshesExtracterfromBackgroundSolid& ) >
          after_extraction;
    };

    /// Seconds spent by one group task in its stages.
    struct LocalStrategyTimes
    {
        double solid{ 0 };
        double insertion{ 0 };
        double extraction_and_improvement{ 0 };
    };

    /// Remodels group `group` of the element map inside a background solid
    /// of its own, whose edge lengths are the group's spacing times
    /// `spacing_factor` (positive): the group's point-set vertices, then polygons, then curve
    /// edges are inserted, and the meshes the solid carries are extracted
    /// for every stored mesh and improved. Polygons and edges whose
    /// insertion failed, or which came out without a piece or an edge
    /// naming them, are listed as failed; failed point placements too. A
    /// KernovaException raised after the element lists are gathered, or a
    /// piece of a polygon reported inserted whose area differs from the
    /// polygon's by more than 1e-6 times its perimeter, or meshes that
    /// `check_local_result` refuses (not conformal) once
    /// `snap_vertices_into_triangles` has put the piece vertices lying
    /// within 1e-6 of a triangle into it, makes the group
    /// unresolved (empty meshes for every input, every listed
    /// element failed) and is logged at warn level. Reads the modeller's
    /// stored meshes and the map only: the stored surfaces' edges must be
    /// enabled beforehand when several groups run at once. `taken_in`, when
    /// given, lists stored elements in no group of the map that the group is
    /// grown to take in: they are remodelled with the group's own. A group
    /// made unresolved by stored elements outside it that its meshes cross
    /// or come within 1e-6 of lists them in the result's `collided`. With
    /// `reversed_order`, the surfaces, and the listed polygons of each, are
    /// inserted last first. The insertions stop once they have created
    /// more tetrahedra than the modeller's
    /// maximum_try_tetrahedra_per_element times the listed elements or
    /// than maximum_try_tetrahedra, or once their degeneracy repairs ending
    /// at a limit have created more than maximum_try_limited_repair_tetrahedra
    /// plus its part per listed element or than
    /// maximum_try_limited_repair_tetrahedra_in_all: the elements not
    /// inserted then fail. `step_repair` is the quality repair after each
    /// insertion step (BackgroundSolidInserter::repair_steps): leaving the
    /// older background around its edits alone is a cheaper try.
    [[nodiscard]] LocalStrategyResult run_local_strategy(
      const BRepExplicitModeler::Impl& modeler,
      absl::Span< const std::vector< index_t > > groups,
      index_t group,
      const MeshElementsMap& map,
      LocalStrategyTimes* times = nullptr,
      double spacing_factor = 1,
      const MeshElementLists* taken_in = nullptr,
      bool reversed_order = false,
      internal::StepRepair step_repair = internal::StepRepair::around_each_edit );
} // namespace quarn::detail
