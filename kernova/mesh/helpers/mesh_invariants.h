#pragma once

#include <functional>
#include <kernova/basic/common.h>
#include <string>
#include <vector>

namespace quarn
{
    class Graph;
    template< index_t dimension >
    class SurfaceMesh;
} // namespace quarn

/// O(mesh) checks of the storage invariants, after edits (tests) and on
/// load (native files).
/// `is_active` tells which elements (polygons, edges) are in use; by default
/// all are. Each problem found is appended to `problems` when given.
namespace quarn::detail
{
    /// Checks that adjacencies between active polygons are symmetric and
    /// join the same two vertices; that every vertex link names an active
    /// polygon corner holding the vertex; that every vertex of an active
    /// polygon is linked; that the edges index has an entry for every
    /// polygon edge, users counts matching a recount over all polygons, and
    /// look-ups agreeing with the stored sorted pairs; and that the storage
    /// and attribute sizes match the element counts.
    template< index_t dimension >
    bool check_mesh_invariants(
      const SurfaceMesh< dimension >& mesh,
      const std::function< bool( index_t ) >& is_active = {},
      std::vector< std::string >* problems = nullptr );

    /// Checks that every listed edge end names an existing edge whose end is
    /// that vertex, listed once; that every end of an active edge is listed
    /// by its vertex; and that the storage sizes match the element counts.
    bool check_mesh_invariants(
      const Graph& graph,
      const std::function< bool( index_t ) >& is_active = {},
      std::vector< std::string >* problems = nullptr );
} // namespace quarn::detail
