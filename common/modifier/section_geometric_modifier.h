#pragma once

#include <array>
#include <common/modifier/detail/model_geometric_modifier_front.h>
#include <memory>
#include <vector>

namespace quarn
{
    /// Edits a Section through one editor per line and surface, so that
    /// every component mesh sharing an edited element or vertex changes the
    /// same way. The replacement map of the base relates unique vertices.
    /// The model and the builder must outlive the editor. Refusals and
    /// inactive elements as for BRepGeometricModifier.
    class SectionGeometricModifier
      : public internal::ModelGeometricModifierFront< Section >
    {
    public:
        struct SectionSplitTriangleInfo
        {
            index_t new_unique_vertex{ NO_ID };
            ComponentRecords<
              TriangulatedSurfaceModifier< 2 >::SplitTriangleInfo >
              surfaces;
        };

        struct SectionSplitPolygonEdgeInfo
        {
            index_t new_unique_vertex{ NO_ID };
            /// Per line, the vertex each split created.
            ComponentRecords< index_t > lines;
            ComponentRecords<
              TriangulatedSurfaceModifier< 2 >::SplitPolygonEdgeInfo >
              surfaces;
        };

        struct SectionCollapsePolygonEdgeInfo : ModelCollapseEdgeInfo< 2 >
        {
        };

        struct SectionCleanElementsMappings
        {
            ComponentMapping lines;
            ComponentMapping surfaces;
        };

        struct SectionCleanVerticesMappings
        {
            ComponentMapping lines;
            ComponentMapping surfaces;
            std::vector< index_t > unique_vertices;
        };

        struct SectionCleanMappings
        {
            SectionCleanVerticesMappings vertices;
            SectionCleanElementsMappings elements;
        };

    public:
        /// Converts surface meshes into triangulated surfaces.
        SectionGeometricModifier( const Section& model,
                                  SectionBuilder& builder );
        SectionGeometricModifier( SectionGeometricModifier&& other ) noexcept;
        ~SectionGeometricModifier() override;

        SectionSplitTriangleInfo split_triangle( const Surface< 2 >& surface,
                                                 index_t triangle,
                                                 const Point< 2 >& point );
        SectionSplitPolygonEdgeInfo split_edge( const Surface< 2 >& surface,
                                                const PolygonEdge& edge,
                                                const Point< 2 >& point );
        SectionSplitPolygonEdgeInfo split_edge( const Line< 2 >& line,
                                                index_t edge,
                                                const Point< 2 >& point );

        SectionCollapsePolygonEdgeInfo collapse_edge(
          const Surface< 2 >& surface,
          const PolygonEdge& edge,
          const Point< 2 >& point );
        SectionCollapsePolygonEdgeInfo collapse_edge( const Line< 2 >& line,
                                                      index_t edge,
                                                      const Point< 2 >& point );

        ComponentRecords< TriangulatedSurfaceModifier< 2 >::SwapEdgeInfo >
        swap_edge( const Surface< 2 >& surface, const PolygonEdge& edge );

        SectionCleanElementsMappings clean_elements();
        SectionCleanVerticesMappings clean_vertices();
        SectionCleanMappings clean();

    public:
        class Impl;

    private:
        [[nodiscard]] Impl& impl() const;
    };
} // namespace quarn
