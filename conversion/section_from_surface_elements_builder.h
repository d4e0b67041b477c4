#pragma once

#include <absl/types/span.h>
#include <conversion/wireframe_builder_from_one_mesh.h>
#include <kernova/basic/mapping.h>
#include <kernova/model/mapping.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;

    /// What the surface mesh's elements became in the section.
    struct SectionElementsMappings
    {
        /// Input vertex to unique vertex of the section.
        GenericMapping< index_t > vertices;
        /// Corner vertices, line edges and polygons of the input to
        /// {corner, 0}, {line, edge} and {surface, polygon}.
        IndexToModelMeshElementsMapping mesh_elements;
    };
} // namespace quarn

namespace quarn::detail
{
    /// Builds a Section from one two-dimensional surface mesh, the indices
    /// of its vertices to become corners and of its edges (in its edges
    /// index) to become lines. The mesh's border becomes lines too; the
    /// listed edges cut the mesh into surfaces or lie inside them, and a
    /// line of one edge inside a surface is split at its middle.
    ///
    /// Preconditions: the section is empty; the mesh outlives the builder;
    /// one build per builder. The constructor enables the mesh's edges and
    /// raises KernovaException, before building anything, for an index past
    /// its vertices or edges; the build unsets the mesh's polygon adjacency
    /// across every listed edge.
    class SectionFromSurfaceElementsBuilder
      : public WireframeBuilderFromOneMesh< Section, SurfaceMesh< 2 > >
    {
    public:
        SectionFromSurfaceElementsBuilder(
          Section& section,
          SurfaceMesh< 2 >& mesh,
          absl::Span< const index_t > corner_vertices,
          absl::Span< const index_t > line_edges );
        ~SectionFromSurfaceElementsBuilder() override;

        SectionElementsMappings build_section_with_surface_mesh();

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn::detail
