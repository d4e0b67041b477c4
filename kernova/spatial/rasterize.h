#pragma once

#include <absl/functional/function_ref.h>
#include <absl/types/span.h>
#include <array>
#include <kernova/geometry/basic_objects.h>
#include <kernova/spatial/grid.h>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurface;

    // Every rasterisation returns cells without duplicates in ascending flat
    // index; an element outside the grid gives an empty list. Non-finite
    // coordinates raise KernovaException. The tests are exact on the input
    // doubles and on the cell bounds as the grid computes them.

    /// Every cell whose closed box meets the segment.
    template< index_t dimension >
    std::vector< CellIndices< dimension > > rasterize_segment(
      const Grid< dimension >& grid,
      const Segment< dimension >& segment );

    /// Every cell whose closed box meets the triangle.
    template< index_t dimension >
    std::vector< CellIndices< dimension > > conservative_rasterize_triangle(
      const Grid< dimension >& grid,
      const Triangle< dimension >& triangle );

    /// Every cell whose closed box meets the tetrahedron.
    std::vector< CellIndices< 3 > > rasterize_tetrahedron(
      const Grid< 3 >& grid,
      const Tetrahedron& tetrahedron );

    /// Whether a cell whose closed box meets the tetrahedron (a cell of
    /// rasterize_tetrahedron) has a flat index that `accept` accepts. The
    /// cells are offered in no set order and the search stops at the first
    /// accepted; `accept` is asked before the exact test, so a cheap filter
    /// spares most of them. Non-finite coordinates raise KernovaException.
    bool tetrahedron_meets_cell_where(
      const Grid< 3 >& grid,
      const Tetrahedron& tetrahedron,
      absl::FunctionRef< bool( index_t ) > accept );

    /// The cells whose centre (cell_barycenter) lies inside the closed
    /// surface or on it. Inside is the parity of the crossings of a ray from
    /// the centre along +x, exact, with a symbolic perturbation of the ray
    /// for the centres whose ray meets an edge or a vertex. The surface must
    /// be closed; its orientation does not matter.
    std::vector< CellIndices< 3 > > rasterize_closed_surface(
      const Grid< 3 >& grid,
      const TriangulatedSurface< 3 >& surface );

    namespace detail
    {
        /// The cells whose centre (cell_barycenter) lies inside the closed
        /// surface made of the triangles (vertex triples of the point list)
        /// or on it. Inside is the parity of the crossings of a ray from the
        /// centre along +x, exact, with a symbolic perturbation of the ray
        /// for the centres whose ray meets an edge or a vertex. The surface
        /// must be closed; its orientation does not matter. Raises
        /// KernovaException for a vertex index out of range.
        std::vector< CellIndices< 3 > > rasterize_closed_surface(
          const Grid< 3 >& grid,
          absl::Span< const Point< 3 > > points,
          absl::Span< const std::array< index_t, 3 > > triangles );
    } // namespace detail
} // namespace quarn
