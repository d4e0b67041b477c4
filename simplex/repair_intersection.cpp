/*
 * Repairs two crossing output surfaces by splitting edges until no listed edge of the first side
 * passes through a listed triangle of the second. apply() drives the loop: flipped triangles are
 * treated first, then one edge is split, then both edge lists are trimmed to the pairs that still
 * cross. New points come from the background model: its surface for interior edges, its lines for
 * border edges, and a walk across its triangles for flipped ones. The edge lists and the set of
 * modified surfaces are the state shared by these steps, and a split appends its replacement edges
 * before the trim runs. repair_coinciding_edges is a separate entry that works on the first edge
 * of both sides without that loop.
 */
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <common/modifier/model_validity.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/geometry/projection.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/line_part_exception.h>
#include <simplex/repair_brep_surfaces.h>
#include <simplex/repair_intersection.h>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;

    // Serves both as a length, below which two points count as the same, and as the smallest
    // usable length of a sum of normals in inverted_triangle.
    constexpr double REPAIR_EPSILON = 1e-6;
    /// The stop of the coinciding-edge target walk, just under 10 x 1e-6.
    constexpr double TARGET_STOP = 9.999999999999999e-06;
    /// Halvings of the coinciding-edge target distance.
    constexpr index_t MAX_TARGET_HALVINGS = 64;

    // Casts to a reference, so a surface whose mesh is not triangulated raises std::bad_cast here
    // instead of giving a null to test.
    const quarn::TriangulatedSurface< 3 >& intersection_triangles(
      const quarn::Surface< 3 >& surface )
    {
        return dynamic_cast< const quarn::TriangulatedSurface< 3 >& >(
          surface.get_mesh() );
    }

    std::array< index_t, 2 > edge_ends( const quarn::SurfaceMesh< 3 >& mesh,
                                        const quarn::PolygonEdge& edge )
    {
        return mesh.polygon_edge_vertices( edge );
    }

    /// The vertex of the edge's triangle opposite the edge.
    index_t apex( const quarn::SurfaceMesh< 3 >& mesh,
                  const quarn::PolygonEdge& edge )
    {
        // The edge index is read as the index of the edge's first vertex, so stepping back once
        // gives the remaining corner: for edge 0, joining corners 0 and 1, the step back from
        // corner 0 gives corner 2. This holds for triangles only.
        return mesh.polygon_vertex(
          mesh.previous_polygon_vertex( { edge.polygon_id, edge.edge_id } ) );
    }

    /// An edge of an active triangle joining the two vertices.
    std::optional< quarn::PolygonEdge > intersection_active_edge(
      const quarn::BRepGeometricModifier& modifier,
      const quarn::Surface< 3 >& surface,
      const std::array< index_t, 2 >& ends )
    {
        // The mesh can still list triangles that the modifier has already replaced, so the first
        // match is not enough and inactive ones are passed over. Searching by vertices lets a
        // caller find an edge again after its triangle index has changed.
        for ( const auto& edge :
              surface.get_mesh().polygons_from_edge_vertices( ends ) )
        {
            if ( modifier.is_triangle_active( surface, edge.polygon_id ) )
            {
                return edge;
            }
        }
        return std::nullopt;
    }

    index_t closest_background_triangle(
      const quarn::AABBTree< 3 >& tree,
      const quarn::TriangulatedSurface< 3 >& background,
      const quarn::Point< 3 >& point )
    {
        const auto closest = std::get< 0 >( tree.closest_element_box(
          point, quarn::DistanceToTriangle< 3 >{ background } ) );
        // Throwing here lets the callers use the returned index without testing it.
        if ( closest == quarn::NO_ID )
        {
            throw quarn::KernovaException{
                "[DoRepairIntersection] Background surface ",
                background.id().string(),
                " has no triangle"
            };
        }
        return closest;
    }

    quarn::Vector< 3 > normal_or_zero(
      const quarn::TriangulatedSurface< 3 >& mesh,
      index_t triangle )
    {
        // A degenerate triangle has no normal; the zero vector makes it add nothing to the sum
        // built in inverted_triangle.
        return mesh.polygon_normal( triangle ).value_or( quarn::Vector< 3 >{} );
    }

    /// Every new edge of the surface's split records whose old edge is one
    /// of `old_edges`.
    template< typename OldEdges >
    void append_split_edges(
      const quarn::BRepGeometricModifier::BRepSplitPolygonEdgeInfo& split,
      const quarn::uuid& surface,
      const OldEdges& is_old,
      std::vector< quarn::PolygonEdge >& edges )
    {
        // A split need not touch the surface asked for, and then the list is left as it was. The
        // predicate must not read the list being filled, because the appends below can reallocate
        // it; split_one_edge passes a snapshot for this reason.
        const auto records = split.surfaces.find( surface );
        if ( records == split.surfaces.end() )
        {
            return;
        }
        for ( const auto& record : records->second )
        {
            for ( const auto* side : { &record.start_side, &record.end_side } )
            {
                for ( const auto& mapping : side->split_polygon_edges )
                {
                    if ( is_old( mapping.old_element ) )
                    {
                        edges.push_back( mapping.new_element );
                    }
                }
                for ( const auto& mapping : side->outer_polygon_edges )
                {
                    if ( is_old( mapping.old_element ) )
                    {
                        edges.push_back( mapping.new_element );
                    }
                }
            }
        }
    }

    /// The new triangles of the surface's split records (all of them when
    /// `old` is NO_ID, else those replacing `old`).
    std::vector< index_t > split_triangles(
      const quarn::BRepGeometricModifier::BRepSplitPolygonEdgeInfo& split,
      const quarn::uuid& surface,
      index_t old )
    {
        // Unlike append_split_edges, this requires the surface to be in the split: the lookup with
        // at() throws when it is absent.
        std::vector< index_t > result;
        const auto& records = split.surfaces.at( surface );
        for ( const auto& record : records )
        {
            for ( const auto* side : { &record.start_side, &record.end_side } )
            {
                for ( const auto& mapping : side->polygons )
                {
                    if ( old == quarn::NO_ID || mapping.old_element == old )
                    {
                        result.push_back( mapping.new_element );
                    }
                }
            }
        }
        return result;
    }

    /// Stable longest-first order of the edges in their mesh.
    void sort_longest_first( quarn::detail::RepairSide& side )
    {
        // Lengths are computed once per edge and carried along with it, so the comparison does not
        // measure the mesh again. Lengths 2, 5, 5 become 5, 5, 2, with the two equal edges in
        // their former order, which keeps the choice of the next split repeatable.
        std::vector< std::pair< double, quarn::PolygonEdge > > keyed;
        keyed.reserve( side.edges.size() );
        for ( const auto& edge : side.edges )
        {
            keyed.emplace_back( side.mesh.edge_length( edge ), edge );
        }
        std::stable_sort( keyed.begin(),
                          keyed.end(),
                          []( const auto& a, const auto& b )
                          { return a.first > b.first; } );
        for ( index_t i = 0; i < keyed.size(); i++ )
        {
            side.edges[i] = keyed[i].second;
        }
    }

    /// Where the inverted triangle's edge `edge` (opposite `opposite`) is
    /// split: walks the background triangles from the one nearest the
    /// opposite vertex across the edge's median plane.
    std::optional< quarn::Point< 3 > > inverted_edge_split_point(
      quarn::detail::RepairBRepSurfaces& stage,
      const quarn::detail::RepairSide& side,
      const quarn::PolygonEdge& edge )
    {
        // The plane holds the edge's middle and the opposite vertex, so a cut of the background by
        // this plane gives points facing the median of the triangle. Without a plane, for a flat
        // triangle, there is no split point.
        const auto plane = quarn::detail::edge_median_plane( side.mesh, edge );
        if ( !plane )
        {
            return std::nullopt;
        }
        const auto& opposite = side.mesh.point( apex( side.mesh, edge ) );
        const auto& background = side.background_mesh;
        const auto start = closest_background_triangle(
          stage.background_surface_tree( side.surface ), background, opposite );
        // Depth-first walk over background triangles. The visited set stops two neighbours from
        // sending the walk back and forth, so it ends after at most one visit per background
        // triangle.
        std::vector< index_t > stack{ start };
        absl::flat_hash_set< index_t > visited{ start };
        const auto& normal = plane->normal();
        while ( !stack.empty() )
        {
            const auto b = stack.back();
            stack.pop_back();
            std::vector< quarn::Point< 3 > > candidates;
            for ( const local_index_t k : { 0, 1, 2 } )
            {
                const quarn::PolygonEdge background_edge{ b, k };
                const auto ends =
                  background.polygon_edge_vertices( background_edge );
                const auto& p0 = background.point( ends[0] );
                const auto& p1 = background.point( ends[1] );
                const quarn::Segment< 3 > segment{ p0, p1 };
                // A plane that cuts through a triangle crosses one edge along its normal and
                // another against it. Dropping the edges that run against the normal makes the
                // walk leave on one side only instead of spreading both ways.
                if ( normal.dot( quarn::Vector< 3 >{ p0, p1 } ) < 0 ||
                     quarn::segment_plane_intersection_detection(
                       segment, *plane ) == quarn::POSITION::outside )
                {
                    continue;
                }
                const auto cut =
                  quarn::segment_plane_intersection( segment, *plane );
                // The plane meets the edge without a single proper crossing, for instance along
                // the edge itself. The first end within 1e-6 of the plane is kept as a candidate,
                // unless it coincides with the opposite vertex, where a new point would duplicate
                // that vertex.
                if ( cut.type != quarn::INTERSECTION_TYPE::intersect )
                {
                    for ( const auto* end : { &p0, &p1 } )
                    {
                        if ( std::get< 0 >( quarn::point_plane_distance(
                               *end, *plane ) ) < REPAIR_EPSILON &&
                             quarn::point_point_distance( *end, opposite ) >
                               REPAIR_EPSILON )
                        {
                            candidates.push_back( *end );
                            break;
                        }
                    }
                    continue;
                }
                const auto& crossing = cut.result.value();
                const auto neighbour =
                  background.polygon_adjacent( background_edge );
                if ( neighbour )
                {
                    // A crossing away from the opposite vertex is the answer. One that falls on
                    // the vertex would give a zero-length edge, so the walk goes on into the
                    // neighbour to look for a crossing farther out.
                    if ( quarn::point_point_distance( opposite, crossing ) >
                         REPAIR_EPSILON )
                    {
                        return crossing;
                    }
                    if ( visited.insert( *neighbour ).second )
                    {
                        stack.push_back( *neighbour );
                    }
                    candidates.push_back( crossing );
                    continue;
                }
                // No triangle lies beyond a background border, so the point is pulled halfway back
                // towards the opposite vertex. The test on the middle means the crossing itself
                // must be more than 2e-6 from that vertex.
                const auto middle = ( crossing + opposite ) / 2.;
                if ( quarn::point_point_distance( opposite, middle ) >
                     REPAIR_EPSILON )
                {
                    return middle;
                }
                candidates.push_back( crossing );
            }
            // Reached when no edge of this triangle gave a point directly. Exactly two candidates
            // are required, and the midpoint between the first one and the opposite vertex is
            // used; with any other number the walk continues with the next stacked triangle.
            if ( candidates.size() == 2 )
            {
                return ( candidates.front() + opposite ) / 2.;
            }
        }
        return std::nullopt;
    }

    /// The line edges from g0 to g1 walking through end `start_end` of g0;
    /// nothing on a dead end or after as many edges as the line holds.
    std::optional< std::vector< index_t > > line_path(
      const quarn::EdgedCurve< 3 >& line,
      index_t g0,
      index_t g1,
      local_index_t start_end )
    {
        std::vector< index_t > path{ g0 };
        auto current = g0;
        auto vertex = line.edge_vertex( { g0, start_end } );
        // The step bound ends the walk on a closed line that never meets g1, which would otherwise
        // circle for ever. On success the path starts with g0 and ends with g1, in walking order.
        for ( index_t step = 0; step < line.nb_edges(); step++ )
        {
            const auto& around = line.edges_around_vertex( vertex );
            // With more than two edges around a vertex the line branches, and there is no single
            // next edge to follow.
            if ( around.size() > 2 )
            {
                quarn::construct_line_part_vertex_exception(
                  static_cast< index_t >( around.size() ) );
            }
            // A vertex with one edge is the end of the line; the caller can then try the other end
            // of g0.
            if ( around.size() < 2 )
            {
                return std::nullopt;
            }
            const auto& next =
              around[0].edge_id == current ? around[1] : around[0];
            path.push_back( next.edge_id );
            if ( next.edge_id == g1 )
            {
                return path;
            }
            current = next.edge_id;
            // The next edge was entered through local end vertex_id, so 1 - vertex_id is its far
            // end: entering at end 0 continues from end 1, and entering at end 1 continues from
            // end 0.
            vertex = line.edge_vertex(
              { current, static_cast< local_index_t >( 1 - next.vertex_id ) } );
        }
        return std::nullopt;
    }
} // namespace

namespace quarn::detail
{
    // Pairs an output surface with the background surface it maps to through from_output_id.
    // Projections and inversion tests both measure against that background, so a side must be
    // built through this mapping and not from two unrelated surfaces.
    RepairSide make_repair_side( RepairBRepSurfaces& stage,
                                 const Surface< 3 >& surface,
                                 std::vector< PolygonEdge > edges )
    {
        const auto& data = stage.data();
        const auto& background = data.background().surface(
          data.from_output_id( surface.component_id() ) );
        return { surface,
                 intersection_triangles( surface ),
                 intersection_triangles( background ),
                 std::move( edges ) };
    }

    DoRepairIntersection::DoRepairIntersection( RepairBRepSurfaces& stage,
                                                RepairSide first,
                                                RepairSide second )
      : stage_( stage )
      , first_( std::move( first ) )
      , second_( std::move( second ) )
    {
    }

    // Builds the plane through the edge's middle and the opposite vertex, perpendicular to the
    // triangle, with its normal pointing from the first end towards the second. For ends (0,0,0)
    // and (2,0,0) and opposite vertex (1,1,0), the middle is (1,0,0), u is (0,1,0), d is (2,0,0),
    // and the normal is (2,0,0): the plane x = 1.
    std::optional< Plane > edge_median_plane( const SurfaceMesh< 3 >& mesh,
                                              const PolygonEdge& edge )
    {
        const auto ends = mesh.polygon_edge_vertices( edge );
        const auto& p0 = mesh.point( ends[0] );
        const auto& p1 = mesh.point( ends[1] );
        const auto middle = ( p0 + p1 ) / 2.;
        const Vector< 3 > u{ middle, mesh.point( apex( mesh, edge ) ) };
        const Vector< 3 > d{ p0, p1 };
        const auto normal = u.cross( d ).cross( u );
        // Collinear corners or a zero-length edge give a null normal, which cannot define a plane.
        // The negated comparison also rejects a NaN length.
        if ( !( normal.length() > DIVISION_EPSILON ) )
        {
            return std::nullopt;
        }
        return Plane{ normal, middle };
    }

    // Decides orientation against the background: the normals of the background triangles nearest
    // the two ends are summed, and a triangle is inverted when its own normal has a negative dot
    // product with that sum. With two background normals (0,0,1) the sum is (0,0,2), and a
    // triangle normal (0,0,-1) gives -2, so it is inverted. The edge's own triangle is tested
    // before its neighbour, so the result may be either one.
    std::optional< index_t > inverted_triangle( RepairBRepSurfaces& stage,
                                                const Surface< 3 >& surface,
                                                const PolygonEdge& edge )
    {
        const auto& data = stage.data();
        const auto& mesh = intersection_triangles( surface );
        const auto& background =
          intersection_triangles( data.background().surface(
            data.from_output_id( surface.component_id() ) ) );
        const auto& tree = stage.background_surface_tree( surface );
        Vector< 3 > sum;
        for ( const auto vertex : edge_ends( mesh, edge ) )
        {
            sum += normal_or_zero( background,
                                   closest_background_triangle(
                                     tree, background, mesh.point( vertex ) ) );
        }
        // Opposite background normals, such as (0,0,1) and (0,0,-1), cancel out and leave no
        // reference direction, so nothing is reported as inverted.
        if ( sum.length() <= REPAIR_EPSILON )
        {
            return std::nullopt;
        }
        const auto against = [&]( index_t triangle )
        {
            // A triangle too degenerate to have a normal counts as not inverted.
            const auto normal = mesh.polygon_normal( triangle );
            return normal && normal->dot( sum ) < 0;
        };
        if ( against( edge.polygon_id ) )
        {
            return edge.polygon_id;
        }
        const auto neighbour = mesh.polygon_adjacent( edge );
        if ( neighbour && against( *neighbour ) )
        {
            return neighbour;
        }
        return std::nullopt;
    }

    // Projects the edge's middle onto the nearest background triangle. The triangle index is
    // returned with the point because repair_coinciding_edges starts its target at the barycenter
    // of that same triangle.
    std::pair< Point< 3 >, index_t > projected_split_point(
      RepairBRepSurfaces& stage,
      const RepairSide& side,
      const PolygonEdge& edge )
    {
        const auto middle = side.mesh.edge_barycenter( edge );
        const auto closest = closest_background_triangle(
          stage.background_surface_tree( side.surface ),
          side.background_mesh,
          middle );
        return { point_triangle_projection(
                   middle, side.background_mesh.triangle( closest ) ),
                 closest };
    }

    // Keeps a border edge on its line's background geometry: finds the background line edges
    // nearest the two ends, walks the line between them, and returns the first place where the
    // edge's median plane cuts that path. Returns nothing if the path, the plane or the cut is
    // missing.
    std::optional< Point< 3 > > border_split_point( RepairBRepSurfaces& stage,
                                                    const RepairSide& side,
                                                    const PolygonEdge& edge )
    {
        auto& data = stage.data();
        const auto& output = data.output();
        const auto lines =
          component_mesh_edges( output, side.surface, edge ).line_edges;
        // The split point must come from one line, so any count other than one throws, including
        // no line at all.
        if ( lines.size() != 1 )
        {
            throw KernovaException{ "[RepairIntersetion] More than one Line "
                                    "found on border, not implemented yet" };
        }
        const auto& line = output.line( lines.begin()->first );
        const auto& background_line =
          data.background().line( data.from_output_id( line.component_id() ) );
        const auto& curve = background_line.get_mesh();
        const auto& tree = stage.background_line_tree( line );
        std::array< index_t, 2 > nearest{ NO_ID, NO_ID };
        const auto ends = edge_ends( side.mesh, edge );
        for ( const local_index_t v : { 0, 1 } )
        {
            nearest[v] = std::get< 0 >( tree.closest_element_box(
              side.mesh.point( ends[v] ), DistanceToEdge< 3 >{ curve } ) );
            if ( nearest[v] == NO_ID )
            {
                return std::nullopt;
            }
        }
        const auto plane = edge_median_plane( side.mesh, edge );
        if ( !plane )
        {
            return std::nullopt;
        }
        // When both ends are nearest to the same line edge, that edge alone is the path. line_path
        // cannot serve this case because it only compares g1 with edges reached after leaving g0.
        // Otherwise the walk goes through end 0 of the first edge, and through end 1 if that
        // fails.
        auto path =
          nearest[0] == nearest[1]
            ? std::optional< std::vector< index_t > >{ { nearest[0] } }
            : line_path( curve, nearest[0], nearest[1], 0 );
        if ( !path )
        {
            path = line_path( curve, nearest[0], nearest[1], 1 );
        }
        if ( !path )
        {
            return std::nullopt;
        }
        for ( const auto line_edge : *path )
        {
            const auto& line_ends = curve.edge_vertices( line_edge );
            const auto cut = segment_plane_intersection(
              { curve.point( line_ends[0] ), curve.point( line_ends[1] ) },
              *plane );
            // Only a proper crossing counts; path edges that miss the plane or lie in it are
            // passed over.
            if ( cut.type == INTERSECTION_TYPE::intersect )
            {
                return cut.result;
            }
        }
        return std::nullopt;
    }

    // Accepts a split that would create invalid elements only if they lie next to triangles that
    // are already inverted, where process_inverted_edges can work later. One invalidity at an edge
    // with no inverted triangle is enough to refuse. A split with no invalidities is accepted at
    // once.
    bool is_split_acceptable( RepairBRepSurfaces& stage,
                              const Surface< 3 >& surface,
                              const PolygonEdge& edge,
                              const Point< 3 >& point )
    {
        const auto& output = stage.data().output();
        const auto validity =
          split_edge_validity( output, surface, edge, point );
        for ( const auto& [id, invalidities] : validity.surface_invalidities )
        {
            const auto& other = output.surface( id );
            for ( const auto& invalidity : invalidities )
            {
                if ( !inverted_triangle( stage, other, invalidity.element ) )
                {
                    return false;
                }
            }
        }
        return true;
    }

    void record_modified_surfaces(
      DoRepairIntersection& repair,
      const BRepGeometricModifier::BRepSplitPolygonEdgeInfo& split )
    {
        // Ids are taken from the split's records and not from the side being treated, because one
        // split can list several surfaces.
        for ( const auto& [id, records] : split.surfaces )
        {
            repair.modified().insert( id );
        }
    }

    namespace
    {
        /// The point where the side's edge is split, or nothing when the
        /// edge is inactive or no acceptable point exists.
        std::optional< Point< 3 > > side_split_point(
          DoRepairIntersection& repair,
          const RepairSide& side,
          const PolygonEdge& edge )
        {
            auto& stage = repair.stage();
            // Edge lists may hold edges of triangles already replaced by an earlier split; those
            // are refused here before the mesh is measured.
            if ( !stage.data().output_modifier().is_triangle_active(
                   side.surface, edge.polygon_id ) )
            {
                return std::nullopt;
            }
            // Border edges take their point from the background line, so that the border keeps
            // following it. Only interior edges use the surface projection and the acceptance
            // test.
            if ( side.mesh.is_edge_on_border( edge ) )
            {
                return border_split_point( stage, side, edge );
            }
            const auto point = projected_split_point( stage, side, edge ).first;
            if ( !is_split_acceptable( stage, side.surface, edge, point ) )
            {
                return std::nullopt;
            }
            return point;
        }
    } // namespace

    // Takes the edge by value on purpose: the caller passes an element of the first side's list,
    // and the appends below can reallocate that list while the predicate still compares against
    // the edge.
    bool split_first_side_edge( DoRepairIntersection& repair, PolygonEdge edge )
    {
        auto& side = repair.first();
        const auto point = side_split_point( repair, side, edge );
        if ( !point )
        {
            return false;
        }
        const auto split = repair.stage().data().output_modifier().split_edge(
          side.surface, edge, *point );
        const auto& id = side.surface.id();
        if ( !split.surfaces.contains( id ) )
        {
            throw std::out_of_range{ "[DoRepairIntersection] Split without "
                                     "the split surface" };
        }
        // Only the pieces that replace this very edge are added. The old entry stays in the list
        // until keep_crossing_edges drops edges of inactive triangles.
        append_split_edges(
          split,
          id,
          [&edge]( const PolygonEdge& old ) { return old == edge; },
          side.edges );
        record_modified_surfaces( repair, split );
        return true;
    }

    // Splits an edge of the second side and hands the split back, so that split_one_edge can also
    // update the first side's list if its surface was changed by the same split.
    std::optional<
      std::pair< BRepGeometricModifier::BRepSplitPolygonEdgeInfo, Point< 3 > > >
    split_second_side_edge( DoRepairIntersection& repair, PolygonEdge edge )
    {
        auto& side = repair.second();
        const auto point = side_split_point( repair, side, edge );
        if ( !point )
        {
            return std::nullopt;
        }
        auto split = repair.stage().data().output_modifier().split_edge(
          side.surface, edge, *point );
        // The second side takes part in the crossing test through its triangles, so all three
        // edges of the triangles replacing the old one are listed. If two triangles replace it,
        // six edges are added.
        for ( const auto triangle :
              split_triangles( split, side.surface.id(), edge.polygon_id ) )
        {
            for ( const local_index_t k : { 0, 1, 2 } )
            {
                side.edges.push_back( { triangle, k } );
            }
        }
        record_modified_surfaces( repair, split );
        return std::make_pair( std::move( split ), *point );
    }

    // Collects the inverted triangles around the side's edges and splits them one after another,
    // retesting the new ones. The side's edge list is not refreshed here, which is why apply()
    // returns as soon as this reports a change.
    bool DoRepairIntersection::process_inverted_edges( RepairSide& side )
    {
        auto& modifier = stage_.data().output_modifier();
        const auto& surface = side.surface;
        std::vector< index_t > stack;
        for ( const auto& edge : side.edges )
        {
            if ( !modifier.is_triangle_active( surface, edge.polygon_id ) )
            {
                continue;
            }
            if ( const auto inverted =
                   inverted_triangle( stage_, surface, edge ) )
            {
                stack.push_back( *inverted );
            }
        }
        if ( stack.empty() )
        {
            return false;
        }
        // Popped from the back: highest index first, independent of hashing.
        std::sort( stack.begin(), stack.end() );
        // Two listed edges can report the same triangle, and unique only removes neighbouring
        // duplicates, so the sort must come first: 7, 3, 7 becomes 3, 7.
        stack.erase( std::unique( stack.begin(), stack.end() ), stack.end() );
        // The stack is never empty at the top of the loop: the early return covers the first turn,
        // and the break below covers the later ones.
        for ( index_t count = 1;; count++ )
        {
            const auto triangle = stack.back();
            stack.pop_back();
            // An earlier split may have replaced this triangle, so its state is tested again. The
            // comparison with the triangle itself matters because inverted_triangle can return the
            // neighbour across edge 0 instead.
            if ( modifier.is_triangle_active( surface, triangle ) &&
                 inverted_triangle( stage_, surface, { triangle, 0 } ) ==
                   triangle )
            {
                // Orders the edges by the distance from the opposite corner, smallest first, which
                // favours the longest edge. In a 3-4-5 right triangle the distances are 2.4 to the
                // edge of length 5, 3 to that of length 4 and 4 to that of length 3, so the edge
                // of length 5 is tried first. Equal distances fall back on the edge index.
                std::array< std::pair< double, local_index_t >, 3 > heights;
                for ( const local_index_t k : { 0, 1, 2 } )
                {
                    const PolygonEdge edge{ triangle, k };
                    const auto ends = side.mesh.polygon_edge_vertices( edge );
                    heights[k] = { point_segment_distance(
                                     side.mesh.point( apex( side.mesh, edge ) ),
                                     Segment< 3 >{
                                       side.mesh.point( ends[0] ),
                                       side.mesh.point( ends[1] ) } ),
                                   k };
                }
                std::sort( heights.begin(), heights.end() );
                for ( const auto& [height, k] : heights )
                {
                    const PolygonEdge edge{ triangle, k };
                    const auto point =
                      side.mesh.is_edge_on_border( edge )
                        ? border_split_point( stage_, side, edge )
                        : inverted_edge_split_point( stage_, side, edge );
                    // No point on this edge, so the next one in height order is tried; if all
                    // three fail, the triangle is left as it is.
                    if ( !point )
                    {
                        continue;
                    }
                    const auto split =
                      modifier.split_edge( surface, edge, *point );
                    record_modified_surfaces( *this, split );
                    // All new triangles of this surface are stacked, including those on the other
                    // side of the split edge, since any of them may be inverted in turn.
                    for ( const auto created :
                          split_triangles( split, surface.id(), NO_ID ) )
                    {
                        stack.push_back( created );
                    }
                    // One split per popped triangle: the local edge indices in heights refer to
                    // the triangle just split.
                    break;
                }
            }
            if ( stack.empty() )
            {
                break;
            }
            // Checked after the empty test, so finishing exactly on the last allowed pop does not
            // throw.
            if ( count >= stage_.limits().inverted_pops )
            {
                throw KernovaException{ "[DoRepairIntersection::process_"
                                        "inverted_edges] Too many repair "
                                        "operations occurs" };
            }
        }
        // Reports whether the repair has modified any surface so far, counting changes recorded
        // before this call.
        return !modified_.empty();
    }

    // Merges the two longest-first lists and splits the first edge that accepts it. With lengths
    // 5, 2 on the first side and 4 on the second, the attempts go 5, 4, 2. On equal lengths the
    // second side goes first because the comparison is strict. It either performs one split or
    // throws, so a normal return means progress.
    bool DoRepairIntersection::split_one_edge()
    {
        sort_longest_first( first_ );
        sort_longest_first( second_ );
        index_t i{ 0 };
        index_t j{ 0 };
        while ( i < first_.edges.size() || j < second_.edges.size() )
        {
            const bool try_first =
              i < first_.edges.size() &&
              ( j >= second_.edges.size() ||
                first_.mesh.edge_length( first_.edges[i] ) >
                  second_.mesh.edge_length( second_.edges[j] ) );
            if ( try_first )
            {
                if ( split_first_side_edge( *this, first_.edges[i] ) )
                {
                    return true;
                }
                i++;
                continue;
            }
            // Snapshot of the list for the predicate below, which searches it while
            // append_split_edges is adding to the live one.
            const auto before = first_.edges;
            const auto split =
              split_second_side_edge( *this, second_.edges[j] );
            if ( !split )
            {
                j++;
                continue;
            }
            append_split_edges(
              split->first,
              first_.surface.id(),
              [&before]( const PolygonEdge& old ) {
                  return std::find( before.begin(), before.end(), old ) !=
                         before.end();
              },
              first_.edges );
            return true;
        }
        throw KernovaException{
            "[DoRepairIntersection::apply] Unable to find an operation"
        };
    }

    // Tests the first side's edges as segments against the second side's triangles and drops
    // whatever takes part in no crossing. Second-side edges sharing a crossed triangle are all
    // kept, since the test looks at the triangle and not at the edge itself.
    void DoRepairIntersection::keep_crossing_edges()
    {
        const auto& modifier = stage_.data().output_modifier();
        std::vector< bool > first_kept( first_.edges.size(), false );
        std::vector< bool > second_kept( second_.edges.size(), false );
        for ( index_t i = 0; i < first_.edges.size(); i++ )
        {
            const auto& edge = first_.edges[i];
            if ( !modifier.is_triangle_active( first_.surface,
                                               edge.polygon_id ) )
            {
                continue;
            }
            const auto ends = first_.mesh.polygon_edge_vertices( edge );
            const Segment< 3 > segment{ first_.mesh.point( ends[0] ),
                                        first_.mesh.point( ends[1] ) };
            for ( index_t j = 0; j < second_.edges.size(); j++ )
            {
                const auto triangle = second_.edges[j].polygon_id;
                if ( !modifier.is_triangle_active( second_.surface, triangle ) )
                {
                    continue;
                }
                // Only a crossing inside the triangle counts; a segment that merely touches the
                // triangle's border does not keep the pair.
                if ( segment_triangle_intersection_detection(
                       segment, second_.mesh.triangle( triangle ) )
                       .first == POSITION::inside )
                {
                    first_kept[i] = true;
                    second_kept[j] = true;
                }
            }
        }
        // Compacts the list in place and keeps its order. The write index never passes the read
        // index, so no unread entry is overwritten: flags true, false, true on a, b, c leave a, c.
        const auto keep = []( std::vector< PolygonEdge >& edges,
                              const std::vector< bool >& kept )
        {
            index_t next{ 0 };
            for ( index_t i = 0; i < edges.size(); i++ )
            {
                if ( kept[i] )
                {
                    edges[next++] = edges[i];
                }
            }
            edges.resize( next );
        };
        keep( first_.edges, first_kept );
        keep( second_.edges, second_kept );
    }

    void DoRepairIntersection::apply()
    {
        if ( first_.edges.empty() )
        {
            return;
        }
        for ( index_t count = 1;; count++ )
        {
            // Flipped triangles come before any crossing split because their orientation makes the
            // crossing result unreliable to build on. The second side is treated first, and the
            // first side is looked at only if the second reported no change. After a change the
            // edge lists are out of date, so the repair stops here.
            if ( process_inverted_edges( second_ ) ||
                 process_inverted_edges( first_ ) )
            {
                return;
            }
            // The result needs no test, since this call throws when it finds nothing to split.
            // keep_crossing_edges must follow it to remove the replaced edges from the lists.
            split_one_edge();
            keep_crossing_edges();
            if ( first_.edges.empty() )
            {
                return;
            }
            // Comes after the test for an empty list, so a repair that succeeds on the last
            // allowed turn is not treated as a failure.
            if ( count >= stage_.limits().repair_iterations )
            {
                throw KernovaException{ "[DoRepairIntersection::apply] Too "
                                        "many repair operations occurs" };
            }
        }
    }

    // Separates two coinciding edges by moving each off the other: a side's edge is split at, or
    // swapped towards, a point on its own background triangle. Both sides must list at least one
    // edge, since at(0) throws on an empty list, and only that first edge is used.
    absl::flat_hash_set< uuid > repair_coinciding_edges(
      DoRepairIntersection& repair )
    {
        auto& stage = repair.stage();
        auto& modifier = stage.data().output_modifier();
        const auto& output = stage.data().output();
        std::array< RepairSide*, 2 > sides{ &repair.first(), &repair.second() };
        // The ends are stored as vertices before anything is modified, because work on the first
        // side can replace the triangle that the second side's edge index refers to.
        std::array< std::array< index_t, 2 >, 2 > ends;
        for ( const local_index_t s : { 0, 1 } )
        {
            ends[s] = edge_ends( sides[s]->mesh, sides[s]->edges.at( 0 ) );
        }
        for ( const local_index_t s : { 0, 1 } )
        {
            const auto& side = *sides[s];
            const auto& surface = side.surface;
            const auto edge =
              intersection_active_edge( modifier, surface, ends[s] );
            if ( !edge || side.mesh.is_edge_on_border( *edge ) )
            {
                continue;
            }
            const auto [projection, background_triangle] =
              projected_split_point( stage, side, *edge );
            // The target closes in on the projection, so if a split at the projection is already
            // invalid, this side is skipped instead of searching.
            if ( !is_split_edge_valid( output, surface, *edge, projection ) )
            {
                continue;
            }
            const auto& apex0 = side.mesh.point( apex( side.mesh, *edge ) );
            // value() holds here because border edges were skipped above, so the edge has a
            // triangle on its other side.
            const auto& apex1 = side.mesh.point( apex(
              side.mesh, side.mesh.polygon_adjacent_edge( *edge ).value() ) );
            // The search starts at the barycenter and ends near the projection. Both lie in the
            // same background triangle, so the midpoints between them stay on it too.
            auto target =
              side.background_mesh.polygon_barycenter( background_triangle );
            for ( index_t halving = 0; halving < MAX_TARGET_HALVINGS;
                  halving++ )
            {
                const auto current =
                  intersection_active_edge( modifier, surface, ends[s] );
                if ( !current )
                {
                    break;
                }
                // A target within 1e-6 of an opposite vertex would put a new vertex on top of an
                // existing one, so swapping the edge to join the two opposite vertices is tried
                // instead. If the swap is invalid, the target is halved again.
                if ( point_point_distance( target, apex0 ) <= REPAIR_EPSILON ||
                     point_point_distance( target, apex1 ) <= REPAIR_EPSILON )
                {
                    if ( is_swap_edge_valid( output, surface, *current ) )
                    {
                        modifier.swap_edge( surface, *current );
                        repair.modified().insert( surface.id() );
                        break;
                    }
                }
                else if ( is_split_edge_valid(
                            output, surface, *current, target ) )
                {
                    record_modified_surfaces(
                      repair,
                      modifier.split_edge( surface, *current, target ) );
                    break;
                }
                // Halves the remaining distance to the projection. Starting 1 away, the distance
                // after 17 halvings is about 7.6e-6, under the stop, so the search ends well
                // before the cap of 64.
                target = ( target + projection ) / 2.;
                if ( point_point_distance( target, projection ) <= TARGET_STOP )
                {
                    break;
                }
            }
        }
        return repair.modified();
    }

    // Splits triangle 0 whatever the point's position, so the surface is expected to consist of
    // that one triangle with the point belonging to it.
    void insert_point_in_single_triangle( RepairBRepSurfaces& stage,
                                          const Surface< 3 >& surface,
                                          const Point< 3 >& point )
    {
        const auto split =
          stage.data().output_modifier().split_triangle( surface, 0, point );
        // Search trees describe the triangles before the split, so they are dropped for this
        // surface and for the others listed in the split; keeping them would make later queries
        // answer with replaced triangles.
        stage.forget_output_tree( surface.id() );
        for ( const auto& [id, records] : split.surfaces )
        {
            stage.forget_output_tree( id );
        }
    }
} // namespace quarn::detail
