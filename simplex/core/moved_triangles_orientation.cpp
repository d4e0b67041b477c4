#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/detail/border_loop.h>
#include <optional>
#include <cstdint>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/inspector/detail/simplex_intersections.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/spatial/aabb.h>
#include <simplex/core/moved_triangles_orientation.h>

namespace
{
    /// 1 - cos(1e-4): unit normals closer than this to their sum's
    /// direction make a flat neighbourhood.
    constexpr double MOVED_ORIENTATION_FLAT_GAP = 5e-9;
    /// Twice the area against the longest squared edge below which a moved
    /// triangle is flat.
    constexpr double MOVED_ORIENTATION_FLAT_RATIO = 2e-12;

    using MovedOrientationTriangle = std::array< quarn::Point< 3 >, 3 >;

    quarn::Vector< 3 > moved_orientation_normal(
      const MovedOrientationTriangle& triangle )
    {
        return quarn::Vector< 3 >{ triangle[0], triangle[1] }.cross(
          quarn::Vector< 3 >{ triangle[0], triangle[2] } );
    }

    double moved_orientation_longest_edge2(
      const MovedOrientationTriangle& triangle )
    {
        return std::max( { quarn::Vector< 3 >{ triangle[0], triangle[1] }.length2(),
          quarn::Vector< 3 >{ triangle[1], triangle[2] }.length2(),
          quarn::Vector< 3 >{ triangle[2], triangle[0] }.length2() } );
    }

    /// One triangle around the moved copy, before and after the move, with
    /// the corner at the moved point (its apex).
    struct MovedOrientationPair
    {
        MovedOrientationTriangle before;
        MovedOrientationTriangle after;
        quarn::Vector< 3 > normal_before;
        std::array< quarn::index_t, 3 > corners;
        quarn::index_t polygon;
        quarn::local_index_t apex;
        bool judged;
    };

    using MovedOrientationPairs =
      absl::InlinedVector< MovedOrientationPair, 16 >;

    /// The corners of the vertex's fan holding `start`, walked through the
    /// adjacencies both ways from it.
    quarn::PolygonsAroundVertex moved_orientation_fan(
      const quarn::SurfaceMesh< 3 >& mesh,
      quarn::index_t vertex,
      const quarn::PolygonVertex& start )
    {
        quarn::PolygonsAroundVertex fan{ start };
        for ( const bool forward : { true, false } )
        {
            auto current = start;
            for ( quarn::index_t step = 0; step < mesh.nb_polygons(); step++ )
            {
                const quarn::PolygonEdge leaving{ current.polygon_id,
                    current.vertex_id };
                const auto across = mesh.polygon_adjacent_edge(
                  forward ? leaving : mesh.previous_polygon_edge( leaving ) );
                if ( !across )
                {
                    break;
                }
                const quarn::PolygonVertex at{ across->polygon_id,
                    across->edge_id };
                const auto next = forward ? mesh.next_polygon_vertex( at ) : at;
                if ( next == start || mesh.polygon_vertex( next ) != vertex )
                {
                    break;
                }
                fan.push_back( next );
                current = next;
            }
        }
        return fan;
    }

    /// The corners of the surface vertex in all its fans: the fan its link
    /// reaches and, on a line internal to the surface (a slit: its two
    /// sides keep the vertex without adjacency across the line), the fans
    /// met walking each fan's border loop both ways to the next border edge
    /// at the vertex, round the tips of the slit.
    quarn::PolygonsAroundVertex moved_orientation_corners(
      const quarn::BRep& model,
      const quarn::SurfaceMesh< 3 >& mesh,
      const quarn::ComponentID& surface,
      quarn::index_t vertex,
      const quarn::PolygonsAroundVertex* walked = nullptr )
    {
        auto corners = walked ? *walked : mesh.polygons_around_vertex( vertex );
        const auto unique = model.unique_vertex( { surface, vertex } );
        if ( unique == quarn::NO_ID )
        {
            return corners;
        }
        const auto on_slit = [&] {
            for ( const auto& copy : model.component_mesh_vertices( unique ) )
            {
                if ( copy.component_id.type()
                       == quarn::Line< 3 >::component_type_static()
                     && model.is_internal( copy.component_id.id(), surface.id() ) )
                {
                    return true;
                }
            }
            return false;
        };
        // The copies first: most vertices are on no line, and the border
        // test walks around the vertex again.
        if ( !on_slit() || !mesh.is_vertex_on_border( vertex ) )
        {
            return corners;
        }
        const auto known = [&corners]( const quarn::PolygonVertex& corner ) {
            return std::find( corners.begin(), corners.end(), corner )
                   != corners.end();
        };
        for ( std::size_t next = 0; next < corners.size(); next++ )
        {
            const quarn::PolygonEdge leaving{ corners[next].polygon_id,
                corners[next].vertex_id };
            for ( const bool forward : { true, false } )
            {
                auto border = forward ? leaving : mesh.previous_polygon_edge( leaving );
                if ( !mesh.is_edge_on_border( border ) )
                {
                    continue;
                }
                for ( quarn::index_t step = 0; step < mesh.nb_polygons(); step++ )
                {
                    const auto following =
                      quarn::detail::next_border_loop_edge( mesh, border, forward );
                    if ( !following )
                    {
                        break;
                    }
                    border = *following;
                    const quarn::PolygonVertex at{ border.polygon_id,
                        border.edge_id };
                    const auto corner = forward ? at : mesh.next_polygon_vertex( at );
                    if ( mesh.polygon_vertex( corner ) != vertex )
                    {
                        continue;
                    }
                    if ( !known( corner ) )
                    {
                        for ( const auto& other :
                              moved_orientation_fan( mesh, vertex, corner ) )
                        {
                            if ( !known( other ) )
                            {
                                corners.push_back( other );
                            }
                        }
                    }
                    break;
                }
            }
        }
        return corners;
    }

    /// The triangles around `vertex` (moved to `point`) and, for a
    /// collapse, those around the vertex it is collapsed onto that do not
    /// hold `vertex` (they stay, and join the moved ones around the point);
    /// `onto` is set to that surface vertex, `vertex_corners` to the
    /// corners of `vertex` walked.
    MovedOrientationPairs moved_orientation_pairs( const quarn::BRep& model,
      const quarn::SurfaceMesh< 3 >& mesh,
      const quarn::ComponentID& surface,
      quarn::index_t vertex,
      const quarn::Point< 3 >& point,
      quarn::index_t collapsed_onto,
      quarn::index_t& onto,
      quarn::PolygonsAroundVertex& vertex_corners,
      const quarn::PolygonsAroundVertex* walked )
    {
        MovedOrientationPairs pairs;
        onto = quarn::NO_ID;
        // The triangles around `center`, with `vertex` moved to the point;
        // those holding both `vertex` and the vertex collapsed onto go.
        const auto add_fan = [&]( quarn::index_t center ) {
            auto corners = moved_orientation_corners( model, mesh, surface,
              center, center == vertex ? walked : nullptr );
            for ( const auto& around : corners )
            {
                const auto polygon = around.polygon_id;
                if ( mesh.nb_polygon_vertices( polygon ) != 3 )
                {
                    continue;
                }
                MovedOrientationPair pair{};
                pair.judged = true;
                pair.polygon = polygon;
                pair.apex = around.vertex_id;
                bool holds_vertex{ false };
                for ( const quarn::local_index_t k : { 0, 1, 2 } )
                {
                    const auto corner = mesh.polygon_vertex( { polygon, k } );
                    pair.corners[k] = corner;
                    pair.before[k] = mesh.point( corner );
                    pair.after[k] = corner == vertex ? point : pair.before[k];
                    holds_vertex = holds_vertex || corner == vertex;
                    if ( center == vertex && corner != vertex
                         && collapsed_onto != quarn::NO_ID
                         && model.unique_vertex( { surface, corner } )
                              == collapsed_onto )
                    {
                        pair.judged = false;
                        onto = corner;
                    }
                }
                // Around the vertex collapsed onto, the triangles holding
                // `vertex` were taken with its own fan.
                if ( center == vertex || !holds_vertex )
                {
                    pair.normal_before = moved_orientation_normal( pair.before );
                    pairs.push_back( pair );
                }
            }
            if ( center == vertex )
            {
                vertex_corners = std::move( corners );
            }
        };
        add_fan( vertex );
        if ( onto != quarn::NO_ID )
        {
            add_fan( onto );
        }
        return pairs;
    }

    /// The axis along which all the points have the same coordinate: they
    /// lie exactly in a plane across that axis.
    std::optional< quarn::local_index_t > moved_orientation_plane_axis(
      absl::Span< const quarn::Point< 3 > > points )
    {
        for ( const quarn::local_index_t axis : { 2, 0, 1 } )
        {
            const auto value = points.front().value( axis );
            if ( std::all_of( points.begin(), points.end(),
                   [axis, value]( const quarn::Point< 3 >& point ) {
                       return point.value( axis ) == value;
                   } ) )
            {
                return axis;
            }
        }
        return std::nullopt;
    }

    std::optional< quarn::local_index_t > moved_orientation_plane_axis(
      const MovedOrientationTriangle& triangle )
    {
        for ( const quarn::local_index_t axis : { 2, 0, 1 } )
        {
            const auto value = triangle[0].value( axis );
            if ( triangle[1].value( axis ) == value
                 && triangle[2].value( axis ) == value )
            {
                return axis;
            }
        }
        return std::nullopt;
    }

    quarn::detail::TrianglePoints< 2 > moved_orientation_projection(
      const MovedOrientationTriangle& triangle, quarn::local_index_t axis )
    {
        quarn::detail::TrianglePoints< 2 > projected;
        for ( const quarn::local_index_t k : { 0, 1, 2 } )
        {
            projected[k] = quarn::Point< 2 >{ { triangle[k].value(
                                                  ( axis + 1 ) % 3 ),
              triangle[k].value( ( axis + 2 ) % 3 ) } };
        }
        return projected;
    }

    /// A triangle an edit would make, with the surface vertices it joins.
    struct NewOrientationTriangle
    {
        MovedOrientationTriangle points;
        std::array< quarn::index_t, 3 > corners;
    };

    /// A triangle met by the crossing test: its points, its box, and the
    /// axis across which it lies in one plane (-1 for none), measured once
    /// for all the pairs it makes.
    struct CrossingTriangle
    {
        explicit CrossingTriangle( const MovedOrientationTriangle& triangle )
          : points( triangle )
        {
            for ( const quarn::local_index_t c : { 0, 1, 2 } )
            {
                min[c] = std::min( { points[0].value( c ), points[1].value( c ),
                  points[2].value( c ) } );
                max[c] = std::max( { points[0].value( c ), points[1].value( c ),
                  points[2].value( c ) } );
            }
            if ( const auto found = moved_orientation_plane_axis( points ) )
            {
                axis = *found;
            }
        }

        /// Exact, as detail::is_triangle_flat; a triangle across an axis is
        /// judged in that plane, where the filter decides.
        bool is_flat() const
        {
            if ( axis >= 0 )
            {
                return quarn::detail::orient2d( points[0], points[1], points[2],
                         static_cast< quarn::local_index_t >( axis ) )
                       == 0;
            }
            return quarn::detail::is_triangle_flat( points );
        }

        bool box_meets( const CrossingTriangle& other ) const
        {
            for ( const quarn::local_index_t c : { 0, 1, 2 } )
            {
                if ( !( other.min[c] <= max[c] && min[c] <= other.max[c] ) )
                {
                    return false;
                }
            }
            return true;
        }

        MovedOrientationTriangle points;
        std::array< double, 3 > min{};
        std::array< double, 3 > max{};
        int axis{ -1 };
    };

    /// Exact, as detail::triangles_intersect (neither triangle flat); two
    /// triangles in one plane across an axis are tested in that plane, where
    /// no orientation is zero for the filter to leave to exact arithmetic. A
    /// triangle that is not flat lies in a plane across one axis at most.
    bool do_crossing_triangles_cross(
      const CrossingTriangle& first, const CrossingTriangle& second )
    {
        if ( first.axis >= 0 && first.axis == second.axis
             && first.points[0].value( first.axis )
                  == second.points[0].value( first.axis ) )
        {
            const auto axis = static_cast< quarn::local_index_t >( first.axis );
            return quarn::detail::triangles_intersect(
              moved_orientation_projection( first.points, axis ),
              moved_orientation_projection( second.points, axis ) );
        }
        return quarn::detail::triangles_intersect( first.points, second.points );
    }

    /// Whether a new triangle of the surface crosses another new one, or a
    /// triangle around one of their corners (in this surface, or in any
    /// surface holding the corner's unique vertex), off the points they
    /// share. Triangles holding the unique vertex `moved` (it moves) and the
    /// listed polygons of the surface (they go) are not met. `news_apart`:
    /// the new triangles are known to meet one another only at the points
    /// they share, and are not tested against one another; the triangles
    /// around the surface vertices `corners_apart` are known to meet them
    /// only there (they are met through another corner alone). With
    /// `nearby`, its triangles are met too.
    bool do_new_triangles_cross( const quarn::BRep& model,
      const quarn::ComponentID& surface,
      absl::Span< const NewOrientationTriangle > triangles,
      absl::Span< const quarn::index_t > replaced,
      quarn::index_t moved,
      bool news_apart,
      const quarn::internal::NearbySurfaceTriangles* nearby,
      absl::Span< const quarn::index_t > corners_apart = {} )
    {
        // A flat new triangle counts as crossing: the answer needs no
        // neighbour then, and every triangle met below is known not flat.
        absl::InlinedVector< CrossingTriangle, 16 > news;
        for ( const auto& triangle : triangles )
        {
            news.emplace_back( triangle.points );
            if ( news.back().is_flat() )
            {
                return true;
            }
        }
        // The meshes met, and the polygons met keyed by their mesh's place
        // in that list (high half) and their index.
        absl::InlinedVector< const quarn::SurfaceMesh< 3 >*, 8 > meshes;
        absl::InlinedVector< std::uint64_t, 64 > seen;
        absl::InlinedVector< CrossingTriangle, 64 > around;
        const auto mesh_slot = [&meshes]( const quarn::SurfaceMesh< 3 >& mesh ) {
            const auto found = std::find( meshes.begin(), meshes.end(), &mesh );
            if ( found != meshes.end() )
            {
                return static_cast< std::uint64_t >( found - meshes.begin() );
            }
            meshes.push_back( &mesh );
            return static_cast< std::uint64_t >( meshes.size() - 1 );
        };
        const auto& own = model.surface( surface.id() ).get_mesh();
        const auto own_slot = mesh_slot( own ) << 32;
        for ( const auto polygon : replaced )
        {
            seen.push_back( own_slot | polygon );
        }
        // Corners shared by new triangles are walked around once (every
        // copy walked is a surface's).
        absl::InlinedVector< std::pair< quarn::uuid, quarn::index_t >, 16 >
          walked;
        const auto add_around = [&]( const quarn::ComponentMeshVertex& copy ) {
            const std::pair< quarn::uuid, quarn::index_t > key{
                copy.component_id.id(), copy.vertex
            };
            if ( std::find( walked.begin(), walked.end(), key ) != walked.end() )
            {
                return;
            }
            walked.push_back( key );
            const auto& mesh = model.surface( copy.component_id.id() ).get_mesh();
            const auto slot = mesh_slot( mesh ) << 32;
            // The vertices of this mesh that are copies of `moved`.
            absl::InlinedVector< quarn::index_t, 2 > moved_here;
            if ( moved != quarn::NO_ID )
            {
                for ( const auto& moved_copy : model.component_mesh_vertices( moved ) )
                {
                    if ( moved_copy.component_id.id() == copy.component_id.id() )
                    {
                        moved_here.push_back( moved_copy.vertex );
                    }
                }
            }
            for ( const auto& polygon_vertex : moved_orientation_corners(
                    model, mesh, copy.component_id, copy.vertex ) )
            {
                const auto polygon = polygon_vertex.polygon_id;
                const auto polygon_key = slot | polygon;
                if ( mesh.nb_polygon_vertices( polygon ) != 3
                     || std::find( seen.begin(), seen.end(), polygon_key )
                          != seen.end() )
                {
                    continue;
                }
                seen.push_back( polygon_key );
                MovedOrientationTriangle triangle;
                bool holds_moved{ false };
                for ( const quarn::local_index_t c : { 0, 1, 2 } )
                {
                    const auto corner = mesh.polygon_vertex( { polygon, c } );
                    triangle[c] = mesh.point( corner );
                    holds_moved = holds_moved
                                  || std::find( moved_here.begin(),
                                       moved_here.end(), corner )
                                       != moved_here.end();
                }
                if ( holds_moved )
                {
                    continue;
                }
                CrossingTriangle crossing{ triangle };
                if ( !crossing.is_flat() )
                {
                    around.push_back( crossing );
                }
            }
        };
        // A corner of several new triangles is met once.
        absl::InlinedVector< quarn::index_t, 16 > corners_met;
        for ( const auto& triangle : triangles )
        {
            for ( const auto corner : triangle.corners )
            {
                if ( std::find( corners_met.begin(), corners_met.end(), corner )
                     != corners_met.end() )
                {
                    continue;
                }
                corners_met.push_back( corner );
                if ( std::find( corners_apart.begin(), corners_apart.end(), corner )
                     != corners_apart.end() )
                {
                    continue;
                }
                const auto unique = model.unique_vertex( { surface, corner } );
                if ( unique == moved )
                {
                    continue;
                }
                if ( unique == quarn::NO_ID )
                {
                    add_around( { surface, corner } );
                    continue;
                }
                for ( const auto& copy : model.component_mesh_vertices( unique ) )
                {
                    if ( copy.component_id.type()
                         == quarn::Surface< 3 >::component_type_static() )
                    {
                        add_around( copy );
                    }
                }
            }
        }
        for ( std::size_t p = 0; p < news.size(); p++ )
        {
            const auto& first = news[p];
            for ( std::size_t q = news_apart ? news.size() : p + 1;
                  q < news.size(); q++ )
            {
                if ( first.box_meets( news[q] )
                     && do_crossing_triangles_cross( first, news[q] ) )
                {
                    return true;
                }
            }
            for ( const auto& other : around )
            {
                if ( first.box_meets( other )
                     && do_crossing_triangles_cross( first, other ) )
                {
                    return true;
                }
            }
        }
        if ( nearby )
        {
            absl::InlinedVector< MovedOrientationTriangle, 16 > points;
            for ( const auto& triangle : triangles )
            {
                points.push_back( triangle.points );
            }
            return nearby->crosses_any( points );
        }
        return false;
    }

    /// Whether a moved triangle crosses another one of the fan, or a
    /// triangle around one of their corners, off the points they share
    /// (`fan_apart`: the moved triangles are known to meet one another only
    /// there).
    bool do_moved_triangles_cross( const quarn::BRep& model,
      const quarn::ComponentID& surface,
      const MovedOrientationPairs& pairs,
      quarn::index_t moved,
      bool fan_apart,
      const quarn::internal::NearbySurfaceTriangles* nearby,
      absl::Span< const quarn::index_t > corners_apart = {} )
    {
        absl::InlinedVector< NewOrientationTriangle, 16 > triangles;
        absl::InlinedVector< quarn::index_t, 16 > replaced;
        for ( const auto& pair : pairs )
        {
            replaced.push_back( pair.polygon );
            if ( pair.judged )
            {
                triangles.push_back( { pair.after, pair.corners } );
            }
        }
        return do_new_triangles_cross( model, surface, triangles, replaced,
          moved, fan_apart, nearby, corners_apart );
    }

    /// Whether the unique vertex of the surface vertex has no other copy
    /// and the fan walked around the vertex is closed, of triangles only.
    /// `corners`: the vertex's corners as moved_orientation_corners gives
    /// them (for a vertex of one copy, its walk), else walked here.
    bool is_moved_orientation_inner( const quarn::BRep& model,
      const quarn::SurfaceMesh< 3 >& mesh,
      const quarn::ComponentID& surface,
      quarn::index_t vertex,
      const quarn::PolygonsAroundVertex* corners = nullptr )
    {
        const auto unique = model.unique_vertex( { surface, vertex } );
        if ( unique == quarn::NO_ID
             || model.component_mesh_vertices( unique ).size() != 1 )
        {
            return false;
        }
        std::optional< quarn::PolygonsAroundVertex > walked;
        if ( !corners )
        {
            walked = mesh.polygons_around_vertex( vertex );
            corners = &*walked;
        }
        for ( const auto& around : *corners )
        {
            if ( mesh.nb_polygon_vertices( around.polygon_id ) != 3
                 || mesh.is_edge_on_border( { around.polygon_id, around.vertex_id } )
                 || mesh.is_edge_on_border( mesh.previous_polygon_edge(
                   { around.polygon_id, around.vertex_id } ) ) )
            {
                return false;
            }
        }
        return true;
    }

    /// Whether the ring edge (from, to), seen from a centre turning as
    /// `turn` with it, crosses the ray from the centre along +x (projected
    /// along the axis): counted over a fan, the times it winds around.
    bool does_ring_edge_cross_ray( const quarn::Point< 3 >& center,
      const quarn::Point< 3 >& from,
      const quarn::Point< 3 >& to,
      quarn::local_index_t axis,
      int turn )
    {
        const auto y = static_cast< quarn::local_index_t >( ( axis + 2 ) % 3 );
        const auto level = center.value( y );
        return turn > 0 ? from.value( y ) <= level && level < to.value( y )
                        : to.value( y ) <= level && level < from.value( y );
    }

    /// How many times the moved triangles (those judged) wind around the
    /// point, projected along the axis, where each turns as `turn`: the ray
    /// from the point along +x (projected) crosses, once per turn around
    /// the point, the ring edges seen turning as `turn`.
    int moved_fan_windings( const MovedOrientationPairs& pairs,
      const quarn::Point< 3 >& point,
      quarn::local_index_t axis,
      int turn )
    {
        int windings{ 0 };
        for ( const auto& pair : pairs )
        {
            if ( pair.judged
                 && does_ring_edge_cross_ray( point,
                   pair.after[( pair.apex + 1 ) % 3],
                   pair.after[( pair.apex + 2 ) % 3], axis, turn ) )
            {
                windings++;
            }
        }
        return windings;
    }

    /// The ring corners of the moved triangles (the closed fan of a plain
    /// move, every one turning as `turn` projected along the axis and
    /// winding once around the point) whose triangles meet the moved ones
    /// only at the points they share, shown in that projection (exact):
    /// none unless the ring turns as `turn` or runs straight at each corner,
    /// so that the moved fan covers a convex polygon; then those inner
    /// vertices of this surface alone whose closed fan, the vertex at the
    /// point, turns as `turn` everywhere and winds once around them. The
    /// triangles around such a corner fill disjoint angles there, those
    /// outside the moved fan outside the polygon's angle and so outside the
    /// convex polygon but for the ring edge they hold. No triangle is flat
    /// in the projection, which is one to one on each: in space they meet
    /// at the points they share alone.
    absl::InlinedVector< quarn::index_t, 16 > moved_ring_corners_apart(
      const quarn::BRep& model,
      const quarn::SurfaceMesh< 3 >& mesh,
      const quarn::ComponentID& surface,
      const MovedOrientationPairs& pairs,
      quarn::index_t vertex,
      const quarn::Point< 3 >& point,
      quarn::local_index_t axis,
      int turn )
    {
        absl::InlinedVector< quarn::index_t, 16 > apart;
        const auto ring_from = []( const MovedOrientationPair& pair ) {
            return static_cast< quarn::local_index_t >( ( pair.apex + 1 ) % 3 );
        };
        const auto ring_to = []( const MovedOrientationPair& pair ) {
            return static_cast< quarn::local_index_t >( ( pair.apex + 2 ) % 3 );
        };
        for ( const auto& pair : pairs )
        {
            const auto to = pair.corners[ring_to( pair )];
            const auto next = std::find_if( pairs.begin(), pairs.end(),
              [&]( const MovedOrientationPair& other ) {
                  return other.corners[ring_from( other )] == to;
              } );
            if ( next == pairs.end()
                 || quarn::detail::orient2d( pair.after[ring_from( pair )],
                      pair.after[ring_to( pair )],
                      next->after[ring_to( *next )], axis )
                      == -turn )
            {
                return apart;
            }
        }
        for ( const auto& pair : pairs )
        {
            const auto corner = pair.corners[ring_to( pair )];
            // Most corners on a line are told by their copies, unwalked.
            const auto unique = model.unique_vertex( { surface, corner } );
            if ( unique == quarn::NO_ID
                 || model.component_mesh_vertices( unique ).size() != 1 )
            {
                continue;
            }
            // The closed fan of triangles around the corner, each seen from
            // it with the vertex at the point.
            const auto& center = pair.after[ring_to( pair )];
            int windings{ 0 };
            bool turns{ true };
            for ( const auto& around : mesh.polygons_around_vertex( corner ) )
            {
                const quarn::PolygonEdge leaving{ around.polygon_id,
                    around.vertex_id };
                if ( mesh.nb_polygon_vertices( around.polygon_id ) != 3
                     || mesh.is_edge_on_border( leaving )
                     || mesh.is_edge_on_border(
                       mesh.previous_polygon_edge( leaving ) ) )
                {
                    turns = false;
                    break;
                }
                std::array< quarn::Point< 3 >, 2 > ends;
                for ( const quarn::local_index_t k : { 1, 2 } )
                {
                    const auto other = mesh.polygon_vertex( { around.polygon_id,
                      static_cast< quarn::local_index_t >(
                        ( around.vertex_id + k ) % 3 ) } );
                    ends[k - 1] = other == vertex ? point : mesh.point( other );
                }
                if ( quarn::detail::orient2d( center, ends[0], ends[1], axis )
                     != turn )
                {
                    turns = false;
                    break;
                }
                if ( does_ring_edge_cross_ray(
                       center, ends[0], ends[1], axis, turn ) )
                {
                    windings++;
                }
            }
            if ( turns && windings == 1 )
            {
                apart.push_back( corner );
            }
        }
        return apart;
    }

    /// Whether the moved triangles cover, in their plane, exactly the
    /// polygon the triangles around the copy (and around the vertex
    /// collapsed onto) covered: all points in one plane across an axis,
    /// closed fans of inner vertices, every triangle turning as `turn`
    /// before and after (exact), and the moved fan winding once around the
    /// point. The moved triangles then meet only what the old ones met,
    /// and no crossing test is needed.
    bool does_moved_fan_keep_its_polygon( const quarn::BRep& model,
      const quarn::SurfaceMesh< 3 >& mesh,
      const quarn::ComponentID& surface,
      const MovedOrientationPairs& pairs,
      const quarn::PolygonsAroundVertex& vertex_corners,
      quarn::index_t vertex,
      const quarn::Point< 3 >& point,
      quarn::index_t collapsed_onto,
      quarn::index_t onto,
      quarn::local_index_t axis,
      int turn )
    {
        if ( collapsed_onto != quarn::NO_ID && onto == quarn::NO_ID )
        {
            return false;
        }
        // The first axis, in the order of moved_orientation_plane_axis,
        // across which the point and the fans lie in one plane must be
        // `axis`.
        const auto in_plane_across = [&]( quarn::local_index_t across ) {
            const auto value = point.value( across );
            return std::all_of( pairs.begin(), pairs.end(),
              [across, value]( const MovedOrientationPair& pair ) {
                  return pair.before[0].value( across ) == value
                         && pair.before[1].value( across ) == value
                         && pair.before[2].value( across ) == value;
              } );
        };
        for ( const quarn::local_index_t across : { 2, 0, 1 } )
        {
            if ( across == axis )
            {
                break;
            }
            if ( in_plane_across( across ) )
            {
                return false;
            }
        }
        if ( !in_plane_across( axis )
             || !is_moved_orientation_inner(
               model, mesh, surface, vertex, &vertex_corners )
             || ( onto != quarn::NO_ID
                  && !is_moved_orientation_inner( model, mesh, surface, onto ) ) )
        {
            return false;
        }
        for ( const auto& pair : pairs )
        {
            const auto& before = pair.before;
            if ( quarn::detail::orient2d( before[0], before[1], before[2], axis )
                 != turn )
            {
                return false;
            }
        }
        return moved_fan_windings( pairs, point, axis, turn ) == 1;
    }

    /// Whether swapping the diagonal a-b of (a, b, c) and (b, a, d) for c-d
    /// covers exactly the quadrilateral the two triangles covered: the four
    /// points in one plane across an axis and the four triangles turning
    /// one way there (exact), so that the quadrilateral is strictly convex.
    /// The new triangles then meet only what the old ones met.
    bool does_swap_keep_its_quadrilateral( const quarn::Point< 3 >& a,
      const quarn::Point< 3 >& b,
      const quarn::Point< 3 >& c,
      const quarn::Point< 3 >& d )
    {
        const std::array< quarn::Point< 3 >, 4 > points{ a, b, c, d };
        const auto axis = moved_orientation_plane_axis( points );
        if ( !axis )
        {
            return false;
        }
        const auto turn = quarn::detail::orient2d( a, b, c, *axis );
        return turn != 0 && quarn::detail::orient2d( b, a, d, *axis ) == turn
               && quarn::detail::orient2d( a, d, c, *axis ) == turn
               && quarn::detail::orient2d( b, c, d, *axis ) == turn;
    }

    /// Whether a triangle of this normal faces against each of its
    /// neighbours, fed one at a time (at least two of them, normals at 90
    /// degrees or more apart): it is turned over the surface around it.
    /// Decided at the first neighbour making an acute angle with it, whose
    /// followers need not be measured.
    class MovedOrientationFacing
    {
    public:
        explicit MovedOrientationFacing( const quarn::Vector< 3 >& normal )
          : normal_( normal )
        {
        }

        /// False once a neighbour makes an acute angle with the triangle.
        bool open() const
        {
            return !acute_;
        }

        void add( const quarn::Vector< 3 >& other )
        {
            if ( acute_ || !( other.length2() > 0 ) )
            {
                return;
            }
            if ( normal_.dot( other ) > 0 )
            {
                acute_ = true;
                return;
            }
            counted_++;
        }

        bool faces_against() const
        {
            return !acute_ && counted_ > 1 && normal_.length2() > 0;
        }

    private:
        quarn::Vector< 3 > normal_;
        quarn::index_t counted_{ 0 };
        bool acute_{ false };
    };

    quarn::Vector< 3 > moved_orientation_mesh_normal(
      const quarn::SurfaceMesh< 3 >& mesh, quarn::index_t polygon )
    {
        return moved_orientation_normal( { mesh.point( mesh.polygon_vertex( { polygon, 0 } ) ),
          mesh.point( mesh.polygon_vertex( { polygon, 1 } ) ),
          mesh.point( mesh.polygon_vertex( { polygon, 2 } ) ) } );
    }

    /// Whether the triangle of the mesh, as it stands, faces against each
    /// of its neighbours.
    bool moved_orientation_faces_against_in_mesh(
      const quarn::SurfaceMesh< 3 >& mesh, quarn::index_t polygon )
    {
        MovedOrientationFacing facing{ moved_orientation_mesh_normal( mesh, polygon ) };
        for ( const quarn::local_index_t e : { 0, 1, 2 } )
        {
            if ( !facing.open() )
            {
                break;
            }
            if ( const auto adjacent = mesh.polygon_adjacent( { polygon, e } ) )
            {
                if ( mesh.nb_polygon_vertices( *adjacent ) == 3 )
                {
                    facing.add( moved_orientation_mesh_normal( mesh, *adjacent ) );
                }
            }
        }
        return facing.faces_against();
    }

    /// Whether the edit turns a triangle over its neighbours that was not:
    /// a moved triangle, or a triangle next to one, facing against each of
    /// its neighbours after the edit (the neighbours as they would be). On
    /// a curved surface, where the summed normal of the fan is no
    /// reference, a sequence of moves each acute to its triangle's last
    /// normal may still fold one over. For a collapse, `onto` is the corner
    /// `vertex` goes onto (else NO_ID).
    bool does_edit_turn_triangle_over( const quarn::SurfaceMesh< 3 >& mesh,
      const MovedOrientationPairs& pairs,
      quarn::index_t vertex,
      quarn::index_t onto )
    {
        const auto mapped = [vertex, onto]( quarn::index_t corner ) {
            return corner == vertex && onto != quarn::NO_ID ? onto : corner;
        };
        const auto pair_of = [&pairs]( quarn::index_t polygon ) {
            return std::find_if( pairs.begin(), pairs.end(),
              [polygon]( const MovedOrientationPair& pair ) {
                  return pair.polygon == polygon;
              } );
        };
        // The corners of each pair as the edit leaves them, mapped once.
        absl::InlinedVector< std::array< quarn::index_t, 3 >, 16 > corners;
        for ( const auto& pair : pairs )
        {
            corners.push_back( { mapped( pair.corners[0] ),
              mapped( pair.corners[1] ), mapped( pair.corners[2] ) } );
        }
        const auto has_edge = [&corners](
                                std::size_t j, quarn::index_t a, quarn::index_t b ) {
            const auto& around = corners[j];
            return ( around[0] == a || around[1] == a || around[2] == a )
                   && ( around[0] == b || around[1] == b || around[2] == b );
        };
        absl::InlinedVector< quarn::index_t, 16 > outside;
        for ( std::size_t i = 0; i < pairs.size(); i++ )
        {
            const auto& pair = pairs[i];
            if ( !pair.judged )
            {
                continue;
            }
            // Every edge is looked across for the triangles outside the
            // fan; the normals only until the triangle is decided.
            MovedOrientationFacing facing{ moved_orientation_normal( pair.after ) };
            for ( const quarn::local_index_t e : { 0, 1, 2 } )
            {
                const auto a = corners[i][e];
                const auto b = corners[i][( e + 1 ) % 3];
                bool found{ false };
                for ( std::size_t j = 0; j < pairs.size() && !found; j++ )
                {
                    if ( j != i && pairs[j].judged && has_edge( j, a, b ) )
                    {
                        if ( facing.open() )
                        {
                            facing.add( moved_orientation_normal( pairs[j].after ) );
                        }
                        found = true;
                    }
                }
                const auto adjacent = mesh.polygon_adjacent( { pair.polygon, e } );
                if ( found || !adjacent || pair_of( *adjacent ) != pairs.end()
                     || mesh.nb_polygon_vertices( *adjacent ) != 3 )
                {
                    continue;
                }
                if ( facing.open() )
                {
                    facing.add( moved_orientation_mesh_normal( mesh, *adjacent ) );
                }
                outside.push_back( *adjacent );
            }
            if ( facing.faces_against()
                 && !moved_orientation_faces_against_in_mesh( mesh, pair.polygon ) )
            {
                return true;
            }
        }
        for ( const auto polygon : outside )
        {
            MovedOrientationFacing facing{ moved_orientation_mesh_normal( mesh, polygon ) };
            for ( const quarn::local_index_t e : { 0, 1, 2 } )
            {
                if ( !facing.open() )
                {
                    break;
                }
                const auto adjacent = mesh.polygon_adjacent( { polygon, e } );
                if ( !adjacent || mesh.nb_polygon_vertices( *adjacent ) != 3 )
                {
                    continue;
                }
                const auto pair = pair_of( *adjacent );
                facing.add( pair == pairs.end()
                              ? moved_orientation_mesh_normal( mesh, *adjacent )
                              : moved_orientation_normal( pair->after ) );
            }
            if ( facing.faces_against()
                 && !moved_orientation_faces_against_in_mesh( mesh, polygon ) )
            {
                return true;
            }
        }
        return false;
    }

    bool are_moved_copy_triangles_oriented( const quarn::BRep& model,
      const quarn::SurfaceMesh< 3 >& mesh,
      const quarn::ComponentID& surface,
      quarn::index_t vertex,
      const quarn::Point< 3 >& point,
      quarn::index_t collapsed_onto,
      const quarn::internal::NearbySurfaceTriangles* nearby,
      const quarn::PolygonsAroundVertex* walked )
    {
        quarn::index_t onto{ quarn::NO_ID };
        quarn::PolygonsAroundVertex vertex_corners;
        const auto pairs = moved_orientation_pairs( model, mesh, surface,
          vertex, point, collapsed_onto, onto, vertex_corners, walked );
        quarn::Vector< 3 > sum;
        for ( const auto& pair : pairs )
        {
            sum += pair.normal_before;
        }
        const auto sum_length = sum.length();
        bool flat = sum_length > 0;
        for ( const auto& pair : pairs )
        {
            const auto length = pair.normal_before.length();
            flat = flat && length > 0
                   && pair.normal_before.dot( sum )
                        >= ( 1 - MOVED_ORIENTATION_FLAT_GAP ) * length
                             * sum_length;
        }
        quarn::local_index_t axis{ 0 };
        for ( const quarn::local_index_t c : { 1, 2 } )
        {
            if ( std::fabs( sum.value( c ) ) > std::fabs( sum.value( axis ) ) )
            {
                axis = c;
            }
        }
        const int turn = sum.value( axis ) > 0 ? 1 : -1;
        for ( const auto& pair : pairs )
        {
            if ( !pair.judged )
            {
                continue;
            }
            const auto& after = pair.after;
            if ( flat
                 && quarn::detail::orient2d( after[0], after[1], after[2], axis )
                      != turn )
            {
                return false;
            }
            const auto normal = moved_orientation_normal( after );
            const auto length = normal.length();
            if ( !( length > MOVED_ORIENTATION_FLAT_RATIO
                               * moved_orientation_longest_edge2( after ) )
                 || !( normal.dot( pair.normal_before ) > 0 ) )
            {
                return false;
            }
            if ( pair.normal_before.dot( sum ) > 0 && !( normal.dot( sum ) > 0 ) )
            {
                return false;
            }
        }
        if ( flat
             && does_moved_fan_keep_its_polygon( model, mesh, surface, pairs,
               vertex_corners, vertex, point, collapsed_onto, onto, axis, turn ) )
        {
            return true;
        }
        if ( does_edit_turn_triangle_over( mesh, pairs, vertex, onto ) )
        {
            return false;
        }
        // The closed fan of an inner vertex, its moved triangles all turning
        // one way projected along the axis (exact, above) and winding once
        // around the point: their angles at the point add up to one turn,
        // so that projected, and then in space, they meet one another only
        // along the sides they share.
        const bool fan_apart =
          flat && collapsed_onto == quarn::NO_ID
          && moved_fan_windings( pairs, point, axis, turn ) == 1
          && is_moved_orientation_inner(
            model, mesh, surface, vertex, &vertex_corners );
        const auto corners_apart = fan_apart
                                     ? moved_ring_corners_apart( model, mesh,
                                       surface, pairs, vertex, point, axis, turn )
                                     : absl::InlinedVector< quarn::index_t, 16 >{};
        return !do_moved_triangles_cross( model, surface, pairs,
          model.unique_vertex( { surface, vertex } ), fan_apart, nearby,
          corners_apart );
    }
} // namespace

namespace quarn::internal
{
    bool are_moved_surface_triangles_oriented( const BRep& model,
      index_t unique_vertex,
      const Point< 3 >& point,
      index_t collapsed_onto,
      const NearbySurfaceTriangles* nearby,
      const PolygonsAroundVertex* walked )
    {
        for ( const auto& copy : model.component_mesh_vertices( unique_vertex ) )
        {
            if ( copy.component_id.type()
                 != Surface< 3 >::component_type_static() )
            {
                continue;
            }
            const auto& mesh = model.surface( copy.component_id.id() ).get_mesh();
            const auto* copy_nearby =
              nearby && nearby->surface().id() == copy.component_id.id()
                ? nearby
                : nullptr;
            // The corners walked by the caller are those of this copy when
            // their first one is.
            const auto* copy_walked =
              copy_nearby && walked && !walked->empty()
                  && mesh.polygon_vertex( walked->front() ) == copy.vertex
                ? walked
                : nullptr;
            if ( !are_moved_copy_triangles_oriented( model, mesh,
                   copy.component_id, copy.vertex, point, collapsed_onto,
                   copy_nearby, copy_walked ) )
            {
                return false;
            }
        }
        return true;
    }

    bool does_swap_turn_triangle_over( const Point< 3 >& a,
      const Point< 3 >& b,
      const Point< 3 >& c,
      const Point< 3 >& d )
    {
        const auto sum = moved_orientation_normal( { a, b, c } )
                         + moved_orientation_normal( { b, a, d } );
        local_index_t axis{ 0 };
        for ( const local_index_t k : { 1, 2 } )
        {
            if ( std::fabs( sum.value( k ) ) > std::fabs( sum.value( axis ) ) )
            {
                axis = k;
            }
        }
        const auto turn = detail::orient2d( a, b, c, axis );
        if ( turn == 0 || detail::orient2d( b, a, d, axis ) != turn )
        {
            return false;
        }
        return detail::orient2d( a, d, c, axis ) != turn
               || detail::orient2d( b, c, d, axis ) != turn;
    }

    bool do_swapped_triangles_cross( const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge,
      const NearbySurfaceTriangles* nearby )
    {
        const auto& mesh = surface.get_mesh();
        const auto across = mesh.polygon_adjacent_edge( edge );
        if ( !across )
        {
            return false;
        }
        // (a, b, c) and (b, a, d) become (a, d, c) and (b, c, d).
        const auto a = mesh.polygon_edge_vertex( edge, 0 );
        const auto b = mesh.polygon_edge_vertex( edge, 1 );
        const auto c = mesh.polygon_vertex(
          mesh.previous_polygon_vertex( { edge.polygon_id, edge.edge_id } ) );
        const auto d = mesh.polygon_vertex( mesh.previous_polygon_vertex(
          { across->polygon_id, across->edge_id } ) );
        const std::array< NewOrientationTriangle, 2 > triangles{ {
          { { mesh.point( a ), mesh.point( d ), mesh.point( c ) }, { a, d, c } },
          { { mesh.point( b ), mesh.point( c ), mesh.point( d ) }, { b, c, d } } } };
        if ( does_swap_keep_its_quadrilateral( mesh.point( a ), mesh.point( b ),
               mesh.point( c ), mesh.point( d ) ) )
        {
            return false;
        }
        const std::array< index_t, 2 > replaced{ edge.polygon_id,
          across->polygon_id };
        return do_new_triangles_cross( model, surface.component_id(),
          triangles, replaced, NO_ID, false, nearby );
    }

    class NearbySurfaceTriangles::Impl
    {
    public:
        Impl( const BRep& model,
              const BRepGeometricModifier& modifier,
              const Surface< 3 >& surface,
              absl::Span< const uuid > apart )
          : model_( model ), modifier_( modifier )
        {
            const auto& mesh = surface.get_mesh();
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                covered_.add_point( mesh.point( v ) );
                const auto unique =
                  model.unique_vertex( { surface.component_id(), v } );
                if ( unique == NO_ID )
                {
                    continue;
                }
                for ( const auto& copy : model.component_mesh_vertices( unique ) )
                {
                    if ( copy.component_id.type()
                           == Surface< 3 >::component_type_static()
                         && copy.component_id.id() != surface.id()
                         && std::find( others_.begin(), others_.end(),
                              copy.component_id.id() ) == others_.end()
                         && std::find( apart.begin(), apart.end(),
                              copy.component_id.id() ) == apart.end()
                         && do_fans_lie_along( mesh, v,
                           model.surface( copy.component_id.id() ).get_mesh(),
                           copy.vertex ) )
                    {
                        others_.push_back( copy.component_id.id() );
                    }
                }
            }
            std::sort( others_.begin(), others_.end() );
            others_.erase(
              std::unique( others_.begin(), others_.end() ), others_.end() );
            margin_ = COVER_MARGIN
                      * std::sqrt( Vector< 3 >{ covered_.min(), covered_.max() }
                                     .length2() );
            covered_.extends( margin_ );
            read_triangles();
        }

        bool crosses( const MovedOrientationTriangle& points )
        {
            if ( others_.empty() )
            {
                return false;
            }
            const CrossingTriangle triangle{ points };
            const auto box = box_of( triangle );
            cover( box );
            return crosses_covered( triangle, box );
        }

        bool crosses_any(
          absl::Span< const MovedOrientationTriangle > triangles )
        {
            if ( others_.empty() || triangles.empty() )
            {
                return false;
            }
            absl::InlinedVector< CrossingTriangle, 16 > crossing;
            BoundingBox< 3 > all;
            for ( const auto& points : triangles )
            {
                crossing.emplace_back( points );
                all.add_box( box_of( crossing.back() ) );
            }
            // Every triangle met lies in the covered box, read whole: the
            // answers do not depend on how it grew.
            cover( all );
            // The triangles whose box meets the common box, met in one walk
            // of the tree; each new triangle then tests those whose box
            // meets its own.
            absl::InlinedVector< index_t, 64 > near;
            tree_.compute_bbox_element_bbox_intersections(
              all, [&near]( index_t other ) {
                  near.push_back( other );
                  return false;
              } );
            for ( const auto& triangle : crossing )
            {
                for ( const auto other : near )
                {
                    if ( triangle.box_meets( triangles_[other] )
                         && do_crossing_triangles_cross(
                           triangle, triangles_[other] ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

    private:
        /// Grows the covered box, and reads the triangles again, when the
        /// box lies beyond it.
        void cover( const BoundingBox< 3 >& box )
        {
            if ( !covered_.contains( box.min() )
                 || !covered_.contains( box.max() ) )
            {
                covered_.add_box( box );
                covered_.extends( margin_ );
                read_triangles();
            }
        }

        /// Whether the triangle, of a box within the covered one, meets one
        /// of the triangles read.
        bool crosses_covered( const CrossingTriangle& triangle,
                              const BoundingBox< 3 >& box ) const
        {
            if ( triangles_.empty() )
            {
                return false;
            }
            bool found{ false };
            tree_.compute_bbox_element_bbox_intersections(
              box, [&]( index_t other ) {
                  found = triangle.box_meets( triangles_[other] )
                          && do_crossing_triangles_cross(
                            triangle, triangles_[other] );
                  return found;
              } );
            return found;
        }

        /// Whether a triangle around the vertex of the first mesh and one
        /// around the vertex of the second lie within 1e-2 rad of one plane
        /// (either way): surfaces meeting there at a larger angle are judged
        /// by the triangles around the moved ones alone.
    public:
        static bool do_fans_lie_along( const SurfaceMesh< 3 >& first,
          index_t first_vertex,
          const SurfaceMesh< 3 >& second,
          index_t second_vertex )
        {
            const auto normals = []( const SurfaceMesh< 3 >& mesh,
                                   index_t vertex ) {
                absl::InlinedVector< Vector< 3 >, 8 > result;
                for ( const auto& around : mesh.polygons_around_vertex( vertex ) )
                {
                    const auto polygon = around.polygon_id;
                    if ( mesh.nb_polygon_vertices( polygon ) != 3 )
                    {
                        continue;
                    }
                    const auto normal = moved_orientation_normal( {
                      mesh.point( mesh.polygon_vertex( { polygon, 0 } ) ),
                      mesh.point( mesh.polygon_vertex( { polygon, 1 } ) ),
                      mesh.point( mesh.polygon_vertex( { polygon, 2 } ) ) } );
                    const auto length = normal.length();
                    if ( length > 0 )
                    {
                        result.push_back( normal / length );
                    }
                }
                return result;
            };
            const auto firsts = normals( first, first_vertex );
            const auto seconds = normals( second, second_vertex );
            for ( const auto& a : firsts )
            {
                for ( const auto& b : seconds )
                {
                    if ( std::fabs( a.dot( b ) ) >= NEAR_PLANE_COSINE )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

    private:
        /// cos(1e-2).
        static constexpr double NEAR_PLANE_COSINE{ 0.99995 };

        /// Share of the surface's box diagonal by which the box the
        /// triangles are read in exceeds it.
        static constexpr double COVER_MARGIN{ 0.01 };

        static BoundingBox< 3 > box_of( const CrossingTriangle& triangle )
        {
            BoundingBox< 3 > box;
            box.add_point( Point< 3 >{ triangle.min } );
            box.add_point( Point< 3 >{ triangle.max } );
            return box;
        }

        /// Whether the box of the points meets the covered box, as
        /// BoundingBox::intersects says (the points are finite).
        bool meets_covered( const MovedOrientationTriangle& points ) const
        {
            const auto& min = covered_.min();
            const auto& max = covered_.max();
            for ( const local_index_t c : { 0, 1, 2 } )
            {
                const auto low = std::min( { points[0].value( c ),
                  points[1].value( c ), points[2].value( c ) } );
                const auto high = std::max( { points[0].value( c ),
                  points[1].value( c ), points[2].value( c ) } );
                if ( !( min.value( c ) <= high && low <= max.value( c ) ) )
                {
                    return false;
                }
            }
            return true;
        }

        /// The triangles whose box meets the covered box.
        void read_triangles()
        {
            triangles_.clear();
            std::vector< BoundingBox< 3 > > boxes;
            for ( const auto& id : others_ )
            {
                const auto& other = model_.surface( id );
                const auto& mesh = other.get_mesh();
                for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    if ( mesh.nb_polygon_vertices( p ) != 3 )
                    {
                        continue;
                    }
                    const MovedOrientationTriangle points{
                        mesh.point( mesh.polygon_vertex( { p, 0 } ) ),
                        mesh.point( mesh.polygon_vertex( { p, 1 } ) ),
                        mesh.point( mesh.polygon_vertex( { p, 2 } ) )
                    };
                    // Most triangles lie beyond the covered box: its test
                    // reads their coordinates alone.
                    if ( !meets_covered( points )
                         || !modifier_.is_triangle_active( other, p ) )
                    {
                        continue;
                    }
                    CrossingTriangle triangle{ points };
                    if ( triangle.is_flat() )
                    {
                        continue;
                    }
                    boxes.push_back( box_of( triangle ) );
                    triangles_.push_back( std::move( triangle ) );
                }
            }
            tree_ = AABBTree< 3 >{ boxes };
        }

        const BRep& model_;
        const BRepGeometricModifier& modifier_;
        std::vector< uuid > others_;
        BoundingBox< 3 > covered_;
        double margin_{ 0 };
        std::vector< CrossingTriangle > triangles_;
        AABBTree< 3 > tree_;
    };

    NearbySurfaceTriangles::NearbySurfaceTriangles( const BRep& model,
      const BRepGeometricModifier& modifier,
      const Surface< 3 >& surface,
      absl::Span< const uuid > apart )
      : model_( model ),
        modifier_( modifier ),
        surface_( surface ),
        apart_( apart.begin(), apart.end() )
    {
    }

    NearbySurfaceTriangles::~NearbySurfaceTriangles() = default;

    bool NearbySurfaceTriangles::crosses(
      const std::array< Point< 3 >, 3 >& triangle ) const
    {
        if ( !impl_ )
        {
            impl_ = std::make_unique< Impl >( model_, modifier_, surface_, apart_ );
        }
        return impl_->crosses( triangle );
    }

    bool NearbySurfaceTriangles::crosses_any(
      absl::Span< const std::array< Point< 3 >, 3 > > triangles ) const
    {
        if ( !impl_ )
        {
            impl_ = std::make_unique< Impl >( model_, modifier_, surface_, apart_ );
        }
        return impl_->crosses_any( triangles );
    }

    bool do_surface_fans_lie_along( const SurfaceMesh< 3 >& first,
      index_t first_vertex,
      const SurfaceMesh< 3 >& second,
      index_t second_vertex )
    {
        return NearbySurfaceTriangles::Impl::do_fans_lie_along(
          first, first_vertex, second, second_vertex );
    }
} // namespace quarn::internal
