#pragma once

#include <functional>
#include <kernova/basic/common.h>
#include <string>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;
} // namespace quarn

namespace quarn::detail
{
    /// O(mesh), used by the tests and on load. Checks that:
    /// - adjacencies of active polyhedra point to existing active polyhedra
    ///   sharing the facet's vertex set, and are mutual;
    /// - every vertex link names an active polyhedron corner holding the
    ///   vertex, and every vertex of an active polyhedron is linked;
    /// - edge and facet usage counters match a recount over all polyhedra,
    ///   every used edge and facet is indexed and the look-ups agree;
    /// - attribute managers have one value per element;
    /// - with `check_positive_volumes`, active tetrahedra are positive.
    /// `is_active` defaults to every polyhedron. Problems are appended to
    /// `problems` when given.
    bool check_mesh_invariants(
      const SolidMesh< 3 >& solid,
      const std::function< bool( index_t ) >& is_active = {},
      std::vector< std::string >* problems = nullptr,
      bool check_positive_volumes = false );
} // namespace quarn::detail
