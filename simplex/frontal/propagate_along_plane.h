#pragma once

#include <absl/types/span.h>
#include <common/cutter/surface_path.h>
#include <optional>
#include <simplex/frontal/frontal_remesher.h>
#include <type_traits>
#include <vector>

namespace quarn::internal
{
    /// Walk of a frontal remesher's background along a straight cut (a
    /// plane in 3D, a line in 2D) from a macro edge across the free
    /// triangles beside it, until a macro triangle, the border or a
    /// distance limit from the cut's origin. Reads only; the remesher needs
    /// its attributes initialised, and it and the cut must outlive this.
    template< index_t dimension >
    class PropagateAlongCut
    {
    public:
        using Remesher = std::conditional_t< dimension == 3,
                                             FrontalRemesher3D,
                                             FrontalRemesher2D >;
        using Cut = std::conditional_t< dimension == 3,
                                        Plane,
                                        InfiniteLine< 2 > >;
        using Path = std::vector< SurfacePath >;

        PropagateAlongCut( const Remesher& remesher, const Cut& cut );

        /// The walk from the first crossing of the macro edge path; none
        /// when the cut does not cross it, or when the walk takes more steps
        /// than the background has polygons (a closed tube).
        std::optional< Path > walk(
          absl::Span< const OrientedPolygonEdge > macro_edge_path,
          double limit ) const;

        /// The first crossing of the macro edge path and the step after it;
        /// empty when the cut crosses no edge of it (an edge lying in the
        /// cut is passed over).
        Path find_first_path(
          absl::Span< const OrientedPolygonEdge > macro_edge_path ) const;

        /// The next crossing inside the polygon that owns the edge.
        SurfacePath next_intersection( const PolygonEdge& edge ) const;

        /// The walk ends at this step: beyond the limit from origin, at the
        /// border or before a macro triangle (2D: also at any vertex).
        bool stop_propagation( const SurfacePath& step,
                               const Point< dimension >& origin,
                               double limit ) const;

        /// From the tail's point to the head's point.
        Segment< dimension > oriented_edge_segment(
          const OrientedPolygonEdge& edge ) const;

    private:
        POSITION crossing( const Segment< dimension >& segment ) const;

        const TriangulatedSurface< dimension >& surface_;
        const Remesher& remesher_;
        const Cut& cut_;
    };

    /// The walk along a plane, in 3D.
    class PropagateAlongPlane : public PropagateAlongCut< 3 >
    {
    public:
        using PropagateAlongCut< 3 >::PropagateAlongCut;

        std::optional< Path > along_plane(
          absl::Span< const OrientedPolygonEdge > macro_edge_path,
          double limit ) const
        {
            return walk( macro_edge_path, limit );
        }
    };

    /// The walk along a line, in 2D.
    class PropagateAlongLine2D : public PropagateAlongCut< 2 >
    {
    public:
        using PropagateAlongCut< 2 >::PropagateAlongCut;

        std::optional< Path > along_line(
          absl::Span< const OrientedPolygonEdge > macro_edge_path,
          double limit ) const
        {
            return walk( macro_edge_path, limit );
        }
    };
} // namespace quarn::internal
