/*
 * Improves the edge lengths of one line in a model: it collapses edges that are too short for the
 * metric and slides vertices to even out their two edges. Vertices wait in two queues, one for
 * each step, and an entry counts only while its number equals the stamp stored on the vertex.
 * Collapses run until their queue is empty, then a smoothing pass runs; its moves queue vertices
 * for both steps again. This ends when no work is left or the move budget is spent. Edits go
 * through the modifier after validity checks, and fixed vertices are left in place.
 */
#include <absl/container/inlined_vector.h>
#include <cmath>
#include <common/metric/metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/model_collapse_validity.h>
#include <common/modifier/model_validity.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <limits>
#include <simplex/core/has_degenerated_elements.h>
#include <simplex/core/moved_triangles_orientation.h>
#include <simplex/line/detail/narrow_corner.h>
#include <simplex/line/line_relaxer.h>

namespace
{
    constexpr const char* METRIC_STAMP = "metric stamp";
    constexpr const char* SMOOTH_STAMP = "smooth stamp";
    constexpr const char* FIXED = "fixed";
    // Given to fixed vertices. Queued numbers start at 1 and grow by one, so in practice none
    // reaches this value and old entries of a fixed vertex no longer match.
    constexpr quarn::index_t STALE = std::numeric_limits< quarn::index_t >::max();

    /// Area swept between the old and the new path, over the squared mean
    /// length of the two edges, below which a line keeps its shape: a line
    /// straight up to rounding.
    constexpr double LINE_SHAPE_TOLERANCE = 1e-10;

    // vertex_id is 0 or 1 within the edge, so 1 - vertex_id picks the other end.
    quarn::index_t far_vertex( const quarn::EdgedCurve< 3 >& mesh,
                               const quarn::EdgeVertex& edge_vertex )
    {
        return mesh.edge_vertices(
          edge_vertex.edge_id )[1 - edge_vertex.vertex_id];
    }

    /// Whether moving the vertex at `point` between its neighbours `a` and
    /// `b` to `moved` keeps the line's shape: the two paths a-point-b and
    /// a-moved-b bound (about) no area. A move off a bend would cut it and
    /// shrink or grow the surfaces bounded by the line.
    bool keeps_line_shape( const quarn::Point< 3 >& a,
                           const quarn::Point< 3 >& point,
                           const quarn::Point< 3 >& b,
                           const quarn::Point< 3 >& moved )
    {
        // The two cross products have opposite order, so equal offsets from ab cancel and only the
        // difference in area remains. With a (0, 0), point (1, 1), b (2, 0) and moved (1, 0),
        // swept has length 2 and half of it is the lost triangle's area, 1.
        const quarn::Vector< 3 > ab{ a, b };
        const auto swept = quarn::Vector< 3 >{ a, point }.cross( ab ) +
                           ab.cross( quarn::Vector< 3 >{ a, moved } );
        const auto mean = ( quarn::point_point_distance( a, point ) +
                            quarn::point_point_distance( point, b ) ) /
                          2;
        // Comparing an area with a squared length makes the test independent of the model's scale.
        // In the example above, mean is about 1.41, the limit about 2e-10, and the move is
        // refused.
        return 0.5 * swept.length() <= LINE_SHAPE_TOLERANCE * mean * mean;
    }
} // namespace

namespace quarn::internal
{
    // The shape is kept for a line with no incidence or an odd number of them: 0, 1 and 3 keep it,
    // 2 and 4 do not. The move budget belongs to the whole line, so 5 moves per vertex on 10
    // vertices allow 50 moves, however they are spread.
    LineRelaxer::LineRelaxer( const BRep& model,
                              BRepGeometricModifier& modifier,
                              const Metric< 3 >& metric,
                              const Line< 3 >& line,
                              index_t max_moves_per_vertex )
      : model_( model ),
        modifier_( modifier ),
        metric_( metric ),
        line_( line ),
        mesh_( line.get_mesh() ),
        nb_edges_( line.get_mesh().nb_edges() ),
        moves_left_( max_moves_per_vertex * line.get_mesh().nb_vertices() ),
        keeps_shape_( model.nb_incidences( line.id() ) % 2 == 1
                      || model.nb_incidences( line.id() ) == 0 )
    {
        auto& manager = mesh_.vertex_attribute_manager();
        metric_stamp_ =
          manager.find_or_create_attribute< VariableAttribute, index_t >(
            METRIC_STAMP, 0 );
        smooth_stamp_ =
          manager.find_or_create_attribute< VariableAttribute, index_t >(
            SMOOTH_STAMP, 0 );
        fixed_ = manager.find_or_create_attribute< VariableAttribute, bool >(
          FIXED, false );
    }

    // The attributes live on the line's mesh, not in this object, so they are removed here by
    // name. The line therefore has to outlive the relaxer.
    LineRelaxer::~LineRelaxer()
    {
        auto& manager = mesh_.vertex_attribute_manager();
        manager.delete_attribute( METRIC_STAMP );
        manager.delete_attribute( SMOOTH_STAMP );
        manager.delete_attribute( FIXED );
    }

    void LineRelaxer::relax()
    {
        const auto corner_type = Corner< 3 >::component_type_static();
        for ( index_t v = 0; v < mesh_.nb_vertices(); v++ )
        {
            if ( mesh_.is_vertex_isolated( v ) )
            {
                continue;
            }
            const auto unique_vertex =
              model_.unique_vertex( { line_.component_id(), v } );
            if ( model_.has_component_mesh_vertices( unique_vertex,
                   corner_type ) )
            {
                // Corners hold the line in place; their neighbours can still be merged into them.
                fix( v );
            }
            else
            {
                enqueue( v );
            }
        }
        // The longer first edges that line remeshing gave at narrow corners
        // stay: smoothing would even them out.
        for ( index_t v = 0; v < mesh_.nb_vertices(); v++ )
        {
            if ( !fixed_->value( v ) )
            {
                continue;
            }
            for ( const auto& edge_vertex : mesh_.edges_around_vertex( v ) )
            {
                if ( detail::narrow_corner_factor(
                       model_, line_, edge_vertex, metric_ ) > 1 )
                {
                    // Both ends of the narrow first edge are now fixed, so neither step changes
                    // its length. The far vertex may already be queued from the loop above; fixing
                    // it makes those entries stale.
                    fix( far_vertex( mesh_, edge_vertex ) );
                }
            }
        }
        while ( !stopped_ )
        {
            while ( !collapse_queue_.empty() )
            {
                const auto entry = collapse_queue_.front();
                collapse_queue_.pop_front();
                // A vertex can be queued several times before its turn. With entries 2 and 3
                // waiting and a stamp of 3, entry 2 is dropped and the vertex is handled once.
                if ( is_current( entry, *metric_stamp_ ) )
                {
                    collapse( entry.first );
                }
            }
            do
            {
                smooth();
            } while ( !stopped_ && collapse_queue_.empty()
                      && !smooth_queue_.empty() );
            // A smoothing pass drains its own queue, and each move also feeds the collapse queue.
            // If that one is empty, the pass moved nothing that still needs work, or the budget
            // ran out and both were cleared.
            if ( collapse_queue_.empty() )
            {
                return;
            }
        }
    }

    // Tries to merge the vertex into one of its two neighbours, over an edge shorter than half the
    // metric there. The first edge that passes the checks is collapsed; if neither does, the line
    // stays as it is.
    void LineRelaxer::collapse( index_t vertex )
    {
        if ( fixed_->value( vertex ) )
        {
            return;
        }
        const auto around = mesh_.edges_around_vertex( vertex );
        if ( around.size() != 2 )
        {
            return;
        }
        // A triangle is the smallest closed line: one more collapse would leave two edges between
        // the same two vertices.
        if ( nb_edges_ == 3 && model_.is_closed( line_ ) )
        {
            return;
        }
        // With two edges left and a single triangle at the vertex in some surface, the collapse
        // would take away the only triangle there.
        if ( nb_edges_ <= 2 && is_surface_vertex_lonely( vertex ) )
        {
            return;
        }
        const auto target = metric_.metric( mesh_.point( vertex ) );
        for ( const auto& edge_vertex : around )
        {
            const auto length = mesh_.edge_length( edge_vertex.edge_id );
            // With a target of 1, a length of 0.4 goes on and 0.5 is skipped. A NaN length fails
            // every comparison, so it is let through explicitly and treated as too short.
            if ( !( length < 0.5 * target ) && !std::isnan( length ) )
            {
                continue;
            }
            const auto kept = far_vertex( mesh_, edge_vertex );
            // A copy of the position, because the collapse changes the mesh. Using the neighbour's
            // own position means that a fixed neighbour does not shift.
            const auto point = mesh_.point( kept );
            // Here the new position is one of the two neighbours, so the shape test measures the
            // whole triangle they form with the vertex: only a vertex on a straight stretch
            // passes. A failed check moves on to the other edge.
            if ( ( keeps_shape_
                   && !keeps_line_shape( mesh_.point( far_vertex( mesh_, around.front() ) ),
                   mesh_.point( vertex ),
                   mesh_.point( far_vertex( mesh_, around.back() ) ),
                   point ) )
                 || !is_collapse_edge_valid(
                   model_, line_, edge_vertex.edge_id, point )
                 || has_degenerated_elements( model_,
                   elements_after_collapse_edge(
                     model_, line_, edge_vertex.edge_id, point ) )
                 || !are_moved_surface_triangles_oriented( model_,
                   model_.unique_vertex( { line_.component_id(), vertex } ),
                   point,
                   model_.unique_vertex( { line_.component_id(), kept } ) ) )
            {
                continue;
            }
            const auto info =
              modifier_.collapse_edge( line_, edge_vertex.edge_id, point );
            // Kept by hand for the two small-line guards above, which need the number of edges
            // still in use.
            nb_edges_--;
            // Read before kept is fixed below, as it decides whether the merged vertex takes over
            // a fixed place or is queued again.
            const auto kept_is_fixed = fixed_->value( kept );
            for ( const auto& record : info.lines.at( line_.id() ) )
            {
                const auto merged = record.vertices.new_element;
                if ( kept_is_fixed )
                {
                    fix( merged );
                }
                else
                {
                    enqueue( merged );
                }
            }
            // Both old vertices are replaced by the merged one. Fixing them turns their waiting
            // entries stale, so neither step touches them again.
            fix( vertex );
            fix( kept );
            return;
        }
    }

    void LineRelaxer::smooth()
    {
        if ( smooth_queue_.empty() )
        {
            return;
        }
        // Positions at the start of the pass, by vertex index. They limit the total drift of a
        // vertex during the pass, even when it moves several times; moves add no vertices, so the
        // indices hold.
        absl::InlinedVector< Point< 3 >, 10 > starts;
        starts.reserve( mesh_.nb_vertices() );
        for ( index_t v = 0; v < mesh_.nb_vertices(); v++ )
        {
            starts.push_back( mesh_.point( v ) );
        }
        while ( !smooth_queue_.empty() )
        {
            const auto entry = smooth_queue_.front();
            smooth_queue_.pop_front();
            const auto vertex = entry.first;
            if ( !is_current( entry, *smooth_stamp_ ) || fixed_->value( vertex ) )
            {
                continue;
            }
            const auto around = mesh_.edges_around_vertex( vertex );
            if ( around.size() != 2 )
            {
                continue;
            }
            const auto& point = mesh_.point( vertex );
            const auto& a = mesh_.point( far_vertex( mesh_, around.front() ) );
            const auto& b = mesh_.point( far_vertex( mesh_, around.back() ) );
            const auto distance_a = point_point_distance( a, point );
            const auto distance_b = point_point_distance( b, point );
            const auto mean = ( distance_a + distance_b ) / 2;
            // Slides the vertex along its longer edge until that edge has the mean length. With
            // lengths 1.2 and 0.8 the mean is 1, so the vertex moves 0.2 towards the far end of
            // the longer edge.
            const auto target =
              distance_a > mean ? a + ( point - a ) / distance_a * mean
                                : b + ( point - b ) / distance_b * mean;
            const auto move = point_point_distance( target, point );
            // Skips moves of at most 5% of the mean, which keeps neighbours from requeueing each
            // other over tiny gains, and moves ending 30% or more of the mean away from the start.
            // At a mean of 1, a first move of 0.2 passes, 0.04 and 0.3 do not.
            if ( move <= 0.05 * mean
                 || point_point_distance( target, starts[vertex] )
                      >= 0.3 * mean
                 || ( keeps_shape_
                      && !keeps_line_shape( a, point, b, target ) ) )
            {
                continue;
            }
            const auto unique_vertex =
              model_.unique_vertex( { line_.component_id(), vertex } );
            if ( !is_move_point_valid( model_, unique_vertex, target )
                 || !are_moved_surface_triangles_oriented(
                   model_, unique_vertex, target ) )
            {
                continue;
            }
            // Checked only once a valid move is at hand, so a line that settles with exactly no
            // moves left does not report the limit. Testing before the decrement also keeps the
            // counter from going below zero.
            if ( moves_left_ == 0 )
            {
                Logger::debug( "[LineRelaxer::relax] Move limit reached on "
                               "Line ",
                  line_.id().string() );
                stopped_ = true;
                // Emptying both queues ends relax() as well; collapses still waiting from this
                // pass are given up, while edits already made stay.
                smooth_queue_.clear();
                collapse_queue_.clear();
                return;
            }
            moves_left_--;
            modifier_.move_point( unique_vertex, target );
            enqueue( vertex );
            // The move changed the length of both edges, so their far ends need another look too.
            // A move leaves the connections alone, so the edges read earlier are still right.
            for ( const auto& edge_vertex : around )
            {
                enqueue( far_vertex( mesh_, edge_vertex ) );
            }
        }
    }

    // Raising the stamp cancels the vertex's older entries without searching the queues. The early
    // return for fixed vertices matters: adding 1 to STALE would wrap around to 0.
    void LineRelaxer::enqueue( index_t vertex )
    {
        if ( fixed_->value( vertex ) )
        {
            return;
        }
        const auto metric_stamp = metric_stamp_->value( vertex ) + 1;
        metric_stamp_->set_value( vertex, metric_stamp );
        collapse_queue_.emplace_back( vertex, metric_stamp );
        const auto smooth_stamp = smooth_stamp_->value( vertex ) + 1;
        smooth_stamp_->set_value( vertex, smooth_stamp );
        smooth_queue_.emplace_back( vertex, smooth_stamp );
    }

    // Nothing here undoes this. Waiting entries stay in the queues and are dropped when their turn
    // comes.
    void LineRelaxer::fix( index_t vertex )
    {
        fixed_->set_value( vertex, true );
        metric_stamp_->set_value( vertex, STALE );
        smooth_stamp_->set_value( vertex, STALE );
    }

    bool LineRelaxer::is_current( const QueueEntry& entry,
      const VariableAttribute< index_t >& stamps ) const
    {
        return stamps.value( entry.first ) == entry.second;
    }

    // One surface with at most one polygon at the vertex is enough for true. A vertex on no
    // surface gives false, so a free line of two edges may still shrink to one.
    bool LineRelaxer::is_surface_vertex_lonely( index_t vertex ) const
    {
        const auto unique_vertex =
          model_.unique_vertex( { line_.component_id(), vertex } );
        for ( const auto& copy : model_.component_mesh_vertices(
                unique_vertex, Surface< 3 >::component_type_static() ) )
        {
            const auto& surface = model_.surface( copy.component_id.id() );
            if ( surface.get_mesh().polygons_around_vertex( copy.vertex ).size()
                 <= 1 )
            {
                return true;
            }
        }
        return false;
    }
} // namespace quarn::internal
