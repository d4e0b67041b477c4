#include <absl/container/inlined_vector.h>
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

    /// Whether a moved triangle crosses another one of the fan, or a
    /// triangle around one of their corners, off the points they share.
    bool do_moved_triangles_cross( const quarn::SurfaceMesh< 3 >& mesh,
      const MovedOrientationPairs& pairs )
    {
        absl::InlinedVector< quarn::index_t, 64 > seen;
        for ( const auto& pair : pairs )
        {
            seen.push_back( pair.polygon );
        }
        absl::InlinedVector< MovedOrientationTriangle, 64 > around_fan;
        for ( const auto& pair : pairs )
        {
            if ( !pair.judged )
            {
                continue;
            }
            for ( const quarn::local_index_t k : { 0, 1, 2 } )
            {
                if ( k == pair.apex )
                {
                    continue;
                }
                for ( const auto& around :
                      mesh.polygons_around_vertex( pair.corners[k] ) )
                {
                    const auto polygon = around.polygon_id;
                    if ( mesh.nb_polygon_vertices( polygon ) != 3
                         || std::find( seen.begin(), seen.end(), polygon )
                              != seen.end() )
                    {
                        continue;
                    }
                    seen.push_back( polygon );
                    MovedOrientationTriangle triangle;
                    for ( const quarn::local_index_t c : { 0, 1, 2 } )
                    {
                        triangle[c] =
                          mesh.point( mesh.polygon_vertex( { polygon, c } ) );
                    }
                    if ( !quarn::detail::is_triangle_flat( triangle ) )
                    {
                        around_fan.push_back( triangle );
                    }
                }
            }
        }
        for ( std::size_t p = 0; p < pairs.size(); p++ )
        {
            const auto& moved = pairs[p].after;
            if ( !pairs[p].judged )
            {
                continue;
            }
            if ( quarn::detail::is_triangle_flat( moved ) )
            {
                return true;
            }
            const auto box = moved_orientation_box( moved );
            const auto crosses = [&moved, &box](
                                   const MovedOrientationTriangle& other ) {
                return box.intersects( moved_orientation_box( other ) )
                       && !quarn::detail::is_triangle_flat( other )
                       && quarn::detail::triangles_intersect( moved, other );
            };
            for ( std::size_t q = p + 1; q < pairs.size(); q++ )
            {
                if ( pairs[q].judged && crosses( pairs[q].after ) )
                {
                    return true;
                }
            }
            for ( const auto& other : around_fan )
            {
                if ( crosses( other ) )
                {
                    return true;
                }
            }
        }
        return false;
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
        return !do_moved_triangles_cross( mesh, pairs );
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
} // namespace quarn::internal
