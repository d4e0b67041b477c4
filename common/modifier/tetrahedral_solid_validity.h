#pragma once

#include <absl/container/fixed_array.h>
#include <array>
#include <cstddef>
#include <kernova/basic/common.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <utility>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class TetrahedralSolid;
} // namespace quarn

// Validity of the edits of a tetrahedral solid, before they are made. For
// each edit: a simulation (tetrahedra_after_*), the tetrahedra the edit would
// leave in place of the ones it replaces; a verdict (is_*_valid) that stops at
// the first failure; a record (*_validity) of everything that fails.
// Simulated tetrahedra refer to the solid's points and to the caller's point:
// they are usable only while both stay as they are.
//
// Every simulated tetrahedron must have a positive volume sign. The edge
// collapse adds topological rules, the edge swap forbids existing fan
// diagonals and the facet swap refuses border facets.

namespace quarn
{
    /// A simulated tetrahedron and the solid tetrahedron it stands for.
    struct ModifiedTetrahedron
    {
        ModifiedTetrahedron() = default;

        ModifiedTetrahedron( Tetrahedron simulated, index_t id )
          : tetrahedron( std::move( simulated ) )
          , tetrahedron_id( id )
        {
        }

        Tetrahedron tetrahedron;
        index_t tetrahedron_id{ NO_ID };
    };

    using TetrahedraAfter = absl::FixedArray< ModifiedTetrahedron, 6 >;

    struct SwapTetrahedraAfter
    {
        SwapTetrahedraAfter( std::size_t nb_tetrahedra,
                             std::size_t nb_replaced_tetrahedra )
          : tetrahedra( nb_tetrahedra )
          , replaced_tetrahedra( nb_replaced_tetrahedra, NO_ID )
        {
        }

        absl::FixedArray< Tetrahedron, 8 > tetrahedra;
        absl::FixedArray< index_t, 64 > replaced_tetrahedra;
    };

    /// Shared by the records: everything starts valid.
    struct SolidTetrahedraValidity
    {
        bool are_tetrahedra_valid{ true };
        std::vector< Tetrahedron > invalid_tetrahedra;
        std::vector< index_t > replaced_tetrahedra;
    };

    struct SolidSplitTetrahedronValidity : public SolidTetrahedraValidity
    {
    };

    struct SolidSplitFacetValidity : public SolidTetrahedraValidity
    {
    };

    struct SolidSplitEdgeValidity : public SolidTetrahedraValidity
    {
    };

    struct SolidMovePointValidity : public SolidTetrahedraValidity
    {
    };

    /// Invalid also when the apex is not in the edge's ring, the ring has
    /// fewer than three vertices, or a fan diagonal (for a ring of three,
    /// the ring's triangle) already exists; a ring that is not closed (a
    /// border edge) has no neighbour across its two ends, so a swap from
    /// one end joins the apex to the other.
    struct SolidSwapEdgeValidity : public SolidTetrahedraValidity
    {
    };

    struct SolidSwapFacetValidity : public SolidTetrahedraValidity
    {
        bool is_on_border{ false };
    };

    struct SolidCollapseEdgeValidity : public SolidTetrahedraValidity
    {
        bool is_topology_valid{ true };
        bool is_border_preserved{ true };
        bool is_link_valid{ true };
    };

    // Split of a tetrahedron at a point.
    std::array< Tetrahedron, 4 > tetrahedra_after_split_tetrahedron(
      const TetrahedralSolid< 3 >& solid,
      index_t tetrahedron,
      const Point< 3 >& point );
    bool is_split_tetrahedron_valid( const TetrahedralSolid< 3 >& solid,
                                     index_t tetrahedron,
                                     const Point< 3 >& point );
    SolidSplitTetrahedronValidity split_tetrahedron_validity(
      const TetrahedralSolid< 3 >& solid,
      index_t tetrahedron,
      const Point< 3 >& point );

    // Split of a facet at a point; the index forms need the solid's facets.
    TetrahedraAfter tetrahedra_after_split_facet(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacet& facet,
      const Point< 3 >& point );
    TetrahedraAfter tetrahedra_after_split_facet(
      const TetrahedralSolid< 3 >& solid,
      index_t facet,
      const Point< 3 >& point );
    bool is_split_facet_valid( const TetrahedralSolid< 3 >& solid,
                               const PolyhedronFacet& facet,
                               const Point< 3 >& point );
    bool is_split_facet_valid( const TetrahedralSolid< 3 >& solid,
                               index_t facet,
                               const Point< 3 >& point );
    SolidSplitFacetValidity split_facet_validity(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacet& facet,
      const Point< 3 >& point );
    SolidSplitFacetValidity split_facet_validity(
      const TetrahedralSolid< 3 >& solid,
      index_t facet,
      const Point< 3 >& point );

    // Split of an edge at a point; the index forms need the solid's edges.
    TetrahedraAfter tetrahedra_after_split_edge(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point );
    TetrahedraAfter tetrahedra_after_split_edge(
      const TetrahedralSolid< 3 >& solid,
      index_t edge,
      const Point< 3 >& point );
    bool is_split_edge_valid( const TetrahedralSolid< 3 >& solid,
                              const PolyhedronFacetEdge& edge,
                              const Point< 3 >& point );
    bool is_split_edge_valid( const TetrahedralSolid< 3 >& solid,
                              index_t edge,
                              const Point< 3 >& point );
    SolidSplitEdgeValidity split_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point );
    SolidSplitEdgeValidity split_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      index_t edge,
      const Point< 3 >& point );

    // Collapse of an edge onto a point, or onto its vertex `kept_vertex` (0
    // keeps the first vertex, 1 the second).
    TetrahedraAfter tetrahedra_after_collapse_edge(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point );
    TetrahedraAfter tetrahedra_after_collapse_edge(
      const TetrahedralSolid< 3 >& solid,
      index_t edge,
      const Point< 3 >& point );
    TetrahedraAfter tetrahedra_after_collapse_edge(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      local_index_t kept_vertex );
    TetrahedraAfter tetrahedra_after_collapse_edge(
      const TetrahedralSolid< 3 >& solid,
      index_t edge,
      local_index_t kept_vertex );
    bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
                                 const PolyhedronFacetEdge& edge,
                                 const Point< 3 >& point );
    bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
                                 index_t edge,
                                 const Point< 3 >& point );
    bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
                                 const PolyhedronFacetEdge& edge,
                                 local_index_t kept_vertex );
    bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
                                 index_t edge,
                                 local_index_t kept_vertex );

    /// What the collapse tests read around a vertex, read once for several
    /// collapses that remove it; valid while the solid is not edited.
    struct SolidVertexStar
    {
        /// Precondition: the vertex is a vertex of the solid.
        SolidVertexStar( const TetrahedralSolid< 3 >& solid, index_t vertex );

        index_t vertex;
        /// polyhedra_around_vertex, vertices_around_vertex and
        /// is_vertex_on_border of the vertex.
        PolyhedraAroundVertex polyhedra;
        VerticesAroundVertex vertices;
        bool is_on_border;
    };

    /// The verdict of is_collapse_edge_valid( solid, edge, kept_vertex ),
    /// the star of the removed end read from `removed`. Preconditions: the
    /// edge's other end is `removed.vertex`, and the star was read from this
    /// solid as it is.
    bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
                                 const PolyhedronFacetEdge& edge,
                                 local_index_t kept_vertex,
                                 const SolidVertexStar& removed );
    SolidCollapseEdgeValidity collapse_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point );
    SolidCollapseEdgeValidity collapse_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      index_t edge,
      const Point< 3 >& point );
    SolidCollapseEdgeValidity collapse_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      local_index_t kept_vertex );
    SolidCollapseEdgeValidity collapse_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      index_t edge,
      local_index_t kept_vertex );

    /// Whether collapsing the edge (a, b) would leave two tetrahedra on the
    /// same four vertices: a tetrahedron holding a but not b is adjacent,
    /// across its facet opposite a, to one holding b (their triangle lies in
    /// the links of both ends, not in the edge's). Both come out flat, so a
    /// volume test that accepts flat tetrahedra lets it through.
    /// Preconditions: a and b are vertices of the solid joined by an edge
    /// of an active tetrahedron, and `around_first` is
    /// polyhedra_around_vertex( a ) read from this solid as it is.
    bool is_collapse_edge_duplicating(
      const TetrahedralSolid< 3 >& solid,
      const std::array< index_t, 2 >& edge_vertices,
      const PolyhedraAroundVertex& around_first );
    bool is_collapse_edge_duplicating(
      const TetrahedralSolid< 3 >& solid,
      const std::array< index_t, 2 >& edge_vertices );

    // Swap of an edge into a fan around `apex`, a vertex of its one ring.
    // The simulation is empty when the apex is not in the ring or the ring
    // has fewer than three vertices.
    SwapTetrahedraAfter tetrahedra_after_swap_edge(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      index_t apex );
    bool is_swap_edge_valid( const TetrahedralSolid< 3 >& solid,
                             const PolyhedronFacetEdge& edge,
                             index_t apex );
    SolidSwapEdgeValidity swap_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      index_t apex );
    /// Whether joining `apex` to every vertex of the edge's one ring would
    /// remake an edge that already exists (its facets would then be held by
    /// four tetrahedra) or, for a ring of three, a triangle an active
    /// tetrahedron holds: the swap of the edge towards the apex, and the
    /// split of the edge whose new vertex is merged with the apex, make
    /// these. Edges are those of active tetrahedra (an edge index hit is
    /// confirmed around the apex). A ring that is not closed (a border
    /// edge) has no neighbour across its two ends. False when the apex is
    /// not in the edge's one ring. Precondition: `edge` is an edge of an
    /// active tetrahedron whose tetrahedra chain into one ring (else a
    /// KernovaException is raised).
    bool is_swap_edge_diagonal_existing( const TetrahedralSolid< 3 >& solid,
                                         const PolyhedronFacetEdge& edge,
                                         index_t apex );

    // Swap of a facet (two tetrahedra into three). The simulation raises
    // KernovaException on a border facet.
    SwapTetrahedraAfter tetrahedra_after_swap_facet(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacet& facet );
    bool is_swap_facet_valid( const TetrahedralSolid< 3 >& solid,
                              const PolyhedronFacet& facet );
    /// Whether the two vertices opposite the facet, in its tetrahedron and
    /// in the adjacent one, are already joined by an edge, which the facet
    /// swap, and the split of the facet whose new vertex is merged with the
    /// vertex opposite it, would make a second time. False on a border
    /// facet. Precondition: `facet` is a facet of an active tetrahedron.
    bool is_swap_facet_diagonal_existing( const TetrahedralSolid< 3 >& solid,
                                          const PolyhedronFacet& facet );
    SolidSwapFacetValidity swap_facet_validity(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacet& facet );

    // Move of a vertex to a point.
    TetrahedraAfter tetrahedra_after_move_point(
      const TetrahedralSolid< 3 >& solid,
      index_t vertex,
      const Point< 3 >& point );
    bool is_move_point_valid( const TetrahedralSolid< 3 >& solid,
                              index_t vertex,
                              const Point< 3 >& point );
    SolidMovePointValidity move_point_validity(
      const TetrahedralSolid< 3 >& solid,
      index_t vertex,
      const Point< 3 >& point );

    /// The tetrahedra around the edge that do not contain `vertex`, each
    /// twice: with the edge's first vertex, then its second, moved to the
    /// vertex's point.
    absl::FixedArray< Tetrahedron, 8 > tetrahedra_after_split_collapse_edge(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      index_t vertex );

    /// Whether splitting both edges and merging their two new vertices would
    /// join the merged vertex twice to one vertex: a vertex other than the
    /// four ends in the one rings of both edges (the edge to it would then
    /// have its tetrahedra in two fans, and its facets could be held by four
    /// tetrahedra). Precondition: `first` and `second` are edges of active
    /// tetrahedra with no common vertex (two opposite edges of one
    /// tetrahedron, for one).
    bool is_split_split_merge_joining_twice(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& first,
      const PolyhedronFacetEdge& second );
} // namespace quarn
