#pragma once

#include <absl/container/inlined_vector.h>
#include <array>
#include <common/modifier/vertices_modifier.h>
#include <kernova/basic/common.h>
#include <kernova/basic/mapping.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class TetrahedralSolid;
    template< index_t dimension >
    class TetrahedralSolidBuilder;
    template< index_t dimension >
    class Point;
    class VertexSet;
    class VertexSetBuilder;
    struct MeshModifierFactoryKey;
} // namespace quarn

namespace quarn
{
    /// Editor of a tetrahedral solid. Edits create their tetrahedra through
    /// the builder and deactivate the replaced ones (attribute "quarn_active"
    /// on polyhedra, and on facets when the solid's facets are enabled)
    /// instead of deleting them; clean() removes them and returns old-to-new
    /// index mappings. Indices in edit records refer to the uncleaned solid.
    ///
    /// Edits do not check geometry: callers test them first with the
    /// validity functions of tetrahedral_solid_validity.h. Every edit
    /// refuses, with KernovaException "[<operation>] ..." naming the index
    /// and before changing anything: a tetrahedron, facet, edge or vertex at
    /// or past the count, an inactive tetrahedron or facet, an edge with no
    /// active tetrahedron, a local facet past 3 or facet edge past 2 and a
    /// point with a non-finite coordinate. The point may be one of the
    /// solid's own.
    class TetrahedralSolidModifier : public VerticesModifier
    {
    public:
        using Mappings = absl::InlinedVector< Mapping< index_t >, 4 >;

        /// New elements containing one end of a split edge and the new
        /// vertex.
        struct SolidSplitEdgeSideInfo
        {
            absl::InlinedVector< Mapping< index_t >, 2 > tetrahedra;
            absl::InlinedVector< Mapping< index_t >, 2 > facets;
            absl::InlinedVector< Mapping< index_t >, 2 > edges;
        };

        struct SolidSplitEdgeInfo
        {
            SolidSplitEdgeInfo() = default;

            /// Sizes the lists for an edge with `nb_tetrahedra` tetrahedra
            /// around it, every entry {NO_ID, NO_ID}.
            SolidSplitEdgeInfo( index_t nb_tetrahedra,
                                bool edges_enabled,
                                bool facets_enabled );

            index_t new_vertex{ NO_ID };
            std::array< index_t, 2 > edge_vertices{ NO_ID, NO_ID };
            SolidSplitEdgeSideInfo start_side;
            SolidSplitEdgeSideInfo end_side;
            /// Facets joining the new vertex to an edge opposite the split
            /// edge (facets enabled).
            absl::InlinedVector< Mapping< index_t >, 2 > new_facets;
            /// Edges joining the new vertex to a vertex opposite the split
            /// edge (edges enabled).
            absl::InlinedVector< Mapping< index_t >, 2 > new_edges;
        };

        struct SolidSplitInfo
        {
            SolidSplitInfo() = default;

            /// Start side, end side, then the edge split's new elements.
            explicit SolidSplitInfo( SolidSplitEdgeInfo&& info );

            index_t new_vertex{ NO_ID };
            Mappings tetrahedra;
            /// Filled only when the solid's facets are enabled.
            Mappings facets;
            /// Filled only when the solid's edges are enabled.
            Mappings edges;
        };

        struct SolidSplitFacetInfo : public SolidSplitInfo
        {
            /// The split facet's vertices in the order the split used.
            absl::InlinedVector< index_t, 3 > facet_vertices;
        };

        struct SolidCollapseEdgeInfo
        {
            /// The new vertex; old elements: the edge's vertices.
            MultiMapping< index_t > vertex_mapping;
            /// Tetrahedra around the edge, in around-edge order.
            std::vector< index_t > removed_tetrahedra;
            /// Tetrahedra now using the new vertex: around the first end,
            /// then around the second.
            std::vector< index_t > modified_tetrahedra;
            /// Facets enabled only; an entry may repeat another's new facet.
            std::vector< Mapping< index_t > > facets;
            /// Edges enabled only, in no particular order.
            std::vector< Mapping< index_t > > edges;
        };

        struct SolidSwapEdgeInfo
        {
            std::vector< index_t > removed_tetrahedra;
            /// Two per fan position, the one holding the edge's second
            /// vertex first.
            std::vector< index_t > new_tetrahedra;
            /// {new facet, old facet} for every outer facet taken over.
            std::vector< Mapping< PolyhedronFacet > > facet_mappings;
            /// Facets between two new tetrahedra, once from each side.
            std::vector< PolyhedronFacet > new_facets;
            std::vector< PolyhedronFacet > removed_facets;
            std::array< index_t, 2 > edge_vertices{ NO_ID, NO_ID };
        };

        struct SolidSwapFacetInfo
        {
            std::array< index_t, 2 > removed_tetrahedra{ NO_ID, NO_ID };
            std::array< index_t, 3 > new_tetrahedra{ NO_ID, NO_ID, NO_ID };
            std::array< Mapping< PolyhedronFacet >, 6 > facet_mappings;
            std::array< PolyhedronFacet, 6 > new_facets;
            std::array< PolyhedronFacet, 2 > removed_facets;
            std::array< index_t, 2 > apexes{ NO_ID, NO_ID };
            absl::InlinedVector< index_t, 3 > facet_vertices;
        };

        struct SolidRemoveMultipleAdjacencyInfo
        {
            std::array< index_t, 2 > removed_tetrahedra{ NO_ID, NO_ID };
        };

        /// Old-to-new indices (NO_ID for deleted elements); edges and facets
        /// stay empty when their index is not enabled.
        struct CleanMappings
        {
            std::vector< index_t > tetrahedra;
            std::vector< index_t > vertices;
            std::vector< index_t > edges;
            std::vector< index_t > facets;
        };

    public:
        /// The solid and builder must outlive the editor.
        TetrahedralSolidModifier( const TetrahedralSolid< 3 >& solid,
                                  TetrahedralSolidBuilder< 3 >& builder );

        /// Factory form: raises std::bad_cast when the builder, then the
        /// solid, is not of the tetrahedral solid kind.
        TetrahedralSolidModifier( const VertexSet& solid,
                                  VertexSetBuilder& builder,
                                  MeshModifierFactoryKey key );

        TetrahedralSolidModifier( TetrahedralSolidModifier&& other ) noexcept;
        TetrahedralSolidModifier& operator=(
          TetrahedralSolidModifier&& other ) noexcept;

        /// Removes the "quarn_active" attributes the editor holds from the
        /// solid.
        ~TetrahedralSolidModifier() override;

        virtual SolidSplitInfo split_tetrahedron( index_t tetrahedron,
                                                  const Point< 3 >& point );

        /// Needs the solid's facets enabled.
        virtual SolidSplitFacetInfo split_facet( index_t facet,
                                                 const Point< 3 >& point );

        virtual SolidSplitFacetInfo split_facet( const PolyhedronFacet& facet,
                                                 const Point< 3 >& point );

        /// Needs the solid's edges enabled.
        virtual SolidSplitEdgeInfo split_edge( index_t edge,
                                               const Point< 3 >& point );

        virtual SolidSplitEdgeInfo split_edge( const PolyhedronFacetEdge& edge,
                                               const Point< 3 >& point );

        /// Both forms also refuse, before changing anything, an end vertex
        /// that is pinched: active tetrahedra use it that are not reached
        /// across its facets from its link (several fans meeting only at
        /// it), which the collapse would leave on the replaced vertex. The
        /// editor follows the number of tetrahedra using each vertex from
        /// its first collapse on; tetrahedra created by any builder are
        /// counted, vertices replaced outside the editor are not.
        virtual SolidCollapseEdgeInfo collapse_edge(
          const PolyhedronFacetEdge& edge,
          const Point< 3 >& point );

        /// Needs the solid's edges enabled.
        virtual SolidCollapseEdgeInfo collapse_edge( index_t edge,
                                                     const Point< 3 >& point );

        /// collapse_edge by index, on the tetrahedra around each end of the
        /// edge (in its vertex order) as polyhedra_around_vertex answers
        /// them now, for a caller that walked them already.
        virtual SolidCollapseEdgeInfo collapse_edge_around_ends(
          index_t edge,
          const Point< 3 >& point,
          const std::array< PolyhedraAroundVertex, 2 >& around_ends );

        /// Raises the refusal of collapse_edge for a pinched end vertex of
        /// the edge, changing nothing: the model editors ask it of every
        /// mesh holding an edge before collapsing any.
        void check_collapse_edge_ends( const PolyhedronFacetEdge& edge );

        /// Two tetrahedra sharing the facet become three around the segment
        /// joining their apexes.
        virtual SolidSwapFacetInfo swap_facet( const PolyhedronFacet& facet );

        /// The tetrahedra around the edge become a fan from the apex, a
        /// vertex of the edge's one ring.
        virtual SolidSwapEdgeInfo swap_edge( const PolyhedronFacetEdge& edge,
                                             index_t apex );

        /// Removes two tetrahedra sharing both facets that contain the edge
        /// and glues their outer neighbours. Refused unless the edge's
        /// tetrahedron and one other, on the same four vertices, are
        /// adjacent across both facets both ways.
        virtual SolidRemoveMultipleAdjacencyInfo remove_double_adjacency(
          const PolyhedronFacetEdge& edge );

        /// Removes the two tetrahedra sharing the three facets around the
        /// vertex and glues their outer neighbours. Refused unless exactly
        /// two tetrahedra, on the same four vertices, lie around the vertex
        /// and are adjacent across its three facets both ways.
        virtual SolidRemoveMultipleAdjacencyInfo remove_triple_adjacency(
          const PolyhedronVertex& vertex );

        /// Moves the vertex; interpolable vertex attributes take the values
        /// of the nearest tetrahedron around it at the new position.
        virtual void move_point( index_t vertex, const Point< 3 >& point );

        virtual CleanMappings clean();

        const TetrahedralSolid< 3 >& solid() const;

        TetrahedralSolidBuilder< 3 >& builder();

        bool is_tetrahedron_active( index_t tetrahedron ) const;

        /// Needs the solid's facets enabled.
        bool is_facet_active( index_t facet ) const;

        std::vector< index_t > clean_tetrahedra();
        std::vector< index_t > clean_vertices();
        std::vector< index_t > clean_edges();
        std::vector< index_t > clean_facets();

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn
