#pragma once

#include <absl/types/span.h>
#include <conversion/wireframe_builder_from_one_mesh.h>
#include <kernova/basic/mapping.h>
#include <kernova/model/mapping.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;

    /// What the solid's elements became in a model without block meshes.
    struct SolidElementsMappings
    {
        /// Solid vertex to unique vertex of the model.
        GenericMapping< index_t > vertices;
        /// Corner vertices, line edges and surface facets of the solid to
        /// {corner, 0}, {line, edge} and {surface, polygon}.
        IndexToModelMeshElementsMapping mesh_elements;
    };

    /// What the solid's elements became in a model with block meshes.
    struct SolidToBRepMappings
    {
        GenericMapping< index_t > vertices;
        IndexToModelMeshElementsMapping mesh_elements;
        /// Solid polyhedron to {block, polyhedron}: several when a split
        /// divided it.
        GenericMapping< index_t, MeshElement > blocks;
    };
} // namespace quarn

namespace quarn::detail
{
    /// Builds a BRep from one solid mesh and three index lists of it: the
    /// vertices to become corners, the edges to become lines and the facets
    /// to become surfaces. Unique vertex i of the model is solid vertex i.
    /// Besides the listed edges, every edge bounding the listed facets once
    /// or shared by three or more of them becomes a line, and a line is cut
    /// by a corner where the number of facets along it changes.
    ///
    /// Preconditions: the model is empty; the solid outlives the builder;
    /// one build per builder. The constructor enables the solid's edges and
    /// facets and raises KernovaException, before building anything, for an
    /// index past the solid's vertices, edges or facets.
    class BRepFromSolidElementsBuilder
      : public WireframeBuilderFromOneMesh< BRep, SolidMesh< 3 > >
    {
    public:
        BRepFromSolidElementsBuilder( BRep& model,
                                      SolidMesh< 3 >& solid,
                                      absl::Span< const index_t > corner_vertices,
                                      absl::Span< const index_t > line_edges,
                                      absl::Span< const index_t > surface_facets );
        ~BRepFromSolidElementsBuilder() override;

        /// A listed corner, a wireframe vertex without exactly two edges, or
        /// one whose two edges are sides of different numbers of listed
        /// facets.
        [[nodiscard]] bool is_corner( index_t vertex ) const override;

        /// Blocks without meshes, found by ray casting between the surfaces.
        /// Cuts the solid's polyhedron adjacencies along the listed facets.
        SolidElementsMappings build_brep_without_block_mesh();

        /// Blocks meshed with the solid's polyhedra; the solid's border
        /// facets become surfaces too. A tetrahedral solid is copied and the
        /// copy edited with the model (lines of one edge inside a surface,
        /// surfaces of a single facet and interior surface edges joining
        /// lines that bound only that surface are split) so that the result
        /// is valid; another solid is used as it is, with a warning, and its
        /// polyhedron adjacencies are cut along the surfaces.
        SolidToBRepMappings build_brep_with_block_mesh();

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn::detail
