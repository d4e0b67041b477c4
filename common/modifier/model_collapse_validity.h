#pragma once

#include <common/modifier/model_validity.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <vector>

namespace quarn
{
    struct BRepCollapseEdgeValidity
    {
        bool same_components{ true };
        ComponentInvalidities< index_t, bool > line_invalidities;
        std::vector< uuid > invalid_lines;
        ComponentInvalidities< PolygonEdge, SurfaceCollapseEdgeValidity< 3 > >
          surface_invalidities;
        std::vector< uuid > invalid_surfaces;
        ComponentInvalidities< PolyhedronFacetEdge, SolidCollapseEdgeValidity >
          block_invalidities;
        std::vector< uuid > invalid_blocks;
    };

    struct SectionCollapseEdgeValidity
    {
        bool same_components{ true };
        ComponentInvalidities< index_t, bool > line_invalidities;
        std::vector< uuid > invalid_lines;
        ComponentInvalidities< PolygonEdge, SurfaceCollapseEdgeValidity< 2 > >
          surface_invalidities;
        std::vector< uuid > invalid_surfaces;
    };

    /// Collapse of the edge onto the point, judged in every component mesh
    /// holding it and across components. A block (or section surface) edge
    /// with both ends inside its mesh is judged by that mesh alone only
    /// when the model holds no other copy of its ends.
    [[nodiscard]] bool is_collapse_edge_valid( const BRep& model,
                                               const Block< 3 >& block,
                                               const PolyhedronFacetEdge& edge,
                                               const Point< 3 >& point );
    /// The end at the kept index stays; the other is brought onto it.
    [[nodiscard]] bool is_collapse_edge_valid( const BRep& model,
                                               const Block< 3 >& block,
                                               const PolyhedronFacetEdge& edge,
                                               unsigned char kept_vertex );
    /// The same verdict, the star of the removed end in the block's mesh
    /// read from `removed`. Preconditions: `removed` was read from the
    /// block's mesh as it is, around the end that the collapse removes.
    [[nodiscard]] bool is_collapse_edge_valid( const BRep& model,
                                               const Block< 3 >& block,
                                               const PolyhedronFacetEdge& edge,
                                               unsigned char kept_vertex,
                                               const SolidVertexStar& removed );
    [[nodiscard]] bool is_collapse_edge_valid( const BRep& model,
                                               const Surface< 3 >& surface,
                                               const PolygonEdge& edge,
                                               const Point< 3 >& point );
    [[nodiscard]] bool is_collapse_edge_valid( const BRep& model,
                                               const Line< 3 >& line,
                                               index_t edge,
                                               const Point< 3 >& point );
    [[nodiscard]] bool is_collapse_edge_valid( const Section& model,
                                               const Surface< 2 >& surface,
                                               const PolygonEdge& edge,
                                               const Point< 2 >& point );
    [[nodiscard]] bool is_collapse_edge_valid( const Section& model,
                                               const Line< 2 >& line,
                                               index_t edge,
                                               const Point< 2 >& point );

    [[nodiscard]] BRepCollapseEdgeValidity collapse_edge_validity(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point );
    [[nodiscard]] BRepCollapseEdgeValidity collapse_edge_validity(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge,
      const Point< 3 >& point );
    [[nodiscard]] BRepCollapseEdgeValidity collapse_edge_validity(
      const BRep& model,
      const Line< 3 >& line,
      index_t edge,
      const Point< 3 >& point );
    [[nodiscard]] SectionCollapseEdgeValidity collapse_edge_validity(
      const Section& model,
      const Surface< 2 >& surface,
      const PolygonEdge& edge,
      const Point< 2 >& point );
    [[nodiscard]] SectionCollapseEdgeValidity collapse_edge_validity(
      const Section& model,
      const Line< 2 >& line,
      index_t edge,
      const Point< 2 >& point );

    /// Records of a collapse onto the vertex at the kept index of the edge.
    [[nodiscard]] BRepCollapseEdgeValidity collapse_edge_validity(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge,
      unsigned char kept_vertex );
    [[nodiscard]] BRepCollapseEdgeValidity collapse_edge_validity(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge,
      unsigned char kept_vertex );

    struct BRepElementsAfterCollapseEdge
    {
        absl::flat_hash_map< uuid, std::vector< ModifiedTriangle< 3 > > >
          triangles;
        absl::flat_hash_map< uuid, std::vector< ModifiedTetrahedron > >
          tetrahedra;
    };

    struct SectionElementsAfterCollapseEdge
    {
        absl::flat_hash_map< uuid, std::vector< ModifiedTriangle< 2 > > >
          triangles;
    };

    /// Simulated elements of the collapse in every component holding the
    /// edge (every listed component has a key).
    [[nodiscard]] BRepElementsAfterCollapseEdge elements_after_collapse_edge(
      const BRep& model,
      const Line< 3 >& line,
      index_t edge,
      const Point< 3 >& point );
    [[nodiscard]] BRepElementsAfterCollapseEdge elements_after_collapse_edge(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge,
      const Point< 3 >& point );
    [[nodiscard]] BRepElementsAfterCollapseEdge elements_after_collapse_edge(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point );
    [[nodiscard]] SectionElementsAfterCollapseEdge elements_after_collapse_edge(
      const Section& model,
      const Line< 2 >& line,
      index_t edge,
      const Point< 2 >& point );
    [[nodiscard]] SectionElementsAfterCollapseEdge elements_after_collapse_edge(
      const Section& model,
      const Surface< 2 >& surface,
      const PolygonEdge& edge,
      const Point< 2 >& point );

    namespace detail
    {
        template< typename Model >
        [[nodiscard]] absl::
          flat_hash_map< uuid, std::vector< ModifiedTriangle< Model::dim > > >
          triangles_after_collapse_edge(
            const Model& model,
            const absl::flat_hash_map< uuid, std::vector< PolygonEdge > >&
              surface_edges,
            const Point< Model::dim >& point );

        [[nodiscard]] absl::flat_hash_map< uuid,
                                           std::vector< ModifiedTetrahedron > >
        tetrahedra_after_collapse_edge(
          const BRep& model,
          const absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >&
            block_edges,
          const Point< 3 >& point );

        /// Every component holding one end of the edge holds the other.
        template< typename Model, typename Edges >
        [[nodiscard]] bool have_same_components( const Model& model,
                                                 const Edges& edges );

        /// Components of that kind whose topology the collapse would break.
        template< typename Model, typename Edges >
        [[nodiscard]] std::vector< uuid > invalid_collapse_lines(
          const Model& model,
          const Edges& edges );
        template< typename Model, typename Edges >
        [[nodiscard]] std::vector< uuid > invalid_collapse_surfaces(
          const Model& model,
          const Edges& edges );
        [[nodiscard]] std::vector< uuid > invalid_collapse_blocks(
          const BRep& model,
          const BRepComponentMeshEdges& edges );

        [[nodiscard]] bool is_collapse_topology_valid(
          const BRep& model,
          const BRepComponentMeshEdges& edges );

        /// Fills the shared components flag and the invalid lines, surfaces
        /// and blocks of the record; every test runs.
        void collapse_topology_validity( BRepCollapseEdgeValidity& record,
                                         const BRep& model,
                                         const BRepComponentMeshEdges& edges );
    } // namespace detail
} // namespace quarn
