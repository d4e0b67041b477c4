#pragma once

#include <absl/functional/function_ref.h>
#include <kernova/basic/common.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/position.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <string>
#include <string_view>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;
    template< index_t dimension >
    class TriangulatedSurface;
} // namespace quarn

namespace quarn
{
    /// A walk across a surface that cannot go on.
    class SurfacePathFinderException : public KernovaException
    {
    public:
        explicit SurfacePathFinderException( std::string_view message )
          : KernovaException( message )
        {
        }
    };

    /// One step of a path across a triangulated surface: a vertex the path
    /// passes through (vertex step), or a polygon edge it crosses (edge
    /// step, vertex NO_ID).
    struct SurfacePath
    {
        SurfacePath() = default;

        /// The step of a vertex alone: no-element edge, position outside.
        explicit SurfacePath( index_t path_vertex )
          : vertex( path_vertex )
        {
        }

        /// The step at a position on an edge: its vertex is the edge's start
        /// for vertex0, its end for vertex1, NO_ID otherwise.
        template< index_t dimension >
        SurfacePath( const SurfaceMesh< dimension >& surface,
                     const PolygonEdge& path_edge,
                     POSITION edge_position );

        SurfacePath( const PolygonEdge& path_edge,
                     POSITION edge_position,
                     index_t path_vertex,
                     bool is_outgoing )
          : edge( path_edge )
          , position( edge_position )
          , vertex( path_vertex )
          , outgoing( is_outgoing )
        {
        }

        bool is_vertex() const { return vertex != NO_ID; }

        /// Same vertex when the left step has one, otherwise same polygon
        /// and local edge.
        friend bool operator==( const SurfacePath& lhs, const SurfacePath& rhs )
        {
            if ( lhs.is_vertex() )
            {
                return lhs.vertex == rhs.vertex;
            }
            return lhs.edge == rhs.edge;
        }

        PolygonEdge edge{};
        POSITION position{ POSITION::outside };
        index_t vertex{ NO_ID };
        /// True when `edge` is given from the triangle the path leaves (it
        /// goes on across the edge), false when given from the triangle the
        /// path enters.
        bool outgoing{ true };
    };

    /// Neighbourhood questions on a triangulated surface, which must
    /// outlive the finder and stay unedited while it is used.
    template< index_t dimension >
    class SurfacePathFinder
    {
    public:
        explicit SurfacePathFinder(
          const TriangulatedSurface< dimension >& surface )
          : surface_( &surface )
        {
        }

        const TriangulatedSurface< dimension >& surface() const
        {
            return *surface_;
        }

        /// The corner opposite the edge in the triangle across it. Raises
        /// SurfacePathFinderException on the border.
        PolygonVertex adjacent_opposite_vertex( const PolygonEdge& edge ) const;

        /// From the edge's start point to its end point.
        Segment< dimension > edge_segment( const PolygonEdge& edge ) const;

    private:
        const TriangulatedSurface< dimension >* surface_;
    };

    /// Walk along the straight cut between two vertices of a surface,
    /// recording every vertex and edge it meets. Derived finders decide how
    /// the walk leaves a vertex and a triangle. Refuses vertices out of
    /// range and vertices in no triangle (such as those a collapse removed
    /// before the surface was cleaned).
    template< index_t dimension >
    class SurfaceSegmentFinder : public SurfacePathFinder< dimension >
    {
    public:
        virtual ~SurfaceSegmentFinder() = default;

        SurfaceSegmentFinder( const TriangulatedSurface< dimension >& surface,
                              index_t begin,
                              index_t end );

        /// The step after leaving `vertex`, reached from `previous`.
        virtual SurfacePath next_vertex_intersection(
          const SurfacePath& previous,
          index_t vertex ) const = 0;

        /// The step after entering a triangle through `entry` (given from
        /// the entered triangle).
        virtual SurfacePath next_edge_intersection(
          const PolygonEdge& entry ) const = 0;

        index_t begin() const { return begin_; }

        index_t end() const { return end_; }

        const Segment< dimension >& segment() const { return segment_; }

        /// The steps from begin to end, both as vertex steps. Raises
        /// SurfacePathFinderException when the walk reaches the border,
        /// finds no way on from a vertex, or takes more steps than the
        /// surface has triangles and vertices together.
        std::vector< SurfacePath > find_path() const;

        SurfacePath next_intersection( const SurfacePath& previous,
                                       const SurfacePath& current ) const;

        /// Whether the end vertex is the corner across an edge step, or
        /// shares a triangle with a vertex step.
        bool stop_propagation( const SurfacePath& path ) const;

    protected:
        SurfaceSegmentFinder( const SurfaceSegmentFinder& ) = default;
        SurfaceSegmentFinder& operator=( const SurfaceSegmentFinder& ) = delete;

        /// The corner of the entered triangle opposite `entry`.
        index_t entry_apex( const PolygonEdge& entry ) const;

        /// The step out of the triangle entered through `entry`, knowing on
        /// which side the apex lies: zero, through the apex; positive, the
        /// edge after `entry`; negative, the edge before it.
        SurfacePath triangle_exit( const PolygonEdge& entry,
                                   SIDE apex_side ) const;

        /// The first edge opposite `vertex` that `crossing` meets (not
        /// outside) and that does not lead back to `previous`; raises
        /// SurfacePathFinderException when there is none.
        SurfacePath vertex_exit(
          const SurfacePath& previous,
          index_t vertex,
          absl::FunctionRef< POSITION( const PolygonEdge& ) > crossing ) const;

    private:
        index_t begin_;
        index_t end_;
        Segment< dimension > segment_;
    };

    /// Follows the segment itself through a surface in the plane.
    class SurfaceSegmentFinder2D : public SurfaceSegmentFinder< 2 >
    {
    public:
        SurfaceSegmentFinder2D( const TriangulatedSurface< 2 >& surface,
                                index_t begin,
                                index_t end );

        SurfacePath next_vertex_intersection( const SurfacePath& previous,
                                              index_t vertex ) const override;

        SurfacePath next_edge_intersection(
          const PolygonEdge& entry ) const override;
    };

    /// Follows the trace of a cutting plane, which should contain the
    /// segment and must outlive the finder. The walk turns by the plane's
    /// orientation: the path leaves each triangle through the edge that
    /// crosses the plane against its normal.
    class SurfaceSegmentFinder3D : public SurfaceSegmentFinder< 3 >
    {
    public:
        SurfaceSegmentFinder3D( const TriangulatedSurface< 3 >& surface,
                                index_t begin,
                                index_t end,
                                const Plane& plane );

        SurfacePath next_vertex_intersection( const SurfacePath& previous,
                                              index_t vertex ) const override;

        SurfacePath next_edge_intersection(
          const PolygonEdge& entry ) const override;

    private:
        const Plane* plane_;
    };
} // namespace quarn
