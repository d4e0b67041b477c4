#pragma once

#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <simplex/line/line_remesher_output.h>
#include <utility>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class Metric;
} // namespace quarn

namespace quarn::internal
{
    /// Places the vertices of one remeshed line: walks the input line mesh
    /// from `start` to `end` and places a point each time the straight
    /// distance from the previous one reaches the metric there, and no point
    /// within half the metric of the end (see set_extremity_factors). It
    /// keeps the input vertices where the line leaves the chord between two
    /// placed points by more than 5% of the metric, or where the line
    /// between them is at least four times longer than the chord (the first
    /// input vertex whose arc length exceeds three times its straight
    /// distance), arcs running along the line from the first placed point.
    ///
    /// A polygonal line (every input vertex either straight on, within 1e-6
    /// rad, or a bend of more than 20 degrees) is then walked again with the
    /// metric scaled so that the same number of edges spans it evenly (the
    /// gap from the last point to the end within 1% of the scaled metric,
    /// at most three more walks); its last chord runs to the end, and a
    /// point placed within 5% of the metric of a bend goes onto the bend. A
    /// sampled curve keeps the plain walk: its leftover on the last edge,
    /// and every input vertex after the last point farther than the
    /// tolerance from it. When the placed points and the end make fewer
    /// than `min_nb_vertices`, the points are placed at equal arc length
    /// instead, at most one per edge.
    ///
    /// The k-th placed point (k >= 1, point 0 being the start) becomes
    /// output vertex `first_output_vertex` + k - 1; no two consecutive
    /// placed points coincide. Reads only; holds no
    /// static state. Every failure raises KernovaException
    /// "[LocalLineRemesher::compute_line_points] ...": start or end outside
    /// the mesh, a metric value that is NaN or at most 1e-6 ("Invalid metric
    /// value: <value>"), a vertex on the way without exactly two edges
    /// around ("Vertex should have two edges around"), an end not reached
    /// within the mesh's number of edges ("End of line not reached"); a line
    /// of null length needing the equal spacing raises "[LocalLineRemesher]
    /// Found a Line of null length".
    template< index_t dimension >
    class LocalLineRemesher
    {
    public:
        LocalLineRemesher( const Metric< dimension >& metric,
                           const EdgedCurve< dimension >& mesh,
                           const EdgeVertex& start,
                           const EdgeVertex& end,
                           index_t min_nb_vertices,
                           index_t first_output_vertex,
                           const uuid& line_id,
                           const uuid& output_line_id );

        /// Keeps the input vertices flagged (by line mesh vertex) wherever
        /// the line leaves the chord there by more than 1e-6, the
        /// remeshing's tolerance, instead of 5% of the metric: bends of a
        /// border that bound the area of a flat surface.
        void keep_bends_at( std::vector< bool > vertices )
        {
            kept_bends_ = std::move( vertices );
        }

        /// The first edge and the last one over the metric, instead of 1:
        /// the walk's first step is `start_factor` times the metric and the
        /// even spacing aims at a gap of `end_factor` times the metric to
        /// the end. Both must lie in [1, 1.5], else KernovaException.
        void set_extremity_factors( double start_factor, double end_factor );

        /// The placed points in walk order (the first is the start) and,
        /// per input edge, the placed points on it with their output
        /// vertices. Call once: the result is moved out.
        [[nodiscard]] std::pair< std::vector< Point< dimension > >,
          LineRemesherOutput< dimension > >
          compute_line_points();

    private:
        /// The gap from the last point placed by a step to the end, over
        /// the metric there.
        [[nodiscard]] double walk_with_metric(
          const Point< dimension >& end_point );
        void place_uniformly( const Point< dimension >& end_point );
        void add_feature_vertices( Point< dimension > point,
                                   const EdgeVertex& target,
                                   double tolerance );
        void add_line_point( const Point< dimension >& point,
                             const EdgeVertex& edge_vertex );
        void add_walk_point( const Point< dimension >& point,
                             const EdgeVertex& edge_vertex );

        [[nodiscard]] const Point< dimension >& position(
          const EdgeVertex& edge_vertex ) const;
        [[nodiscard]] EdgeVertex next_edge_vertex(
          const EdgeVertex& edge_vertex ) const;
        [[nodiscard]] bool is_polygonal() const;
        [[nodiscard]] bool is_bend( const EdgeVertex& edge_vertex ) const;
        [[nodiscard]] double metric_at( const Point< dimension >& point ) const;
        [[nodiscard]] double feature_tolerance( const EdgeVertex& vertex,
                                                double tolerance ) const;
        void check_edge_bound( index_t& crossed ) const;
        void clear();

    private:
        index_t min_nb_vertices_;
        std::vector< bool > kept_bends_;
        /// Factor on the metric of the walk; steps placed by the last walk.
        double scale_{ 1 };
        index_t nb_steps_{ 0 };
        bool polygonal_{ true };
        double start_factor_{ 1 };
        double end_factor_{ 1 };
        index_t first_output_vertex_;
        uuid line_id_;
        uuid output_line_id_;
        LineEdgePoints< dimension > edge_points_;
        std::vector< Point< dimension > > points_;
        std::vector< EdgeVertex > edge_vertices_;
        EdgeVertex start_;
        EdgeVertex end_;
        const Metric< dimension >& metric_;
        const EdgedCurve< dimension >& mesh_;
    };
} // namespace quarn::internal
