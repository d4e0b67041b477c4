#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/functional/function_ref.h>
#include <absl/types/span.h>
#include <cstdint>
#include <explicit/brep_explicit_modeler.h>
#include <explicit/local_strategy.h>
#include <kernova/async/task.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <vector>

namespace quarn::detail
{
    /// Iteration status before any group is combined.
    inline constexpr std::int32_t ITERATION_STATUS_UNSET{ 3 };

    /// The iteration status after one more group: the group's value when
    /// unset, kept when equal, else 1.
    [[nodiscard]] std::int32_t combine_iteration_status(
      std::int32_t status, LocalStrategyStatus group );

    /// What one rebuild did to the elements of one stored mesh.
    struct StoredElementsRebuild
    {
        /// Where an element of the mesh as it stood before the rebuild is
        /// now: itself renumbered, or the new elements that replaced it
        /// (renumbered); nothing when it was deleted without replacement.
        [[nodiscard]] absl::InlinedVector< index_t, 2 > carry(
          index_t element ) const;

        /// Replaced element -> the appended elements replacing it, indexed
        /// before any deletion.
        absl::flat_hash_map< index_t, absl::InlinedVector< index_t, 2 > >
          replacements;
        /// Old-to-new indices of the removal of replaced elements, then of
        /// degenerate elements; empty when nothing was removed.
        std::vector< index_t > replaced_old2new;
        std::vector< index_t > degenerate_old2new;
    };

    /// The stored vertex of the mesh `id` that an extracted vertex of
    /// these components stands for (the last entry naming the mesh), or
    /// NO_ID.
    [[nodiscard]] index_t stored_vertex_of( absl::Span< const MeshVertex > components,
                                            const uuid& id );

    /// Places of stored surface and curve vertices.
    using StoredVertexPlaces = absl::flat_hash_map< MeshVertex, Point< 3 > >;

    /// Where the rebuild moves the stored surface and curve vertices that
    /// the group's pieces and curves stand for, each to its extracted
    /// vertex, when that is not where it is: copies of one background
    /// vertex in several meshes then meet at one place.
    [[nodiscard]] StoredVertexPlaces moved_stored_vertices(
      const BRepExplicitModeler::Impl& modeler, const LocalStrategyResult& result );

    struct ComponentMeshesRebuild
    {
        std::int32_t status{ ITERATION_STATUS_UNSET };
        /// Polygons and edges appended, then removed (repeats counted once).
        index_t nb_appended{ 0 };
        index_t nb_removed{ 0 };
        /// Per edited stored surface or curve.
        absl::flat_hash_map< uuid, StoredElementsRebuild > meshes;
    };

    /// Merges the group results into the stored meshes of the modeller, in
    /// group order: per stored surface the pieces, walked by ascending input
    /// polygon, become new polygons (vertices shared with the stored ones
    /// through "extracted_component_vertices", new vertices shared within
    /// the surface and group through "extracted_vertex_origin") carrying the
    /// "mesh_element_origin" of the polygons they replace; per stored curve
    /// the extracted edges the same way without shared identifiers; a
    /// stored vertex they reuse is moved to its extracted vertex
    /// (`moved_stored_vertices`). Then,
    /// one task per stored mesh, the replaced elements and the polygons the
    /// groups left out are deleted, and the
    /// triangles of minimum height and edges of length at most 1e-6 (the
    /// model check's distance). The
    /// group statuses are combined in group order. `result_of(g)` gives the
    /// result of group g (its failure leaves the rebuild as raised, earlier
    /// groups merged). Every result must have an entry for every stored
    /// surface and curve (std::out_of_range otherwise). A triangle or edge
    /// whose ends fall on one stored vertex is not created.
    ComponentMeshesRebuild rebuild_component_meshes(
      BRepExplicitModeler::Impl& modeler,
      index_t nb_groups,
      absl::FunctionRef< const LocalStrategyResult&( index_t ) > result_of );

    /// The same over finished group tasks.
    ComponentMeshesRebuild rebuild_component_meshes(
      BRepExplicitModeler::Impl& modeler,
      absl::Span< const async::Task< LocalStrategyResult > > groups );
} // namespace quarn::detail
