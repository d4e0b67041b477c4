#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <kernova/geometry/exact_predicates.h>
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

    /// One triangle around the moved copy: before and after the move.
    struct MovedOrientationPair
    {
        MovedOrientationTriangle before;
        MovedOrientationTriangle after;
        quarn::Vector< 3 > normal_before;
        bool judged;
    };

    bool are_moved_copy_triangles_oriented( const quarn::BRep& model,
      const quarn::SurfaceMesh< 3 >& mesh,
      const quarn::ComponentID& surface,
      quarn::index_t vertex,
      const quarn::Point< 3 >& point,
      quarn::index_t collapsed_onto )
    {
        absl::InlinedVector< MovedOrientationPair, 12 > pairs;
        quarn::Vector< 3 > sum;
        for ( const auto& around : mesh.polygons_around_vertex( vertex ) )
        {
            const auto polygon = around.polygon_id;
            if ( mesh.nb_polygon_vertices( polygon ) != 3 )
            {
                continue;
            }
            MovedOrientationPair pair{};
            pair.judged = true;
            for ( const quarn::local_index_t k : { 0, 1, 2 } )
            {
                const auto corner = mesh.polygon_vertex( { polygon, k } );
                pair.before[k] = mesh.point( corner );
                pair.after[k] = corner == vertex ? point : pair.before[k];
                if ( collapsed_onto != quarn::NO_ID && corner != vertex
                     && model.unique_vertex( { surface, corner } )
                          == collapsed_onto )
                {
                    pair.judged = false;
                }
            }
            pair.normal_before = moved_orientation_normal( pair.before );
            sum += pair.normal_before;
            pairs.push_back( pair );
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
        return true;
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
