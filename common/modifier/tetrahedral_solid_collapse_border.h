#pragma once

#include <absl/container/fixed_array.h>
#include <absl/types/span.h>
#include <cstddef>
#include <kernova/basic/common.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <optional>
#include <utility>

namespace quarn
{
    template< index_t dimension >
    class TetrahedralSolid;
} // namespace quarn

namespace quarn
{
    /// Border facets of the tetrahedra around an edge (a, b).
    struct EdgeBorderFacets
    {
        explicit EdgeBorderFacets( std::size_t nb_tetrahedra )
          : tetrahedra( nb_tetrahedra, std::pair< bool, bool >{ false, false } )
        {
        }

        /// Per tetrahedron around the edge, in around-edge order: its facet
        /// opposite a is on the border, its facet opposite b is.
        absl::FixedArray< std::pair< bool, bool >, 128 > tetrahedra;
        bool is_edge_on_border{ false };
    };

    /// Empty when neither end of the edge lies on the border of the solid.
    std::optional< EdgeBorderFacets > collapse_edge_border_facets(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge );
    /// The same, told whether an end of the edge lies on the border.
    std::optional< EdgeBorderFacets > collapse_edge_border_facets(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      bool is_an_end_on_border );

    /// Classifies the tetrahedra as N (no border facet), A (only the facet
    /// opposite a), B (only the one opposite b) or X (both), and walks them
    /// in order: an event is A after B, B after A, or a non-X after X. The
    /// walk conflicts when it starts off X and has an event, or starts on X
    /// and has two events or, for an inner edge, does not end on X.
    bool has_border_facet_conflict(
      absl::Span< const std::pair< bool, bool > > tetrahedra,
      bool is_edge_on_border );

    /// Whether collapsing the edge would break the border of the solid.
    bool is_collapse_edge_border_conflicting(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge );
} // namespace quarn
