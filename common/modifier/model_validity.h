/*
 * Declares the questions to ask before editing the mesh of a model: would a split, swap or vertex
 * move leave the components sharing the edited element valid? For a BRep, an is_..._valid function
 * gives a plain verdict, and the ..._validity function with the same arguments gives a record
 * saying which components refuse and why. Sections have verdicts alone. The elements_after_...
 * functions return the simulated elements themselves, for callers who want to measure them. The
 * model comes in by const reference throughout, so applying the edit is a separate step for the
 * caller.
 */
#pragma once

#include <absl/container/flat_hash_map.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <common/modifier/triangulated_surface_validity.h>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <kernova/model/model_forward.h>
#include <vector>

namespace quarn
{
    // Declarations are enough for these two, as they appear here just as reference parameters;
    // code that builds a point or an identifier needs their own headers.
    template< index_t dimension >
    class Point;
    class VertexIdentifier;

    /// A mesh element with the mesh-level record reporting its edit invalid.
    template< typename Element, typename Validity >
    struct Invalidity
    {
        // Numbered within one component's mesh, so it means nothing without the uuid under which
        // its list is stored.
        Element element;
        Validity validity;
    };

    // A component with nothing to report has no key, so test with contains() before at(), which
    // fails on a missing key. The value is a list because one mesh can hold the edited model
    // element more than once.
    template< typename Element, typename Validity >
    using ComponentInvalidities =
      absl::flat_hash_map< uuid,
                           std::vector< Invalidity< Element, Validity > > >;

    // Shared by the surface and block entry points: splitting a facet that lies on a surface also
    // splits the surface's triangle and the facet of the block on the other side. The edit is
    // accepted when both maps are empty.
    struct BRepSplitTriangleValidity
    {
        ComponentInvalidities< index_t, SurfaceSplitTriangleValidity< 3 > >
          surface_invalidities;
        ComponentInvalidities< PolyhedronFacet, SolidSplitFacetValidity >
          block_invalidities;
    };

    // There is no map for lines. What a split started from a Line breaks is reported through the
    // surfaces and blocks around that line.
    struct BRepSplitEdgeValidity
    {
        ComponentInvalidities< PolygonEdge, SurfaceSplitEdgeValidity< 3 > >
          surface_invalidities;
        ComponentInvalidities< PolyhedronFacetEdge, SolidSplitEdgeValidity >
          block_invalidities;
    };

    struct BRepSwapFacetValidity
    {
        // Surfaces holding the facet as one of their triangles. Just the uuid is kept, because the
        // refusal comes from the facet being there at all and not from the shape of a simulated
        // triangle.
        std::vector< uuid > invalid_surfaces;
        ComponentInvalidities< PolyhedronFacet, SolidSwapFacetValidity >
          block_invalidities;
    };

    // Read is_on_line first. When it is true the other four fields are empty, which on their own
    // would look like an accepted swap. Otherwise the swap is accepted when all four are empty.
    struct BRepSwapEdgeValidity
    {
        /// The edge lies on a model line; nothing else is filled then.
        bool is_on_line{ false };
        ComponentInvalidities< PolygonEdge, SurfaceSwapEdgeValidity< 3 > >
          surface_invalidities;
        // Surfaces that cannot follow the swap, as opposed to those whose new triangles are bad.
        // Swapping the base diagonal of two stacked pyramids towards the upper apex lists the
        // base, since that apex is not one of its vertices.
        std::vector< uuid > invalid_surfaces;
        ComponentInvalidities< PolyhedronFacetEdge, SolidSwapEdgeValidity >
          block_invalidities;
        // Blocks that cannot follow the swap, such as one whose mesh has no copy of the apex to
        // swap towards.
        std::vector< uuid > invalid_blocks;
    };

    // One unique vertex can have copies in several surfaces and blocks, so a single move may fill
    // several keys in both maps.
    struct BRepMovePointValidity
    {
        ComponentInvalidities< index_t, SurfaceMovePointValidity< 3 > >
          surface_invalidities;
        ComponentInvalidities< index_t, SolidMovePointValidity >
          block_invalidities;
    };

    /// Elements a model edge swap would create, for every component sharing
    /// the edge (an empty list where nothing would be created).
    struct BRepElementsAfterSwapEdge
    {
        absl::flat_hash_map< uuid, std::vector< Triangle< 3 > > > triangles;
        // Unlike in the validity records, a key here does not signal a problem, and a missing
        // result shows as an empty list. For the two pyramids swapped towards the upper apex, both
        // blocks have a key and the lower one's list is empty.
        absl::flat_hash_map< uuid, std::vector< Tetrahedron > > tetrahedra;
    };

    /// Number of copies of the unique vertex in the component's mesh.
    [[nodiscard]] index_t count_component_mesh_vertices(
      const VertexIdentifier& identifier,
      const uuid& component,
      index_t unique_vertex );

    [[nodiscard]] bool is_split_triangle_valid( const BRep& model,
                                                const Surface< 3 >& surface,
                                                index_t triangle,
                                                const Point< 3 >& point );
    // Same arguments as the verdict; use it when the caller must know which surface or block
    // refuses.
    [[nodiscard]] BRepSplitTriangleValidity split_triangle_validity(
      const BRep& model,
      const Surface< 3 >& surface,
      index_t triangle,
      const Point< 3 >& point );
    // The facet is numbered in this block's mesh, yet the answer also covers the other components
    // that share it.
    [[nodiscard]] bool is_split_facet_valid( const BRep& model,
                                             const Block< 3 >& block,
                                             const PolyhedronFacet& facet,
                                             const Point< 3 >& point );
    [[nodiscard]] BRepSplitTriangleValidity split_facet_validity(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacet& facet,
      const Point< 3 >& point );

    // The three overloads name the same model edge from a block, a surface or a line, each with
    // indices of that component's own mesh. Take a line edge from x = 0 to x = 1: a point at x =
    // 0.5 is accepted, one at x = 2 is refused.
    [[nodiscard]] bool is_split_edge_valid( const BRep& model,
                                            const Block< 3 >& block,
                                            const PolyhedronFacetEdge& edge,
                                            const Point< 3 >& point );
    [[nodiscard]] bool is_split_edge_valid( const BRep& model,
                                            const Surface< 3 >& surface,
                                            const PolygonEdge& edge,
                                            const Point< 3 >& point );
    [[nodiscard]] bool is_split_edge_valid( const BRep& model,
                                            const Line< 3 >& line,
                                            index_t edge,
                                            const Point< 3 >& point );
    [[nodiscard]] BRepSplitEdgeValidity split_edge_validity(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point );
    [[nodiscard]] BRepSplitEdgeValidity split_edge_validity(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge,
      const Point< 3 >& point );
    [[nodiscard]] BRepSplitEdgeValidity split_edge_validity(
      const BRep& model,
      const Line< 3 >& line,
      index_t edge,
      const Point< 3 >& point );

    // A facet lying on a surface is refused whatever its shape, since the swap would remove it
    // from the block while the surface keeps its triangle.
    [[nodiscard]] bool is_swap_facet_valid( const BRep& model,
                                            const Block< 3 >& block,
                                            const PolyhedronFacet& facet );
    [[nodiscard]] BRepSwapFacetValidity swap_facet_validity(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacet& facet );

    /// False for an edge on a model line: swapping it would take the line's
    /// edge out of the surface meshes.
    [[nodiscard]] bool is_swap_edge_valid( const BRep& model,
                                           const Block< 3 >& block,
                                           const PolyhedronFacetEdge& edge,
                                           index_t apex );
    // No apex is passed, because the triangle named by the edge supplies it: edge 2 of triangle
    // (0,1,2) joins 2 and 0, so the apex is 1.
    [[nodiscard]] bool is_swap_edge_valid( const BRep& model,
                                           const Surface< 3 >& surface,
                                           const PolygonEdge& edge );
    [[nodiscard]] BRepSwapEdgeValidity swap_edge_validity(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge,
      index_t apex );
    [[nodiscard]] BRepSwapEdgeValidity swap_edge_validity(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge );

    // Takes the model-wide vertex index, not a mesh vertex, because all copies have to move
    // together.
    [[nodiscard]] bool is_move_point_valid( const BRep& model,
                                            index_t unique_vertex,
                                            const Point< 3 >& point );
    [[nodiscard]] BRepMovePointValidity move_point_validity(
      const BRep& model,
      index_t unique_vertex,
      const Point< 3 >& point );

    /// Simulation of the swap towards `apex`, a vertex of the block's mesh.
    [[nodiscard]] BRepElementsAfterSwapEdge elements_after_swap_edge(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge,
      index_t apex );
    // For a diagonal shared by two triangles and by two tetrahedra in each of two blocks, this
    // gives two triangles and two tetrahedra per block.
    [[nodiscard]] BRepElementsAfterSwapEdge elements_after_swap_edge(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge );

    /// Tetrahedra of every block after the move; surfaces and lines add
    /// nothing. The simulated tetrahedra refer to `point`.
    [[nodiscard]] absl::flat_hash_map< uuid,
                                       std::vector< ModifiedTetrahedron > >
    elements_after_move_point( const BRep& model,
                               index_t unique_vertex,
                               const Point< 3 >& point );

    // The Section functions return no record, so a refusal does not say which component caused it.
    [[nodiscard]] bool is_move_point_valid( const Section& model,
                                            index_t unique_vertex,
                                            const Point< 2 >& point );
    [[nodiscard]] bool is_split_edge_valid( const Section& model,
                                            const Line< 2 >& line,
                                            index_t edge,
                                            const Point< 2 >& point );
    [[nodiscard]] bool is_split_edge_valid( const Section& model,
                                            const Surface< 2 >& surface,
                                            const PolygonEdge& edge,
                                            const Point< 2 >& point );
    // Good geometry is not enough: an edge that a model line also holds is refused, even for a
    // line lying inside the surface.
    [[nodiscard]] bool is_swap_edge_valid( const Section& model,
                                           const Surface< 2 >& surface,
                                           const PolygonEdge& edge );

    namespace detail
    {
        /// Verdict of the swap of the edge described, towards the apex
        /// unique vertex.
        [[nodiscard]] bool is_swap_edge_valid(
          const BRep& model,
          const BRepComponentMeshEdges& edges,
          index_t apex );

        /// Triangles after swapping every listed edge; every surface gets an
        /// entry. Raises on an edge without a neighbouring triangle.
        [[nodiscard]] absl::flat_hash_map< uuid, std::vector< Triangle< 3 > > >
        triangles_after_swap_edge(
          const BRep& model,
          const absl::flat_hash_map< uuid, std::vector< PolygonEdge > >&
            surface_edges );

        /// Tetrahedra after swapping every listed edge towards every copy of
        /// the apex unique vertex in the block; every block gets an entry.
        [[nodiscard]] absl::flat_hash_map< uuid, std::vector< Tetrahedron > >
        tetrahedra_after_swap_edge(
          const BRep& model,
          const absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >&
            block_edges,
          index_t apex );
    } // namespace detail
} // namespace quarn
