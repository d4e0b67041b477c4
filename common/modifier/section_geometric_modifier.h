#pragma once

#include <array>
#include <common/modifier/detail/model_geometric_modifier.h>
#include <common/modifier/vertices_modifier.h>
#include <memory>
#include <vector>

namespace quarn
{
    /// Edits a Section through one editor per line and surface, so that
    /// every component mesh sharing an edited element or vertex changes the
    /// same way. The replacement map of the base relates unique vertices.
    /// The model and the builder must outlive the editor.
    class SectionGeometricModifier : public VerticesModifier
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

        [[nodiscard]] const Section& model() const;

        EdgedCurveModifier< 2 >& line_modifier( const Line< 2 >& line );
        TriangulatedSurfaceModifier< 2 >& surface_modifier(
          const Surface< 2 >& surface );

        [[nodiscard]] bool is_edge_active( const Line< 2 >& line,
                                           index_t edge ) const;
        [[nodiscard]] bool is_edge_active( const Surface< 2 >& surface,
                                           index_t edge ) const;
        [[nodiscard]] bool is_triangle_active( const Surface< 2 >& surface,
                                               index_t triangle ) const;

        [[nodiscard]] index_t updated_vertex( const Line< 2 >& line,
                                              index_t vertex ) const;
        [[nodiscard]] index_t updated_vertex( const Surface< 2 >& surface,
                                              index_t vertex ) const;
        [[nodiscard]] index_t updated_unique_vertex(
          index_t unique_vertex ) const;

        void move_point( index_t unique_vertex, const Point< 2 >& point );
        /// Raise KernovaException when the unique vertex has no component
        /// mesh vertex.
        void translate_point( index_t unique_vertex,
                              const Vector< 2 >& translation );
        void rescale_point( index_t unique_vertex, double factor );
        void rescale_point( index_t unique_vertex,
                            const std::array< double, 2 >& factors );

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

        ComponentMapping clean_edges_lines();
        ComponentMapping clean_triangles_surfaces();
        SectionCleanElementsMappings clean_elements();
        ComponentMapping clean_vertices_lines();
        ComponentMapping clean_vertices_surfaces();
        std::vector< index_t > clean_unique_vertices();
        SectionCleanVerticesMappings clean_vertices();
        SectionCleanMappings clean();

    public:
        class Impl;

    private:
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn
