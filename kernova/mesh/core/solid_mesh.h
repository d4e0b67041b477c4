#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <array>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/common.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/point.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/detail/vertex_points.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/mesh/core/vertex_set.h>
#include <memory>
#include <optional>
#include <vector>

namespace quarn::detail
{
    /// Four indices per tetrahedron (corners or adjacencies), in arrays
    /// grown in place.
    using TetrahedronArray = FlatArray< std::array< index_t, 4 > >;
} // namespace quarn::detail

namespace quarn
{
    template< index_t dimension >
    class SolidEdges;
    template< index_t dimension >
    class SolidFacets;
    template< index_t dimension >
    class SolidMeshBuilder;

    using PolyhedronFacets = absl::InlinedVector< PolyhedronFacet, 3 >;

    /// A mesh of polyhedra in 3D. Each polyhedron lists its vertices and its
    /// facets (lists of local vertices, outward order such that the
    /// right-hand normal points into the polyhedron). Adjacency is stored per
    /// polyhedron facet, one side at a time. Each vertex holds at most one
    /// link to a polyhedron corner; the walks around vertices and edges start
    /// there and cross facets through the adjacencies. Edge and facet indexes
    /// exist only while enabled.
    ///
    /// Const queries never mutate the mesh and may run concurrently.
    template< index_t dimension >
    class SolidMesh : public VertexSet
    {
        static_assert( dimension == 3, "Solid meshes are 3D only" );
        friend class SolidMeshBuilder< dimension >;

    public:
        ~SolidMesh() override;

        /// Empty mesh of the given implementation (through the factories).
        static std::unique_ptr< SolidMesh > create( const MeshImpl& impl );

        /// Same implementation, contents and identifier.
        [[nodiscard]] std::unique_ptr< SolidMesh > clone() const;

        [[nodiscard]] const Point< dimension >& point( index_t vertex ) const
        {
            return points_.point( vertex );
        }

        [[nodiscard]] index_t nb_polyhedra() const
        {
            return polyhedron_attributes_.nb_elements();
        }

        [[nodiscard]] local_index_t nb_polyhedron_vertices(
          index_t polyhedron ) const
        {
            check_polyhedron( polyhedron );
            return nb_vertices_of( polyhedron );
        }

        [[nodiscard]] local_index_t nb_polyhedron_facets(
          index_t polyhedron ) const
        {
            check_polyhedron( polyhedron );
            return nb_facets_of( polyhedron );
        }

        [[nodiscard]] local_index_t nb_polyhedron_facet_vertices(
          const PolyhedronFacet& facet ) const
        {
            check_facet( facet );
            return nb_facet_vertices_of( facet );
        }

        [[nodiscard]] index_t polyhedron_vertex(
          const PolyhedronVertex& polyhedron_vertex ) const
        {
            check_polyhedron( polyhedron_vertex.polyhedron_id );
            QUARN_CHECK_INDEX(
              polyhedron_vertex.vertex_id,
              get_nb_polyhedron_vertices( polyhedron_vertex.polyhedron_id ),
              "Local vertex",
              "polyhedron vertices",
              "SolidMesh" );
            return vertex_of( polyhedron_vertex );
        }

        [[nodiscard]] PolyhedronVertices polyhedron_vertices(
          index_t polyhedron ) const;

        [[nodiscard]] index_t polyhedron_facet_vertex(
          const PolyhedronFacetVertex& facet_vertex ) const;

        [[nodiscard]] PolyhedronFacetVertices polyhedron_facet_vertices(
          const PolyhedronFacet& facet ) const;

        /// Vertices of every facet, in local facet order.
        [[nodiscard]] virtual absl::InlinedVector< PolyhedronFacetVertices, 4 >
        polyhedron_facets_vertices( index_t polyhedron ) const;

        /// Facet edge e runs from facet vertex e to facet vertex e + 1.
        [[nodiscard]] std::array< index_t, 2 > polyhedron_facet_edge_vertices(
          const PolyhedronFacetEdge& facet_edge ) const;

        /// Every edge once, vertices in local order.
        [[nodiscard]] virtual absl::InlinedVector< std::array< index_t, 2 >, 6 >
        polyhedron_edges_vertices( index_t polyhedron ) const;

        /// The facets of the polyhedron that contain the vertex.
        [[nodiscard]] virtual PolyhedronFacets polyhedron_vertex_facets(
          const PolyhedronVertex& polyhedron_vertex ) const;

        [[nodiscard]] std::optional< index_t > polyhedron_adjacent(
          const PolyhedronFacet& facet ) const
        {
            const auto adjacent = adjacent_of( facet );
            if ( adjacent == NO_ID )
            {
                return std::nullopt;
            }
            return adjacent;
        }

        /// The neighbour's facet with the same vertex set.
        [[nodiscard]] virtual std::optional< PolyhedronFacet >
        polyhedron_adjacent_facet( const PolyhedronFacet& facet ) const;

        [[nodiscard]] bool is_polyhedron_facet_on_border(
          const PolyhedronFacet& facet ) const
        {
            check_facet( facet );
            return adjacent_of( facet ) == NO_ID;
        }

        /// True when a facet containing the vertex, among the polyhedra
        /// around it, has no adjacent polyhedron.
        [[nodiscard]] bool is_vertex_on_border( index_t vertex ) const;

        /// True when a facet containing the edge, among the polyhedra around
        /// it, has no adjacent polyhedron.
        [[nodiscard]] bool is_edge_on_border(
          const std::array< index_t, 2 >& edge_vertices ) const;

        [[nodiscard]] bool is_edge_on_border(
          const std::array< index_t, 2 >& edge_vertices,
          index_t first_polyhedron ) const;

        [[nodiscard]] std::optional< PolyhedronVertex >
        polyhedron_around_vertex( index_t vertex ) const
        {
            check_vertex( vertex );
            return get_polyhedron_around_vertex( vertex );
        }

        /// Breadth-first from the vertex link across the facets containing
        /// the vertex (facets in local order).
        [[nodiscard]] PolyhedraAroundVertex polyhedra_around_vertex(
          index_t vertex ) const;

        /// Same walk, started from the given corner.
        [[nodiscard]] PolyhedraAroundVertex polyhedra_around_vertex(
          const PolyhedronVertex& first_polyhedron ) const;

        /// The first polyhedron around the first vertex that contains the
        /// second.
        [[nodiscard]] std::optional< index_t > polyhedron_around_edge(
          const std::array< index_t, 2 >& edge_vertices ) const;

        /// Polyhedra around the edge in walking order: consecutive ones share
        /// a facet, except at the single turn of a border edge.
        [[nodiscard]] virtual PolyhedraAroundEdge polyhedra_around_edge(
          const std::array< index_t, 2 >& edge_vertices ) const;

        [[nodiscard]] virtual PolyhedraAroundEdge polyhedra_around_edge(
          const std::array< index_t, 2 >& edge_vertices,
          index_t first_polyhedron ) const;

        [[nodiscard]] virtual PolyhedraAroundEdge polyhedra_around_edge(
          const PolyhedronFacetEdge& facet_edge ) const;

        /// Vertices sharing an edge with the vertex, polyhedra around it in
        /// order, vertices in local order, first occurrence kept.
        [[nodiscard]] virtual VerticesAroundVertex vertices_around_vertex(
          index_t vertex ) const;

        [[nodiscard]] bool is_vertex_isolated( index_t vertex ) const
        {
            check_vertex( vertex );
            return !get_polyhedron_around_vertex( vertex ).has_value();
        }

        [[nodiscard]] std::optional< local_index_t > vertex_in_polyhedron(
          index_t polyhedron,
          index_t vertex ) const;

        [[nodiscard]] std::optional< std::array< local_index_t, 2 > >
        edge_vertices_in_polyhedron(
          index_t polyhedron,
          const std::array< index_t, 2 >& edge_vertices ) const;

        /// The two facets of the polyhedron containing the edge, in facet
        /// order.
        [[nodiscard]] std::array< PolyhedronFacet, 2 > edge_incident_facets(
          index_t polyhedron,
          const std::array< index_t, 2 >& edge_vertices ) const;

        /// Tetrahedra only: the two facets not containing the edge, in facet
        /// order.
        [[nodiscard]] std::array< PolyhedronFacet, 2 >
        opposite_edge_incident_facets(
          index_t polyhedron,
          const std::array< index_t, 2 >& edge_vertices ) const;

        /// Tetrahedra only: the two vertices off the edge, in local order.
        [[nodiscard]] std::array< index_t, 2 > opposite_edge_vertices(
          index_t polyhedron,
          const std::array< index_t, 2 >& edge_vertices ) const;

        /// Any vertex order; the first polyhedron found around the first
        /// vertex.
        [[nodiscard]] std::optional< PolyhedronFacet >
        polyhedron_facet_from_vertices(
          absl::Span< const index_t > vertices ) const;

        /// Every polyhedron facet with that vertex set, found around the
        /// first vertex.
        [[nodiscard]] absl::InlinedVector< PolyhedronFacet, 2 >
        polyhedra_from_facet_vertices(
          absl::Span< const index_t > vertices ) const;

        /// A facet edge running from the first vertex to the second.
        [[nodiscard]] std::optional< PolyhedronFacetEdge >
        polyhedron_facet_edge_from_vertices(
          const std::array< index_t, 2 >& edge_vertices ) const;

        [[nodiscard]] std::optional< PolyhedronFacetEdge >
        polyhedron_facet_edge_from_vertices(
          const std::array< index_t, 2 >& edge_vertices,
          index_t polyhedron ) const;

        [[nodiscard]] double edge_length(
          const std::array< index_t, 2 >& edge_vertices ) const;

        [[nodiscard]] Point< dimension > edge_barycenter(
          const std::array< index_t, 2 >& edge_vertices ) const;

        [[nodiscard]] Point< dimension > polyhedron_barycenter(
          index_t polyhedron ) const;

        [[nodiscard]] Point< dimension > polyhedron_facet_barycenter(
          const PolyhedronFacet& facet ) const;

        /// Unit right-hand normal, pointing into the polyhedron; empty when
        /// the facet is degenerate.
        [[nodiscard]] std::optional< Vector< dimension > >
        polyhedron_facet_normal( const PolyhedronFacet& facet ) const;

        [[nodiscard]] BoundingBox< dimension > bounding_box() const;

        [[nodiscard]] bool are_edges_enabled() const
        {
            return edges_ != nullptr;
        }

        /// Indexes every polyhedron, in index order. No-op when enabled.
        void enable_edges() const;

        void disable_edges() const;

        /// Throws KernovaException when edges are not enabled.
        [[nodiscard]] const SolidEdges< dimension >& edges() const;

        [[nodiscard]] bool are_facets_enabled() const
        {
            return facets_ != nullptr;
        }

        /// Indexes every polyhedron, in index order. No-op when enabled.
        void enable_facets() const;

        void disable_facets() const;

        /// Throws KernovaException when facets are not enabled.
        [[nodiscard]] const SolidFacets< dimension >& facets() const;

        [[nodiscard]] AttributeManager& polyhedron_attribute_manager() const
        {
            return polyhedron_attributes_;
        }

    protected:
        SolidMesh();
        SolidMesh( SolidMesh&& other ) noexcept;
        SolidMesh& operator=( SolidMesh&& other ) noexcept;

        /// For tetrahedral solids (four vertices and four facets, facet f
        /// opposite vertex f), called by their constructors: the reads then
        /// use the fixed counts instead of the virtual ones.
        void mark_tetrahedral()
        {
            tetrahedral_ = true;
        }

        /// For tetrahedral solids keeping their tetrahedra in these arrays
        /// (owned by the same object, outliving every read), called by their
        /// constructors: corners and adjacencies are then read directly.
        /// Neither is passed on by a move.
        void bind_tetrahedron_arrays(
          const detail::TetrahedronArray& vertices,
          const detail::TetrahedronArray& adjacents )
        {
            tetrahedral_ = true;
            tetrahedron_vertices_ = &vertices;
            tetrahedron_adjacents_ = &adjacents;
        }

        [[nodiscard]] bool is_tetrahedral() const
        {
            return tetrahedral_;
        }

        /// Raises as the tetrahedron arrays' owner does for a missing
        /// corner (index checks only).
        void check_stored_corner( [[maybe_unused]] index_t tetrahedron,
                                  [[maybe_unused]] local_index_t local ) const
        {
            QUARN_CHECK_INDEX(
              tetrahedron,
              static_cast< index_t >( tetrahedron_vertices_->size() ),
              "Tetrahedron",
              "tetrahedra",
              "TetrahedralSolid" );
            QUARN_CHECK_INDEX( local,
                               4,
                               "Local vertex or facet",
                               "per tetrahedron",
                               "TetrahedralSolid" );
        }

    private:
        [[nodiscard]] index_t vertex_of(
          const PolyhedronVertex& polyhedron_vertex ) const
        {
            if ( tetrahedron_vertices_ != nullptr )
            {
                check_stored_corner( polyhedron_vertex.polyhedron_id,
                                     polyhedron_vertex.vertex_id );
                return ( *tetrahedron_vertices_ )[polyhedron_vertex
                                                     .polyhedron_id]
                                                 [polyhedron_vertex.vertex_id];
            }
            return get_polyhedron_vertex( polyhedron_vertex );
        }

        [[nodiscard]] index_t adjacent_of( const PolyhedronFacet& facet ) const
        {
            if ( tetrahedron_adjacents_ != nullptr )
            {
                check_stored_corner( facet.polyhedron_id, facet.facet_id );
                return ( *tetrahedron_adjacents_ )[facet.polyhedron_id]
                                                  [facet.facet_id];
            }
            return get_polyhedron_adjacent( facet );
        }

        [[nodiscard]] local_index_t nb_vertices_of( index_t polyhedron ) const
        {
            return tetrahedral_ ? 4 : get_nb_polyhedron_vertices( polyhedron );
        }

        [[nodiscard]] local_index_t nb_facets_of( index_t polyhedron ) const
        {
            return tetrahedral_ ? 4 : get_nb_polyhedron_facets( polyhedron );
        }

        [[nodiscard]] local_index_t nb_facet_vertices_of(
          const PolyhedronFacet& facet ) const
        {
            return tetrahedral_ ? 3 : get_nb_polyhedron_facet_vertices( facet );
        }

        /// Defined beside the walks (tetrahedra: the fixed facet table).
        [[nodiscard]] local_index_t facet_vertex_id_of(
          const PolyhedronFacetVertex& facet_vertex ) const;

    private:
        void check_vertex( [[maybe_unused]] index_t vertex ) const
        {
            QUARN_CHECK_INDEX(
              vertex, nb_vertices(), "Vertex", "vertices", "SolidMesh" );
        }

        void check_polyhedron( [[maybe_unused]] index_t polyhedron ) const
        {
            QUARN_CHECK_INDEX( polyhedron,
                               nb_polyhedra(),
                               "Polyhedron",
                               "polyhedra",
                               "SolidMesh" );
        }

        void check_facet( [[maybe_unused]] const PolyhedronFacet& facet ) const
        {
            check_polyhedron( facet.polyhedron_id );
            QUARN_CHECK_INDEX( facet.facet_id,
                               get_nb_polyhedron_facets( facet.polyhedron_id ),
                               "Local facet",
                               "polyhedron facets",
                               "SolidMesh" );
        }

        [[nodiscard]] virtual index_t get_polyhedron_vertex(
          const PolyhedronVertex& polyhedron_vertex ) const = 0;

        [[nodiscard]] virtual local_index_t get_nb_polyhedron_vertices(
          index_t polyhedron ) const = 0;

        [[nodiscard]] virtual local_index_t get_nb_polyhedron_facets(
          index_t polyhedron ) const = 0;

        [[nodiscard]] virtual local_index_t get_nb_polyhedron_facet_vertices(
          const PolyhedronFacet& facet ) const = 0;

        [[nodiscard]] virtual local_index_t get_polyhedron_facet_vertex_id(
          const PolyhedronFacetVertex& facet_vertex ) const = 0;

        [[nodiscard]] virtual index_t get_polyhedron_adjacent(
          const PolyhedronFacet& facet ) const = 0;

        [[nodiscard]] virtual std::optional< PolyhedronVertex >
        get_polyhedron_around_vertex( index_t vertex ) const;

        void rebind_indexes();

        /// Builds the index from every polyhedron, unless it exists.
        template< typename Index >
        void enable_index( std::unique_ptr< Index >& index ) const;

    private:
        detail::VertexPoints< dimension > points_;
        std::vector< PolyhedronVertex > polyhedron_around_vertex_;
        mutable AttributeManager polyhedron_attributes_;
        mutable std::unique_ptr< SolidEdges< dimension > > edges_;
        mutable std::unique_ptr< SolidFacets< dimension > > facets_;
        bool tetrahedral_{ false };
        const detail::TetrahedronArray* tetrahedron_vertices_{ nullptr };
        const detail::TetrahedronArray* tetrahedron_adjacents_{ nullptr };
    };

    using SolidMesh3D = SolidMesh< 3 >;
} // namespace quarn
