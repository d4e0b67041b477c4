#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/section_geometric_modifier.h>
#include <conversion/corners_lines_builder.h>
#include <kernova/model/mapping.h>
#include <memory>
#include <type_traits>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;
} // namespace quarn

namespace quarn::detail
{
    /// Base of the builders of a model from one mesh whose corner vertices
    /// and line edges the caller names by index (BRep from a SolidMesh< 3 >,
    /// Section from a SurfaceMesh< 2 >). The model's unique vertex i is the
    /// mesh's vertex i. The wireframe holds one corner per named vertex and
    /// one edge per named mesh edge, in list order; the base then builds the
    /// corners and lines. The surfaces come from a surface mesh the derived
    /// builder makes from the input, one per group of polygons connected
    /// through its adjacencies.
    ///
    /// Calling order: the constructor; add_corner_vertices and
    /// add_line_edges; build_wireframe_step, the base's corner and line
    /// steps; update_corner_line_mappings; build_surfaces or
    /// build_surfaces_without_split.
    ///
    /// Preconditions: the model has no unique vertex yet; the input mesh's
    /// edges index is enabled before line edges are added; the model and the
    /// mesh outlive the builder.
    template< typename Model, typename Mesh >
    class WireframeBuilderFromOneMesh : public CornersLinesBuilder< Model >
    {
    public:
        static constexpr index_t dimension = model_dimension< Model >;
        using ModelModifier = std::conditional_t< dimension == 3,
                                                  BRepGeometricModifier,
                                                  SectionGeometricModifier >;
        using SplitInfo = std::conditional_t<
          dimension == 3,
          BRepGeometricModifier::BRepSplitPolygonEdgeInfo,
          SectionGeometricModifier::SectionSplitPolygonEdgeInfo >;

        /// One line of a single edge split inside a surface.
        struct LineEdgeSplitInfo
        {
            /// The unique vertices of the line's edge before the split, in
            /// the edge's order.
            std::array< index_t, 2 > edge_unique_vertices;
            /// The split point, the middle of that edge.
            Point< dimension > point;
            SplitInfo split_info;
        };

        ~WireframeBuilderFromOneMesh() override;

        /// Merges the input vertices into the corner list, kept ascending
        /// and without repeats. Raises KernovaException, changing nothing,
        /// for an index past the mesh's vertices.
        void add_corner_vertices( absl::Span< const index_t > vertices );

        [[nodiscard]] const std::vector< index_t >& corner_vertices() const;

        /// Merges the input mesh edges (indices in its edges index) into the
        /// line edge list, kept ascending and without repeats. Raises
        /// KernovaException, changing nothing, for an index past the edges.
        void add_line_edges( absl::Span< const index_t > edges );

        [[nodiscard]] const std::vector< index_t >& line_edges() const;

        /// A corner on every listed vertex, then one wireframe edge per
        /// listed mesh edge, in list order.
        void build_wireframe_step() override;

        /// A listed corner vertex, or a vertex without exactly two wireframe
        /// edges.
        [[nodiscard]] bool is_corner( index_t vertex ) const override;

        /// Maps each corner's input vertex to its corner, and each listed
        /// edge to its line edge.
        void update_corner_line_mappings();

        /// One surface per group of polygons of `surface_mesh` connected
        /// through its adjacencies, with the mesh's implementation: polygons
        /// copied (no attribute), vertices tied to surface_vertex_to_unique
        /// (every vertex of a polygon must have an entry), the `surfaces`
        /// mapping from polygon_origins (one entry per polygon), the internal
        /// corners and the lines along the group's border edges (boundary
        /// when seen once, internal when twice). Raises KernovaException
        /// when a border edge has no wireframe edge: the lines' edges must
        /// be borders of `surface_mesh`.
        void build_surfaces_without_split(
          const SurfaceMesh< dimension >& surface_mesh,
          const absl::flat_hash_map< index_t, index_t >&
            surface_vertex_to_unique,
          absl::Span< const index_t > polygon_origins );

        /// The same, then every line of a single edge lying inside a
        /// surface is split at the middle of its edge by the editor, in
        /// line order. Surfaces along such a line whose polygons are all
        /// triangles are made triangulated surfaces first (same numbering);
        /// other polygons raise KernovaException. The mappings are not
        /// updated: the caller applies the records and cleans the editor.
        std::vector< LineEdgeSplitInfo > build_surfaces(
          const SurfaceMesh< dimension >& surface_mesh,
          const absl::flat_hash_map< index_t, index_t >&
            surface_vertex_to_unique,
          absl::Span< const index_t > polygon_origins,
          ModelModifier& modifier );

        /// A copy of the corner, line and surface mappings.
        [[nodiscard]] IndexToModelMeshElementsMapping mappings() const;

    protected:
        /// Creates one unique vertex per vertex of the mesh; raises
        /// KernovaException when the model already has unique vertices.
        WireframeBuilderFromOneMesh( Model& model, const Mesh& mesh );

        /// The mappings, for a derived builder to take over.
        [[nodiscard]] IndexToModelMeshElementsMapping& modifiable_mappings();

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn::detail
