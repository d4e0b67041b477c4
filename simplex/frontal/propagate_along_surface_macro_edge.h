#pragma once

#include <common/cutter/surface_path.h>
#include <optional>
#include <simplex/frontal/frontal_remesher.h>
#include <vector>

namespace quarn::internal
{
    /// The path of a straight cut between two background vertices of a
    /// frontal remesher that neither enters a painted triangle nor crosses
    /// an open macro edge: where the straight cut meets a macro edge, or
    /// cannot leave the first vertex, the path follows the macro edge until
    /// it can leave it towards the second vertex. Only reads the remesher,
    /// which needs its attributes initialised.
    template< index_t dimension >
    class PropagateAlongSurfaceMacroEdge : public SurfaceSegmentFinder< dimension >
    {
    public:
        using Path = std::vector< SurfacePath >;

        /// The walk along one macro edge takes at most this many steps.
        static constexpr index_t MAX_MACRO_EDGE_STEPS = 10000;
        /// Walks along macro edges nest at most this deep.
        static constexpr index_t MAX_NESTED_WALKS = 64;

        PropagateAlongSurfaceMacroEdge(
          const FrontalRemesher< dimension >& remesher,
          index_t begin,
          index_t end );
        ~PropagateAlongSurfaceMacroEdge() override;

        /// The empty step: the search never goes on from a vertex through
        /// the general segment search.
        SurfacePath next_vertex_intersection( const SurfacePath& previous,
                                              index_t vertex ) const override;

        /// Where the segment meets the given segment.
        virtual POSITION segment_intersects(
          const Segment< dimension >& segment ) const = 0;

        /// Whether a first crossing may leave begin across an edge from p to q.
        virtual bool is_edge_orientation_ok(
          const Point< dimension >& p,
          const Point< dimension >& q ) const = 0;

        /// Whether the path may leave a macro edge across an edge whose ends
        /// are p and q.
        virtual bool is_edge_intersection_ok(
          const Point< dimension >& p,
          const Point< dimension >& q ) const = 0;

        /// The steps from begin to end, both as vertex steps; none when there
        /// is no path.
        std::optional< Path > along_segment() const;

        /// A polygon edge joins begin and end, in either direction.
        bool edge_exist() const;

        const FrontalRemesher< dimension >& remesher() const
        {
            return remesher_;
        }

        std::vector< Path > find_first_path_simple( const Path& path ) const;

        std::vector< Path > find_first_path_complex( const Path& path ) const;

        std::optional< Path > find_path_complex( const PolygonEdge& edge,
                                                 bool forward,
                                                 const Path& path ) const;

        /// Follows macro edge `macro_edge` from `edge` until the path can
        /// leave it; none at a macro vertex other than end, back at begin or
        /// past MAX_MACRO_EDGE_STEPS.
        std::optional< Path > propagate_on_macro_edge( OrientedPolygonEdge edge,
                                                       index_t macro_edge,
                                                       const Path& path ) const;

        std::optional< std::vector< Path > > find_next_paths(
          const PolygonEdge& edge,
          const Path& path ) const;

        /// Extends the candidates in place, depth first; the first that
        /// reaches end. A candidate fails when it repeats a step, reaches a
        /// border edge without macro edge, takes more steps than the surface
        /// has polygons and vertices, or nests more than MAX_NESTED_WALKS
        /// walks along macro edges.
        std::optional< Path > process_possible_cuts(
          std::vector< Path >& candidates ) const;

        /// The path can be closed after this step.
        bool stop_propagation( const SurfacePath& step ) const;

    private:
        std::optional< Path > process_possible_cuts(
          std::vector< Path >& candidates,
          index_t depth ) const;

        const FrontalRemesher< dimension >& remesher_;
    };

    /// Tests against the segment itself.
    class PropagateAlongSurfaceMacroEdge2D
      : public PropagateAlongSurfaceMacroEdge< 2 >
    {
    public:
        PropagateAlongSurfaceMacroEdge2D( const FrontalRemesher< 2 >& remesher,
                                          index_t begin,
                                          index_t end );

        SurfacePath next_edge_intersection(
          const PolygonEdge& entry ) const override;

        POSITION segment_intersects(
          const Segment< 2 >& segment ) const override;

        bool is_edge_orientation_ok( const Point< 2 >& p,
                                     const Point< 2 >& q ) const override;

        bool is_edge_intersection_ok( const Point< 2 >& p,
                                      const Point< 2 >& q ) const override;
    };

    /// Tests against a cutting plane that contains the segment and must
    /// outlive the object.
    class PropagateAlongSurfaceMacroEdge3D
      : public PropagateAlongSurfaceMacroEdge< 3 >
    {
    public:
        PropagateAlongSurfaceMacroEdge3D( const FrontalRemesher< 3 >& remesher,
                                          index_t begin,
                                          index_t end,
                                          const Plane& plane );

        SurfacePath next_edge_intersection(
          const PolygonEdge& entry ) const override;

        POSITION segment_intersects(
          const Segment< 3 >& segment ) const override;

        /// The edge runs against the plane's normal.
        bool is_edge_orientation_ok( const Point< 3 >& p,
                                     const Point< 3 >& q ) const override;

        /// Both ends lie strictly ahead of begin towards end.
        bool is_edge_intersection_ok( const Point< 3 >& p,
                                      const Point< 3 >& q ) const override;

    private:
        const Plane& plane_;
    };
} // namespace quarn::internal
