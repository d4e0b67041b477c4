#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <array>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/model_forward.h>
#include <kernova/spatial/aabb.h>
#include <memory>
#include <optional>
#include <vector>

namespace quarn
{
    template< typename Model >
    class RemeshingData;
    template< index_t dimension >
    class Metric;
    template< index_t dimension >
    class SurfaceMesh;
    class ProgressLogger;
    class BRepGeometricModifier;
} // namespace quarn

namespace quarn::detail
{
    /// Iteration limits of the surface repair loops. A loop that is done on
    /// its last allowed iteration ends normally; one that still has work
    /// after it raises.
    struct SurfaceRepairLimits
    {
        /// Passes are numbered from 0: the pass numbered `passes` must
        /// repair nothing.
        index_t passes{ 10 };
        /// Detections of one pair of surfaces.
        index_t detections{ 10 };
        /// Triangles popped by one inverted-triangle fix.
        index_t inverted_pops{ 100 };
        /// Iterations of one two-sided repair.
        index_t repair_iterations{ 100 };
    };

    /// An edge of the first surface through the interior of a triangle of
    /// the second one.
    class RepairBRepSurfaces;

    struct SurfaceCrossing
    {
        PolygonEdge edge;
        index_t triangle{ NO_ID };

        friend bool operator==( const SurfaceCrossing&,
                                const SurfaceCrossing& ) = default;
    };

    /// An edge of the first surface joining the same unique vertices as an
    /// edge of the second one, without being shared by it.
    struct SurfaceCoincidence
    {
        PolygonEdge edge;
        PolygonEdge other_edge;

        friend bool operator==( const SurfaceCoincidence&,
                                const SurfaceCoincidence& ) = default;
    };

    struct SurfaceIntersections
    {
        std::vector< SurfaceCrossing > crossings;
        std::vector< SurfaceCoincidence > coincidences;
    };

    /// The unique vertices of the edge's ends, smaller first; NO_ID for an
    /// end without unique vertex.
    [[nodiscard]] std::array< index_t, 2 > edge_unique_vertices_key(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge );

    /// Crossings and coincidences of the triangles of `first` with those
    /// of `second`, paired through their trees (element i = triangle i).
    /// An edge shared by two triangles of `first` is tested once; an edge on
    /// the border of `first` coincides only with edges off the border of
    /// `second`. Inactive triangles (as `modifier` says) are skipped. Both
    /// meshes must be triangulated surfaces (std::bad_cast otherwise).
    [[nodiscard]] SurfaceIntersections find_surface_intersections(
      const BRep& model,
      const BRepGeometricModifier& modifier,
      const Surface< 3 >& first,
      const AABBTree< 3 >& first_tree,
      const Surface< 3 >& second,
      const AABBTree< 3 >& second_tree );

    /// Union of the cubes of half-side the metric value centred on the
    /// vertices. Raises KernovaException naming the surface and the vertex
    /// on a non-finite point or a metric value that is not positive and
    /// finite.
    [[nodiscard]] BoundingBox< 3 > metric_widened_surface_box(
      const Surface< 3 >& surface,
      const Metric< 3 >& metric );

    /// The point of the background surface where a one-triangle output
    /// surface gets a vertex: the nearer of the background hits along the
    /// triangle's normal and against it from its barycentre (the backward
    /// one on a tie), else (no hit, or no normal) the projection of the
    /// barycentre on the nearest background triangle.
    [[nodiscard]] Point< 3 > one_triangle_surface_target(
      RepairBRepSurfaces& stage,
      const Surface< 3 >& output_surface );

    /// The stage that removes crossings and coinciding edges between output
    /// surfaces of a remeshing, with edge splits and swaps of the output
    /// model placing new vertices on the background (remeshed) model.
    ///
    /// Construction only opens the progress logger; set_up() builds the
    /// caches and refuses bad input before any edit; then
    /// repair_degenerate_blocks() and repair(). Trees are keyed by output
    /// component identifier; the neighbours and repair flags by background
    /// surface identifier.
    class RepairBRepSurfaces
    {
    public:
        using TreeCache =
          absl::flat_hash_map< uuid, std::optional< AABBTree< 3 > > >;

        explicit RepairBRepSurfaces( RemeshingData< BRep >& data,
                                     const SurfaceRepairLimits& limits = {} );
        ~RepairBRepSurfaces();

        RepairBRepSurfaces( const RepairBRepSurfaces& ) = delete;
        RepairBRepSurfaces& operator=( const RepairBRepSurfaces& ) = delete;

        /// Output surface trees, empty background and line tree entries,
        /// metric-widened boxes and neighbours, every repair flag set. Raises
        /// KernovaException on a non-finite point of an output or background
        /// surface and on a metric value at a background surface vertex that
        /// is not positive and finite.
        void set_up();

        /// Inserts a vertex into each one-triangle surface bounding a block
        /// whose boundary surfaces hold at most three triangles in all.
        void repair_degenerate_blocks();

        /// Passes over the flagged surfaces until one repairs nothing.
        void repair();

        /// Repairs the crossings of the surface's output surface with those
        /// of its neighbours; true when a repair cycle ran.
        bool repair_surface( const Surface< 3 >& background_surface );

        /// Empties the output tree of each output surface and flags its
        /// background surface.
        void mark_modified_surfaces( const absl::flat_hash_set< uuid >& ids );

        /// Tree of the background surface of the output surface, built on
        /// first use.
        const AABBTree< 3 >& background_surface_tree(
          const Surface< 3 >& output_surface );
        /// Tree of the output surface, rebuilt when an edit emptied it.
        const AABBTree< 3 >& output_surface_tree(
          const Surface< 3 >& output_surface );
        /// Tree of the background line of the output line, built on first
        /// use.
        const AABBTree< 3 >& background_line_tree(
          const Line< 3 >& output_line );
        void forget_output_tree( const uuid& output_surface );

        [[nodiscard]] RemeshingData< BRep >& data() { return data_; }
        [[nodiscard]] const SurfaceRepairLimits& limits() const
        {
            return limits_;
        }
        /// Background surfaces whose widened boxes meet that of the given
        /// one, in discovery order.
        [[nodiscard]] const std::vector< uuid >& neighbours(
          const uuid& background_surface ) const;
        [[nodiscard]] bool repair_flag( const uuid& background_surface ) const;
        [[nodiscard]] index_t nb_progress_steps() const;
        [[nodiscard]] index_t nb_passes() const { return nb_passes_; }
        [[nodiscard]] const TreeCache& output_trees() const
        {
            return output_trees_;
        }
        [[nodiscard]] const TreeCache& background_trees() const
        {
            return background_trees_;
        }

    private:
        void build_surface_trees();
        void find_neighbour_surfaces();
        const Surface< 3 >& output_surface( const Surface< 3 >& background );

    private:
        RemeshingData< BRep >& data_;
        std::unique_ptr< ProgressLogger > progress_;
        TreeCache background_trees_;
        TreeCache output_trees_;
        TreeCache line_trees_;
        absl::flat_hash_map< uuid, std::vector< uuid > > neighbours_;
        absl::flat_hash_map< uuid, bool > repair_flags_;
        SurfaceRepairLimits limits_;
        index_t nb_passes_{ 0 };
    };

    /// Removes the crossings between the output surfaces of the remeshing
    /// data: set-up, degenerate blocks, passes, then clean() of the output
    /// modifier.
    ///
    /// Preconditions: the output surfaces are remeshed (triangulated
    /// surfaces bound to the output unique vertices) and every output
    /// component has its background counterpart in the data's mapping
    /// (std::out_of_range otherwise); the output lines on surface borders
    /// carry their background lines. Refused before any edit, with
    /// KernovaException naming the surface and the vertex: a non-finite
    /// point in an output or background surface mesh and a metric value at a
    /// background surface vertex that is not positive and finite.
    ///
    /// Raises KernovaException "[RepairBRepSurfaces::repair] Too many
    /// surface repair occurs" when the pass numbered 10 still repairs
    /// something, "[RepairBRepSurfaces::repair_surface] Too many surface
    /// repair occurs" when the tenth detection of a pair still finds
    /// something (after repairing it), and the messages of the edits. On a
    /// failure the output model keeps the edits made so far (deactivated
    /// triangles may remain, the final clean is not run); the stage's trees,
    /// maps and progress logger are released. No file is written.
    void repair_surfaces( RemeshingData< BRep >& data,
                          const SurfaceRepairLimits& limits = {} );
} // namespace quarn::detail
