#pragma once

#include <absl/container/flat_hash_set.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <optional>
#include <utility>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurface;
    template< index_t dimension >
    class SurfaceMesh;
} // namespace quarn

namespace quarn::detail
{
    class RepairBRepSurfaces;

    /// One side of a two-sided repair: an output surface, its mesh, the mesh
    /// of its background surface and the edges still to deal with.
    struct RepairSide
    {
        const Surface< 3 >& surface;
        const TriangulatedSurface< 3 >& mesh;
        const TriangulatedSurface< 3 >& background_mesh;
        std::vector< PolygonEdge > edges;
    };

    /// Both meshes must be triangulated surfaces (std::bad_cast otherwise);
    /// an output surface without background counterpart raises
    /// std::out_of_range.
    [[nodiscard]] RepairSide make_repair_side(
      RepairBRepSurfaces& stage,
      const Surface< 3 >& surface,
      std::vector< PolygonEdge > edges );

    /// The repair of one crossing: the first side holds an edge crossing a
    /// triangle of the second side, whose list holds that triangle's edges.
    /// Every edit goes through the output model's editor and is recorded in
    /// the modified set (output surface identifiers).
    class DoRepairIntersection
    {
    public:
        DoRepairIntersection( RepairBRepSurfaces& stage,
                              RepairSide first,
                              RepairSide second );

        /// Fixes inverted triangles, else splits the longest acceptable edge
        /// of either side, until no edge of the first side crosses a
        /// triangle of the second. Raises KernovaException
        /// "[DoRepairIntersection::apply] Unable to find an operation" when
        /// no edge of either list can be split, and "[DoRepairIntersection::
        /// apply] Too many repair operations occurs" when the last allowed
        /// iteration leaves a crossing edge.
        void apply();

        /// Splits the inverted triangles found along the side's edges and
        /// those the splits create; true when the modified set is not empty.
        /// Raises KernovaException "[DoRepairIntersection::
        /// process_inverted_edges] Too many repair operations occurs" when
        /// triangles are still queued after the last allowed one.
        bool process_inverted_edges( RepairSide& side );

        [[nodiscard]] RepairBRepSurfaces& stage() { return stage_; }
        [[nodiscard]] RepairSide& first() { return first_; }
        [[nodiscard]] RepairSide& second() { return second_; }
        [[nodiscard]] const absl::flat_hash_set< uuid >& modified() const
        {
            return modified_;
        }
        [[nodiscard]] absl::flat_hash_set< uuid >& modified()
        {
            return modified_;
        }

    private:
        bool split_one_edge();
        void keep_crossing_edges();

    private:
        RepairBRepSurfaces& stage_;
        RepairSide first_;
        RepairSide second_;
        absl::flat_hash_set< uuid > modified_;
    };

    /// Plane through the edge's midpoint holding the median from the
    /// opposite vertex and the triangle's normal; nothing for a triangle
    /// too flat to define it.
    [[nodiscard]] std::optional< Plane > edge_median_plane(
      const SurfaceMesh< 3 >& mesh,
      const PolygonEdge& edge );

    /// The triangle, among the edge's one and its neighbour across it, whose
    /// normal points against the background normals near the edge's ends.
    [[nodiscard]] std::optional< index_t > inverted_triangle(
      RepairBRepSurfaces& stage,
      const Surface< 3 >& surface,
      const PolygonEdge& edge );

    /// Projection of the edge's midpoint on the nearest background
    /// triangle, and that triangle.
    [[nodiscard]] std::pair< Point< 3 >, index_t > projected_split_point(
      RepairBRepSurfaces& stage,
      const RepairSide& side,
      const PolygonEdge& edge );

    /// A point of the background line under the border edge where the
    /// edge's median plane cuts it; nothing when the walk along the line
    /// between the edges nearest the ends finds none. Raises
    /// KernovaException "[RepairIntersetion] More than one Line found on
    /// border, not implemented yet" unless exactly one line holds the edge,
    /// and "[Repair::line_part] At least 2 edges around vertex (n)" at a
    /// branching line vertex.
    [[nodiscard]] std::optional< Point< 3 > > border_split_point(
      RepairBRepSurfaces& stage,
      const RepairSide& side,
      const PolygonEdge& edge );

    /// True when every edge the split would make invalid already borders an
    /// inverted triangle.
    [[nodiscard]] bool is_split_acceptable( RepairBRepSurfaces& stage,
                                            const Surface< 3 >& surface,
                                            const PolygonEdge& edge,
                                            const Point< 3 >& point );

    void record_modified_surfaces(
      DoRepairIntersection& repair,
      const BRepGeometricModifier::BRepSplitPolygonEdgeInfo& split );

    /// Splits a first-side edge (a border one on its line, another one at
    /// its projected midpoint when acceptable) and queues its halves.
    bool split_first_side_edge( DoRepairIntersection& repair,
                                PolygonEdge edge );

    /// Splits a second-side edge as above and queues the edges of the
    /// triangles replacing its own; the split and its point, or nothing.
    std::optional<
      std::pair< BRepGeometricModifier::BRepSplitPolygonEdgeInfo, Point< 3 > > >
    split_second_side_edge( DoRepairIntersection& repair, PolygonEdge edge );

    /// Moves apart two coinciding edges, the single edge of each side: a
    /// split towards the background, or a swap when the target reaches an
    /// apex. A side whose edge lies on its surface border, or is gone, is
    /// left alone. Returns the modified set.
    absl::flat_hash_set< uuid > repair_coinciding_edges(
      DoRepairIntersection& repair );

    /// Splits triangle 0 of the surface at the point with a new unique
    /// vertex, through the output model's editor, and forgets the surface's
    /// output tree. The caller cleans the deactivated triangle.
    void insert_point_in_single_triangle( RepairBRepSurfaces& stage,
                                          const Surface< 3 >& surface,
                                          const Point< 3 >& point );
} // namespace quarn::detail
