/*
 * Finds or lays the macro edge between two background vertices a and b, a chain of background
 * edges that serves as one side of an output triangle. An existing macro edge with a free side is
 * reused; otherwise a path over the surface is searched, turned into cut points and checked
 * against macro vertices. If no cut point is refined, the background mesh is cut along the path;
 * if some are, one of them may be proposed as another corner instead. A cut or split replaces mesh
 * elements, so the records on vertices, triangles and edges are carried over right after it.
 */
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <common/modifier/snapping_detection.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <simplex/frontal/detail/frontal_remesher_impl.h>

namespace
{
    /// Share of the target within which a cut point near the surface border
    /// is no better corner: the slivers it leads to along a curved border
    /// stand across the surface.
    constexpr double BETTER_CORNER_BORDER_SHARE = 0.2;
} // namespace

namespace quarn::internal
{
    // Starts walks_to_border_across from the cut's polygon with a test on edges: an edge passes
    // when its segment lies strictly closer than reach to the cut point. With a target of 10 the
    // caller passes a reach of 2, so an edge 1.9 away passes and one exactly 2 away does not. In
    // 2D the answer is false whatever the distance.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::is_cut_near_border(
      const GeometricSurfacePath< dimension >& cut,
      double reach ) const
    {
        if constexpr ( dimension == 3 )
        {
            const auto& point = cut.point;
            const auto near = [this, &point, reach]( const PolygonEdge& edge )
            {
                const auto vertices = background.polygon_edge_vertices( edge );
                return point_segment_distance(
                         point,
                         Segment< 3 >{ background.point( vertices[0] ),
                                       background.point( vertices[1] ) } ) <
                       reach;
            };
            return walks_to_border_across( cut.edge.polygon_id, near );
        }
        else
        {
            return false;
        }
    }

    // Has four outcomes: nullopt when the side cannot be had, an existing macro edge, a newly laid
    // one with created set, or a vertex to try as the next apex. The mesh may have changed even
    // when nullopt comes back, so the caller must refresh the vertices it holds after each call.
    template< index_t dimension >
    auto FrontalRemesher< dimension >::Impl::find_or_create_macro_edge(
      index_t a,
      index_t b,
      index_t id,
      double min_distance,
      ImproveCheck& check,
      const MacroEdge& front ) -> std::optional< MacroEdgesInfo >
    {
        // Declared outside the block because the path outlives fans, which must be gone before the
        // cut edits the mesh.
        NewMacroEdgePath path;
        {
            // Nothing is edited before the cut: the corners around a and b
            // are walked once for all the searches.
            const FanScope fans{ *this, a, b };
            // Both directions read the macro edges around a and b.
            const auto around_a = macro_edges_around_vertex( a );
            const auto around_b = macro_edges_around_vertex( b );
            // The triangle to build runs through this side from b to a, so only a macro edge
            // stored in that direction can take it, and only while its second triangle is unset.
            if ( const auto reverse =
                   oriented_common_macro_edge( b, a, around_b, around_a ) )
            {
                if ( macro_edge_triangles.at( reverse.value() ).second != NO_ID )
                {
                    return std::nullopt;
                }
                return macro_edges_info( a, b, reverse.value() );
            }
            // A macro edge already running from a to b would get a twin here, so the side is
            // refused.
            if ( oriented_common_macro_edge( a, b, around_a, around_b ) )
            {
                return std::nullopt;
            }
            path = find_new_macro_edge_path( front, a, b, min_distance );
        }
        if ( !path.cuts )
        {
            return std::nullopt;
        }
        const auto& cuts = path.cuts.value();
        // With no refined cut the path is laid as it is. Otherwise the mesh is not cut along it,
        // and the listed cut points are only candidates for another apex.
        if ( path.refined_cuts.empty() )
        {
            // A pointer, because the reference is obtained inside the try block and read after it.
            const SurfaceCutPathInfo< dimension >* info{ nullptr };
            try
            {
                info = &cut_along_path< dimension >(
                  background, modifier, a, b, cuts, cut_workspace );
            }
            catch ( const SurfaceCutPathException< dimension >& error )
            {
                // The exception carries the mappings of the edits made before it. The records must
                // follow them, although the returned info is dropped and the side fails.
                update_info_after_cut( a, b, id, error.info );
                return std::nullopt;
            }
            auto result = update_info_after_cut( a, b, id, *info );
            // Completion comes before the two update_macro_edge calls, so that the edges it adds
            // are passed on with the others.
            complete_laid_edges( result, *info );
            update_macro_edge( result.polygon_edges, id );
            update_macro_edge( result.border_edges, id );
            keep_laid_walk( result );
            return result;
        }
        // A better corner among the rejected cut points.
        const auto middle = ( background.point( a ) + background.point( b ) ) * 0.5;
        // The accepted cut nearest the middle of a and b wins: with distances 3, 1 and 2 the
        // second is taken, and on a tie the earlier one stays.
        std::optional< index_t > chosen;
        double chosen_distance = 0;
        for ( const auto k : path.refined_cuts )
        {
            const auto& cut = cuts.at( k );
            // The two kinds of cut are filtered differently: a point inside an edge must keep off
            // the surface border, while an existing vertex must not already lie on a macro edge.
            if ( !cut.is_vertex() )
            {
                if ( background.is_edge_on_border( cut.edge ) ||
                     is_cut_near_border(
                       cut, BETTER_CORNER_BORDER_SHARE * front.target ) )
                {
                    continue;
                }
            }
            else if ( is_vertex_on_macro_edge( cut.vertex ) )
            {
                continue;
            }
            // The corner must be strictly closer to check.point than the current bound and no
            // nearer than min_distance to either end of the front. Being negated, the first test
            // also refuses a distance that is not a number.
            if ( !( point_point_distance( cut.point, check.point ) <
                    check.distance ) ||
                 point_point_distance( cut.point, front.point0 ) < min_distance ||
                 point_point_distance( cut.point, front.point1 ) < min_distance )
            {
                continue;
            }
            const auto distance = point_point_distance( cut.point, middle );
            if ( !chosen || distance < chosen_distance )
            {
                chosen = k;
                chosen_distance = distance;
            }
        }
        if ( !chosen )
        {
            return std::nullopt;
        }
        const auto& cut = cuts.at( chosen.value() );
        // Tightening the bound makes each later cut chosen here with the same check strictly
        // closer, so the choice cannot swing between two cut points. If the bound was 4 and this
        // cut lies at 3, the next must lie below 3.
        check.distance = point_point_distance( cut.point, check.point );
        if ( cut.is_vertex() )
        {
            return MacroEdgesInfo{ cut.vertex };
        }
        // The new vertex, or the end of the edge the point coincides with
        // (nothing split then).
        const auto inserted =
          modifier.insert_point_on_edge( cut.edge, cut.point ).first;
        update_info_after_split( inserted );
        return MacroEdgesInfo{ inserted.new_vertex };
    }

    // The result has no cuts when propagation finds no way from a to b or when the cuts are
    // invalid; the caller takes both as a refusal of the side.
    template< index_t dimension >
    auto FrontalRemesher< dimension >::Impl::find_new_macro_edge_path(
      const MacroEdge& front,
      index_t a,
      index_t b,
      double min_distance ) -> NewMacroEdgePath
    {
        const auto path = remesher.propagate_along_path( front, a, b );
        if ( !path )
        {
            return {};
        }
        return compute_new_macro_edge_path( a, b, path.value(), min_distance );
    }

    template< index_t dimension >
    auto FrontalRemesher< dimension >::Impl::compute_new_macro_edge_path(
      index_t a,
      index_t b,
      absl::Span< const SurfacePath > path,
      double min_distance ) -> NewMacroEdgePath
    {
        auto cuts = remesher.find_cuts( a, b, path );
        if ( invalid_cuts( a, b, cuts ) )
        {
            return {};
        }
        NewMacroEdgePath result;
        // The refined entries are positions in cuts, so they are computed while cuts is still
        // whole and the move comes last.
        result.refined_cuts = remesher.refined_cuts( a, b, cuts, min_distance );
        result.cuts = std::move( cuts );
        return result;
    }

    // Refuses a path that would run through a macro vertex other than its own ends. A cut inside
    // an edge is tested too: when it snaps to a corner of its polygon, that corner is judged as if
    // the cut were a vertex.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::invalid_cuts(
      index_t a,
      index_t b,
      absl::Span< const GeometricSurfacePath< dimension > > cuts ) const
    {
        for ( const auto& cut : cuts )
        {
            auto vertex = cut.vertex;
            if ( !cut.is_vertex() )
            {
                const auto corner = detail::snapping_detection(
                  background, cut.edge.polygon_id, cut.point );
                if ( !corner )
                {
                    continue;
                }
                vertex =
                  background.polygon_vertex( { cut.edge.polygon_id, corner.value() } );
            }
            if ( vertex != a && vertex != b && is_macro_vertex( vertex ) )
            {
                return true;
            }
        }
        return false;
    }

    // Expects a and b as they were before the cut and maps them to their present vertices. The
    // created flag tells the caller that this attempt laid the macro edge and has to remove it on
    // failure.
    template< index_t dimension >
    auto FrontalRemesher< dimension >::Impl::update_info_after_cut(
      index_t a,
      index_t b,
      index_t id,
      const SurfaceCutPathInfo< dimension >& info ) -> MacroEdgesInfo
    {
        for ( const auto& mapping : info.vertices )
        {
            if ( mapping.new_element == NO_ID )
            {
                continue;
            }
            // The last old vertex that has an output vertex decides.
            std::optional< index_t > output;
            // Several old vertices can map to one new vertex. If they carry NO_ID, 7 and 9 in that
            // order, the new vertex gets 9; if none carries a value, its record is left alone.
            for ( const auto old_vertex : mapping.old_elements )
            {
                if ( old_vertex != NO_ID &&
                     vertex_info->value( old_vertex ) != NO_ID )
                {
                    output = vertex_info->value( old_vertex );
                }
            }
            if ( output )
            {
                vertex_info->set_value( mapping.new_element, output.value() );
            }
        }
        update_triangles_info( info.polygons );
        // The border edges come first in the pair. Both lists have the same type, so swapping the
        // names would still compile.
        auto [border_edges, polygon_edges] = update_edges_info( info );
        MacroEdgesInfo result{ id, modifier.updated_vertex( a ),
                               modifier.updated_vertex( b ) };
        result.created = true;
        result.polygon_edges = std::move( polygon_edges );
        result.border_edges = std::move( border_edges );
        return result;
    }

    // Adds the path edges that the cut's edge mappings left out, by looking up each pair of
    // consecutive entries in info.vertices, which must therefore be in path order.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::complete_laid_edges(
      MacroEdgesInfo& created,
      const SurfaceCutPathInfo< dimension >& info ) const
    {
        const auto& vertices = info.vertices;
        // A path of n vertices has n - 1 edges: with 5 vertices and 4 known edges nothing is
        // missing. With 3 known edges, 3 + 1 is below 5 and the gaps are searched.
        if ( created.polygon_edges.size() + created.border_edges.size() + 1 >=
             vertices.size() )
        {
            return;
        }
        // Compares both directions, as polygon_edges is stored backward along the path and
        // border_edges forward.
        const auto laid = [this, &created]( index_t from, index_t to )
        {
            for ( const auto* edges :
                  { &created.polygon_edges, &created.border_edges } )
            {
                for ( const auto& edge : *edges )
                {
                    const auto ends = background.polygon_edge_vertices( edge );
                    if ( ( ends[0] == from && ends[1] == to ) ||
                         ( ends[0] == to && ends[1] == from ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        };
        for ( std::size_t k = 0; k + 1 < vertices.size(); ++k )
        {
            const auto from = vertices[k].new_element;
            const auto to = vertices[k + 1].new_element;
            // Equal ends mean that two path vertices became one, which leaves no edge between
            // them.
            if ( from == NO_ID || to == NO_ID || from == to || laid( from, to ) )
            {
                continue;
            }
            // The backward edge is preferred, as in update_edges_info. The forward one counts only
            // on the border, where no polygon on the other side can hold a backward edge.
            if ( const auto backward =
                   background.polygon_edge_from_vertices( to, from ) )
            {
                created.polygon_edges.push_back( backward.value() );
            }
            else if ( const auto forward =
                        background.polygon_edge_from_vertices( from, to ) )
            {
                if ( background.is_edge_on_border( forward.value() ) )
                {
                    created.border_edges.push_back( forward.value() );
                }
            }
        }
    }

    template< index_t dimension >
    std::pair< std::vector< PolygonEdge >, std::vector< PolygonEdge > >
      FrontalRemesher< dimension >::Impl::update_edges_info(
        const SurfaceCutPathInfo< dimension >& info )
    {
        std::vector< PolygonEdge > polygon_edges;
        polygon_edges.reserve( info.backward_path_edges.size() );
        for ( const auto& mapping : info.backward_path_edges )
        {
            polygon_edges.push_back( mapping.new_element );
        }
        std::vector< PolygonEdge > border_edges;
        for ( const auto& mapping : info.forward_path_edges )
        {
            if ( background.is_edge_on_border( mapping.new_element ) )
            {
                border_edges.push_back( mapping.new_element );
            }
        }
        // The records are updated for all three mapping lists, not just for the edges returned.
        update_polygon_edges_info( info.forward_path_edges );
        update_polygon_edges_info( info.backward_path_edges );
        update_polygon_edges_info( info.edges );
        return { std::move( border_edges ), std::move( polygon_edges ) };
    }

    // Gives each piece of a replaced triangle the output triangle its original was painted with.
    // If triangle 12, painted 5, becomes 30 and 31, both get 5. An unpainted original writes
    // nothing, and a triangle mapped to itself already holds its value.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::update_triangles_info(
      absl::Span< const Mapping< index_t > > polygons )
    {
        for ( const auto& mapping : polygons )
        {
            if ( mapping.old_element == NO_ID ||
                 mapping.new_element == mapping.old_element )
            {
                continue;
            }
            const auto painted = triangles().value( mapping.old_element );
            if ( painted != NO_ID )
            {
                triangle_info->set_value( mapping.new_element, painted );
            }
        }
    }

    // Serves both kinds of split, since one side of an edge split and a whole triangle split offer
    // the same three mapping lists.
    template< index_t dimension >
    template< typename SplitSide >
    void FrontalRemesher< dimension >::Impl::update_info_after_split_side(
      const SplitSide& side )
    {
        update_polygon_edges_info( side.split_polygon_edges );
        update_polygon_edges_info( side.outer_polygon_edges );
        update_triangles_info( side.polygons );
    }

    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::update_info_after_split(
      const SplitPolygonEdgeInfo& split )
    {
        update_info_after_split_side( split.start_side );
        update_info_after_split_side( split.end_side );
    }

    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::update_info_after_split(
      const SplitTriangleInfo& split )
    {
        update_info_after_split_side( split );
    }

    // An explicit instantiation covers only the members already defined at this point, so these
    // lines must stay below the definitions.
    template class FrontalRemesher< 2 >::Impl;
    template class FrontalRemesher< 3 >::Impl;
} // namespace quarn::internal
