#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <array>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/mapping.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <optional>
#include <queue>
#include <simplex/frontal/frontal_remesher.h>
#include <utility>
#include <vector>

namespace quarn::internal
{
    /// Macro edges laid along one polygon edge, in the order they were laid.
    using MacroEdgeList = absl::InlinedVector< index_t, 1 >;
    /// The lists of the three polygon edges of a triangle.
    using TriangleMacroEdges = std::array< MacroEdgeList, 3 >;

    /// The state of a frontal remesher and the operations on it. Reads of
    /// the macro edge table by index are bounds-tested (std::out_of_range).
    template< index_t dimension >
    class FrontalRemesher< dimension >::Impl
    {
    public:
        using MacroEdge = typename FrontalRemesher< dimension >::MacroEdge;
        using BORDER_TYPE = typename MacroEdge::BORDER_TYPE;

        /// A macro vertex near a candidate apex.
        struct PotentialPoint
        {
            friend bool operator<( const PotentialPoint& lhs,
                                   const PotentialPoint& rhs )
            {
                if ( lhs.distance != rhs.distance )
                {
                    return lhs.distance < rhs.distance;
                }
                return lhs.vertex < rhs.vertex;
            }

            friend bool operator==( const PotentialPoint& lhs,
                                    const PotentialPoint& rhs )
            {
                return lhs.vertex == rhs.vertex;
            }

            index_t vertex{ NO_ID };
            double distance{ 0 };
        };

        /// One side of a macro edge, or a vertex proposed as apex.
        struct MacroEdgesInfo
        {
            MacroEdgesInfo( index_t id, index_t from_vertex, index_t to_vertex )
              : macro_edge( id )
              , from( from_vertex )
              , to( to_vertex )
            {
            }

            explicit MacroEdgesInfo( index_t apex_vertex )
              : vertex( apex_vertex )
              , is_vertex( true )
            {
            }

            void update( const VerticesModifier& modifier );

            /// Cut by the current search, not yet in the macro edge table.
            bool created{ false };
            index_t macro_edge{ NO_ID };
            index_t from{ NO_ID };
            index_t to{ NO_ID };
            /// Along the macro edge on the side being built.
            std::vector< PolygonEdge > polygon_edges;
            /// Of a created macro edge, those on the surface border.
            std::vector< PolygonEdge > border_edges;
            index_t vertex{ NO_ID };
            bool is_vertex{ false };
        };

        /// A polygon edge bounding a macro triangle, keyed by its vertices.
        struct MacroPolygonEdge
        {
            MacroPolygonEdge( const OrientedPolygonEdge& oriented,
                              const TriangulatedSurface< dimension >& surface );

            friend bool operator==( const MacroPolygonEdge& lhs,
                                    const MacroPolygonEdge& rhs )
            {
                return lhs.vertices == rhs.vertices;
            }

            template< typename H >
            friend H AbslHashValue( H h, const MacroPolygonEdge& value )
            {
                return H::combine( std::move( h ), value.vertices );
            }

            bool border{ false };
            /// On the painted side.
            PolygonEdge edge;
            /// Smaller first.
            std::array< index_t, 2 > vertices;
        };
        using MacroPolygonEdges = absl::flat_hash_set< MacroPolygonEdge >;

        Impl( FrontalRemesher< dimension >& frontal_remesher,
              const TriangulatedSurface< dimension >& background_surface,
              TriangulatedSurfaceBuilder< dimension >& background_builder,
              TriangulatedSurfaceEpsilonModifier< dimension >& background_modifier );
        Impl( const Impl& ) = delete;
        Impl& operator=( const Impl& ) = delete;
        ~Impl();

        const TriangulatedSurface< dimension >& background_mesh() const
        {
            return background;
        }

        bool is_macro_vertex( index_t vertex ) const
        {
            return vertex_info->value( vertex ) != NO_ID;
        }

        bool is_macro_triangle( index_t triangle ) const
        {
            return triangles().value( triangle ) != NO_ID;
        }

        index_t nb_macro_edges() const
        {
            return static_cast< index_t >( macro_edge_ends.size() );
        }

        // Front (set-up and queue).

        /// Reserves room for ten times the background's elements and creates
        /// "triangle info" and "edge info".
        void initialize_attributes();

        /// Queues a macro edge from vertex0 to vertex1 whose built side is
        /// `triangle` (NO_ID on the border), registering both vertices as
        /// macro vertices; returns its index. Needs initialize_attributes.
        index_t add_queue_element( index_t vertex0,
                                   index_t vertex1,
                                   index_t triangle,
                                   BORDER_TYPE type );

        /// The output vertex of a background vertex, created when missing.
        index_t add_remeshed_point( index_t vertex, bool locked );

        /// Splits every non-manifold locked vertex into one vertex per fan,
        /// collapses, sweep after sweep, the edges of active triangles of
        /// length at most 1e-6 (an edge the modifier would refuse for a
        /// pinched end is left), and gives every locked vertex, followed
        /// through the collapses, an output vertex shared with its split
        /// copies. Called once, before initialize_queue.
        void prepare_background_surface();

        /// Per non-manifold locked vertex, the vertices created for its
        /// fans but the last, in creation order. Raises KernovaException
        /// when a fan holds more corners than refer to the vertex.
        absl::flat_hash_map< index_t, std::vector< index_t > >
          repair_non_manifold_vertices();

        /// Queues one border macro edge per border stretch between two
        /// macro vertices, or, without any, the three sides of the first
        /// active triangle as the seed. Needs prepare_background_surface and
        /// initialize_attributes; refuses a border stretch of more than
        /// 10000 polygon edges and a border loop holding one macro vertex
        /// only, before queuing anything.
        void initialize_queue();

        /// Whether the macro edge was closed from its free side.
        bool skip_queue_element( const MacroEdge& edge ) const;

        // Result and remaining regions.

        /// Cycles of open macro edges, each ending where it started when
        /// the open macro edges form closed loops.
        using MacroEdgeCycles = absl::InlinedVector< std::vector< index_t >, 1 >;
        /// Background to leftover indices.
        using LeftoverMap = absl::flat_hash_map< index_t, index_t >;

        /// Moves the output out with one region per cycle of open macro
        /// edges beside free background triangles, which keep the mark
        /// NO_ID - 1 in "triangle info". Called once, after the front loop;
        /// a second call is refused.
        RemeshedSurface< dimension > get_result();

        /// Raises KernovaException when a chain reaches 1000 macro edges and
        /// std::out_of_range when an open macro edge ends where none starts.
        MacroEdgeCycles macro_edges_cycles() const;

        /// The free triangles beside the cycle, copied; none when there is
        /// none.
        std::optional< RemainingSurface< dimension > > compute_remaining(
          absl::Span< const index_t > cycle );

        index_t create_remaining_triangle(
          TriangulatedSurfaceBuilder< dimension >& leftover_builder,
          LeftoverMap& triangle_map,
          LeftoverMap& vertex_map,
          index_t triangle ) const;

        index_t create_remaining_vertex(
          TriangulatedSurfaceBuilder< dimension >& leftover_builder,
          LeftoverMap& vertex_map,
          index_t vertex ) const;

        // Macro-edge queries.

        /// The edge list of a polygon edge.
        const MacroEdgeList& macro_edges( const PolygonEdge& edge ) const
        {
            return edges().value( edge.polygon_id )[edge.edge_id];
        }

        bool is_edge_on_macro_edge( index_t macro_edge,
                                    const PolygonEdge& edge ) const;

        bool is_edge_on_macro_edge( const PolygonEdge& edge ) const;

        MacroEdgeIndices active_macro_edges( const PolygonEdge& edge ) const;

        MacroEdgeIndices all_macro_edges( const PolygonEdge& edge ) const;

        std::optional< index_t > last_active_macro_edge_id(
          const PolygonEdge& edge,
          index_t excluded ) const;

        index_t last_macro_edge_id( const PolygonEdge& edge ) const;

        bool is_macro_edge_on_boder( index_t macro_edge ) const;

        bool is_vertex_on_macro_edge( index_t vertex ) const;

        std::pair< index_t, index_t > macro_edge_vertices(
          index_t macro_edge ) const;

        OrientedPolygonEdges find_edges_around_vertex_on_macro_edge(
          index_t macro_edge,
          index_t vertex ) const;

        std::optional< OrientedPolygonEdge > find_next_edge_on_macro_edge(
          const OrientedPolygonEdge& edge,
          index_t macro_edge ) const;

        OrientedPolygonEdge find_first_edge( index_t macro_edge,
                                             index_t vertex ) const;

        /// Raises KernovaException past three times the background's
        /// polygons of steps.
        std::vector< OrientedPolygonEdge > macro_edge_path(
          index_t from,
          index_t to,
          index_t macro_edge ) const;

        MacroEdgesInfo macro_edges_info( index_t from,
                                         index_t to,
                                         index_t macro_edge ) const;

        std::vector< index_t > macro_edges_around_vertex( index_t vertex ) const;

        std::optional< index_t > macro_edge_from_vertices( index_t a,
                                                           index_t b ) const;

        std::optional< index_t > macro_edge_from_oriented_vertices(
          index_t a,
          index_t b ) const;

        bool has_border_border_edge( const MacroEdge& edge,
                                     index_t vertex ) const;

        bool is_macro_triangle_on_macro_edge(
          absl::Span< const index_t > triangles,
          index_t macro_edge ) const;

        absl::flat_hash_set< index_t > macro_triangle_internal_corners(
          absl::Span< const index_t > triangles,
          const MacroEdge& edge ) const;

        static double target_length(
          absl::Span< const GeometricSurfacePath< dimension > > cuts );

        static std::pair< Point< dimension >, index_t > optimal_split_point(
          absl::Span< const GeometricSurfacePath< dimension > > cuts );

        // Macro-edge updates.

        void add_macro_edge_info( const PolygonEdge& edge, index_t macro_edge );

        void update_macro_edge( absl::Span< const PolygonEdge > edges,
                                index_t macro_edge );

        void update_polygon_edge_info( const PolygonEdge& new_edge,
                                       const PolygonEdge& old_edge );
        void update_polygon_edge_info( const Mapping< PolygonEdge >& mapping );
        void update_polygon_edge_info(
          const MultiMapping< PolygonEdge >& mapping );
        void update_polygon_edges_info(
          absl::Span< const Mapping< PolygonEdge > > mappings );
        void update_polygon_edges_info(
          absl::Span< const MultiMapping< PolygonEdge > > mappings );

        void add_macro_edges( index_t from,
                              index_t to,
                              index_t macro_edge,
                              MacroPolygonEdges& edges ) const;

        void remove_macro_edge( const MacroEdgesInfo& info );

        void set_macro_edge_adjacency( index_t a,
                                       index_t b,
                                       index_t triangle,
                                       index_t macro_edge );

        void update_vertex( index_t vertex, absl::Span< const index_t > vertices );

        void update_macro_triangle_info( absl::Span< const index_t > triangles,
                                         index_t triangle );

        void save() const {}

        // Snapping of an apex onto a triangle corner.

        std::optional< std::pair< index_t, Point< dimension > > >
          should_snap_on_macro_edge( index_t triangle,
                                     const Point< dimension >& point ) const;

        index_t snap_on_vertex( index_t triangle, local_index_t vertex ) const;

        index_t snap_on_edge( index_t triangle, local_index_t edge ) const;

        /// The limit of steps of a walk along one macro edge.
        index_t max_walk_steps() const
        {
            return 3 * background.nb_polygons();
        }

    private:
        const VariableAttribute< index_t >& triangles() const;
        const VariableAttribute< TriangleMacroEdges >& edges() const;
        const std::pair< index_t, index_t >& ends( index_t macro_edge ) const
        {
            return macro_edge_ends.at( macro_edge );
        }
        /// Whether macro edge m is open (an index past the table counts).
        bool is_open( index_t macro_edge ) const
        {
            return macro_edge >= macro_edge_triangles.size() ||
                   macro_edge_triangles[macro_edge].second == NO_ID;
        }
        std::optional< PolygonEdge > twin( const PolygonEdge& edge ) const
        {
            return background.polygon_adjacent_edge( edge );
        }

    public:
        FrontalRemesher< dimension >& remesher;
        const TriangulatedSurface< dimension >& background;
        TriangulatedSurfaceBuilder< dimension >& builder;
        TriangulatedSurfaceEpsilonModifier< dimension >& modifier;
        std::priority_queue< MacroEdge, std::vector< MacroEdge > > queue;
        std::shared_ptr< VariableAttribute< index_t > > vertex_info;
        std::shared_ptr< VariableAttribute< index_t > > triangle_info;
        std::shared_ptr< VariableAttribute< TriangleMacroEdges > > edge_info;
        /// Per macro edge: the output triangle on its built side (NO_ID on
        /// the border), then the one built later on its free side.
        std::vector< std::pair< index_t, index_t > > macro_edge_triangles;
        /// Per macro edge: its two background vertices as queued.
        std::vector< std::pair< index_t, index_t > > macro_edge_ends;

        // Order of the set-up steps and the bound of the front loop.
        bool prepared{ false };
        bool queue_initialized{ false };
        bool result_taken{ false };
        /// Pops the front loop may make (from initialize_queue).
        double max_queue_steps{ 0 };
    };
} // namespace quarn::internal
