/*
 * Splits edges of output lines that pass too close to another output line, repeating until a whole
 * pass changes nothing. Construction finds which background lines may interact and builds the
 * search trees; repair() then separates duplicated single-edge lines and hands flagged lines, pair
 * by pair, to repair_line(), which alternates collecting edges with edges_to_repair() and
 * splitting them. A split sets flags in lines_to_check, so affected pairs are examined again, and
 * empties the tree of the split line, so it is rebuilt on next use. Flags and candidates are keyed
 * by background line ids, output trees by output line ids.
 */
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <cmath>
#include <common/metric/metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/section_geometric_modifier.h>
#include <kernova/async/task.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/model/brep.h>
#include <kernova/model/section.h>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/repair_model_lines.h>
#include <tuple>

namespace
{
    /// The point lies inside the segment, farther than 1e-6 from its ends.
    template< quarn::index_t dimension >
    bool is_inside_segment( const quarn::Segment< dimension >& segment,
                            const quarn::Point< dimension >& point )
    {
        // Only the ends are compared. The point must already be on the segment, as the closest
        // points returned by segment_segment_distance are.
        const auto& ends = segment.vertices();
        return !point.inexact_equal( ends[0].get() )
               && !point.inexact_equal( ends[1].get() );
    }

    /// The line's vertices grown by the metric at each of them.
    template< typename Model >
    quarn::BoundingBox< Model::dim > repair_line_box(
      const quarn::Line< Model::dim >& line,
      const quarn::Metric< Model::dim >& metric )
    {
        constexpr auto dimension = Model::dim;
        const auto& mesh = line.get_mesh();
        quarn::BoundingBox< dimension > box;
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            // With a metric of 0.1, a vertex at (1, 0, 0) contributes the corners (0.9, -0.1,
            // -0.1) and (1.1, 0.1, 0.1). Both lines of a pair are grown this way, so lines up to
            // 0.2 apart along an axis can still be candidates: the boxes only preselect, and
            // edges_to_repair() measures the real distances.
            const auto& point = mesh.point( v );
            const auto size = metric.metric( point );
            quarn::internal::check_repair_metric( size, line.id() );
            quarn::Point< dimension > low;
            quarn::Point< dimension > high;
            for ( quarn::local_index_t i = 0; i < dimension; i++ )
            {
                low.set_value( i, point.value( i ) - size );
                high.set_value( i, point.value( i ) + size );
            }
            box.add_point( low );
            box.add_point( high );
        }
        return box;
    }
} // namespace

namespace quarn::internal
{
    void check_repair_metric( double value, const uuid& line )
    {
        // NaN needs its own test because any ordered comparison with it is false, so it would pass
        // the second condition.
        if ( std::isnan( value ) || value <= GLOBAL_EPSILON )
        {
            throw KernovaException( "[RepairModelLines] Invalid metric value: ",
              value, " on Line ", line.string() );
        }
    }

    template< typename Model >
    void compute_line_candidates(
      const Model& background,
      const Metric< Model::dim >& metric,
      absl::flat_hash_map< uuid, std::vector< uuid > >& line_candidates,
      absl::flat_hash_map< uuid, bool >& lines_to_check )
    {
        constexpr auto dimension = Model::dim;
        const auto nb_lines = background.nb_lines();
        lines_to_check.reserve( nb_lines );
        std::vector< uuid > ids;
        ids.reserve( nb_lines );
        // Sized up front: the tasks keep references to their own entry, which a growing vector
        // would invalidate. Distinct entries also let them write without a lock.
        std::vector< BoundingBox< dimension > > boxes( nb_lines );
        std::vector< async::Task< void > > tasks;
        tasks.reserve( nb_lines );
        async::run_group(
          [&]( async::TaskGroup& group )
          {
              for ( const auto& line : background.lines() )
              {
                  // Flags start as true so that the first pass visits every line. They are written
                  // by the spawning code, not by the tasks, as the map cannot take concurrent
                  // inserts.
                  lines_to_check.try_emplace( line.id(), true );
                  // The size of ids before the push is the index of the current line, which keeps
                  // boxes[i] and ids[i] on the same line. The tree reports indices into boxes, and
                  // they are turned back into ids through this match.
                  auto& box = boxes[ids.size()];
                  ids.push_back( line.id() );
                  tasks.push_back( group.spawn(
                    [&box, &line, &metric]
                    { box = repair_line_box< Model >( line, metric ); } ) );
              }
          } );
        // Taking the results in model order makes the reported error independent of which task
        // fails first.
        async::get_in_order( tasks );
        const AABBTree< dimension > tree{ boxes };
        line_candidates.reserve( nb_lines );
        tree.compute_self_element_bbox_intersections(
          [&]( index_t first, index_t second )
          {
              // Stored in both directions, so the pair is reached from whichever of its lines is
              // flagged. A line that meets no other box gets no entry here; a later lookup with []
              // creates an empty list for it.
              line_candidates[ids[first]].push_back( ids[second] );
              line_candidates[ids[second]].push_back( ids[first] );
              return false;
          } );
    }

    template< typename Data >
    RepairModelLines< Data >::RepairModelLines( Data& remeshing_data,
      index_t max_changing_passes,
      index_t max_changing_iterations )
      : data( remeshing_data ),
        background( remeshing_data.background() ),
        output( remeshing_data.output() ),
        progress( "Repairing line intersections", output.nb_lines() ),
        max_changing_passes_( max_changing_passes ),
        max_changing_iterations_( max_changing_iterations )
    {
        async::Task< void > candidates;
        async::run_group(
          [&]( async::TaskGroup& group )
          {
              // The task fills line_candidates and lines_to_check while the calling thread touches
              // only the two tree maps, so neither side needs a lock. Keep that separation when
              // adding work to either.
              candidates = group.spawn(
                [this]
                {
                    compute_line_candidates( background, data.metric(),
                      line_candidates, lines_to_check );
                } );
              background_line_trees.reserve( background.nb_lines() );
              output_line_trees.reserve( background.nb_lines() );
              for ( const auto& line : output.lines() )
              {
                  // Each output line gets an entry in both maps, on which the later at() lookups
                  // on output_line_trees rely. An empty optional stands for a tree still to be
                  // built; background trees start that way.
                  background_line_trees.try_emplace( line.id() );
                  const auto inserted = output_line_trees.try_emplace( line.id() );
                  if ( inserted.second )
                  {
                      inserted.first->second.emplace(
                        create_aabb_tree( line.get_mesh() ) );
                  }
              }
          } );
        candidates.get();
    }

    template< typename Data >
    void RepairModelLines< Data >::repair()
    {
        // Runs before the first pass, while the flags set at construction still cover every line,
        // so the lines split here are examined without being flagged again.
        split_duplicated_lines( duplicated_single_edge_lines() );
        index_t nb_changing_passes{ 0 };
        while ( true )
        {
            bool changed{ false };
            for ( const auto& line : background.lines() )
            {
                auto& flag = lines_to_check[line.id()];
                if ( !flag )
                {
                    continue;
                }
                // Cleared before the pairs are handled, because a split in repair_line() may set
                // it again for the next pass; clearing it afterwards would lose that request. A
                // line flagged by an earlier line of the pass is still visited in the same pass.
                flag = false;
                // The reference stays valid during the loop: flag_with_candidates() looks up only
                // this line and the candidate, and both already have an entry since pairs are
                // stored both ways. An insertion could rehash the map and leave it dangling.
                const auto& candidates = line_candidates[line.id()];
                bool line_changed{ false };
                for ( const auto& candidate : candidates )
                {
                    if ( candidate != line.id() )
                    {
                        // The call stands to the left of || so that it runs for every candidate.
                        // The other way round, the first change would short-circuit the remaining
                        // pairs.
                        line_changed =
                          repair_line( line, background.line( candidate ) )
                          || line_changed;
                    }
                }
                changed = changed || line_changed;
                progress.increment();
            }
            if ( !changed )
            {
                data.background_modifier().clean();
                data.output_modifier().clean();
                return;
            }
            // Lines still flagged are the work of the next pass, so the progress total grows by
            // their number.
            const auto nb_flagged = std::count_if( lines_to_check.begin(),
              lines_to_check.end(),
              []( const auto& entry ) { return entry.second; } );
            progress.increment_nb_steps( static_cast< index_t >( nb_flagged ) );
            // Incremented before the comparison and only after a changing pass: with a limit of
            // 10, the tenth gives 10 > 10 and goes on, the eleventh gives 11 > 10 and raises. The
            // closing pass that changes nothing is not counted.
            if ( ++nb_changing_passes > max_changing_passes_ )
            {
                throw KernovaException(
                  "[RepairModelLines::repair] Too many line repair occurs" );
            }
        }
    }

    template< typename Data >
    PairEdgesToRepair RepairModelLines< Data >::edges_to_repair(
      const Line< dimension >& line,
      const Line< dimension >& output_line,
      const Line< dimension >& other_output_line )
    {
        // Splitting a line empties its entry, so the tree is rebuilt here from the current mesh.
        // Its element indices are used directly as edge indices of the other mesh.
        auto& tree = output_line_trees.at( other_output_line.id() );
        if ( !tree )
        {
            tree.emplace( create_aabb_tree( other_output_line.get_mesh() ) );
        }
        const auto& mesh = output_line.get_mesh();
        const auto& other = other_output_line.get_mesh();
        PairEdgesToRepair result;
        absl::InlinedVector< index_t, 8 > collected;
        for ( index_t e = 0; e < mesh.nb_edges(); e++ )
        {
            const auto segment = mesh.segment( e );
            const auto length = segment.length();
            const auto size = data.metric().metric( segment.barycenter() );
            check_repair_metric( size, line.id() );
            const auto threshold = std::min( size, length );
            auto box = segment.bounding_box();
            // Without this growth, the box search would miss edges that lie within the threshold
            // but do not meet the bare box of the segment.
            box.extends( threshold );
            bool marked{ false };
            double closest{ threshold };
            collected.clear();
            // The threshold never exceeds the length, so this is false only for an edge of zero
            // length. The same ratio does filter the other line: at a threshold of 0.1, its edges
            // of 0.005 or shorter are not collected.
            const bool long_enough = length > 0.05 * threshold;
            tree->compute_bbox_element_bbox_intersections( box,
              [&]( index_t c )
              {
                  const auto other_segment = other.segment( c );
                  const auto [distance, on_segment, on_other] =
                    segment_segment_distance( segment, other_segment );
                  if ( distance > threshold )
                  {
                      return false;
                  }
                  const bool other_inside =
                    other_segment.length() > 0.05 * threshold
                    && is_inside_segment( other_segment, on_other );
                  // Two edges that merely meet at a common corner have their closest points at
                  // their ends, so neither is inside and the contact is ignored. Without the
                  // inside tests, lines sharing a corner would be refined there at distance zero.
                  if ( long_enough && is_inside_segment( segment, on_segment ) )
                  {
                      marked = true;
                      if ( other_inside )
                      {
                          collected.push_back( c );
                      }
                      closest = std::min( closest, distance );
                  }
                  else if ( other_inside )
                  {
                      // The closest point is an end of this edge but inside the other one. That
                      // does not mark this edge; the other edge is kept only if another hit marks
                      // this one, yet its distance already counts in the minimum.
                      collected.push_back( c );
                      closest = std::min( closest, distance );
                  }
                  return false;
              } );
            if ( !marked )
            {
                continue;
            }
            // One distance serves the edge and all it collected. With a threshold of 0.1, a hit on
            // edge 3 at 0.04 inside both and a hit on edge 4 at 0.02 inside the other only give {
            // e, 0.02 } here, and { 3, 0.02 } and { 4, 0.02 } for the other line.
            result.line.push_back( { e, closest } );
            for ( const auto c : collected )
            {
                result.other.insert( { c, closest } );
            }
        }
        return result;
    }

    template< typename Data >
    bool RepairModelLines< Data >::repair_line(
      const Line< dimension >& line, const Line< dimension >& candidate )
    {
        const auto& output_line =
          output.line( data.output_id( line.component_id() ) );
        const auto& other_output_line =
          output.line( data.output_id( candidate.component_id() ) );
        bool changed{ false };
        for ( index_t iteration = 1;; iteration++ )
        {
            // Collected anew in each iteration, since splitting and cleaning change the edges and
            // their indices.
            const auto records =
              edges_to_repair( line, output_line, other_output_line );
            // The other set is empty as well in this case, because it is filled only from marked
            // edges.
            if ( records.line.empty() )
            {
                return changed;
            }
            bool line_split{ false };
            for ( const auto& record : records.line )
            {
                // Records hold edge indices taken before any split, so the edges must not be
                // cleaned until both loops are done. As above, the call comes first so that no
                // record is skipped.
                line_split = split_line_part( output_line, record ) || line_split;
            }
            if ( line_split )
            {
                flag_with_candidates( line.id() );
                // The tree still describes the edges before the split. Note the keys: the flags
                // take the background id, the trees the output id.
                output_line_trees.at( output_line.id() ).reset();
                changed = true;
            }
            // Visited by increasing edge then distance, whatever the hash
            // seed, so that a run is reproducible.
            std::vector< EdgeToRepair > others{ records.other.begin(),
              records.other.end() };
            // An edge may be recorded with several distances, such as { 3, 0.02 } and { 3, 0.03 }.
            // The smaller is tried first; once it splits the edge, the edge is inactive and the
            // later record returns false.
            std::sort( others.begin(), others.end(),
              []( const EdgeToRepair& first, const EdgeToRepair& second ) {
                  return std::tie( first.edge, first.distance )
                         < std::tie( second.edge, second.distance );
              } );
            bool other_split{ false };
            for ( const auto& record : others )
            {
                other_split =
                  split_line_part( other_output_line, record ) || other_split;
            }
            if ( other_split )
            {
                flag_with_candidates( candidate.id() );
                output_line_trees.at( other_output_line.id() ).reset();
                changed = true;
            }
            // Edges are still too close but none could be split. Collecting again would give the
            // same records, so the loop has to stop here.
            if ( !line_split && !other_split )
            {
                return changed;
            }
            // Checked after the splits of this iteration, which therefore remain in the models,
            // with their deactivated edges, when this raises.
            if ( iteration > max_changing_iterations_ )
            {
                throw KernovaException(
                  "[RepairModelLines::repair_line] Too many line repair "
                  "occurs" );
            }
            // Only the two lines of the pair hold deactivated edges.
            data.output_modifier().line_modifier( output_line ).clean_edges();
            data.output_modifier()
              .line_modifier( other_output_line )
              .clean_edges();
        }
    }

    template< typename Data >
    void RepairModelLines< Data >::flag_with_candidates( const uuid& line )
    {
        lines_to_check[line] = true;
        // Candidates are flagged too, as the split line may now need repair when seen from their
        // side.
        for ( const auto& candidate : line_candidates[line] )
        {
            lines_to_check[candidate] = true;
        }
    }

    template< typename Data >
    std::vector< uuid >
      RepairModelLines< Data >::duplicated_single_edge_lines() const
    {
        std::vector< uuid > single;
        for ( const auto& line : background.lines() )
        {
            if ( output.line( data.output_id( line.component_id() ) )
                   .get_mesh()
                   .nb_edges()
                 == 1 )
            {
                single.push_back( line.id() );
            }
        }
        if ( single.size() < 2 )
        {
            return {};
        }
        // Lines by their sorted pair of end unique vertices.
        absl::flat_hash_map< std::pair< index_t, index_t >, index_t > first_of;
        std::vector< bool > marked( single.size(), false );
        for ( index_t l = 0; l < single.size(); l++ )
        {
            const auto& output_line = output.line(
              data.output_id( background.line( single[l] ).component_id() ) );
            const auto& ends = output_line.get_mesh().edge_vertices( 0 );
            auto first = output.unique_vertex( { output_line.component_id(),
              ends[0] } );
            auto second = output.unique_vertex( { output_line.component_id(),
              ends[1] } );
            // Sorting the ends makes the key independent of the line's direction: ends (5, 2) and
            // (2, 5) both give (2, 5).
            if ( second < first )
            {
                std::swap( first, second );
            }
            const auto found = first_of.try_emplace( { first, second }, l );
            if ( !found.second )
            {
                marked[found.first->second] = true;
                marked[l] = true;
            }
        }
        std::vector< uuid > result;
        for ( index_t l = 0; l < single.size(); l++ )
        {
            if ( marked[l] )
            {
                result.push_back( single[l] );
            }
        }
        return result;
    }

    template< typename Data >
    void RepairModelLines< Data >::split_duplicated_lines(
      absl::Span< const uuid > lines )
    {
        bool split{ false };
        for ( const auto& id : lines )
        {
            const auto& line = background.line( id );
            const auto& mesh = line.get_mesh();
            // A background line made of one edge has no inner vertex to split at, so its output
            // edge stays as it is.
            if ( mesh.nb_edges() == 1 )
            {
                continue;
            }
            const auto& output_line =
              output.line( data.output_id( line.component_id() ) );
            const auto& output_mesh = output_line.get_mesh();
            const auto& ends = output_mesh.edge_vertices( 0 );
            // Named copies, because a Segment refers to its points instead of holding them: both
            // must outlive the chord.
            const Point< dimension > start = output_mesh.point( ends[0] );
            const Point< dimension > end = output_mesh.point( ends[1] );
            const Segment< dimension > chord{ start, end };
            double best{ 0 };
            index_t farthest{ NO_ID };
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto& point = mesh.point( v );
                if ( point.inexact_equal( start ) || point.inexact_equal( end ) )
                {
                    continue;
                }
                const auto distance = point_segment_distance( point, chord );
                // The strict comparison keeps the first of equally distant vertices and rejects
                // those at distance zero. A background line lying exactly on the chord thus leaves
                // farthest at NO_ID and is skipped below.
                if ( distance > best )
                {
                    best = distance;
                    farthest = v;
                }
            }
            if ( farthest == NO_ID )
            {
                continue;
            }
            const Point< dimension > position = mesh.point( farthest );
            const auto unique_vertex =
              data.output_modifier()
                .split_edge( output_line, 0, position )
                .new_unique_vertex;
            // The new output vertex sits on this background vertex; recording its unique vertex
            // there keeps the link between the two models that the repair relies on.
            set_remeshed_point( line, farthest, unique_vertex );
            output_line_trees.at( output_line.id() ).reset();
            split = true;
        }
        if ( split )
        {
            // One cleaning after the loop is enough, since the split of one line does not alter
            // the edge indices of another.
            data.output_modifier().clean_edges_lines();
        }
    }

    template< typename Data >
    void repair_lines( Data& data )
    {
        RepairModelLines< Data > repair{ data };
        repair.repair();
    }

    // The templates are defined in this source and only declared in the header, so other sources
    // can link only to the instantiations listed from here on.
    template void compute_line_candidates( const BRep&,
      const Metric< 3 >&,
      absl::flat_hash_map< uuid, std::vector< uuid > >&,
      absl::flat_hash_map< uuid, bool >& );
    template void compute_line_candidates( const Section&,
      const Metric< 2 >&,
      absl::flat_hash_map< uuid, std::vector< uuid > >&,
      absl::flat_hash_map< uuid, bool >& );

// The dimension must match that of the model, as it selects the Line type in the member
// signatures. A member used from another source with a new signature needs its entry here updated
// too.
#define REPAIR_MODEL_LINES_MEMBERS( Model, dim )                               \
    template RepairModelLines< RemeshingData< Model > >::RepairModelLines(     \
      RemeshingData< Model >&, index_t, index_t );                             \
    template void RepairModelLines< RemeshingData< Model > >::repair();        \
    template bool RepairModelLines< RemeshingData< Model > >::repair_line(     \
      const Line< dim >&, const Line< dim >& );                                \
    template PairEdgesToRepair                                                 \
      RepairModelLines< RemeshingData< Model > >::edges_to_repair(             \
        const Line< dim >&, const Line< dim >&, const Line< dim >& );          \
    template std::vector< uuid > RepairModelLines<                            \
      RemeshingData< Model > >::duplicated_single_edge_lines() const;          \
    template void                                                              \
      RepairModelLines< RemeshingData< Model > >::split_duplicated_lines(      \
        absl::Span< const uuid > );                                            \
    template void repair_lines( RemeshingData< Model >& )

    REPAIR_MODEL_LINES_MEMBERS( BRep, 3 );
    REPAIR_MODEL_LINES_MEMBERS( Section, 2 );
#undef REPAIR_MODEL_LINES_MEMBERS
} // namespace quarn::internal

namespace quarn
{
    void repair_lines( RemeshingData< BRep >& data )
    {
        // The qualification is needed: an unqualified call would find this very function and
        // recurse without end.
        internal::repair_lines( data );
    }
} // namespace quarn
