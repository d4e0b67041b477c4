#pragma once

#include <array>
#include <common/modifier/detail/model_geometric_modifier_front.h>
#include <memory>
#include <vector>

namespace quarn
{
    /// Edits a BRep through one editor per line, surface and block, so that
    /// every component mesh sharing an edited element or vertex changes the
    /// same way. The replacement map of the base relates unique vertices.
    /// The model and the builder must outlive the editor.
    ///
    /// Every public entry refuses, with KernovaException "[<operation>] ..."
    /// and before changing anything: a component that is not one of the
    /// model's own, an element or local index out of range, a unique vertex
    /// out of range and a point with a non-finite coordinate. An inactive
    /// element is no error: the edit changes nothing and answers an empty
    /// record (a split still creates its unique vertex, but for a
    /// tetrahedron split).
    class BRepGeometricModifier
      : public internal::ModelGeometricModifierFront< BRep >
    {
    public:
        struct BRepSplitTriangleInfo
        {
            index_t new_unique_vertex{ NO_ID };
            ComponentRecords<
              TriangulatedSurfaceModifier< 3 >::SplitTriangleInfo >
              surfaces;
            ComponentRecords< TetrahedralSolidModifier::SolidSplitFacetInfo >
              blocks;
        };

        struct BRepSplitTetrahedronInfo
        {
            index_t new_unique_vertex{ NO_ID };
            ComponentRecords< TetrahedralSolidModifier::SolidSplitInfo > blocks;
        };

        struct BRepSplitPolygonEdgeInfo
        {
            index_t new_unique_vertex{ NO_ID };
            /// Per line, the vertex each split created.
            ComponentRecords< index_t > lines;
            ComponentRecords<
              TriangulatedSurfaceModifier< 3 >::SplitPolygonEdgeInfo >
              surfaces;
            ComponentRecords< TetrahedralSolidModifier::SolidSplitEdgeInfo >
              blocks;
        };

        struct BRepCollapsePolygonEdgeInfo : ModelCollapseEdgeInfo< 3 >
        {
            ComponentRecords< TetrahedralSolidModifier::SolidCollapseEdgeInfo >
              blocks;
        };

        struct BRepSwapEdgeInfo
        {
            ComponentRecords< TriangulatedSurfaceModifier< 3 >::SwapEdgeInfo >
              surfaces;
            ComponentRecords< TetrahedralSolidModifier::SolidSwapEdgeInfo >
              blocks;
        };

        struct BRepCleanElementsMappings
        {
            ComponentMapping lines;
            ComponentMapping surfaces;
            ComponentMapping blocks;
        };

        struct BRepCleanVerticesMappings
        {
            ComponentMapping lines;
            ComponentMapping surfaces;
            ComponentMapping blocks;
            std::vector< index_t > unique_vertices;
        };

        struct BRepCleanMappings
        {
            BRepCleanVerticesMappings vertices;
            BRepCleanElementsMappings elements;
        };

    public:
        /// Converts surface meshes into triangulated surfaces and block
        /// meshes into tetrahedral solids.
        BRepGeometricModifier( const BRep& model, BRepBuilder& builder );
        BRepGeometricModifier( BRepGeometricModifier&& other ) noexcept;
        BRepGeometricModifier& operator=(
          BRepGeometricModifier&& other ) noexcept;
        ~BRepGeometricModifier() override;

        using ModelGeometricModifierFront::updated_vertex;

        /// The block's editor, created on first use and kept until the model
        /// editor dies.
        TetrahedralSolidModifier& block_modifier( const Block< 3 >& block );
        [[nodiscard]] bool is_tetrahedron_active( const Block< 3 >& block,
                                                  index_t tetrahedron ) const;
        [[nodiscard]] index_t updated_vertex( const Block< 3 >& block,
                                              index_t vertex ) const;

        BRepSplitTriangleInfo split_triangle( const Surface< 3 >& surface,
                                              index_t triangle,
                                              const Point< 3 >& point );
        BRepSplitTriangleInfo split_facet( const Block< 3 >& block,
                                           const PolyhedronFacet& facet,
                                           const Point< 3 >& point );
        BRepSplitTetrahedronInfo split_tetrahedron( const Block< 3 >& block,
                                                    index_t tetrahedron,
                                                    const Point< 3 >& point );
        BRepSplitPolygonEdgeInfo split_edge( const Block< 3 >& block,
                                             const PolyhedronFacetEdge& edge,
                                             const Point< 3 >& point );
        BRepSplitPolygonEdgeInfo split_edge( const Surface< 3 >& surface,
                                             const PolygonEdge& edge,
                                             const Point< 3 >& point );
        BRepSplitPolygonEdgeInfo split_edge( const Line< 3 >& line,
                                             index_t edge,
                                             const Point< 3 >& point );

        BRepCollapsePolygonEdgeInfo collapse_edge( const Surface< 3 >& surface,
                                                   const PolygonEdge& edge,
                                                   const Point< 3 >& point );
        BRepCollapsePolygonEdgeInfo collapse_edge( const Line< 3 >& line,
                                                   index_t edge,
                                                   const Point< 3 >& point );
        BRepCollapsePolygonEdgeInfo collapse_edge(
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          const Point< 3 >& point );

        /// Every block holding the facet swaps its own copy of it. Raises
        /// KernovaException, swapping nothing, when a surface holds the facet
        /// or when it lies on the border of one of those blocks.
        ComponentRecords< TetrahedralSolidModifier::SolidSwapFacetInfo >
        swap_facet( const Block< 3 >& block, const PolyhedronFacet& facet );
        /// The apex is a vertex of the block's mesh. Raises KernovaException,
        /// swapping nothing, when a block holding the edge has no copy of the
        /// apex.
        BRepSwapEdgeInfo swap_edge( const Block< 3 >& block,
                                    const PolyhedronFacetEdge& edge,
                                    index_t apex );
        BRepSwapEdgeInfo swap_edge( const Surface< 3 >& surface,
                                    const PolygonEdge& edge );
        ComponentRecords<
          TetrahedralSolidModifier::SolidRemoveMultipleAdjacencyInfo >
        remove_double_adjacency( const Block< 3 >& block,
                                 const PolyhedronFacetEdge& edge );
        ComponentRecords<
          TetrahedralSolidModifier::SolidRemoveMultipleAdjacencyInfo >
        remove_triple_adjacency( const Block< 3 >& block,
                                 const PolyhedronVertex& vertex );

        ComponentMapping clean_tetrahedra_blocks();
        BRepCleanElementsMappings clean_elements();
        ComponentMapping clean_vertices_blocks();
        BRepCleanVerticesMappings clean_vertices();
        BRepCleanMappings clean();

    public:
        class Impl;

    private:
        [[nodiscard]] Impl& impl() const;
    };
} // namespace quarn
