#pragma once

#include <absl/types/span.h>
#include <explicit/detail/isovalue_insertion.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class TetrahedralSolid;
} // namespace quarn

namespace quarn::detail
{
    /// The facets of the block mesh lying on an inserted isovalue: for each
    /// insertion in order, each facet, seen from its tetrahedron of lower
    /// index (border facets from their only one), in tetrahedron then local
    /// facet order, whose three vertex values of the insertion's attribute
    /// all equal one of its isovalues (floating-point equality). A facet
    /// selected by several insertions is listed once per insertion.
    ///
    /// Raises the attribute manager's lookup error when the mesh lacks an
    /// insertion's vertex attribute or it does not hold doubles.
    [[nodiscard]] std::vector< PolyhedronFacet > isovalue_block_facets(
      const TetrahedralSolid< 3 >& mesh,
      absl::Span< const IsovalueInsertion > insertions );
} // namespace quarn::detail
