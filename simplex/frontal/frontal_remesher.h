#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <common/cutter/surface_cut_points.h>
#include <common/cutter/surface_path.h>
#include <cstdint>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/point.h>
#include <memory>
#include <optional>
#include <simplex/frontal/oriented_polygon_edge.h>
#include <simplex/frontal/remesh_algo.h>
#include <utility>
#include <vector>

namespace quarn
{
    class VerticesModifier;
    template< index_t dimension >
    class TriangulatedSurfaceEpsilonModifier;
} // namespace quarn

namespace quarn::internal
{
    /// Macro edge indices of one polygon edge.
    using MacroEdgeIndices = absl::InlinedVector< index_t, 2 >;
    using OrientedPolygonEdges = absl::InlinedVector< OrientedPolygonEdge, 2 >;

    /// Advancing-front remesher of a triangulated surface. It works inside
    /// the background surface, which it edits through the epsilon modifier:
    /// every output edge (macro edge) is a chain of background polygon edges
    /// between two macro vertices (background vertices with an output
    /// vertex), every output triangle (macro triangle) the region of
    /// background triangles its three macro edges enclose (painted).
    /// The background, its builder, the modifier, the metric and the locked
    /// vertices belong to the caller and must outlive the remesher. One
    /// remesher serves one thread; distinct remeshers share nothing mutable.
    template< index_t dimension >
    class FrontalRemesher : public RemeshAlgo< dimension >
    {
    public:
        class Impl;

        /// An element of the front: a macro edge oriented so that the
        /// output triangle to build on it runs vertex0, vertex1, apex.
        struct MacroEdge
        {
            enum struct BORDER_TYPE : std::uint32_t
            {
                border = 0,
                internal = 1
            };

            /// Reads the points and the metric at their midpoint; the index
            /// is the number of macro edges so far. Raises KernovaException
            /// when that metric value is not finite or not positive.
            MacroEdge( const FrontalRemesher& remesher,
                       index_t v0,
                       index_t v1,
                       BORDER_TYPE border_type );

            /// The greatest is processed first: border before internal,
            /// then shorter first.
            bool operator<( const MacroEdge& other ) const;

            /// Follows the vertices (and a set apex vertex) to the vertices
            /// that replaced them.
            void update( const VerticesModifier& modifier );

            index_t vertex0;
            index_t vertex1;
            Point< dimension > point0;
            Point< dimension > point1;
            double length;
            double target;
            double height;
            BORDER_TYPE type;
            index_t id;
            index_t apex_vertex{ NO_ID };
        };

        /// A candidate position of the third corner of a macro triangle.
        struct Apex
        {
            Apex( const Point< dimension >& apex_point,
                  index_t apex_polygon,
                  double apex_distance,
                  double apex_start_distance,
                  const Point< dimension >& apex_start_point );
            Apex( const Point< dimension >& apex_point,
                  index_t apex_polygon,
                  index_t apex_macro_edge,
                  double apex_distance,
                  double apex_start_distance,
                  const Point< dimension >& apex_start_point );

            Point< dimension > point;
            /// The background triangle that contains point.
            index_t polygon;
            /// The macro edge point lies on, if any.
            std::optional< index_t > macro_edge;
            /// From the macro edge's midpoint to point.
            double distance;
            /// From the macro edge's midpoint to start_point.
            double start_distance;
            /// The surface point under the macro edge's midpoint.
            Point< dimension > start_point;
        };

        /// Refuses, before creating anything, a locked vertex past the
        /// background's vertices, a modifier of another surface and a
        /// builder other than the modifier's. Creates "vertex info" on the
        /// background vertices.
        FrontalRemesher( const TriangulatedSurface< dimension >& background,
                         TriangulatedSurfaceBuilder< dimension >& builder,
                         TriangulatedSurfaceEpsilonModifier< dimension >& modifier,
                         const Metric< dimension >& metric,
                         absl::Span< const index_t > lock_vertices );
        FrontalRemesher( const FrontalRemesher& ) = delete;
        FrontalRemesher& operator=( const FrontalRemesher& ) = delete;

        /// Deletes "vertex info", "triangle info" and "edge info" from the
        /// background.
        virtual ~FrontalRemesher();

        /// The steps of a cut path from a to b, none when there is no path.
        virtual std::optional< std::vector< SurfacePath > > propagate_along_path(
          const MacroEdge& edge,
          index_t a,
          index_t b ) const = 0;

        /// The cut points of a path from propagate_along_path.
        virtual std::vector< GeometricSurfacePath< dimension > > find_cuts(
          index_t a,
          index_t b,
          absl::Span< const SurfacePath > path ) const = 0;

        /// The indices of the cut points too far from the segment a-b.
        virtual std::vector< index_t > refined_cuts(
          index_t a,
          index_t b,
          absl::Span< const GeometricSurfacePath< dimension > > cuts,
          double distance ) const = 0;

        /// The ideal apex of the macro edge, walking from origin across the
        /// surface away from the built side; none when there is none.
        virtual std::optional< Apex > compute_new_apex(
          const MacroEdge& edge,
          const Point< dimension >& origin ) = 0;

        /// Whether the triangle with corner `vertex` keeps the orientation
        /// of the ideal one.
        virtual bool is_triangle_orientation_ok( const MacroEdge& edge,
                                                 const Apex& apex,
                                                 index_t vertex ) const = 0;

        const TriangulatedSurface< dimension >& background_mesh() const;

        bool is_macro_vertex( index_t vertex ) const;

        /// Needs initialize_attributes.
        bool is_macro_triangle( index_t triangle ) const;

        /// The point of a -> b where the distance to c, interpolated between
        /// its values at a and b, equals value; b when a and b are within
        /// 1e-6 or b is not farther from c than a by at least 1e-6. Not
        /// clamped to the segment.
        static Point< dimension > target_point( const Point< dimension >& a,
                                                const Point< dimension >& b,
                                                const Point< dimension >& c,
                                                double value );

        // Macro-edge queries; they need initialize_attributes.

        MacroEdgeIndices active_macro_edges( const PolygonEdge& edge ) const;

        MacroEdgeIndices all_macro_edges( const PolygonEdge& edge ) const;

        std::optional< index_t > last_active_macro_edge_id(
          const PolygonEdge& edge,
          index_t excluded ) const;

        index_t last_macro_edge_id( const PolygonEdge& edge ) const;

        bool is_edge_on_macro_edge( const PolygonEdge& edge ) const;

        std::optional< OrientedPolygonEdge > find_next_edge_on_macro_edge(
          const OrientedPolygonEdge& edge,
          index_t macro_edge ) const;

        OrientedPolygonEdges find_edges_around_vertex_on_macro_edge(
          index_t macro_edge,
          index_t vertex ) const;

        std::vector< OrientedPolygonEdge > macro_edge_path(
          index_t from,
          index_t to,
          index_t macro_edge ) const;

        std::optional< std::pair< index_t, Point< dimension > > >
          should_snap_on_macro_edge( index_t triangle,
                                     const Point< dimension >& point ) const;

        /// Remeshes the background: prepares it, runs the front and hands
        /// out the output with the regions left (see RemeshedSurface). Call
        /// once. Raises KernovaException for a metric value that is not
        /// positive, a border stretch longer than 10000 polygon edges, a
        /// border loop with one locked vertex, a front past its bound of
        /// steps, and the failures of cuts that leave short edges; the
        /// background keeps the edits made (deactivated triangles until
        /// the caller cleans it).
        RemeshedSurface< dimension > remesh();

                Impl& impl() { return *impl_; }
        const Impl& impl() const { return *impl_; }

    private:
        std::unique_ptr< Impl > impl_;
    };

    /// Cuts along planes through the chord of two vertices.
    class FrontalRemesher3D : public FrontalRemesher< 3 >
    {
    public:
        using FrontalRemesher< 3 >::FrontalRemesher;

        /// Computes and keeps the cutting plane of a and b (cleared when
        /// there is none), then walks along it.
        std::optional< std::vector< SurfacePath > > propagate_along_path(
          const MacroEdge& edge,
          index_t a,
          index_t b ) const override;

        /// Needs the cutting plane of the last propagate_along_path.
        std::vector< GeometricSurfacePath< 3 > > find_cuts(
          index_t a,
          index_t b,
          absl::Span< const SurfacePath > path ) const override;

        std::vector< index_t > refined_cuts(
          index_t a,
          index_t b,
          absl::Span< const GeometricSurfacePath< 3 > > cuts,
          double distance ) const override;

        std::optional< Apex > compute_new_apex(
          const MacroEdge& edge,
          const Point< 3 >& origin ) override;

        bool is_triangle_orientation_ok( const MacroEdge& edge,
                                         const Apex& apex,
                                         index_t vertex ) const override;

        /// The steps of the macro edge's walk along the plane, up to its
        /// height.
        std::optional< std::vector< SurfacePath > > apex_path(
          const MacroEdge& edge,
          const Plane& plane ) const;

        /// The vertex of a vertex step, else the crossing of the step's
        /// edge with the plane (its midpoint when not a single point).
        Point< 3 > compute_intersection( const Plane& plane,
                                         const SurfacePath& step ) const;

        /// The plane through the chord a-b and the mean vertex normal of a
        /// and b (the normal of the macro edge's triangle with its apex
        /// vertex when those cancel); none when it cannot be built.
        std::optional< Plane > compute_plane( const MacroEdge& edge,
                                              index_t a,
                                              index_t b ) const;

        /// The point's distance to the segment is below distance.
        bool is_point_valid( const Segment< 3 >& segment,
                             const Point< 3 >& point,
                             double distance ) const;

        const std::optional< Plane >& cutting_plane() const
        {
            return cutting_plane_;
        }

    private:
        mutable std::optional< Plane > cutting_plane_;
    };

    /// Cuts along the segments of two vertices in the plane.
    class FrontalRemesher2D : public FrontalRemesher< 2 >
    {
    public:
        using FrontalRemesher< 2 >::FrontalRemesher;

        std::optional< std::vector< SurfacePath > > propagate_along_path(
          const MacroEdge& edge,
          index_t a,
          index_t b ) const override;

        std::vector< GeometricSurfacePath< 2 > > find_cuts(
          index_t a,
          index_t b,
          absl::Span< const SurfacePath > path ) const override;

        /// Always empty.
        std::vector< index_t > refined_cuts(
          index_t a,
          index_t b,
          absl::Span< const GeometricSurfacePath< 2 > > cuts,
          double distance ) const override;

        std::optional< Apex > compute_new_apex(
          const MacroEdge& edge,
          const Point< 2 >& origin ) override;

        /// Always true.
        bool is_triangle_orientation_ok( const MacroEdge& edge,
                                         const Apex& apex,
                                         index_t vertex ) const override;

        std::optional< std::vector< SurfacePath > > apex_path(
          const MacroEdge& edge,
          const InfiniteLine< 2 >& line ) const;

        Point< 2 > compute_intersection( const InfiniteLine< 2 >& line,
                                         const SurfacePath& step ) const;
    };

    /// Remeshes the surface once with a remesher of type Remesher
    /// (FrontalRemesher2D or FrontalRemesher3D); the remesher's attributes
    /// leave the surface before this returns or raises.
    template< typename Remesher, index_t dimension >
    FrontalRemesherResult< dimension > run_frontal_remesher(
      const TriangulatedSurface< dimension >& surface,
      TriangulatedSurfaceBuilder< dimension >& builder,
      TriangulatedSurfaceEpsilonModifier< dimension >& modifier,
      const Metric< dimension >& metric,
      absl::Span< const index_t > lock_vertices )
    {
        Remesher remesher{ surface, builder, modifier, metric, lock_vertices };
        return remesher.remesh();
    }
} // namespace quarn::internal
