/*
 * Defines small value types that name a part of a mesh, either by its owner's index and a local
 * index or by a uuid and an index. Equality and hash use the same members in each type, so the
 * handles can serve as keys in Abseil hash containers. Index members default to NO_ID or NO_LID,
 * which marks a handle that has not been set. Polygon corners and polygon edges convert into each
 * other because an edge has the local index of the corner where it starts. The aliases at the end
 * are inlined vectors, which allocate on the heap only when a list outgrows its inline capacity.
 */
#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/hash/hash.h>
#include <array>
#include <compare>
#include <kernova/basic/common.h>
#include <kernova/basic/indexed_key.h>
#include <kernova/basic/uuid.h>
#include <utility>

namespace quarn
{
    // Declared ahead because PolygonVertex has a constructor that takes a PolygonEdge, while
    // PolygonEdge itself needs the complete PolygonVertex.
    struct PolygonEdge;

    /// Corner `vertex_id` (local index) of polygon `polygon_id`.
    struct PolygonVertex
    {
        // Has to be written out, since the other constructors suppress the implicit one. It leaves
        // both ids at their null defaults.
        PolygonVertex() = default;
        PolygonVertex( index_t polygon, local_index_t vertex )
          : polygon_id( polygon )
          , vertex_id( vertex )
        {
        }
        /// The corner at which the polygon edge starts.
        explicit PolygonVertex( const PolygonEdge& edge );

        // Compares members in declaration order, so corners sort by polygon first and then by
        // local vertex. Swapping the two fields would change the sort order. Defaulting this
        // operator also provides operator==.
        friend auto operator<=>( const PolygonVertex&,
                                 const PolygonVertex& ) = default;
        // Abseil finds this friend by argument-dependent lookup. The hash state is moved in and
        // the combined state returned, because it cannot be copied.
        template< typename H >
        friend H AbslHashValue( H h, const PolygonVertex& value )
        {
            return H::combine(
              std::move( h ), value.polygon_id, value.vertex_id );
        }

        index_t polygon_id{ NO_ID };
        local_index_t vertex_id{ NO_LID };
    };

    /// Local edge `edge_id` of polygon `polygon_id`: it runs from local
    /// vertex edge_id to local vertex (edge_id + 1) mod n.
    struct PolygonEdge
    {
        PolygonEdge() = default;
        PolygonEdge( index_t polygon, local_index_t edge )
          : polygon_id( polygon )
          , edge_id( edge )
        {
        }
        /// The edge that starts at the corner.
        explicit PolygonEdge( const PolygonVertex& vertex )
          : polygon_id( vertex.polygon_id )
          , edge_id( vertex.vertex_id )
        {
        }

        friend auto operator<=>( const PolygonEdge&,
                                 const PolygonEdge& ) = default;
        template< typename H >
        friend H AbslHashValue( H h, const PolygonEdge& value )
        {
            return H::combine(
              std::move( h ), value.polygon_id, value.edge_id );
        }

        index_t polygon_id{ NO_ID };
        local_index_t edge_id{ NO_LID };
    };

    // Defined after PolygonEdge because it reads that type's members, which are unknown where the
    // constructor is declared. The inline keyword lets several source files include this header
    // without duplicate definitions.
    inline PolygonVertex::PolygonVertex( const PolygonEdge& edge )
      : polygon_id( edge.polygon_id )
      , vertex_id( edge.edge_id )
    {
    }

    /// Corner `vertex_id` (local index) of polyhedron `polyhedron_id`.
    struct PolyhedronVertex
    {
        // With no constructor declared, this struct is an aggregate and is filled with braces as {
        // polyhedron, vertex }. The order of the fields is therefore part of how callers write it,
        // as well as of how it sorts.
        friend auto operator<=>( const PolyhedronVertex&,
                                 const PolyhedronVertex& ) = default;
        template< typename H >
        friend H AbslHashValue( H h, const PolyhedronVertex& value )
        {
            return H::combine(
              std::move( h ), value.polyhedron_id, value.vertex_id );
        }

        index_t polyhedron_id{ NO_ID };
        local_index_t vertex_id{ NO_LID };
    };

    /// Local facet `facet_id` of polyhedron `polyhedron_id`.
    struct PolyhedronFacet
    {
        // Sorts by polyhedron, then by local facet. The facet vertex and facet edge handles below
        // build on this order.
        friend auto operator<=>( const PolyhedronFacet&,
                                 const PolyhedronFacet& ) = default;
        template< typename H >
        friend H AbslHashValue( H h, const PolyhedronFacet& value )
        {
            return H::combine(
              std::move( h ), value.polyhedron_id, value.facet_id );
        }

        index_t polyhedron_id{ NO_ID };
        local_index_t facet_id{ NO_LID };
    };

    /// Vertex `vertex_id` (local to the facet) of a polyhedron facet.
    struct PolyhedronFacetVertex
    {
        // Compares the nested facet first through its own operator, so the vertices of one facet
        // stay together in a sorted sequence.
        friend auto operator<=>( const PolyhedronFacetVertex&,
                                 const PolyhedronFacetVertex& ) = default;
        template< typename H >
        friend H AbslHashValue( H h, const PolyhedronFacetVertex& value )
        {
            // Combining the nested facet calls its own AbslHashValue, so PolyhedronFacet has to
            // stay hashable.
            return H::combine(
              std::move( h ), value.polyhedron_facet, value.vertex_id );
        }

        PolyhedronFacet polyhedron_facet{};
        local_index_t vertex_id{ NO_LID };
    };

    /// Edge `edge_id` of a polyhedron facet: it runs from facet vertex
    /// edge_id to facet vertex (edge_id + 1) mod n.
    struct PolyhedronFacetEdge
    {
        // The facet decides before the local edge: { { 1, 3 }, 0 } sorts before { { 2, 0 }, 0 }
        // because polyhedron 1 comes before polyhedron 2.
        friend auto operator<=>( const PolyhedronFacetEdge&,
                                 const PolyhedronFacetEdge& ) = default;
        template< typename H >
        friend H AbslHashValue( H h, const PolyhedronFacetEdge& value )
        {
            return H::combine(
              std::move( h ), value.polyhedron_facet, value.edge_id );
        }

        PolyhedronFacet polyhedron_facet{};
        local_index_t edge_id{ NO_LID };
    };

    /// End `vertex_id` (0 or 1) of graph edge `edge_id`.
    struct EdgeVertex
    {
        // Both members count, so the two ends of one edge, { 1, 0 } and { 1, 1 }, are different
        // handles.
        friend auto operator<=>( const EdgeVertex&,
                                 const EdgeVertex& ) = default;
        template< typename H >
        friend H AbslHashValue( H h, const EdgeVertex& value )
        {
            return H::combine( std::move( h ), value.edge_id, value.vertex_id );
        }

        index_t edge_id{ NO_ID };
        local_index_t vertex_id{ NO_LID };
    };

    /// An element of the mesh identified by `mesh_id`.
    struct MeshElement
    {
        // Only equality is defined here, with no order, so the handle suits hash containers rather
        // than sorted ones.
        friend bool operator==( const MeshElement&,
                                const MeshElement& ) = default;
        template< typename H >
        friend H AbslHashValue( H h, const MeshElement& value )
        {
            return H::combine(
              std::move( h ), value.mesh_id, value.element_id );
        }

        uuid mesh_id{};
        index_t element_id{ NO_ID };
    };

    // Hands over the two members as pointers, the uuid first and the index second. A
    // specialization like this must be declared before anything uses IndexedKey< MeshElement >,
    // which is why it directly follows the struct.
    template<>
    struct IndexedKey< MeshElement >
      : IndexedKeyOfMembers< MeshElement,
                             &MeshElement::mesh_id,
                             &MeshElement::element_id >
    {
    };

    /// A vertex of the mesh of the component `component_id`.
    struct MeshVertex
    {
        friend bool operator==( const MeshVertex&,
                                const MeshVertex& ) = default;
        template< typename H >
        friend H AbslHashValue( H h, const MeshVertex& value )
        {
            return H::combine(
              std::move( h ), value.component_id, value.vertex );
        }

        // Identifies the component and not the mesh, unlike the mesh_id of MeshElement, so the two
        // uuids must not be exchanged.
        uuid component_id{};
        index_t vertex{ NO_ID };
    };

    template<>
    struct IndexedKey< MeshVertex >
      : IndexedKeyOfMembers< MeshVertex,
                             &MeshVertex::component_id,
                             &MeshVertex::vertex >
    {
    };

    /// An edge of the mesh identified by `mesh_id`.
    struct MeshEdge
    {
        // A type of its own, although its fields match those of MeshElement and MeshPolygon, so
        // the compiler rejects comparing an edge with a polygon.
        friend bool operator==( const MeshEdge&, const MeshEdge& ) = default;
        template< typename H >
        friend H AbslHashValue( H h, const MeshEdge& value )
        {
            return H::combine(
              std::move( h ), value.mesh_id, value.element_id );
        }

        uuid mesh_id{};
        index_t element_id{ NO_ID };
    };

    /// A polygon of the mesh identified by `mesh_id`.
    struct MeshPolygon
    {
        friend bool operator==( const MeshPolygon&,
                                const MeshPolygon& ) = default;
        // The kind of element is not part of the hash: a MeshEdge with the same uuid and index
        // combines the same values. Typed containers keep the kinds apart.
        template< typename H >
        friend H AbslHashValue( H h, const MeshPolygon& value )
        {
            return H::combine(
              std::move( h ), value.mesh_id, value.element_id );
        }

        uuid mesh_id{};
        index_t element_id{ NO_ID };
    };

    using PolygonVertices = absl::InlinedVector< index_t, 3 >;
    using PolyhedronVertices = absl::InlinedVector< index_t, 4 >;
    using PolyhedronFacetVertices = absl::InlinedVector< index_t, 3 >;
    using PolygonsAroundVertex = absl::InlinedVector< PolygonVertex, 10 >;
    using PolyhedraAroundVertex = absl::InlinedVector< PolyhedronVertex, 20 >;
    using PolyhedraAroundEdge = absl::InlinedVector< index_t, 10 >;
    using EdgesAroundVertex = absl::InlinedVector< EdgeVertex, 2 >;
    using VerticesAroundVertex = absl::InlinedVector< index_t, 20 >;
} // namespace quarn
