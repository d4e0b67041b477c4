#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <array>
#include <common/modifier/edged_curve_modifier.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <common/modifier/triangulated_surface_modifier.h>
#include <common/modifier/vertices_modifier.h>
#include <kernova/basic/common.h>
#include <kernova/basic/mapping.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/components/component_type.h>
#include <kernova/model/model_forward.h>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class Vector;

    /// Per-component lists of edit records, in the order of the edits.
    template< typename Record >
    using ComponentRecords =
      absl::flat_hash_map< uuid, absl::InlinedVector< Record, 1 > >;

    /// Record of a model edge collapse common to BRep and Section.
    template< index_t dimension >
    struct ModelCollapseEdgeInfo
    {
        /// The new unique vertex and the edge's two, in the edge's order.
        MultiMapping< index_t > unique_vertices{ NO_ID, {} };
        /// Copies of the component mesh vertices of the two old unique
        /// vertices, taken before the collapse.
        std::array< std::vector< ComponentMeshVertex >, 2 >
          old_component_vertices;
        ComponentRecords<
          typename EdgedCurveModifier< dimension >::CollapseEdgeInfo >
          lines;
        ComponentRecords< typename TriangulatedSurfaceModifier<
          dimension >::CollapsePolygonEdgeInfo >
          surfaces;
    };

    /// Per-component old-to-new mapping returned by a cleaning.
    using ComponentMapping =
      absl::flat_hash_map< uuid, std::vector< index_t > >;
} // namespace quarn

namespace quarn::internal
{
    template< typename Model >
    struct ModelTraits;

    template<>
    struct ModelTraits< BRep >
    {
        static constexpr index_t dimension = 3;
        using Builder = BRepBuilder;
    };

    template<>
    struct ModelTraits< Section >
    {
        static constexpr index_t dimension = 2;
        using Builder = SectionBuilder;
    };

    /// Shared implementation of the model editors: one builder and one
    /// editor per line, surface and block, created on first use, and the
    /// operations that apply one edit to every component mesh sharing it.
    template< typename Model >
    class ModelGeometricModifier
    {
    public:
        static constexpr index_t dimension = ModelTraits< Model >::dimension;
        using Builder = typename ModelTraits< Model >::Builder;
        using LineEdges = absl::flat_hash_map< uuid, std::vector< index_t > >;
        using SurfaceEdges =
          absl::flat_hash_map< uuid, std::vector< PolygonEdge > >;
        using SurfacePolygons =
          absl::flat_hash_map< uuid, std::vector< index_t > >;
        using BlockEdges =
          absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >;
        using BlockFacets =
          absl::flat_hash_map< uuid, std::vector< PolyhedronFacet > >;

        /// Converts surface meshes into triangulated surfaces and block
        /// meshes into tetrahedral solids.
        ModelGeometricModifier( const Model& model, Builder& builder );
        ModelGeometricModifier( const ModelGeometricModifier& ) = delete;
        ModelGeometricModifier& operator=( const ModelGeometricModifier& ) =
          delete;
        virtual ~ModelGeometricModifier();

        [[nodiscard]] const Model& model() const { return model_; }
        [[nodiscard]] Builder& builder() const { return builder_; }

        EdgedCurveModifier< dimension >& line_modifier(
          const Line< dimension >& line );
        TriangulatedSurfaceModifier< dimension >& surface_modifier(
          const Surface< dimension >& surface );
        TetrahedralSolidModifier& block_modifier( const Block< 3 >& block );

        /// Refusals of the public entry points, raising KernovaException
        /// "[<operation>] ..." before anything changes: a component that is
        /// not the edited model's own, an element or local index out of
        /// range, a unique vertex out of range.
        void check_component( std::string_view operation,
                              const Line< dimension >& line ) const;
        void check_component( std::string_view operation,
                              const Surface< dimension >& surface ) const;
        void check_component( std::string_view operation,
                              const Block< 3 >& block ) const;
        void check_line_edge( std::string_view operation,
                              const Line< dimension >& line,
                              index_t edge ) const;
        void check_surface_triangle( std::string_view operation,
                                     const Surface< dimension >& surface,
                                     index_t triangle ) const;
        void check_surface_edge( std::string_view operation,
                                 const Surface< dimension >& surface,
                                 const PolygonEdge& edge ) const;
        void check_block_tetrahedron( std::string_view operation,
                                      const Block< 3 >& block,
                                      index_t tetrahedron ) const;
        void check_block_facet( std::string_view operation,
                                const Block< 3 >& block,
                                const PolyhedronFacet& facet ) const;
        void check_block_edge( std::string_view operation,
                               const Block< 3 >& block,
                               const PolyhedronFacetEdge& edge ) const;
        void check_unique_vertex( std::string_view operation,
                                  index_t unique_vertex ) const;

        [[nodiscard]] virtual const Point< dimension >&
        component_mesh_vertex_point( const ComponentMeshVertex& vertex ) const;
        virtual void set_component_mesh_vertex_point(
          const ComponentMeshVertex& vertex,
          const Point< dimension >& point );

        void move_point( index_t unique_vertex,
                         const Point< dimension >& point );
        void translate_point( index_t unique_vertex,
                              const Vector< dimension >& translation );
        void rescale_point( index_t unique_vertex, double factor );
        void rescale_point( index_t unique_vertex,
                            const std::array< double, dimension >& factors );

        /// Splits every active listed element at the point and ties each
        /// new vertex to the unique vertex.
        void split_line_edges( const LineEdges& edges,
                               const Point< dimension >& point,
                               index_t unique_vertex,
                               ComponentRecords< index_t >& records );
        /// A surface edge on a line internal to its surface is split on
        /// both sides of the line.
        void split_surface_edges(
          const LineEdges& line_edges,
          const SurfaceEdges& edges,
          const Point< dimension >& point,
          index_t unique_vertex,
          ComponentRecords< typename TriangulatedSurfaceModifier<
            dimension >::SplitPolygonEdgeInfo >& records );
        void split_surface_triangles(
          const SurfacePolygons& triangles,
          const Point< dimension >& point,
          index_t unique_vertex,
          ComponentRecords< typename TriangulatedSurfaceModifier<
            dimension >::SplitTriangleInfo >& records );
        void split_block_edges(
          const BlockEdges& edges,
          const Point< 3 >& point,
          index_t unique_vertex,
          ComponentRecords< TetrahedralSolidModifier::SolidSplitEdgeInfo >&
            records );
        void split_block_facets(
          const BlockFacets& facets,
          const Point< 3 >& point,
          index_t unique_vertex,
          ComponentRecords< TetrahedralSolidModifier::SolidSplitFacetInfo >&
            records );

        /// Merges the two unique vertices of the edge into a new one placed at
        /// the point: collapses every active listed edge, then ties every
        /// other copy of the old ends to the new unique vertex and moves it.
        /// The merge is recorded in unique_map.
        void collapse_edges(
          const std::array< index_t, 2 >& ends,
          const LineEdges& line_edges,
          const SurfaceEdges& surface_edges,
          const BlockEdges* block_edges,
          const Point< dimension >& point,
          VerticesModifier& unique_map,
          ModelCollapseEdgeInfo< dimension >& info,
          ComponentRecords< TetrahedralSolidModifier::SolidCollapseEdgeInfo >*
            blocks );

        /// See ModelGeometricModifierFront::reserve_collapse_vertices.
        void reserve_collapse_vertices(
          absl::Span< const std::pair< uuid, index_t > > surfaces );

        /// Swaps the listed edges of the surface whose triangle is active.
        void swap_surface_edges(
          const Surface< dimension >& surface,
          const std::vector< PolygonEdge >& edges,
          ComponentRecords<
            typename TriangulatedSurfaceModifier< dimension >::SwapEdgeInfo >&
            records );

        /// Raises KernovaException "[<operation>] ..." when a listed block
        /// holds no copy of the apex unique vertex: its edges could not be
        /// swapped with the others. Called before anything is swapped.
        void check_block_apexes( std::string_view operation,
                                 const BlockEdges& edges,
                                 index_t apex ) const;

        /// Swaps the listed block edges towards the block's copy of the apex
        /// unique vertex (check_block_apexes first).
        void swap_block_edges(
          const BlockEdges& edges,
          index_t apex,
          ComponentRecords< TetrahedralSolidModifier::SolidSwapEdgeInfo >&
            records );

        /// Keeps only the given surface's list when other surfaces share an
        /// edge that is inside it (non-manifold); true when narrowed.
        bool narrow_surface_edges( SurfaceEdges& edges,
                                   const Surface< dimension >& surface,
                                   const PolygonEdge& edge ) const;

        /// Keeps only the given line's list when other lines share the
        /// edge; true when narrowed.
        static bool narrow_line_edges( LineEdges& edges,
                                       const Line< dimension >& line );

        ComponentMapping clean_edges_lines();
        ComponentMapping clean_triangles_surfaces();
        ComponentMapping clean_tetrahedra_blocks();
        ComponentMapping clean_vertices_lines();
        ComponentMapping clean_vertices_surfaces();
        ComponentMapping clean_vertices_blocks();
        std::vector< index_t > clean_unique_vertices();

    private:
        void relink_collapse( const ComponentID& component,
                              const MultiMapping< index_t >& mapping,
                              index_t unique_vertex );

        /// The unique vertex of a collapse's merged vertex: the next one
        /// reserved for the surface when the edge lies in that surface's
        /// mesh alone, else a new one.
        index_t merged_unique_vertex( const LineEdges& line_edges,
                                      const SurfaceEdges& surface_edges,
                                      const BlockEdges* block_edges );

        [[nodiscard]] Point< dimension > current_point(
          index_t unique_vertex,
          const char* operation ) const;

        template< typename Map >
        using Entries = absl::flat_hash_map< uuid, std::unique_ptr< Map > >;

        /// Unique vertices [next, end) reserved for a surface's collapses.
        struct ReservedVertices
        {
            index_t next;
            index_t end;
        };

        const Model& model_;
        Builder& builder_;
        /// Filled before collapses run side by side and left alone by them:
        /// each entry is only written by the collapses of its surface.
        absl::flat_hash_map< uuid, ReservedVertices > reserved_;
        // Destroyed in reverse order: every editor before the builders.
        Entries< EdgedCurveBuilder< dimension > > line_builders_;
        Entries< EdgedCurveModifier< dimension > > line_modifiers_;
        Entries< TriangulatedSurfaceBuilder< dimension > > surface_builders_;
        Entries< TriangulatedSurfaceModifier< dimension > > surface_modifiers_;
        Entries< TetrahedralSolidBuilder< 3 > > block_builders_;
        Entries< TetrahedralSolidModifier > block_modifiers_;
    };

    /// Replaces the component's list by the given component's alone (which
    /// must be listed).
    template< typename Element >
    void narrow_to_component(
      absl::flat_hash_map< uuid, std::vector< Element > >& components,
      const uuid& component )
    {
        auto kept = std::move( components.at( component ) );
        components.clear();
        components.emplace( component, std::move( kept ) );
    }

    extern template class ModelGeometricModifier< BRep >;
    extern template class ModelGeometricModifier< Section >;
} // namespace quarn::internal
