#pragma once

#include <absl/types/span.h>
#include <array>
#include <functional>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/point.h>
#include <optional>

namespace quarn
{
    class BRep;
    class Section;
    class BRepGeometricModifier;
    class SectionGeometricModifier;
    template< index_t dimension >
    class Metric;
} // namespace quarn

namespace quarn
{
    template< index_t dimension >
    struct SurfaceRelaxerOptions
    {
        /// Valence and short-edge collapses, then vertex moves.
        bool relax_vertices{ false };
        /// Edge swaps raising the smaller quality of the two triangles.
        bool swap_edges{ false };
        /// Target edge length, used only by the short-edge collapses.
        std::optional< std::reference_wrapper< const Metric< dimension > > >
          metric{};
    };

    /// Improves in place the triangles of every surface of the model, in
    /// the order of its surface range, through `modifier`, the editor of
    /// that same model, so that lines and blocks sharing an edited element
    /// follow. When every surface of a BRep is listed and no block mesh
    /// holds their vertices, surfaces run side by side instead, in two
    /// passes. Two surfaces are bound when they share a unique vertex on no
    /// corner, or lie within 1e-2 rad of one plane about a shared corner;
    /// surfaces sharing only corners otherwise are not. The first pass
    /// relaxes each surface but the vertices within two edges of the
    /// corners it shares with surfaces not bound to it (and the triangles
    /// around the first ring of them), which stay as they are; the second
    /// relaxes each surface holding such corners starting from the
    /// vertices within three edges of them, unrestricted. In each pass the
    /// surfaces are coloured so that surfaces bound (first pass) or sharing
    /// a unique vertex (second pass) differ, the most connected first
    /// taking the smallest free colour, and each surface starts once those
    /// of smaller colour are done. The result is that of the two passes
    /// one after the other, each by colour (then listed order), on any
    /// number of threads; the unique vertices of each surface's collapses
    /// are reserved beforehand in the listed order in each pass, the
    /// unused ones left tied to nothing until the unique vertices are
    /// cleaned. Otherwise surfaces are relaxed one after the other on the
    /// calling thread. Swaps run first: an edge swap is made when it raises the
    /// smaller quality of its two triangles to at least 1.01 times the old
    /// one. Then each vertex on no corner and no line is removed by an edge
    /// collapse when its valence is 3, 4 or 5 (5: towards a vertex of
    /// valence 5), or when one of its edges is shorter than half the metric
    /// at the vertex; such a short edge to a vertex that a line, a corner
    /// or another surface holds (never to an inner one) takes the vertex
    /// onto that one (which does not move; its copies are
    /// tied to the merged unique vertex) when that raises the smallest
    /// quality around it, the shortest edge first. Else the vertex is
    /// moved towards the mean of the equilateral
    /// apexes of its one ring when that raises the smallest quality around
    /// it and folds no triangle. A surface stops quietly after 64 times its
    /// vertices and triangles plus 1000 queue entries. Replaced triangles
    /// stay deactivated: cleaning is the caller's business.
    ///
    /// While a surface is relaxed its mesh carries the vertex attributes
    /// "stamp", "fixed" and "BRepSurfaceRelaxer 2d" and the polygon
    /// attributes "stamp" and "quality", deleted when the surface is done,
    /// also on an exception. Refused with KernovaException before any edit:
    /// a listed identifier naming no surface, a listed surface mesh that
    /// already holds one of those attributes or a non-finite point. A
    /// surface mesh that is not a triangulated surface raises std::bad_cast.
    /// Other errors pass through, the surfaces already relaxed keeping
    /// their edits (side by side, a surface after a failed neighbour is not
    /// relaxed, and the failure of the first failed surface in the list is
    /// raised).
    void relax_surfaces( const BRep& model,
                         BRepGeometricModifier& modifier,
                         const SurfaceRelaxerOptions< 3 >& options );
    void relax_surfaces( const BRep& model,
                         BRepGeometricModifier& modifier,
                         const SurfaceRelaxerOptions< 3 >& options,
                         absl::Span< const uuid > surfaces );

    /// The same relaxation for a section, in its own coordinates, with the
    /// vertex attributes "stamp" and "fixed" and the polygon attributes
    /// "stamp" and "quality"; a swap is judged without normals and a move
    /// by the section's own validity test (positive areas).
    void relax_surfaces( const Section& model,
                         SectionGeometricModifier& modifier,
                         const SurfaceRelaxerOptions< 2 >& options );
    void relax_surfaces( const Section& model,
                         SectionGeometricModifier& modifier,
                         const SurfaceRelaxerOptions< 2 >& options,
                         absl::Span< const uuid > surfaces );

    namespace detail
    {
        /// 4·s0·s1·s2 / (s0 + s1 + s2), s_i the sine of the angle at vertex
        /// i: 1 for an equilateral triangle, 0 for a flat one; not a number
        /// when an edge is not longer than 1e-30. Never raises.
        [[nodiscard]] double triangle_quality(
          const std::array< Point< 3 >, 3 >& points );
        [[nodiscard]] double triangle_quality(
          const std::array< Point< 2 >, 3 >& points );

        /// Angle at a between b − a and c − a. Raises KernovaException when
        /// one of them is not longer than 1e-30.
        template< index_t dimension >
        [[nodiscard]] double vertex_angle( const Point< dimension >& a,
                                           const Point< dimension >& b,
                                           const Point< dimension >& c );

        /// Apex of the equilateral triangle on p → q, to its left. Raises
        /// KernovaException when p and q are not 1e-30 apart.
        [[nodiscard]] Point< 2 > equilateral_apex( const Point< 2 >& p,
                                                   const Point< 2 >& q );

        /// Whether a swap replacing triangles of smallest quality `old`
        /// (not a number when unknown) by triangles of qualities `q1` and
        /// `q2` improves enough: both defined and min(q1, q2) / old not
        /// below 1.01 (a ratio that is not a number passes).
        [[nodiscard]] bool is_swap_improving( double old, double q1, double q2 );

        /// Whether the angle sums at the ends of a swapped edge keep the
        /// quadrilateral convex: neither above π (not a number passes).
        [[nodiscard]] bool is_swap_convex( double alpha_a, double alpha_b );
    } // namespace detail
} // namespace quarn
