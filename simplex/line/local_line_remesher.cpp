/*
 * Turns the path between two edge vertices of a line mesh into a list of spaced points and, per
 * input edge, a queue of the points lying on it. An EdgeVertex carries the direction of travel:
 * its slot is the end by which the edge is entered, far_vertex crosses the edge and
 * next_edge_vertex passes to the neighbouring one. A walk appends to points_ and edge_vertices_,
 * which stay parallel, and compute_line_points clears them before it walks again with another
 * scale_ or falls back to equal arc lengths. The end of the path is not among the points.
 */
#include <algorithm>
#include <cmath>
#include <common/metric/metric.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/edged_curve.h>
#include <simplex/line/local_line_remesher.h>

namespace
{
    // Share of the current step by which the line may leave a chord, and within which a walk point
    // is pulled onto a bend: a step of 2 gives 0.1.
    constexpr double FEATURE_RATIO = 0.05;
    /// Distance off the chord beyond which a flagged bend is kept.
    constexpr double BEND_TOLERANCE = 1e-6;
    /// Walks of a line after the first one, to space its edges evenly, and
    /// the gap to the end, over the metric, within which one is even enough.
    constexpr quarn::index_t MAX_SPACING_ROUNDS = 3;
    constexpr double SPACING_TOLERANCE = 0.01;
    // Keeps the cut-off before the end, (end_factor_ - 0.5) times the metric, between half a
    // metric and a whole one: a factor of 1.25 drops a walk point closer than 0.75.
    constexpr double MAX_EXTREMITY_FACTOR = 1.5;
    /// Cosine of the turn of the line at a vertex below which the vertex is
    /// a bend (20 degrees): finer turns are those of a sampled curve, which
    /// the chords may cut within the feature tolerance.
    constexpr double BEND_COSINE = 0.9396926207859084;
    /// Cosine of the turn at a vertex above which the line goes straight on
    /// (1e-6 rad). A line turning only straight on or at bends is polygonal;
    /// one turning by less than a bend somewhere is a sampled curve, and
    /// keeps the plain walk: its leftover on the last edge, and every input
    /// vertex after the last point farther than the tolerance.
    constexpr double STRAIGHT_COSINE = 1 - 5e-13;

    // The two slots are 0 and 1, so the subtraction swaps them, and applying it twice gives back
    // the same edge vertex.
    quarn::EdgeVertex far_vertex( const quarn::EdgeVertex& edge_vertex )
    {
        return { edge_vertex.edge_id,
                 static_cast< quarn::local_index_t >(
                   1 - edge_vertex.vertex_id ) };
    }

    /// The crossings of the segment with the sphere. The intersection's own
    /// check is absolute (GLOBAL_EPSILON), which rounding alone misses at
    /// coordinates of 1e10 and more: a crossing is taken when it lies on
    /// both within that, or within 1e-12 of the largest coordinate met.
    template< quarn::index_t dimension >
    quarn::IntersectionPoints< dimension > line_remesher_crossings(
      const quarn::Segment< dimension >& segment,
      const quarn::Sphere< dimension >& sphere )
    {
        auto intersection =
          quarn::segment_sphere_intersection( segment, sphere );
        if ( intersection.type == quarn::INTERSECTION_TYPE::incorrect )
        {
            double magnitude{ sphere.radius() };
            for ( const auto* point : { &segment.vertices()[0].get(),
                                        &segment.vertices()[1].get(),
                                        &sphere.origin() } )
            {
                for ( quarn::local_index_t c = 0; c < dimension; c++ )
                {
                    magnitude =
                      std::max( magnitude, std::fabs( point->value( c ) ) );
                }
            }
            // The relative term takes over once the magnitude exceeds GLOBAL_EPSILON / 1e-12; at
            // coordinates of 1e10 it allows 0.01.
            const auto tolerance =
              std::max( quarn::GLOBAL_EPSILON, 1e-12 * magnitude );
            const auto& points = intersection.result.value();
            bool near{ true };
            for ( std::size_t p = 0; p < points.size(); p++ )
            {
                // A single crossing too far from its counterpart on either shape leaves the type
                // incorrect and leads to the exception below.
                near =
                  near &&
                  quarn::point_point_distance(
                    points[p], intersection.correctness.first.second[p] ) <=
                    tolerance &&
                  quarn::point_point_distance(
                    points[p], intersection.correctness.second.second[p] ) <=
                    tolerance;
            }
            if ( near )
            {
                intersection.type = quarn::INTERSECTION_TYPE::intersect;
            }
        }
        // The walk asks for crossings when the far end of the segment is outside the sphere around
        // the previous point, and expects the segment's start to be within it. A result without a
        // crossing breaks that expectation and stops the remeshing.
        if ( intersection.type != quarn::INTERSECTION_TYPE::intersect )
        {
            throw quarn::KernovaException(
              "Segment should be intersected by the sphere" );
        }
        return std::move( intersection.result.value() );
    }

    [[noreturn]] void throw_end_not_reached()
    {
        throw quarn::KernovaException( "[LocalLineRemesher::compute_line_"
                                       "points] End of line not reached" );
    }
} // namespace

namespace quarn::internal
{
    template< index_t dimension >
    LocalLineRemesher< dimension >::LocalLineRemesher(
      const Metric< dimension >& metric,
      const EdgedCurve< dimension >& mesh,
      const EdgeVertex& start,
      const EdgeVertex& end,
      index_t min_nb_vertices,
      index_t first_output_vertex,
      const uuid& line_id,
      const uuid& output_line_id )
      : min_nb_vertices_( min_nb_vertices ),
        first_output_vertex_( first_output_vertex ),
        line_id_( line_id ),
        output_line_id_( output_line_id ),
        start_( start ),
        end_( end ),
        metric_( metric ),
        mesh_( mesh )
    {
    }

    template< index_t dimension >
    void LocalLineRemesher< dimension >::set_extremity_factors(
      double start_factor, double end_factor )
    {
        // Written as a negated conjunction so that a NaN factor, for which these comparisons are
        // false, is refused too.
        if ( !( start_factor >= 1 && start_factor <= MAX_EXTREMITY_FACTOR
                && end_factor >= 1 && end_factor <= MAX_EXTREMITY_FACTOR ) )
        {
            throw KernovaException( "[LocalLineRemesher] Extremity factors ",
              start_factor, " and ", end_factor, " should lie in [1, ",
              MAX_EXTREMITY_FACTOR, "]" );
        }
        start_factor_ = start_factor;
        end_factor_ = end_factor;
    }

    template< index_t dimension >
    std::pair< std::vector< Point< dimension > >,
      LineRemesherOutput< dimension > >
      LocalLineRemesher< dimension >::compute_line_points()
    {
        // Checked first because position() looks up the mesh with these values.
        for ( const auto& extremity : { start_, end_ } )
        {
            if ( extremity.edge_id >= mesh_.nb_edges()
                 || extremity.vertex_id > 1 )
            {
                throw KernovaException(
                  "[LocalLineRemesher::compute_line_points] Edge vertex (",
                  extremity.edge_id, ", ",
                  static_cast< index_t >( extremity.vertex_id ),
                  ") is not in the line mesh" );
            }
        }
        clear();
        const auto end_point = position( end_ );
        scale_ = 1;
        // Has to be known before the walk, which reads it to choose between pulling points onto
        // bends and the plain walk. This traversal is also the first to raise when the end cannot
        // be reached.
        polygonal_ = is_polygonal();
        auto last_ratio = walk_with_metric( end_point );
        // The walk leaves the line's leftover, 0.5 to 1.5 times the metric,
        // on its last edge: walk again with the metric scaled so that the
        // same number of edges spans the line evenly.
        for ( index_t round = 0;
              polygonal_ && round < MAX_SPACING_ROUNDS && nb_steps_ > 0
              && std::fabs( last_ratio - end_factor_ ) > SPACING_TOLERANCE;
              round++ )
        {
            // In scaled metrics: the first step, the steps between, the gap.
            const auto inner =
              start_factor_ + static_cast< double >( nb_steps_ - 1 );
            // A line of 10.4 at a metric of 1 is walked to 9 in nine steps and leaves a gap of
            // 1.4. Then inner is 9 and the scale becomes (9 + 1.4) / (9 + 1) = 1.04, which gives
            // ten equal edges.
            scale_ *= ( inner + last_ratio ) / ( inner + end_factor_ );
            // The walk appends to the containers, so the points of the previous round have to go
            // first.
            clear();
            last_ratio = walk_with_metric( end_point );
        }
        // The end counts as a vertex although it is not in points_: a line of 0.6 at a metric of 1
        // has its start alone, and 1 + 1 is below a minimum of 3.
        if ( points_.size() + 1 < min_nb_vertices_ )
        {
            // place_uniformly reads the metric for its tolerance, and should see it without the
            // factor of the last spacing round.
            scale_ = 1;
            place_uniformly( end_point );
        }
        LineRemesherOutput< dimension > output{ line_id_, output_line_id_ };
        output.edge_points = std::move( edge_points_ );
        return { std::move( points_ ), std::move( output ) };
    }

    // The outer loop crosses one input edge per turn, the inner one makes as many steps as fit on
    // that edge. A step is a straight distance from the previous point, so it may span several
    // edges: with collinear edges of 0.125 and a metric of 1, eight edges pass without a step and
    // the ninth receives the point, at its start.
    template< index_t dimension >
    double LocalLineRemesher< dimension >::walk_with_metric(
      const Point< dimension >& end_point )
    {
        nb_steps_ = 0;
        // The start does not go through add_line_point, so it gets no output vertex and no place
        // in a queue.
        points_.push_back( position( start_ ) );
        edge_vertices_.push_back( start_ );
        auto current = start_;
        index_t crossed{ 0 };
        while ( true )
        {
            check_edge_bound( crossed );
            const auto far = far_vertex( current );
            auto previous = points_.back();
            auto target = metric_at( previous )
                          * ( nb_steps_ == 0 ? start_factor_ : 1. );
            const auto& from = position( current );
            const auto& to = position( far );
            const Segment< dimension > segment{ from, to };
            while ( point_point_distance( previous, to ) > target )
            {
                const auto crossings = line_remesher_crossings(
                  segment, Sphere< dimension >{ previous, target } );
                // Of two crossings, the one nearer the far end lies ahead on the walk; the other
                // would lead back.
                auto point = crossings.front();
                if ( crossings.size() == 2
                     && point_point_squared_distance( crossings[1], to )
                          <= point_point_squared_distance( point, to ) )
                {
                    point = crossings[1];
                }
                // Computed before target becomes the metric at the new point, so it belongs to the
                // step being made.
                const auto tolerance = FEATURE_RATIO * target;
                // A point within the tolerance of a bend of the line would
                // cut it, and no scan keeps the bend then: the point takes
                // the bend's place.
                if ( polygonal_ && far != end_
                     && point_point_distance( point, to ) <= tolerance
                     && is_bend( far ) )
                {
                    // With a bend at 2.01 and a step ending at 2, the gap of 0.01 is within 0.05
                    // and the point moves to the bend. The test against end_ comes before is_bend,
                    // which raises at a vertex with a single edge.
                    point = to;
                }
                else if ( polygonal_ && current != start_
                          && edge_vertices_.back().edge_id != current.edge_id
                          && point_point_distance( point, from ) <= tolerance
                          && is_bend( current ) )
                {
                    // Going back to the start of the edge is allowed while the last placed point
                    // is on another edge; on the same edge, the new point would land behind it.
                    point = from;
                }
                // If the new point is dropped near the end, the gap is measured from the previous
                // point and has to be divided by that point's own step.
                const auto step = target;
                target = metric_at( point );
                const auto nb_placed = points_.size();
                // A sampled curve is scanned before the end test, so its vertices are kept even
                // when the point itself is then dropped. A polygonal line waits for the test,
                // because a dropped point means that the last chord runs to the end instead.
                if ( !polygonal_ )
                {
                    add_feature_vertices( point, far, tolerance );
                }
                // On a line of 10.4 at a metric of 1, the point at 10 is 0.4 from the end, below
                // 0.5, and is dropped. The last gap is then 1.4.
                if ( point_point_distance( point, end_point )
                     < ( end_factor_ - 0.5 ) * target )
                {
                    if ( polygonal_ )
                    {
                        add_feature_vertices( end_point, end_, tolerance );
                    }
                    return point_point_distance( previous, end_point ) / step;
                }
                if ( polygonal_ )
                {
                    add_feature_vertices( point, far, tolerance );
                }
                else if ( points_.size() > nb_placed
                          && point_point_distance( points_.back(), from )
                               <= metric_at( points_.back() ) )
                {
                    // An input vertex kept before the point, within a step
                    // of the segment's start (so a step from it crosses the
                    // segment): the next step starts from it, so that no
                    // walk point lands right beside it (a fine sampling of
                    // a flat border keeps every vertex).
                    previous = points_.back();
                    target = metric_at( previous );
                    continue;
                }
                add_walk_point( point, current );
                // Counted even if add_walk_point found the point already placed: the spacing
                // formula needs the steps walked, not the points stored.
                nb_steps_++;
                previous = point;
            }
            // Tested before next_edge_vertex, which raises at the end of an open line.
            if ( far == end_ )
            {
                // A sampled curve keeps every input vertex after the last
                // point farther than the tolerance from it.
                add_feature_vertices( polygonal_ ? end_point : points_.back(),
                  far, FEATURE_RATIO * target );
                return point_point_distance( previous, end_point ) / target;
            }
            current = next_edge_vertex( far );
        }
    }

    // Here carried is the arc length walked since the last point. Four edges of 0.2 with a minimum
    // of 3 give a spacing of 0.4: the first edge is carried over, a point falls on the end of the
    // second, and the one due at the end of the fourth is left out.
    template< index_t dimension >
    void LocalLineRemesher< dimension >::place_uniformly(
      const Point< dimension >& end_point )
    {
        clear();
        double length{ 0 };
        for ( index_t e = 0; e < mesh_.nb_edges(); e++ )
        {
            length += mesh_.edge_length( e );
        }
        // The divisor is at least 2: the caller comes here when points_, which holds at least the
        // start, plus the end is below the minimum, so the minimum is 3 or more. The length is
        // that of the whole mesh, so the spacing suits a path that covers it.
        const auto spacing = length / ( min_nb_vertices_ - 1 );
        if ( spacing == 0 )
        {
            throw KernovaException(
              "[LocalLineRemesher] Found a Line of null length" );
        }
        points_.push_back( position( start_ ) );
        edge_vertices_.push_back( start_ );
        auto current = start_;
        double carried{ 0 };
        index_t crossed{ 0 };
        while ( true )
        {
            check_edge_bound( crossed );
            const auto edge_length = mesh_.edge_length( current.edge_id );
            const auto far = far_vertex( current );
            if ( carried + edge_length >= spacing )
            {
                const auto t = ( spacing - carried ) / edge_length;
                const auto& from = position( current );
                const auto point = from * ( 1 - t ) + position( far ) * t;
                if ( point_point_distance( point, end_point ) < GLOBAL_EPSILON )
                {
                    return;
                }
                add_feature_vertices(
                  point, far, FEATURE_RATIO * metric_at( from ) );
                add_walk_point( point, current );
                // The part of this edge beyond the new point counts towards the next one: a
                // spacing of 0.3 on an edge of 0.6 leaves 0.3.
                carried = edge_length - ( spacing - carried );
            }
            else
            {
                carried += edge_length;
            }
            if ( far == end_ )
            {
                return;
            }
            current = next_edge_vertex( far );
        }
    }

    template< index_t dimension >
    double LocalLineRemesher< dimension >::feature_tolerance(
      const EdgeVertex& vertex, double tolerance ) const
    {
        // Flags are indexed by mesh vertex. The size test lets the default empty vector mean that
        // no vertex is flagged.
        const auto id = mesh_.edge_vertex( vertex );
        return id < kept_bends_.size() && kept_bends_[id] ? BEND_TOLERANCE
                                                          : tolerance;
    }

    // Keeps the input vertices needed between the last placed point and the given one, with two
    // scans per round. The first looks for a vertex too far from the chord. If it finds none, the
    // length of the path is compared with the chord, and a path at least four times as long goes
    // to the second scan, which looks for the place where it doubles back. Of target, the edge
    // alone matters: scanning stops on reaching it.
    template< index_t dimension >
    void LocalLineRemesher< dimension >::add_feature_vertices(
      Point< dimension > point, const EdgeVertex& target, double tolerance )
    {
        // Each round places one kept input vertex and starts again from it.
        while ( true )
        {
            // Arc lengths run along the line from the last placed point.
            const auto last = points_.back();
            const Segment< dimension > chord{ last, point };
            auto current = edge_vertices_.back();
            double arc{ 0 };
            const Point< dimension >* behind = &last;
            bool placed{ false };
            index_t crossed{ 0 };
            while ( current.edge_id != target.edge_id )
            {
                check_edge_bound( crossed );
                const auto vertex = far_vertex( current );
                const auto& vertex_point = position( vertex );
                arc += point_point_distance( *behind, vertex_point );
                behind = &vertex_point;
                const auto next = next_edge_vertex( vertex );
                if ( point_segment_distance( vertex_point, chord ) >
                     feature_tolerance( vertex, tolerance ) )
                {
                    // Filed under the edge that leaves the vertex, so the next round goes straight
                    // on to the vertex after it.
                    add_line_point( vertex_point, next );
                    placed = true;
                    break;
                }
                current = next;
            }
            if ( placed )
            {
                continue;
            }
            arc += point_point_distance( *behind, point );
            const auto chord_length = point_point_distance( last, point );
            // A chord of zero length, as when a closed line returns to its start, avoids the
            // division and goes on to the second scan.
            if ( chord_length > 0 && arc / chord_length < 4 )
            {
                return;
            }
            current = edge_vertices_.back();
            if ( current.edge_id == target.edge_id )
            {
                return;
            }
            arc = 0;
            behind = &last;
            crossed = 0;
            while ( true )
            {
                check_edge_bound( crossed );
                const auto vertex = far_vertex( current );
                const auto& vertex_point = position( vertex );
                arc += point_point_distance( *behind, vertex_point );
                behind = &vertex_point;
                // The first condition keeps the divisor away from zero and a vertex at the last
                // point from being placed again. From (1, 0) over (1.9, 0) back to (1.1, 0.001)
                // the arc is 1.7 and the distance 0.1, a ratio of 17, so the last vertex is kept.
                if ( point_point_squared_distance( vertex_point, last )
                       > GLOBAL_EPSILON2
                     && arc / point_point_distance( vertex_point, last ) > 3 )
                {
                    add_line_point( vertex_point, current );
                    // From here on the rounds measure their chords to this vertex instead of the
                    // point passed in.
                    point = vertex_point;
                    placed = true;
                    break;
                }
                current = next_edge_vertex( vertex );
                if ( current.edge_id == target.edge_id )
                {
                    return;
                }
            }
        }
    }

    template< index_t dimension >
    void LocalLineRemesher< dimension >::add_walk_point(
      const Point< dimension >& point, const EdgeVertex& edge_vertex )
    {
        // The feature scan may have kept an input vertex right at the point:
        // placing it twice would give a zero-length output edge.
        if ( point_point_squared_distance( points_.back(), point )
             > GLOBAL_EPSILON2 )
        {
            add_line_point( point, edge_vertex );
        }
    }

    template< index_t dimension >
    void LocalLineRemesher< dimension >::add_line_point(
      const Point< dimension >& point, const EdgeVertex& edge_vertex )
    {
        // Read before the push: points_ already holds the start, so the first point after it gets
        // first_output_vertex_ itself.
        const auto output_vertex = first_output_vertex_
                                   + static_cast< index_t >( points_.size() )
                                   - 1;
        points_.push_back( point );
        edge_vertices_.push_back( edge_vertex );
        auto& queue = edge_points_[edge_vertex.edge_id];
        // Slot 1 means that the walk enters at the edge's vertex 1, so later points are nearer
        // vertex 0. Pushing them to the front keeps the queue ordered from vertex 0 whichever way
        // the edge is stored.
        if ( edge_vertex.vertex_id == 1 )
        {
            queue.emplace_front( point, output_vertex );
        }
        else
        {
            queue.emplace_back( point, output_vertex );
        }
    }

    template< index_t dimension >
    const Point< dimension >& LocalLineRemesher< dimension >::position(
      const EdgeVertex& edge_vertex ) const
    {
        return mesh_.point( mesh_.edge_vertex( edge_vertex ) );
    }

    template< index_t dimension >
    EdgeVertex LocalLineRemesher< dimension >::next_edge_vertex(
      const EdgeVertex& edge_vertex ) const
    {
        const auto& around =
          mesh_.edges_around_vertex( mesh_.edge_vertex( edge_vertex ) );
        if ( around.size() != 2 )
        {
            throw KernovaException( "[LocalLineRemesher::compute_line_points] "
                                    "Vertex should have two edges around" );
        }
        // The result is the same mesh vertex seen from the neighbouring edge, so far_vertex
        // applied to it moves onward along the line.
        return around[0] != edge_vertex ? around[0] : around[1];
    }

    template< index_t dimension >
    bool LocalLineRemesher< dimension >::is_polygonal() const
    {
        auto current = start_;
        index_t crossed{ 0 };
        while ( true )
        {
            check_edge_bound( crossed );
            const auto far = far_vertex( current );
            if ( far == end_ )
            {
                return true;
            }
            const auto next = next_edge_vertex( far );
            const auto& vertex = position( far );
            const Vector< dimension > behind{ position( current ), vertex };
            const Vector< dimension > ahead{ vertex, position( far_vertex( next ) ) };
            const auto lengths = behind.length() * ahead.length();
            // Compared with the bounds times the lengths rather than normalised: an edge of zero
            // length gives 0 < 0 and passes as straight instead of dividing by zero. A turn of 6
            // degrees has a cosine of 0.9945, between the bounds, and makes the line a sampled
            // curve.
            const auto cosine = behind.dot( ahead );
            if ( cosine < STRAIGHT_COSINE * lengths
                 && cosine >= BEND_COSINE * lengths )
            {
                return false;
            }
            current = next;
        }
    }

    // Works from either edge at the vertex: seen from the other one, both vectors are reversed and
    // their dot product is unchanged. Beside an edge of zero length the answer is false.
    template< index_t dimension >
    bool LocalLineRemesher< dimension >::is_bend(
      const EdgeVertex& edge_vertex ) const
    {
        const auto other = next_edge_vertex( edge_vertex );
        const auto& vertex = position( edge_vertex );
        const Vector< dimension > ahead{ vertex,
          position( far_vertex( edge_vertex ) ) };
        const Vector< dimension > behind{ position( far_vertex( other ) ),
          vertex };
        return ahead.dot( behind )
               < BEND_COSINE * ahead.length() * behind.length();
    }

    template< index_t dimension >
    double LocalLineRemesher< dimension >::metric_at(
      const Point< dimension >& point ) const
    {
        const auto value = metric_.metric( point );
        // Negated so that NaN is refused as well. The value is tested before scaling, so a spacing
        // round does not change which metrics are accepted.
        if ( !( value > GLOBAL_EPSILON ) )
        {
            throw KernovaException( "[LocalLineRemesher::compute_line_points] "
                                    "Invalid metric value: ",
                                    value );
        }
        return scale_ * value;
    }

    template< index_t dimension >
    void LocalLineRemesher< dimension >::check_edge_bound(
      index_t& crossed ) const
    {
        // A traversal owns its counter and calls this once per edge. On a mesh of 4 edges the
        // fifth call raises, which ends a walk going round a closed line without meeting its end.
        if ( ++crossed > mesh_.nb_edges() )
        {
            throw_end_not_reached();
        }
    }

    template< index_t dimension >
    void LocalLineRemesher< dimension >::clear()
    {
        // scale_, polygonal_ and the extremity factors stay, since the next walk reads them;
        // walk_with_metric resets nb_steps_ itself.
        points_.clear();
        edge_vertices_.clear();
        edge_points_.clear();
    }

    // The member definitions are in this source file, so another dimension needs its own line here
    // to link.
    template class LocalLineRemesher< 2 >;
    template class LocalLineRemesher< 3 >;
} // namespace quarn::internal
