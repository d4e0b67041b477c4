/*
 * Splits an output edge that strays from its background line at a background point standing off
 * it, and ties the new vertex to that point. split_line_part asks line_part for the point: it
 * finds the background vertices under the edge's ends, walks the shortest part of the line between
 * them and keeps the best candidate on it. Three caches have to stay in step: the vertex attribute
 * with the output unique vertex of each background vertex, its reverse map in remeshed_vertices,
 * and a search tree per line. set_remeshed_point updates the first two, and a background split
 * drops the tree.
 */
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/section_geometric_modifier.h>
#include <common/modifier/snapping_detection.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/model/brep.h>
#include <kernova/model/section.h>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/line_part_exception.h>
#include <simplex/line/line_part_repair.h>
#include <simplex/line/remesh_lines.h>

namespace
{
    template< typename Data >
    quarn::VariableAttribute< unsigned int >& line_part_attribute(
      quarn::internal::RepairModelLines< Data >& repair,
      const quarn::Line< Data::dimension >& line )
    {
        // The handle is looked up once per background line and then reused. A vertex holding
        // NO_ID, the default, has no output vertex tied to it.
        auto& handle = repair.remeshed_line_attributes[line.id()];
        if ( !handle )
        {
            handle = line.get_mesh()
                       .vertex_attribute_manager()
                       .template find_or_create_attribute<
                         quarn::VariableAttribute, unsigned int >(
                         quarn::REMESHED_LINE_ATTRIBUTE, quarn::NO_ID, {} );
        }
        return *handle;
    }

    /// The background vertex under an output vertex: the one recorded with
    /// its unique vertex when it stands there, else the end of the
    /// background edge nearest to the point that coincides with it.
    template< typename Data >
    quarn::index_t line_part_vertex_under(
      quarn::internal::RepairModelLines< Data >& repair,
      const quarn::Line< Data::dimension >& line,
      const quarn::Line< Data::dimension >& output_line,
      quarn::index_t output_vertex )
    {
        constexpr auto dimension = Data::dimension;
        const auto& mesh = line.get_mesh();
        const auto& point = output_line.get_mesh().point( output_vertex );
        auto& recorded = repair.remeshed_vertices[line.id()];
        // The reverse map is filled on first use from the attribute. An empty map means not filled
        // yet, which set_remeshed_point relies on.
        if ( recorded.empty() )
        {
            const auto& attribute = line_part_attribute( repair, line );
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                if ( attribute.value( v ) != quarn::NO_ID )
                {
                    // try_emplace keeps the first vertex met: if vertices 2 and 9 both hold unique
                    // vertex 40, the map gives 2. line_part_copies brings the other copies back
                    // later.
                    recorded.try_emplace( attribute.value( v ), v );
                }
            }
        }
        const auto unique_vertex = repair.output.unique_vertex(
          { output_line.component_id(), output_vertex } );
        const auto found = recorded.find( unique_vertex );
        // The background line is edited between calls, so a record counts only if its index is in
        // range, the attribute still agrees and the point is in place. The range test comes first
        // because it guards the other two reads.
        if ( found != recorded.end() && found->second < mesh.nb_vertices()
             && line_part_attribute( repair, line ).value( found->second )
                  == unique_vertex
             && mesh.point( found->second ).inexact_equal( point ) )
        {
            return found->second;
        }
        // The trees are keyed by the output line id, whereas the attribute handles and the reverse
        // map are keyed by the background line id.
        auto& tree = repair.background_line_trees.at( output_line.id() );
        if ( !tree )
        {
            tree.emplace( create_aabb_tree( mesh ) );
        }
        const auto nearest = std::get< 0 >( tree->closest_element_box(
          point, quarn::DistanceToEdge< dimension >{ mesh } ) );
        if ( nearest != quarn::NO_ID )
        {
            // Only the two ends of the nearest edge are compared. An output vertex lying inside a
            // background edge has no vertex under it and leads to the exception below.
            for ( const auto vertex : mesh.edge_vertices( nearest ) )
            {
                if ( mesh.point( vertex ).inexact_equal( point ) )
                {
                    return vertex;
                }
            }
        }
        throw quarn::KernovaException(
          "[Repair::line_part] No background vertex under vertex ",
          output_vertex, " of Line ", output_line.id().string() );
    }

    /// The background line vertices tied to the same unique vertex as the
    /// given one (the vertex alone when it has none).
    template< typename Model >
    std::vector< quarn::index_t > line_part_copies(
      const Model& model,
      const quarn::Line< Model::dim >& line,
      quarn::index_t vertex )
    {
        // A line can hold several vertices for one unique vertex, for instance where a closed line
        // meets itself; each is then a possible start or end of the walk.
        const auto unique_vertex =
          model.unique_vertex( { line.component_id(), vertex } );
        if ( unique_vertex == quarn::NO_ID )
        {
            return { vertex };
        }
        return model.component_mesh_vertices( unique_vertex, line.id() );
    }

    using LinePartPath = absl::InlinedVector< quarn::index_t, 16 >;

    /// The shortest walk from a start vertex to an end vertex meeting no
    /// other remeshed point (the first of equal ones).
    template< quarn::index_t dimension >
    LinePartPath shortest_line_part(
      const quarn::EdgedCurve< dimension >& mesh,
      const quarn::VariableAttribute< unsigned int >& attribute,
      const std::vector< quarn::index_t >& starts,
      const std::vector< quarn::index_t >& ends )
    {
        // The lists hold the copies of one vertex, so a linear search is enough.
        const auto is_end = [&ends]( quarn::index_t vertex ) {
            return std::find( ends.begin(), ends.end(), vertex ) != ends.end();
        };
        LinePartPath best;
        double best_length{ 0 };
        LinePartPath path;
        for ( const auto start : starts )
        {
            // A walk leaves along every edge around the start, so on a closed line both ways round
            // are tried.
            for ( const auto& first : mesh.edges_around_vertex( start ) )
            {
                path.assign( 1, first.edge_id );
                auto came = first.edge_id;
                // An edge has local vertices 0 and 1, so 1 - vertex_id is the opposite end. The
                // walk begins there and not at the start itself; when start and end are the same
                // vertex, it therefore goes all the way round a closed line instead of stopping
                // with no edge.
                auto vertex = mesh.edge_vertex( { first.edge_id,
                  static_cast< quarn::local_index_t >( 1 - first.vertex_id ) } );
                bool kept{ false };
                while ( true )
                {
                    // Tested before the attribute, because an end vertex usually carries a
                    // remeshed point itself and would otherwise stop the walk as a foreign one.
                    if ( is_end( vertex ) )
                    {
                        kept = true;
                        break;
                    }
                    // Another output vertex stands here, so this way leads along a different
                    // output edge and is dropped.
                    if ( attribute.value( vertex ) != quarn::NO_ID )
                    {
                        break;
                    }
                    const auto& around = mesh.edges_around_vertex( vertex );
                    // Going on needs exactly one edge besides the one just walked. A line
                    // extremity or a branching raises and ends the whole search, not just this
                    // walk.
                    if ( around.size() != 2 )
                    {
                        quarn::construct_line_part_vertex_exception(
                          static_cast< quarn::index_t >( around.size() ) );
                    }
                    // Stops a walk that circles without meeting an end: on a line of 5 edges, it
                    // is dropped once 5 edges are in the path and the vertex reached is still no
                    // end.
                    if ( path.size() >= mesh.nb_edges() )
                    {
                        break;
                    }
                    const auto& next =
                      around[0].edge_id == came ? around[1] : around[0];
                    path.push_back( next.edge_id );
                    came = next.edge_id;
                    vertex = mesh.edge_vertex( { next.edge_id,
                      static_cast< quarn::local_index_t >(
                        1 - next.vertex_id ) } );
                }
                if ( !kept )
                {
                    continue;
                }
                double length{ 0 };
                for ( const auto edge : path )
                {
                    length += mesh.edge_length( edge );
                }
                // best_length starts at 0, which no length could beat, so the empty test lets the
                // first kept walk in.
                if ( best.empty() || length < best_length )
                {
                    best = path;
                    best_length = length;
                }
            }
        }
        if ( best.empty() )
        {
            throw quarn::KernovaException(
              "[Repair::line_part] quarn::No line part found" );
        }
        return best;
    }
} // namespace

namespace quarn::internal::Repair
{
    template< typename Data >
    std::optional< LinePartPoint< Data::dimension > > line_part(
      RepairModelLines< Data >& repair,
      const Line< Data::dimension >& output_line,
      const EdgeToRepair& record )
    {
        constexpr auto dimension = Data::dimension;
        const auto& line = repair.background.line(
          repair.data.from_output_id( output_line.component_id() ) );
        const auto& mesh = line.get_mesh();
        (void) repair.background_line_trees.at( output_line.id() );
        const auto& output_mesh = output_line.get_mesh();
        // Checked before the ends of the edge are read.
        if ( record.edge >= output_mesh.nb_edges() )
        {
            throw KernovaException( "[Repair::line_part] Edge ", record.edge,
              " does not exist in Line ", output_line.id().string() );
        }
        const auto& ends = output_mesh.edge_vertices( record.edge );
        const Point< dimension > p0 = output_mesh.point( ends[0] );
        const Point< dimension > p1 = output_mesh.point( ends[1] );
        const auto b0 =
          line_part_vertex_under( repair, line, output_line, ends[0] );
        const auto b1 =
          line_part_vertex_under( repair, line, output_line, ends[1] );
        const Segment< dimension > chord{ p0, p1 };
        // A twentieth of the recorded distance: a record of 2 gives 0.1, and a split point must
        // then be more than 0.1 away from both ends and from the chord.
        const auto tolerance = 0.05 * record.distance;
        const auto path = shortest_line_part( mesh,
          line_part_attribute( repair, line ),
          line_part_copies( repair.background, line, b0 ),
          line_part_copies( repair.background, line, b1 ) );
        // Splitting closer to an end than this would leave a tiny output edge beside it.
        const auto far_from_ends = [&]( const Point< dimension >& point ) {
            return point_point_distance( point, p0 ) > tolerance
                   && point_point_distance( point, p1 ) > tolerance;
        };
        double best{ 0 };
        LinePartPoint< dimension > result;
        for ( const auto edge : path )
        {
            const auto segment = mesh.segment( edge );
            const auto [distance, on_chord, on_edge] =
              segment_segment_distance( chord, segment );
            // The point of the background edge given by the segment distance is tried first. It
            // must beat the best so far and stay clear of the ends; otherwise a vertex of the edge
            // is tried below.
            if ( distance > best && far_from_ends( on_edge ) )
            {
                best = distance;
                result = { on_edge, edge };
                continue;
            }
            const auto& first = mesh.point( mesh.edge_vertices( edge )[0] );
            // Vertex 0 is preferred, and vertex 1 is taken when vertex 0 is too near an end of the
            // chord. Vertex 1 has not been tested yet, hence the second test: for a path of one
            // edge joining both ends, neither vertex qualifies.
            const auto& vertex = far_from_ends( first )
                                   ? first
                                   : mesh.point( mesh.edge_vertices( edge )[1] );
            if ( far_from_ends( vertex ) )
            {
                const auto to_chord = point_segment_distance( vertex, chord );
                if ( to_chord > best )
                {
                    best = to_chord;
                    // The edge is kept with the vertex so that the caller can recognise the vertex
                    // as one of its ends.
                    result = { vertex, edge };
                }
            }
        }
        // best stays 0 when no candidate qualified. With a tolerance of 0.1, a best of 0.08 gives
        // no point and 0.3 gives one.
        if ( best > tolerance )
        {
            return result;
        }
        return std::nullopt;
    }

    // The definitions are in this source file, so both pairings are instantiated here: BRep with
    // 3D lines and Section with 2D lines.
    template std::optional< LinePartPoint< 3 > > line_part(
      RepairModelLines< RemeshingData< BRep > >&,
      const Line< 3 >&,
      const EdgeToRepair& );
    template std::optional< LinePartPoint< 2 > > line_part(
      RepairModelLines< RemeshingData< Section > >&,
      const Line< 2 >&,
      const EdgeToRepair& );
} // namespace quarn::internal::Repair

namespace quarn::internal
{
    // Returns true only when the output edge was split. Both false returns come before the first
    // split, so they leave the two models as they were.
    template< typename Data >
    bool RepairModelLines< Data >::split_line_part(
      const Line< dimension >& output_line, const EdgeToRepair& record )
    {
        // A record can outlive its edge, which an earlier split may have replaced.
        if ( !data.output_modifier().is_edge_active( output_line, record.edge ) )
        {
            return false;
        }
        const auto found = Repair::line_part( *this, output_line, record );
        if ( !found )
        {
            return false;
        }
        // The output is split first because its new unique vertex is the value that the background
        // vertex has to carry.
        const auto unique_vertex =
          data.output_modifier()
            .split_edge( output_line, record.edge, found->point )
            .new_unique_vertex;
        const auto& line =
          background.line( data.from_output_id( output_line.component_id() ) );
        const auto& mesh = line.get_mesh();
        // An end returned here means the point is taken as that existing background vertex. It is
        // only tied to the output; the background edges do not change, so the tree stays valid.
        if ( const auto end =
               detail::snapping_detection( mesh, found->edge, found->point ) )
        {
            set_remeshed_point( line,
              mesh.edge_vertex( { found->edge, *end } ), unique_vertex );
            return true;
        }
        // The point lies inside the background edge, so a vertex is made there. The later walks
        // then stop at it, and each half of the output edge gets its own part of the line.
        const auto split = data.background_modifier().split_edge(
          line, found->edge, found->point );
        set_remeshed_point( line, split.lines.at( line.id() ).front(),
          unique_vertex );
        // Only this line holds a deactivated edge.
        data.background_modifier().line_modifier( line ).clean_edges();
        // The split and the cleaning change the edges the tree was built on. Emptying the slot
        // makes the next lookup build a new tree; the slot itself must remain, since it is read
        // with at().
        background_line_trees.at( output_line.id() ).reset();
        return true;
    }

    template< typename Data >
    void RepairModelLines< Data >::set_remeshed_point(
      const Line< dimension >& line, index_t vertex, index_t unique_vertex )
    {
        // Both indices are checked before anything is written, so a call that raises leaves the
        // attribute and the reverse map untouched.
        if ( unique_vertex >= output.nb_unique_vertices() )
        {
            throw KernovaException( "[RepairModelLines::set_remeshed_point] "
                                    "Uniquer vertex does not exist" );
        }
        if ( vertex >= line.get_mesh().nb_vertices() )
        {
            throw KernovaException( "[RepairModelLines::set_remeshed_point] "
                                    "Vertex ",
              vertex, " does not exist in Line ", line.id().string() );
        }
        line_part_attribute( *this, line ).set_value( vertex, unique_vertex );
        const auto recorded = remeshed_vertices.find( line.id() );
        // The reverse map is updated only if it is already filled. Adding one entry to an empty
        // map would make line_part_vertex_under take it as complete and skip the filling, losing
        // all the other vertices from it.
        if ( recorded != remeshed_vertices.end() && !recorded->second.empty() )
        {
            // Assignment replaces an older record of the same unique vertex, unlike the first
            // filling, which keeps the first one.
            recorded->second[unique_vertex] = vertex;
        }
    }

    template bool RepairModelLines< RemeshingData< BRep > >::split_line_part(
      const Line< 3 >&, const EdgeToRepair& );
    template bool RepairModelLines< RemeshingData< Section > >::split_line_part(
      const Line< 2 >&, const EdgeToRepair& );
    template void RepairModelLines< RemeshingData< BRep > >::set_remeshed_point(
      const Line< 3 >&, index_t, index_t );
    template void
      RepairModelLines< RemeshingData< Section > >::set_remeshed_point(
        const Line< 2 >&, index_t, index_t );
} // namespace quarn::internal
