#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <array>
#include <common/cutter/surface_cut_path.h>
#include <common/modifier/detail/adjacent_triangle_edge.h>
#include <cstdint>
#include <limits>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/mapping.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <optional>
#include <queue>
#include <stack>
#include <simplex/frontal/frontal_remesher.h>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::internal
{
    /// Macro edges laid along one polygon edge, in the order they were laid.
    using MacroEdgeList = absl::InlinedVector< index_t, 1 >;
    /// The lists of the three polygon edges of a triangle, 4 bytes each:
    /// NO_ID for none, the macro edge when it is the only one, else
    /// MACRO_EDGE_LIST_TAG plus the place of the list among the remesher's
    /// longer lists.
    using TriangleMacroEdges = std::array< index_t, 3 >;
    inline constexpr index_t MACRO_EDGE_LIST_TAG = index_t{ 1 } << 31;
    /// Macro edges met around a vertex (a handful on a front).
    using MacroEdgesAroundVertex = absl::InlinedVector< index_t, 16 >;

    /// Elements met by one search, marked with the search's number so that
    /// a new search starts without clearing: kept by the remesher between
    /// its searches. Two bytes an element: the marks are cleared once in
    /// 65535 searches.
    class SearchMarks
    {
    public:
        /// A new search over elements below `size` (more are taken on
        /// demand).
        void start( std::size_t size )
        {
            if ( marks_.size() < size )
            {
                marks_.resize( size, 0 );
            }
            if ( ++current_ == 0 )
            {
                std::fill( marks_.begin(), marks_.end(), 0 );
                current_ = 1;
            }
        }

        /// Marks the element; false when already marked by this search.
        bool mark( index_t element )
        {
            if ( element >= marks_.size() )
            {
                marks_.resize( std::size_t{ element } + 1, 0 );
            }
            if ( marks_[element] == current_ )
            {
                return false;
            }
            marks_[element] = current_;
            return true;
        }

        bool is_marked( index_t element ) const
        {
            return element < marks_.size() && marks_[element] == current_;
        }

    private:
        std::vector< std::uint16_t > marks_;
        std::uint16_t current_{ 0 };
    };

    /// The state of a frontal remesher and the operations on it. Reads of
    /// the macro edge table by index are bounds-tested (std::out_of_range).
    template< index_t dimension >
    class FrontalRemesher< dimension >::Impl
    {
    public:
        using MacroEdge = typename FrontalRemesher< dimension >::MacroEdge;
        using BORDER_TYPE = typename MacroEdge::BORDER_TYPE;
        using Apex = typename FrontalRemesher< dimension >::Apex;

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
        /// Inline: the sides of a macro triangle hold a few dozen.
        using MacroPolygonEdges = absl::InlinedVector< MacroPolygonEdge, 32 >;

        /// Shared by every attempt made for one front macro edge: a better
        /// corner the cut search proposes must lie closer to `point` (the
        /// front macro edge's midpoint) than `distance`, which it lowers.
        struct ImproveCheck
        {
            Point< dimension > point;
            double distance{ std::numeric_limits< double >::max() };
        };

        /// The cut points of a straight path between two vertices, and
        /// those the refining hook rejects.
        struct NewMacroEdgePath
        {
            std::optional< std::vector< GeometricSurfacePath< dimension > > >
              cuts;
            std::vector< index_t > refined_cuts;
        };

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

        /// The output vertex of a background vertex, created when missing
        /// with `origin` as its origin (NO_ID: the vertex itself).
        index_t add_remeshed_point( index_t vertex,
                                    bool locked,
                                    index_t origin = NO_ID );

        /// Splits every non-manifold locked vertex into one vertex per fan,
        /// collapses, sweep after sweep, the edges of active triangles of
        /// length at most 1e-6 (an edge between two locked vertices, or
        /// one the modifier would refuse for a pinched end, is left), and
        /// gives every locked vertex, followed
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

        /// Room in the working surface for the triangles the cuts make for
        /// `expected` output triangles (about fourteen each between two
        /// compactions, twenty on a surface too small to be compacted, up
        /// to a bound): its storage then grows without a copy and fresh
        /// pages at each doubling.
        void reserve_working_triangles( double expected );

        /// Whether the macro edge was closed from its free side.
        bool skip_queue_element( const MacroEdge& edge ) const;

        /// Pops and processes macro edges until the queue is empty. Needs
        /// initialize_queue; raises KernovaException past the bound of pops
        /// initialize_queue set.
        void process_queue();

        /// Removes the deactivated triangles of the working surface when the
        /// triangles created so far reach the next share of those expected
        /// (the cuts deactivate about one triangle for each they create),
        /// keeping the order of the others and their storage's room, and
        /// carries the kept walks over to the new indices: the front goes
        /// on as it would have. Never on a surface expected to create fewer
        /// than 16384 triangles.
        void compact_working_surface();

        /// prepare_background_surface, initialize_attributes,
        /// initialize_queue, process_queue and get_result.
        RemeshedSurface< dimension > remesh();

        // Macro edges along cut paths.

        /// The side from a to b: the open macro edge from b to a walked from
        /// a, a macro edge cut along the straight path (index id), a better
        /// corner on that path (`is_vertex`), or none, as when the cut
        /// refused a split or left a short edge it could not collapse (the
        /// edits it made stay, their records updated).
        std::optional< MacroEdgesInfo > find_or_create_macro_edge(
          index_t a,
          index_t b,
          index_t id,
          double min_distance,
          ImproveCheck& check,
          const MacroEdge& front );

        NewMacroEdgePath find_new_macro_edge_path( const MacroEdge& front,
                                                   index_t a,
                                                   index_t b,
                                                   double min_distance );

        NewMacroEdgePath compute_new_macro_edge_path(
          index_t a,
          index_t b,
          absl::Span< const SurfacePath > path,
          double min_distance );

        /// A cut point lands on a macro vertex other than a and b.
        bool invalid_cuts(
          index_t a,
          index_t b,
          absl::Span< const GeometricSurfacePath< dimension > > cuts ) const;

        /// Carries "vertex info", "triangle info" and the edge lists over
        /// the cut's edits.
        MacroEdgesInfo update_info_after_cut(
          index_t a,
          index_t b,
          index_t id,
          const SurfaceCutPathInfo< dimension >& info );

        /// Adds to the new macro edge's polygon edges the backward edge
        /// between two cut vertices in a row that the cut's lists leave
        /// out (a clean-up collapse next to the cut can leave both halves
        /// of an edge in the forward list).
        void complete_laid_edges( MacroEdgesInfo& created,
                                  const SurfaceCutPathInfo< dimension >& info ) const;

        /// (border edges, polygon edges) of the new macro edge, after
        /// carrying the edge lists over.
        std::pair< std::vector< PolygonEdge >, std::vector< PolygonEdge > >
          update_edges_info( const SurfaceCutPathInfo< dimension >& info );

        /// Gives each new triangle the "triangle info" of the one it
        /// replaces.
        void update_triangles_info( absl::Span< const Mapping< index_t > > polygons );

        using SplitPolygonEdgeInfo = typename TriangulatedSurfaceModifier<
          dimension >::SplitPolygonEdgeInfo;
        using SplitTriangleInfo =
          typename TriangulatedSurfaceModifier< dimension >::SplitTriangleInfo;

        /// Carries the edge lists and "triangle info" over a split.
        void update_info_after_split( const SplitPolygonEdgeInfo& split );
        void update_info_after_split( const SplitTriangleInfo& split );

        // Apex and candidate points.

        /// Builds a macro triangle on the front macro edge at its apex, or
        /// at a better apex once when the first lands close to another
        /// border macro edge; true when one was built. None on an edge
        /// under 2e-6: it is left open.
        bool process_queue_element( MacroEdge& edge );

        /// The far end of an open macro edge next to the front macro edge
        /// where the two make a corner under 60 degrees on the apex side
        /// that one triangle closes with the corner as its smallest angle
        /// (the third side the shortest); the sharper corner when both do,
        /// NO_ID when none does or a vertex holds several front corners.
        index_t front_corner_to_close( const MacroEdge& edge,
                                       const Apex& apex ) const;

        /// Tries the macro vertices near the apex in turn, then the apex
        /// itself as a new background vertex, unless it lies within 1e-6 of
        /// the surface's border (the front then closes on the border's
        /// vertices).
        bool process_point( MacroEdge& edge, const Apex& apex );

        /// Whether the point of the apex is within 1e-6 of a border edge of
        /// the background surface: a vertex there would be no border vertex,
        /// yet its triangles could turn over across the border.
        bool is_apex_on_border( const Apex& apex ) const;

        /// The macro vertices near the apex, by distance then vertex.
        std::vector< PotentialPoint > close_points( const MacroEdge& edge,
                                                    const Apex& apex ) const;

        /// A background vertex at the apex: a corner it snaps to, else a
        /// split of an edge without macro edge within 1e-6, else a split of
        /// its triangle.
        index_t insert_point( const Apex& apex );

        // Macro triangles.

        /// Cuts or finds the two other sides from the apex vertex, paints
        /// the region they enclose and builds the output triangle; retries
        /// with a better corner (at most 32 retries per front macro edge).
        /// Refuses the apex (false) when an inner corner lies twice the
        /// target or farther from the apex vertex.
        bool process_macro_triangle( MacroEdge& edge,
                                     double min_distance,
                                     ImproveCheck& check );

        /// The background triangles enclosed by the three sides.
        std::vector< index_t > paint_macro_triangle( const MacroEdgesInfo& side1,
                                                     const MacroEdgesInfo& side2,
                                                     const MacroEdge& edge );

        /// Marks the key's triangle visited and, unless the key is on the
        /// border, its outside neighbour too; the triangle starts the
        /// region when it was not visited yet. Needs a search started on
        /// triangle_marks.
        void init_stack( std::vector< index_t >& region,
                         std::vector< index_t >& stack,
                         const MacroPolygonEdge& key ) const;

        /// Whether the output triangle on the macro edge and its apex vertex
        /// faces as the background triangles of the region it covers (their
        /// summed area vectors), within about 75 degrees: in 3D a sliver
        /// standing across the surface is refused, in 2D a triangle turning
        /// clockwise over a region bounded by bent macro edges.
        bool is_macro_triangle_upright(
          const MacroEdge& edge,
          absl::Span< const index_t > region ) const;

        /// In 3D, whether a border edge of the background lies within reach
        /// of the cut point (a local walk across the edges within reach).
        /// Always false in 2D.
        bool is_cut_near_border( const GeometricSurfacePath< dimension >& cut,
                                 double reach ) const;

        /// Whether a border edge of the background is reached from the
        /// triangle by a walk across the edges `near` accepts (only those are
        /// tested against the border and crossed).
        template < typename Near >
        bool walks_to_border_across( index_t triangle, const Near& near ) const
        {
            absl::InlinedVector< index_t, 16 > stack{ triangle };
            absl::flat_hash_set< index_t > visited{ triangle };
            while ( !stack.empty() )
            {
                const auto current = stack.back();
                stack.pop_back();
                for ( const local_index_t e : { 0, 1, 2 } )
                {
                    const PolygonEdge edge{ current, e };
                    if ( !near( edge ) )
                    {
                        continue;
                    }
                    const auto next = background.polygon_adjacent( edge );
                    if ( !next )
                    {
                        return true;
                    }
                    if ( visited.insert( next.value() ).second )
                    {
                        stack.push_back( next.value() );
                    }
                }
            }
            return false;
        }

        index_t create_macro_triangle( const MacroEdge& edge,
                                       const MacroEdgesInfo& side1,
                                       const MacroEdgesInfo& side2,
                                       absl::Span< const index_t > region );

        /// Queues a created side, closes an existing one.
        void update_macro_edge_info( const MacroEdgesInfo& side,
                                     index_t triangle,
                                     index_t from,
                                     index_t to );

        void remove_macro_triangle( const MacroEdgesInfo& side1,
                                    const MacroEdgesInfo& side2 );

        /// The output triangle on the macro edge and its apex vertex,
        /// closing the macro edge; paints and queues nothing.
        index_t add_remeshed_triangle( const MacroEdge& edge );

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

        /// The edge list of a polygon edge, until the next edit of the lists
        /// or the next new triangle.
        absl::Span< const index_t > macro_edges( const PolygonEdge& edge ) const
        {
            return macro_edge_list( edges().value( edge.polygon_id ),
                                    edge.edge_id );
        }

        /// The list of polygon edge `local` among a triangle's lists.
        absl::Span< const index_t > macro_edge_list(
          const TriangleMacroEdges& lists,
          local_index_t local ) const
        {
            const auto& entry = lists[local];
            if ( entry == NO_ID )
            {
                return {};
            }
            if ( entry < MACRO_EDGE_LIST_TAG )
            {
                return { &entry, 1 };
            }
            return longer_macro_edge_list( entry );
        }

        absl::Span< const index_t > longer_macro_edge_list(
          index_t entry ) const;

        bool is_edge_on_macro_edge( index_t macro_edge,
                                    const PolygonEdge& edge ) const;

        bool is_edge_on_macro_edge( const PolygonEdge& edge ) const;

        MacroEdgeIndices active_macro_edges( const PolygonEdge& edge ) const;

        MacroEdgeIndices all_macro_edges( const PolygonEdge& edge ) const;

        std::optional< index_t > last_active_macro_edge_id(
          const PolygonEdge& edge,
          index_t excluded ) const;

        index_t last_macro_edge_id( const PolygonEdge& edge ) const;

        /// last_macro_edge_id of an edge carrying no open macro edge itself:
        /// the largest open one of its twin, NO_ID when none.
        index_t last_open_macro_edge_of_twin( const PolygonEdge& edge ) const;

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

        /// The lists of the polygon edges leaving and reaching the vertex, in
        /// the order of its corners.
        MacroEdgesAroundVertex macro_edges_around_vertex( index_t vertex ) const;

        std::optional< index_t > macro_edge_from_vertices( index_t a,
                                                           index_t b ) const;

        std::optional< index_t > macro_edge_from_oriented_vertices(
          index_t a,
          index_t b ) const;

        /// macro_edge_from_oriented_vertices( a, b ) over the lists
        /// macro_edges_around_vertex gives for a and b.
        std::optional< index_t > oriented_common_macro_edge(
          index_t a,
          index_t b,
          absl::Span< const index_t > around_a,
          absl::Span< const index_t > around_b ) const;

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

        /// Sets a polygon edge's entry in "edge info".
        void set_macro_edge_entry( const PolygonEdge& edge, index_t entry );

        /// Removes the first `macro_edge` of the polygon edge's list.
        void erase_macro_edge_info( const PolygonEdge& edge,
                                    index_t macro_edge );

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

        /// Appends the keys of the macro edge's polygon edges, walked from
        /// `from` to `to`.
        void add_macro_edges( index_t from,
                              index_t to,
                              index_t macro_edge,
                              MacroPolygonEdges& edges ) const;

        /// The keys met an odd number of times (a polygon edge walked twice
        /// bounds nothing), each once, at the place it was first met and as
        /// it was met last.
        static MacroPolygonEdges boundary_keys( const MacroPolygonEdges& keys );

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

        /// Whether a polygon edge joins a and b either way, looked for
        /// around a, then around b (the fans their links reach), with no
        /// list built.
        bool has_polygon_edge_between( index_t a, index_t b ) const
        {
            bool found{ false };
            const auto look_around = [this, &found]( index_t from, index_t to )
            {
                for_each_corner_around(
                  from,
                  [this, to, &found]( const PolygonVertex& corner )
                  {
                      found = found ||
                              background.polygon_vertex(
                                { corner.polygon_id,
                                  frontal_next_local( corner.vertex_id ) } ) ==
                                to ||
                              background.polygon_vertex(
                                { corner.polygon_id,
                                  frontal_previous_local(
                                    corner.vertex_id ) } ) == to;
                  } );
            };
            look_around( a, b );
            if ( !found )
            {
                look_around( b, a );
            }
            return found;
        }

        /// polygon_vertex_normal, with the corners around the vertex listed
        /// by the frontal walk (the same order) rather than the mesh's.
        std::optional< Vector< 3 > > vertex_normal( index_t vertex ) const
          requires( dimension == 3 )
        {
            PolygonsAroundVertex corners;
            for_each_corner_around( vertex,
                                    [&corners]( const PolygonVertex& corner )
                                    { corners.push_back( corner ); } );
            return background.polygon_vertex_normal( corners );
        }

        /// Calls `visit( corner )` on each corner of the background around
        /// the vertex, in the order polygons_around_vertex lists them, with
        /// no list built: the walks along macro edges turn around a vertex
        /// at every step. Raises KernovaException when the adjacencies
        /// around the vertex do not close within the background's corners.
        /// Within a FanScope, the corners around its two vertices are
        /// walked once and then replayed.
        template< typename Visitor >
        void for_each_corner_around( index_t vertex, Visitor&& visit ) const
        {
            if ( fans_kept )
            {
                for ( auto& fan : kept_fans )
                {
                    if ( fan.vertex != vertex || fan.recording )
                    {
                        continue;
                    }
                    if ( fan.walked )
                    {
                        for ( const auto& corner : fan.corners )
                        {
                            visit( corner );
                        }
                        return;
                    }
                    fan.corners.clear();
                    fan.recording = true;
                    walk_corners_around(
                      vertex,
                      [&fan, &visit]( const PolygonVertex& corner )
                      {
                          fan.corners.push_back( corner );
                          visit( corner );
                      } );
                    fan.recording = false;
                    fan.walked = true;
                    return;
                }
            }
            walk_corners_around( vertex, visit );
        }

        /// While it lives, the background is only read and the corners
        /// around a and b are kept by for_each_corner_around: the searches
        /// for one side of a macro triangle (its macro edges, the normals
        /// of its ends, the first steps of its path) turn around both ends
        /// several times. Scopes do not nest.
        class FanScope
        {
        public:
            FanScope( const Impl& impl, index_t a, index_t b ) : impl_( impl )
            {
                for ( auto& fan : impl_.kept_fans )
                {
                    fan.walked = false;
                    fan.recording = false;
                }
                impl_.kept_fans[0].vertex = a;
                impl_.kept_fans[1].vertex = b;
                impl_.fans_kept = true;
            }
            FanScope( const FanScope& ) = delete;
            FanScope& operator=( const FanScope& ) = delete;
            ~FanScope() { impl_.fans_kept = false; }

        private:
            const Impl& impl_;
        };

    private:
        /// The corners around a vertex of a FanScope, once walked.
        struct KeptFan
        {
            index_t vertex{ NO_ID };
            bool walked{ false };
            bool recording{ false };
            absl::InlinedVector< PolygonVertex, 16 > corners;
        };
        mutable std::array< KeptFan, 2 > kept_fans;
        mutable bool fans_kept{ false };

        template< typename Visitor >
        void walk_corners_around( index_t vertex, Visitor&& visit ) const
        {
            const auto link = background.polygon_around_vertex( vertex );
            if ( !link )
            {
                return;
            }
            visit( link.value() );
            // Crosses the edges leaving the vertex's corners, as far as the
            // link or the border; false at the border.
            const auto turn = [this, vertex, &link, &visit]( PolygonEdge exit )
            {
                const auto limit = 3 * std::size_t{ background.nb_polygons() };
                for ( std::size_t step = 0; step <= limit; ++step )
                {
                    const auto adjacent = background.polygon_adjacent( exit );
                    if ( !adjacent )
                    {
                        return false;
                    }
                    const auto start =
                      background.polygon_vertex( PolygonVertex{ exit } );
                    const auto other =
                      start == vertex
                        ? background.polygon_vertex( { exit.polygon_id,
                            frontal_next_local( exit.edge_id ) } )
                        : start;
                    const auto polygon = adjacent.value();
                    PolygonVertex corner{};
                    PolygonEdge next_exit{};
                    bool found{ false };
                    for ( const local_index_t e : { 0, 1, 2 } )
                    {
                        const auto next = frontal_next_local( e );
                        if ( background.polygon_vertex( { polygon, e } ) == other &&
                             background.polygon_vertex( { polygon, next } ) ==
                               vertex )
                        {
                            corner = { polygon, next };
                            next_exit = { polygon, next };
                            found = true;
                            break;
                        }
                    }
                    for ( local_index_t e = 0; !found && e < 3; ++e )
                    {
                        if ( background.polygon_vertex( { polygon, e } ) ==
                               vertex &&
                             background.polygon_vertex(
                               { polygon, frontal_next_local( e ) } ) == other )
                        {
                            corner = { polygon, e };
                            next_exit = { polygon, frontal_previous_local( e ) };
                            found = true;
                        }
                    }
                    if ( !found )
                    {
                        throw KernovaException( "[FrontalRemesher] Polygon ",
                          polygon, " is set adjacent to polygon ",
                          exit.polygon_id, " but has no edge joining vertices ",
                          vertex, " and ", other );
                    }
                    if ( polygon == link->polygon_id )
                    {
                        return true;
                    }
                    visit( corner );
                    exit = next_exit;
                }
                throw KernovaException( "[FrontalRemesher] Adjacencies around "
                                        "vertex ", vertex, " do not close" );
            };
            if ( !turn( PolygonEdge{ link.value() } ) )
            {
                turn( PolygonEdge{ link->polygon_id,
                  frontal_previous_local( link->vertex_id ) } );
            }
        }

    private:
        static local_index_t frontal_next_local( local_index_t local )
        {
            return static_cast< local_index_t >( local == 2 ? 0 : local + 1 );
        }
        static local_index_t frontal_previous_local( local_index_t local )
        {
            return static_cast< local_index_t >( local == 0 ? 2 : local - 1 );
        }
        template< typename SplitSide >
        void update_info_after_split_side( const SplitSide& side );
        /// The current ends of a macro edge of the table, none past it.
        std::optional< std::pair< index_t, index_t > > current_ends(
          index_t macro_edge ) const
        {
            if ( macro_edge < nb_macro_edges() )
            {
                return macro_edge_vertices( macro_edge );
            }
            return std::nullopt;
        }
        /// The last walk of a macro edge and the vertices it
        /// went through (one more than its polygon edges).
        struct WalkedPath
        {
            std::vector< OrientedPolygonEdge > path;
            std::vector< index_t > vertices;
        };
        /// Whether each polygon edge of the walk still runs between the same
        /// vertices in an active triangle listing the macro edge, and no
        /// inner vertex is one of the macro edge's ends.
        bool is_walked_path_current(
          const WalkedPath& walked,
          index_t macro_edge,
          const std::optional< std::pair< index_t, index_t > >& ends ) const;
        /// Moves the polygon edge of the kept walks of the macro edges listed
        /// on it to the edge it is carried over to (checked when taken back).
        void follow_walked_paths( absl::Span< const index_t > macro_edges_of_edge,
                                  const PolygonEdge& new_edge,
                                  const PolygonEdge& old_edge );
    public:
        /// Keeps as the walk of a macro edge just cut the chain of the
        /// polygon edges it was laid on from its first vertex to its last,
        /// when they form one (checked when taken back).
        void keep_laid_walk( const MacroEdgesInfo& created );
        /// Frees the kept walk of a macro edge closed on both sides: the
        /// front no longer walks it (a walk asked for anyway is walked anew
        /// along the same edges).
        void drop_closed_walk( index_t macro_edge );

    private:
        /// Per macro edge index: its last walk (macro_edge_path), none once
        /// dropped: most macro edges are closed and keep no walk.
        mutable std::vector< std::unique_ptr< WalkedPath > > walked_paths;
        /// The kept walk of the macro edge when it runs between from and
        /// to (either way) and is current, else none.
        const WalkedPath* current_walk(
          index_t from,
          index_t to,
          index_t macro_edge,
          const std::optional< std::pair< index_t, index_t > >& ends ) const;
        /// A new walk of the macro edge from `from` to `to`, kept.
        std::vector< OrientedPolygonEdge > walk_macro_edge(
          index_t from,
          index_t to,
          index_t macro_edge,
          const std::optional< std::pair< index_t, index_t > >& ends ) const;
        /// Calls `visit( oriented )` on each edge of macro_edge_path( from,
        /// to, macro_edge ), in order, without copying a kept walk.
        template< typename Visit >
        void for_each_macro_edge_path_edge( index_t from,
                                            index_t to,
                                            index_t macro_edge,
                                            const Visit& visit ) const
        {
            const auto ends = current_ends( macro_edge );
            if ( const auto* walked =
                   current_walk( from, to, macro_edge, ends ) )
            {
                const auto& path = walked->path;
                if ( walked->vertices.front() == from )
                {
                    for ( const auto& oriented : path )
                    {
                        visit( oriented );
                    }
                    return;
                }
                for ( auto e = path.size(); e-- > 0; )
                {
                    visit( OrientedPolygonEdge{ path[e].edge,
                                                !path[e].forward } );
                }
                return;
            }
            for ( const auto& oriented :
                  walk_macro_edge( from, to, macro_edge, ends ) )
            {
                visit( oriented );
            }
        }
        /// Scratch stacks of the searches, kept between them.
        mutable std::vector< index_t > search_stack;
        /// Room of the macro edges' cuts, kept between them.
        SurfaceCutWorkspace< dimension > cut_workspace;
        /// find_next_edge_on_macro_edge with the ends computed once.
        std::optional< OrientedPolygonEdge > next_edge_on_macro_edge(
          const OrientedPolygonEdge& edge,
          index_t macro_edge,
          const std::optional< std::pair< index_t, index_t > >& ends ) const;
        bool retry_macro_triangle( MacroEdge& edge,
                                   double min_distance,
                                   ImproveCheck& check );
        // Inline: the walks and searches read them at every step.
        const VariableAttribute< index_t >& triangles() const
        {
            return made_attribute( triangle_info, "triangle info" );
        }
        const VariableAttribute< TriangleMacroEdges >& edges() const
        {
            return made_attribute( edge_info, "edge info" );
        }
        template< typename Attribute >
        static const Attribute& made_attribute(
          const std::shared_ptr< Attribute >& attribute,
          std::string_view name )
        {
            if ( !attribute )
            {
                throw KernovaException( "[FrontalRemesher] \"", name,
                                        "\" is made by initialize_attributes, "
                                        "not called yet" );
            }
            return *attribute;
        }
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
        /// Whether one of the triangle's edge lists holds an open macro
        /// edge.
        bool has_open_macro_edge( index_t triangle ) const
        {
            const auto& lists = edges().value( triangle );
            for ( const local_index_t local : { 0, 1, 2 } )
            {
                for ( const auto macro_edge : macro_edge_list( lists, local ) )
                {
                    if ( is_open( macro_edge ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }
        /// polygon_adjacent_edge on the triangles, inlined: the edge of the
        /// adjacent triangle running the other way, else the one running
        /// the same way; none on the border.
        std::optional< PolygonEdge > twin( const PolygonEdge& edge ) const
        {
            return quarn::detail::adjacent_triangle_edge( background, edge );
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
        /// The edge lists of two or more macro edges.
        std::vector< MacroEdgeList > longer_macro_edge_lists;
        /// Per macro edge: the output triangle on its built side (NO_ID on
        /// the border), then the one built later on its free side.
        std::vector< std::pair< index_t, index_t > > macro_edge_triangles;
        /// Per macro edge: its two background vertices as queued.
        std::vector< std::pair< index_t, index_t > > macro_edge_ends;
        /// Per macro edge: its current ends (macro_edge_vertices), for the
        /// recorded ends and the modifier's merge generation they were
        /// followed at (the search around an apex asks them for every
        /// macro edge it meets).
        struct UpdatedEnds
        {
            std::uint64_t generation{ 0 };
            std::pair< index_t, index_t > recorded{ NO_ID, NO_ID };
            std::pair< index_t, index_t > ends{ NO_ID, NO_ID };
        };
        mutable std::vector< UpdatedEnds > updated_ends;

        // Order of the set-up steps and the bound of the front loop.
        bool prepared{ false };
        bool queue_initialized{ false };
        bool result_taken{ false };
        /// Pops the front loop may make (from initialize_queue): 1000 + 4 x
        /// the border macro edges queued + 100 x the metric-sized
        /// equilateral triangles the active triangles hold. A front needs
        /// up to about 11 pops per such triangle where the surface curves
        /// within one target length.
        double max_queue_steps{ 0 };
        std::size_t nb_initial_macro_edges{ 0 };
        double expected_triangles{ 0 };
        /// compact_working_surface's schedule: the working triangles
        /// expected to be created, those created when the next pass runs
        /// (none before initialize_queue), and the created ones and the
        /// surface's size at the last pass.
        double compaction_created_estimate{ 0 };
        double next_compaction{ std::numeric_limits< double >::infinity() };
        double created_at_compaction{ 0 };
        index_t slots_at_compaction{ 0 };
        /// Retries of macro triangles made for the current front macro
        /// edge.
        index_t nb_macro_triangle_retries{ 0 };
        /// The background triangles and vertices the current search met
        /// (close_points, paint_macro_triangle).
        mutable SearchMarks triangle_marks;
        mutable SearchMarks vertex_marks;
    };
} // namespace quarn::internal
