#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/inspector/detail/simplex_intersections.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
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

    /// The triangles around `vertex` (moved to `point`) and, for a
    /// collapse, those around the vertex it is collapsed onto that do not
    /// hold `vertex` (they stay, and join the moved ones around the point).
    MovedOrientationPairs moved_orientation_pairs( const quarn::BRep& model,
      const quarn::SurfaceMesh< 3 >& mesh,
      const quarn::ComponentID& surface,
      quarn::index_t vertex,
      const quarn::Point< 3 >& point,
      quarn::index_t collapsed_onto )
    {
        MovedOrientationPairs pairs;
        quarn::index_t onto{ quarn::NO_ID };
        // The triangles around `center`, with `vertex` moved to the point;
        // those holding both `vertex` and the vertex collapsed onto go.
        const auto add_fan = [&]( quarn::index_t center ) {
            for ( const auto& around : mesh.polygons_around_vertex( center ) )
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
        };
        add_fan( vertex );
        if ( onto != quarn::NO_ID )
        {
            add_fan( onto );
        }
        return pairs;
    }

    quarn::BoundingBox< 3 > moved_orientation_box(
      const MovedOrientationTriangle& triangle )
    {
        quarn::BoundingBox< 3 > box;
        for ( const auto& point : triangle )
        {
            box.add_point( point );
        }
        return box;
    }

    /// A triangle an edit would make, with the surface vertices it joins.
    struct NewOrientationTriangle
    {
        MovedOrientationTriangle points;
        std::array< quarn::index_t, 3 > corners;
    };

    /// Whether a new triangle of the surface crosses another new one, or a
    /// triangle around one of their corners (in this surface, or in any
    /// surface holding the corner's unique vertex), off the points they
    /// share. Triangles holding the unique vertex `moved` (it moves) and the
    /// listed polygons of the surface (they go) are not met.
    bool do_new_triangles_cross( const quarn::BRep& model,
      const quarn::ComponentID& surface,
      absl::Span< const NewOrientationTriangle > triangles,
      absl::Span< const quarn::index_t > replaced,
      quarn::index_t moved )
    {
        absl::InlinedVector< std::pair< const quarn::SurfaceMesh< 3 >*,
                               quarn::index_t >,
          64 >
          seen;
        absl::InlinedVector< MovedOrientationTriangle, 64 > around;
        const auto& own = model.surface( surface.id() ).get_mesh();
        for ( const auto polygon : replaced )
        {
            seen.emplace_back( &own, polygon );
        }
        const auto add_around = [&]( const quarn::ComponentMeshVertex& copy ) {
            const auto& mesh = model.surface( copy.component_id.id() ).get_mesh();
            for ( const auto& polygon_vertex :
                  mesh.polygons_around_vertex( copy.vertex ) )
            {
                const auto polygon = polygon_vertex.polygon_id;
                const std::pair< const quarn::SurfaceMesh< 3 >*, quarn::index_t >
                  key{ &mesh, polygon };
                if ( mesh.nb_polygon_vertices( polygon ) != 3
                     || std::find( seen.begin(), seen.end(), key ) != seen.end() )
                {
                    continue;
                }
                seen.push_back( key );
                MovedOrientationTriangle triangle;
                bool holds_moved{ false };
                for ( const quarn::local_index_t c : { 0, 1, 2 } )
                {
                    const auto corner = mesh.polygon_vertex( { polygon, c } );
                    triangle[c] = mesh.point( corner );
                    holds_moved = holds_moved
                                  || ( moved != quarn::NO_ID
                                       && model.unique_vertex(
                                            { copy.component_id, corner } )
                                            == moved );
                }
                if ( !holds_moved && !quarn::detail::is_triangle_flat( triangle ) )
                {
                    around.push_back( triangle );
                }
            }
        };
        for ( const auto& triangle : triangles )
        {
            for ( const auto corner : triangle.corners )
            {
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
        for ( std::size_t p = 0; p < triangles.size(); p++ )
        {
            const auto& first = triangles[p].points;
            if ( quarn::detail::is_triangle_flat( first ) )
            {
                return true;
            }
            const auto box = moved_orientation_box( first );
            const auto crosses = [&first, &box](
                                   const MovedOrientationTriangle& other ) {
                return box.intersects( moved_orientation_box( other ) )
                       && !quarn::detail::is_triangle_flat( other )
                       && quarn::detail::triangles_intersect( first, other );
            };
            for ( std::size_t q = p + 1; q < triangles.size(); q++ )
            {
                if ( crosses( triangles[q].points ) )
                {
                    return true;
                }
            }
            for ( const auto& other : around )
            {
                if ( crosses( other ) )
                {
                    return true;
                }
            }
        }
        return false;
    }

    /// Whether a moved triangle crosses another one of the fan, or a
    /// triangle around one of their corners, off the points they share.
    bool do_moved_triangles_cross( const quarn::BRep& model,
      const quarn::ComponentID& surface,
      const MovedOrientationPairs& pairs,
      quarn::index_t moved )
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
        return do_new_triangles_cross(
          model, surface, triangles, replaced, moved );
    }

    bool are_moved_copy_triangles_oriented( const quarn::BRep& model,
      const quarn::SurfaceMesh< 3 >& mesh,
      const quarn::ComponentID& surface,
      quarn::index_t vertex,
      const quarn::Point< 3 >& point,
      quarn::index_t collapsed_onto )
    {
        const auto pairs = moved_orientation_pairs(
          model, mesh, surface, vertex, point, collapsed_onto );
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
        return !do_moved_triangles_cross(
          model, surface, pairs, model.unique_vertex( { surface, vertex } ) );
    }
} // namespace

namespace quarn::internal
{
    bool are_moved_surface_triangles_oriented( const BRep& model,
      index_t unique_vertex,
      const Point< 3 >& point,
      index_t collapsed_onto )
    {
        for ( const auto& copy : model.component_mesh_vertices( unique_vertex ) )
        {
            if ( copy.component_id.type()
                 != Surface< 3 >::component_type_static() )
            {
                continue;
            }
            const auto& mesh = model.surface( copy.component_id.id() ).get_mesh();
            if ( !are_moved_copy_triangles_oriented( model, mesh,
                   copy.component_id, copy.vertex, point, collapsed_onto ) )
            {
                return false;
            }
        }
        return true;
    }

    bool do_swapped_triangles_cross( const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge )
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
        const std::array< index_t, 2 > replaced{ edge.polygon_id,
          across->polygon_id };
        return do_new_triangles_cross(
          model, surface.component_id(), triangles, replaced, NO_ID );
    }
} // namespace quarn::internal
