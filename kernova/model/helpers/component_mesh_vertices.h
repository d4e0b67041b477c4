#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>
#include <array>
#include <kernova/basic/common.h>
#include <kernova/geometry/point.h>
#include <kernova/model/components/component_type.h>
#include <kernova/model/model_forward.h>
#include <optional>
#include <vector>

namespace quarn
{
    /// For each component of that type holding vertices of both lists, every
    /// pair (vertex of first, vertex of second), in the order of the lists.
    [[nodiscard]] absl::flat_hash_map< uuid,
                                       std::vector< std::array< index_t, 2 > > >
    component_mesh_vertex_pairs( absl::Span< const ComponentMeshVertex > first,
                                 absl::Span< const ComponentMeshVertex > second,
                                 const ComponentType& type );

    /// Unique vertices of the element's vertices, in its local order (NO_ID
    /// for a vertex without one).
    [[nodiscard]] std::array< index_t, 2 > edge_unique_vertices(
      const BRep& model,
      const Line< 3 >& line,
      index_t edge );
    [[nodiscard]] std::array< index_t, 2 > edge_unique_vertices(
      const Section& model,
      const Line< 2 >& line,
      index_t edge );
    [[nodiscard]] std::array< index_t, 2 > edge_unique_vertices(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge );
    [[nodiscard]] std::array< index_t, 2 > edge_unique_vertices(
      const Section& model,
      const Surface< 2 >& surface,
      const PolygonEdge& edge );
    [[nodiscard]] std::array< index_t, 2 > edge_unique_vertices(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge );

    [[nodiscard]] PolygonVertices polygon_unique_vertices(
      const BRep& model,
      const Surface< 3 >& surface,
      index_t polygon );
    [[nodiscard]] PolygonVertices polygon_unique_vertices(
      const Section& model,
      const Surface< 2 >& surface,
      index_t polygon );
    [[nodiscard]] PolyhedronFacetVertices polygon_unique_vertices(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacet& facet );
    [[nodiscard]] PolyhedronVertices polyhedron_unique_vertices(
      const BRep& model,
      const Block< 3 >& block,
      index_t polyhedron );

    /// Two copies of a unique vertex lying at different points.
    struct UniqueVertexCopiesApart
    {
        ComponentMeshVertex first;
        Point< 3 > first_point;
        ComponentMeshVertex other;
        Point< 3 > other_point;
    };

    /// The first copy of the unique vertex in a corner, line or surface and
    /// the first such copy at another point (block copies are not read);
    /// none when they all lie at one point. The unique vertex must be one
    /// of the model's.
    [[nodiscard]] std::optional< UniqueVertexCopiesApart >
      unique_vertex_copies_apart( const BRep& model, index_t unique_vertex );
} // namespace quarn
