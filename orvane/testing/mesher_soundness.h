#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <kernova/basic/text.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <kernova/model/mapping.h>
#include <kernova/spatial/aabb.h>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A judge of a Mesher result as its user sees it, written apart from the
/// code that makes the model: exact pairwise tests of every output triangle
/// (two triangles meet only at the vertices and the edge they share, by
/// unique vertex), surface borders on line edges and lines on the triangles
/// of the surfaces they bound, the copies of each unique vertex at one point,
/// no triangle turned over in a flat surface, the area of each flat input
/// that overlaps no other kept by its output surfaces (within 1e-6 of it plus
/// 2e-6 times its border length), every input surface
/// mapped; plus the angles of the triangles.
namespace quarn::mesher_testing
{
    using SoundnessTriangle = std::array< Point< 3 >, 3 >;

    /// An axis along which the triangle's projection has an area, NO_LID for
    /// a triangle whose vertices are collinear.
    inline local_index_t soundness_projection_axis(
      const SoundnessTriangle& triangle )
    {
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            if ( detail::orient2d( triangle[0], triangle[1], triangle[2], axis ) != 0 )
            {
                return axis;
            }
        }
        return NO_LID;
    }

    /// Whether the point lies in the closed triangle, both in one plane,
    /// projected along the axis.
    inline bool soundness_point_in_triangle( const Point< 3 >& point,
                                             const SoundnessTriangle& triangle,
                                             local_index_t axis )
    {
        const auto turn = detail::orient2d( triangle[0], triangle[1], triangle[2], axis );
        for ( local_index_t v = 0; v < 3; v++ )
        {
            if ( detail::orient2d( triangle[v], triangle[( v + 1 ) % 3], point, axis ) *
                   turn <
                 0 )
            {
                return false;
            }
        }
        return true;
    }

    /// Whether `point`, collinear with the segment in the projection, lies
    /// within its ends.
    inline bool soundness_within_segment( const Point< 3 >& point,
                                          const Point< 3 >& from,
                                          const Point< 3 >& to,
                                          local_index_t axis )
    {
        for ( const auto c : { ( axis + 1 ) % 3, ( axis + 2 ) % 3 } )
        {
            const auto coordinate = static_cast< local_index_t >( c );
            const auto low = std::min( from.value( coordinate ), to.value( coordinate ) );
            const auto high = std::max( from.value( coordinate ), to.value( coordinate ) );
            if ( point.value( coordinate ) < low || point.value( coordinate ) > high )
            {
                return false;
            }
        }
        return true;
    }

    /// Whether the closed segments meet, all in one plane, projected along
    /// the axis.
    inline bool soundness_segments_meet( const Point< 3 >& p,
                                         const Point< 3 >& q,
                                         const Point< 3 >& a,
                                         const Point< 3 >& b,
                                         local_index_t axis )
    {
        const auto pa = detail::orient2d( a, b, p, axis );
        const auto qa = detail::orient2d( a, b, q, axis );
        const auto ap = detail::orient2d( p, q, a, axis );
        const auto bp = detail::orient2d( p, q, b, axis );
        if ( pa * qa < 0 && ap * bp < 0 )
        {
            return true;
        }
        return ( pa == 0 && soundness_within_segment( p, a, b, axis ) ) ||
               ( qa == 0 && soundness_within_segment( q, a, b, axis ) ) ||
               ( ap == 0 && soundness_within_segment( a, p, q, axis ) ) ||
               ( bp == 0 && soundness_within_segment( b, p, q, axis ) );
    }

    /// Whether a segment leaving vertex `corner` of the triangle towards
    /// `end`, in its plane, enters the triangle: `end` in the closed angle of
    /// the triangle at that vertex.
    inline bool soundness_enters_triangle( const SoundnessTriangle& triangle,
                                           int corner,
                                           const Point< 3 >& end,
                                           local_index_t axis )
    {
        const auto& apex = triangle[corner];
        const auto& next = triangle[( corner + 1 ) % 3];
        const auto& previous = triangle[( corner + 2 ) % 3];
        const auto turn = detail::orient2d( apex, next, previous, axis );
        return detail::orient2d( apex, next, end, axis ) * turn >= 0 &&
               detail::orient2d( apex, previous, end, axis ) * turn <= 0;
    }

    /// Whether the edge (from, to) of one triangle meets the other triangle
    /// off the ends it shares with it. `from_corner`, `to_corner`: the
    /// vertex of the triangle each end is (by unique vertex), or -1; `from_side`,
    /// `to_side`: the ends' sides of the triangle's plane.
    inline bool soundness_edge_meets_triangle( const Point< 3 >& from,
                                               const Point< 3 >& to,
                                               int from_corner,
                                               int to_corner,
                                               int from_side,
                                               int to_side,
                                               const SoundnessTriangle& triangle,
                                               local_index_t axis )
    {
        if ( from_corner >= 0 && to_corner >= 0 )
        {
            return false;
        }
        if ( from_side == 0 && to_side == 0 )
        {
            if ( from_corner >= 0 )
            {
                return soundness_enters_triangle( triangle, from_corner, to, axis );
            }
            if ( to_corner >= 0 )
            {
                return soundness_enters_triangle( triangle, to_corner, from, axis );
            }
            if ( soundness_point_in_triangle( from, triangle, axis ) ||
                 soundness_point_in_triangle( to, triangle, axis ) )
            {
                return true;
            }
            for ( local_index_t v = 0; v < 3; v++ )
            {
                if ( soundness_segments_meet(
                       from, to, triangle[v], triangle[( v + 1 ) % 3], axis ) )
                {
                    return true;
                }
            }
            return false;
        }
        // Out of the plane, a shared end is the only point the edge can have
        // on the triangle.
        if ( from_corner >= 0 || to_corner >= 0 || from_side * to_side > 0 )
        {
            return false;
        }
        if ( from_side == 0 )
        {
            return soundness_point_in_triangle( from, triangle, axis );
        }
        if ( to_side == 0 )
        {
            return soundness_point_in_triangle( to, triangle, axis );
        }
        bool positive{ false };
        bool negative{ false };
        for ( local_index_t v = 0; v < 3; v++ )
        {
            const auto turn =
              detail::orient3d( from, to, triangle[v], triangle[( v + 1 ) % 3] );
            positive = positive || turn > 0;
            negative = negative || turn < 0;
        }
        return !( positive && negative );
    }

    /// Whether any edge of `edges` meets `triangle` off their shared vertices;
    /// `corners[v]`: the vertex of `triangle` that vertex v of `edges` is, or -1.
    inline bool soundness_edges_meet_triangle( const SoundnessTriangle& edges,
                                               const std::array< int, 3 >& corners,
                                               const SoundnessTriangle& triangle,
                                               local_index_t axis )
    {
        std::array< int, 3 > sides{};
        for ( local_index_t v = 0; v < 3; v++ )
        {
            sides[v] = corners[v] >= 0
                         ? 0
                         : detail::orient3d(
                             triangle[0], triangle[1], triangle[2], edges[v] );
        }
        for ( local_index_t v = 0; v < 3; v++ )
        {
            const auto w = static_cast< local_index_t >( ( v + 1 ) % 3 );
            if ( soundness_edge_meets_triangle( edges[v], edges[w], corners[v],
                                                corners[w], sides[v], sides[w],
                                                triangle, axis ) )
            {
                return true;
            }
        }
        return false;
    }

    /// Whether two triangles, neither with collinear vertices, meet anywhere
    /// off the hull of the vertices they share (`shared[v]`: the vertex of
    /// `second` that vertex v of `first` is, or -1; all three shared is a
    /// duplicate, which meets). Exact. Their intersection lies in that hull
    /// exactly when every edge of each meets the other inside it.
    inline bool soundness_triangles_meet( const SoundnessTriangle& first,
                                          local_index_t first_axis,
                                          const SoundnessTriangle& second,
                                          local_index_t second_axis,
                                          const std::array< int, 3 >& shared )
    {
        std::array< int, 3 > reverse{ -1, -1, -1 };
        int nb_shared{ 0 };
        for ( int v = 0; v < 3; v++ )
        {
            if ( shared[v] >= 0 )
            {
                reverse[shared[v]] = v;
                nb_shared++;
            }
        }
        if ( nb_shared == 3 )
        {
            return true;
        }
        return soundness_edges_meet_triangle( first, shared, second, second_axis ) ||
               soundness_edges_meet_triangle( second, reverse, first, first_axis );
    }

    /// One property a model fails: how often, and where first.
    struct SoundnessFailure
    {
        std::string property;
        index_t count{ 0 };
        std::string first;
    };

    /// What the checker finds in a model.
    struct MesherSoundness
    {
        std::vector< SoundnessFailure > failures;
        index_t nb_triangles{ 0 };
        /// Degrees, over every non-degenerate triangle.
        double min_angle{ 180 };
        /// Triangles with an angle under 5 degrees, and among them those
        /// whose smallest angle lies between two line edges (the lines meet
        /// at that angle).
        index_t nb_small_angles{ 0 };
        index_t nb_small_angles_between_lines{ 0 };

        [[nodiscard]] bool is_sound() const { return failures.empty(); }

        void fail( std::string_view property, const std::string& where )
        {
            for ( auto& failure : failures )
            {
                if ( failure.property == property )
                {
                    failure.count++;
                    return;
                }
            }
            failures.push_back( { std::string{ property }, 1, where } );
        }

        /// "property (count): first where; ..." in the order found.
        [[nodiscard]] std::string summary() const
        {
            std::string text;
            for ( const auto& failure : failures )
            {
                text += text.empty() ? "" : "; ";
                text += detail::concatenate(
                  failure.property, " (", failure.count, "): ", failure.first );
            }
            return text;
        }
    };

    using SoundnessXyz = std::array< double, 3 >;

    inline SoundnessXyz soundness_difference( const Point< 3 >& to,
                                              const Point< 3 >& from )
    {
        return { to.value( 0 ) - from.value( 0 ), to.value( 1 ) - from.value( 1 ),
                 to.value( 2 ) - from.value( 2 ) };
    }

    inline SoundnessXyz soundness_cross( const SoundnessXyz& a, const SoundnessXyz& b )
    {
        return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                 a[0] * b[1] - a[1] * b[0] };
    }

    inline double soundness_dot( const SoundnessXyz& a, const SoundnessXyz& b )
    {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    }

    inline double soundness_norm( const SoundnessXyz& a )
    {
        return std::sqrt( soundness_dot( a, a ) );
    }

    /// Twice the area vector of the triangle.
    inline SoundnessXyz soundness_area_vector( const SoundnessTriangle& triangle )
    {
        return soundness_cross( soundness_difference( triangle[1], triangle[0] ),
                                soundness_difference( triangle[2], triangle[0] ) );
    }

    inline SoundnessTriangle soundness_mesh_triangle( const SurfaceMesh< 3 >& mesh,
                                                      index_t polygon )
    {
        const auto vertices = mesh.polygon_vertices( polygon );
        return { mesh.point( vertices[0] ), mesh.point( vertices[1] ),
                 mesh.point( vertices[2] ) };
    }

    /// The axis of largest normal component and its sign when every vertex of
    /// the triangulated mesh lies within `tolerance` of one plane; nullopt for a
    /// curved or empty mesh.
    inline std::optional< std::pair< local_index_t, int > > soundness_flat_axis(
      const SurfaceMesh< 3 >& mesh,
      double tolerance )
    {
        SoundnessXyz normal{ 0, 0, 0 };
        for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            if ( mesh.nb_polygon_vertices( p ) != 3 )
            {
                return std::nullopt;
            }
            const auto area = soundness_area_vector( soundness_mesh_triangle( mesh, p ) );
            for ( local_index_t c = 0; c < 3; c++ )
            {
                normal[c] += area[c];
            }
        }
        const auto length = soundness_norm( normal );
        if ( !( length > 0 ) )
        {
            return std::nullopt;
        }
        for ( auto& value : normal )
        {
            value /= length;
        }
        const auto& origin = mesh.point( 0 );
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            if ( std::fabs( soundness_dot(
                   soundness_difference( mesh.point( v ), origin ), normal ) ) >
                 tolerance )
            {
                return std::nullopt;
            }
        }
        local_index_t axis{ 0 };
        for ( local_index_t c = 1; c < 3; c++ )
        {
            if ( std::fabs( normal[c] ) > std::fabs( normal[axis] ) )
            {
                axis = c;
            }
        }
        return std::make_pair( axis, normal[axis] > 0 ? 1 : -1 );
    }

    inline double soundness_mesh_area( const SurfaceMesh< 3 >& mesh )
    {
        double area{ 0 };
        for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            if ( mesh.nb_polygon_vertices( p ) == 3 )
            {
                area += 0.5 * soundness_norm(
                                soundness_area_vector( soundness_mesh_triangle( mesh, p ) ) );
            }
        }
        return area;
    }

    /// Length of the surface's border: its edges bounding one polygon, told
    /// apart by vertex index.
    inline double soundness_border_length( const SurfaceMesh< 3 >& mesh )
    {
        absl::flat_hash_map< std::array< index_t, 2 >, index_t > edges;
        for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            const auto nb = mesh.nb_polygon_vertices( p );
            for ( local_index_t v = 0; v < nb; v++ )
            {
                const auto a = mesh.polygon_vertex( { p, v } );
                const auto b = mesh.polygon_vertex( { p, static_cast< local_index_t >( ( v + 1 ) % nb ) } );
                edges[{ std::min( a, b ), std::max( a, b ) }]++;
            }
        }
        double length{ 0 };
        for ( const auto& [edge, count] : edges )
        {
            if ( count == 1 )
            {
                length += soundness_norm(
                  soundness_difference( mesh.point( edge[0] ), mesh.point( edge[1] ) ) );
            }
        }
        return length;
    }

    /// Area of the triangles of the surface at most `width` wide (twice
    /// their area over their longest edge).
    inline double soundness_thin_area( const SurfaceMesh< 3 >& mesh, double width )
    {
        double area{ 0 };
        for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            if ( mesh.nb_polygon_vertices( p ) != 3 )
            {
                continue;
            }
            const auto triangle = soundness_mesh_triangle( mesh, p );
            double longest{ 0 };
            for ( local_index_t v = 0; v < 3; v++ )
            {
                longest = std::max( longest, soundness_norm( soundness_difference(
                                               triangle[( v + 1 ) % 3], triangle[v] ) ) );
            }
            const auto twice = soundness_norm( soundness_area_vector( triangle ) );
            if ( twice <= width * longest )
            {
                area += 0.5 * twice;
            }
        }
        return area;
    }

    /// The checker. Inputs are the surfaces given to the Mesher, all inside
    /// its box.
    class MesherSoundnessChecker
    {
    public:
        /// Flatness tolerance relative to the diagonal of the model's box:
        /// surfaces cut by others at small angles lie off their plane by
        /// 1e-7.
        static constexpr double FLAT_TOLERANCE{ 1e-6 };
        /// Relative tolerance of the area of a flat input, to which is added
        /// its border length times PLACEMENT_DISTANCE.
        static constexpr double AREA_TOLERANCE{ 1e-6 };
        /// How far the modeller may place a model vertex from its input (a
        /// point merged within 1e-6 of one merged in turn within 1e-6 of a
        /// third): a border vertex placed that far inside or outside its
        /// input's border moves the area by up to this times the border
        /// length, which on a small input exceeds the relative tolerance.
        static constexpr double PLACEMENT_DISTANCE{ 2e-6 };
        static constexpr double SMALL_ANGLE{ 5 };

        MesherSoundnessChecker(
          const BRep& model,
          const ModelGenericMapping& mapping,
          const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >& inputs )
          : model_( model ), mapping_( mapping ), inputs_( inputs )
        {
            const auto box = model.bounding_box();
            if ( box.min().value( 0 ) <= box.max().value( 0 ) )
            {
                tolerance_ = FLAT_TOLERANCE *
                             point_distance( box.min(), box.max() );
            }
        }

        [[nodiscard]] MesherSoundness check()
        {
            collect_triangles();
            check_copies();
            check_pairs();
            check_edges();
            check_flat_surfaces();
            check_mapping_and_areas();
            measure_angles();
            return std::move( result_ );
        }

    private:
        struct CheckedTriangle
        {
            index_t surface;
            index_t polygon;
            std::array< index_t, 3 > keys;
            SoundnessTriangle points;
            local_index_t axis;
        };

        static double point_distance( const Point< 3 >& a, const Point< 3 >& b )
        {
            return soundness_norm( soundness_difference( a, b ) );
        }

        std::string surface_name( index_t s ) const
        {
            return detail::concatenate( "surface ", surfaces_[s]->id().string() );
        }

        std::string triangle_name( const CheckedTriangle& triangle ) const
        {
            return detail::concatenate(
              "triangle ", triangle.polygon, " of ", surface_name( triangle.surface ) );
        }

        /// Unique vertex of a mesh vertex; a vertex without one gets a key of
        /// its own past the unique vertices.
        index_t vertex_key( const ComponentID& component, index_t vertex )
        {
            const auto unique = model_.unique_vertex( { component, vertex } );
            if ( unique != NO_ID )
            {
                return unique;
            }
            result_.fail( "vertex without unique vertex",
                          detail::concatenate( "vertex ", vertex, " of ",
                                               component.type().get(), " ",
                                               component.id().string() ) );
            return model_.nb_unique_vertices() + nb_loose_++;
        }

        void collect_triangles()
        {
            for ( const auto& surface : model_.surfaces() )
            {
                const auto s = static_cast< index_t >( surfaces_.size() );
                surfaces_.push_back( &surface );
                const auto& mesh = surface.mesh();
                for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    if ( mesh.nb_polygon_vertices( p ) != 3 )
                    {
                        result_.fail( "polygon that is no triangle",
                                      detail::concatenate( "polygon ", p, " of ",
                                                           surface_name( s ) ) );
                        continue;
                    }
                    const auto vertices = mesh.polygon_vertices( p );
                    CheckedTriangle triangle{ s, p, {}, soundness_mesh_triangle( mesh, p ),
                                              NO_LID };
                    for ( local_index_t v = 0; v < 3; v++ )
                    {
                        triangle.keys[v] = vertex_key( surface.component_id(), vertices[v] );
                    }
                    triangle.axis = soundness_projection_axis( triangle.points );
                    if ( triangle.axis == NO_LID ||
                         triangle.keys[0] == triangle.keys[1] ||
                         triangle.keys[1] == triangle.keys[2] ||
                         triangle.keys[2] == triangle.keys[0] )
                    {
                        result_.fail( "degenerate triangle", triangle_name( triangle ) );
                        triangle.axis = NO_LID;
                    }
                    triangles_.push_back( triangle );
                }
            }
            result_.nb_triangles = static_cast< index_t >( triangles_.size() );
        }

        void check_copies()
        {
            for ( index_t u = 0; u < model_.nb_unique_vertices(); u++ )
            {
                if ( const auto apart = unique_vertex_copies_apart( model_, u ) )
                {
                    result_.fail( "unique vertex copies apart",
                                  detail::concatenate(
                                    "unique vertex ", u, " at ", apart->first_point.string(),
                                    " and at ", apart->other_point.string(), " in ",
                                    apart->other.component_id.type().get(), " ",
                                    apart->other.component_id.id().string() ) );
                }
            }
            for ( const auto& line : model_.lines() )
            {
                for ( index_t v = 0; v < line.mesh().nb_vertices(); v++ )
                {
                    vertex_key( line.component_id(), v );
                }
            }
        }

        void check_pairs()
        {
            std::vector< BoundingBox< 3 > > boxes( triangles_.size() );
            for ( std::size_t t = 0; t < triangles_.size(); t++ )
            {
                for ( const auto& point : triangles_[t].points )
                {
                    boxes[t].add_point( point );
                }
            }
            const AABBTree< 3 > tree{ boxes };
            tree.compute_self_element_bbox_intersections( [this]( index_t i, index_t j ) {
                const auto& first = triangles_[i];
                const auto& second = triangles_[j];
                if ( first.axis == NO_LID || second.axis == NO_LID )
                {
                    return false;
                }
                std::array< int, 3 > shared{ -1, -1, -1 };
                for ( int v = 0; v < 3; v++ )
                {
                    for ( int w = 0; w < 3; w++ )
                    {
                        if ( first.keys[v] == second.keys[w] )
                        {
                            shared[v] = w;
                        }
                    }
                }
                if ( soundness_triangles_meet( first.points, first.axis, second.points,
                                               second.axis, shared ) )
                {
                    result_.fail( first.surface == second.surface
                                    ? "triangles of one surface intersecting"
                                    : "triangles of two surfaces intersecting",
                                  detail::concatenate( triangle_name( first ), " and ",
                                                       triangle_name( second ) ) );
                }
                return false;
            } );
        }

        static std::array< index_t, 2 > edge_key( index_t a, index_t b )
        {
            return { std::min( a, b ), std::max( a, b ) };
        }

        void check_edges()
        {
            // Triangle edges of each surface, with the number of its
            // triangles on each.
            std::vector< absl::flat_hash_map< std::array< index_t, 2 >, index_t > >
              surface_edges( surfaces_.size() );
            for ( const auto& triangle : triangles_ )
            {
                for ( local_index_t v = 0; v < 3; v++ )
                {
                    surface_edges[triangle.surface]
                                 [edge_key( triangle.keys[v], triangle.keys[( v + 1 ) % 3] )]++;
                }
            }
            absl::flat_hash_map< uuid, index_t > surface_index;
            for ( index_t s = 0; s < surfaces_.size(); s++ )
            {
                surface_index.emplace( surfaces_[s]->id(), s );
            }
            absl::flat_hash_set< std::array< index_t, 2 > > line_edges;
            for ( const auto& line : model_.lines() )
            {
                const auto& mesh = line.mesh();
                std::vector< index_t > related;
                for ( const auto& surface : model_.incidences( line ) )
                {
                    related.push_back( surface_index.at( surface.id() ) );
                }
                for ( const auto& surface : model_.embedding_surfaces( line ) )
                {
                    related.push_back( surface_index.at( surface.id() ) );
                }
                for ( index_t e = 0; e < mesh.nb_edges(); e++ )
                {
                    const auto& ends = mesh.edge_vertices( e );
                    const auto key =
                      edge_key( model_.unique_vertex( { line.component_id(), ends[0] } ),
                                model_.unique_vertex( { line.component_id(), ends[1] } ) );
                    line_edges.insert( key );
                    for ( const auto s : related )
                    {
                        if ( !surface_edges[s].contains( key ) )
                        {
                            result_.fail( "line edge on no triangle of a surface it bounds",
                                          detail::concatenate(
                                            "edge ", e, " of line ", line.id().string(),
                                            " and ", surface_name( s ) ) );
                        }
                    }
                }
            }
            for ( index_t s = 0; s < surfaces_.size(); s++ )
            {
                for ( const auto& [edge, count] : surface_edges[s] )
                {
                    if ( count > 2 )
                    {
                        result_.fail( "surface edge of more than two triangles",
                                      detail::concatenate( "unique vertices ", edge[0],
                                                           " and ", edge[1], " in ",
                                                           surface_name( s ) ) );
                    }
                    else if ( count == 1 && !line_edges.contains( edge ) )
                    {
                        result_.fail( "surface border edge on no line edge",
                                      detail::concatenate( "unique vertices ", edge[0],
                                                           " and ", edge[1], " in ",
                                                           surface_name( s ) ) );
                    }
                }
            }
        }

        void check_flat_surfaces()
        {
            std::vector< std::optional< std::pair< local_index_t, int > > > flat;
            flat.reserve( surfaces_.size() );
            flat_.assign( surfaces_.size(), false );
            for ( index_t s = 0; s < surfaces_.size(); s++ )
            {
                flat.push_back( soundness_flat_axis( surfaces_[s]->mesh(), tolerance_ ) );
                flat_[s] = flat.back().has_value();
            }
            for ( const auto& triangle : triangles_ )
            {
                const auto& plane = flat[triangle.surface];
                if ( plane && triangle.axis != NO_LID &&
                     detail::orient2d( triangle.points[0], triangle.points[1],
                                       triangle.points[2], plane->first ) != plane->second )
                {
                    result_.fail( "triangle turned over in a flat surface",
                                  triangle_name( triangle ) );
                }
            }
        }

        /// The edges bounding one triangle of the given surfaces, told apart
        /// by unique vertex: their length, and the surfaces of one sheet with
        /// a surface holding one (reached across edges of two triangles on
        /// either side of them).
        struct FreeBorder
        {
            double length{ 0 };
            absl::flat_hash_set< index_t > surfaces;
        };

        FreeBorder free_border( const std::vector< index_t >& surfaces ) const
        {
            const absl::flat_hash_set< index_t > among( surfaces.begin(), surfaces.end() );
            // Per edge: its number of triangles and the first two.
            absl::flat_hash_map< std::array< index_t, 2 >, std::array< index_t, 3 > > edges;
            for ( index_t t = 0; t < triangles_.size(); t++ )
            {
                const auto& triangle = triangles_[t];
                if ( !among.contains( triangle.surface ) )
                {
                    continue;
                }
                for ( local_index_t v = 0; v < 3; v++ )
                {
                    auto [found, added] = edges.try_emplace(
                      edge_key( triangle.keys[v], triangle.keys[( v + 1 ) % 3] ),
                      std::array< index_t, 3 >{ 0, t, NO_ID } );
                    if ( found->second[0]++ == 1 )
                    {
                        found->second[2] = t;
                    }
                }
            }
            FreeBorder border;
            std::vector< index_t > reached;
            for ( const auto& triangle : triangles_ )
            {
                if ( !among.contains( triangle.surface ) )
                {
                    continue;
                }
                for ( local_index_t v = 0; v < 3; v++ )
                {
                    const auto next = static_cast< local_index_t >( ( v + 1 ) % 3 );
                    if ( edges.at( edge_key( triangle.keys[v], triangle.keys[next] ) )[0] == 1 )
                    {
                        border.length +=
                          point_distance( triangle.points[v], triangle.points[next] );
                        if ( border.surfaces.insert( triangle.surface ).second )
                        {
                            reached.push_back( triangle.surface );
                        }
                    }
                }
            }
            // Surfaces that go on across an edge of two triangles.
            std::vector< std::pair< index_t, index_t > > joined;
            for ( const auto& [key, edge] : edges )
            {
                if ( edge[0] != 2 || triangles_[edge[1]].surface == triangles_[edge[2]].surface )
                {
                    continue;
                }
                // The third point's side of the edge, from its key order:
                // triangles on opposite sides go on across it.
                const auto side = [&]( index_t t ) {
                    const auto& triangle = triangles_[t];
                    std::array< local_index_t, 3 > at{ 0, 0, 0 };
                    for ( local_index_t v = 0; v < 3; v++ )
                    {
                        at[triangle.keys[v] == key[0] ? 0 : triangle.keys[v] == key[1] ? 1 : 2] = v;
                    }
                    const auto& origin = triangle.points[at[0]];
                    return soundness_cross( soundness_difference( triangle.points[at[1]], origin ),
                                            soundness_difference( triangle.points[at[2]], origin ) );
                };
                const auto first = side( edge[1] );
                const auto second = side( edge[2] );
                if ( soundness_dot( first, second ) < -0.5 * soundness_norm( first ) *
                                                          soundness_norm( second ) )
                {
                    joined.emplace_back( triangles_[edge[1]].surface,
                                         triangles_[edge[2]].surface );
                }
            }
            for ( std::size_t r = 0; r < reached.size(); r++ )
            {
                for ( const auto& [one, other] : joined )
                {
                    for ( const auto& [from, to] : { std::pair{ one, other }, std::pair{ other, one } } )
                    {
                        if ( from == reached[r] && border.surfaces.insert( to ).second )
                        {
                            reached.push_back( to );
                        }
                    }
                }
            }
            return border;
        }

        void check_mapping_and_areas()
        {
            const auto type = Surface< 3 >::component_type_static();
            if ( !mapping_.has_mapping_type( type ) )
            {
                if ( !inputs_.empty() )
                {
                    result_.fail( "input surface not mapped", "no surface mapping" );
                }
                return;
            }
            const auto& surfaces = mapping_.mapping( type );
            absl::flat_hash_map< uuid, index_t > surface_index;
            for ( index_t s = 0; s < surfaces_.size(); s++ )
            {
                surface_index.emplace( surfaces_[s]->id(), s );
            }
            for ( index_t i = 0; i < inputs_.size(); i++ )
            {
                const auto& input = *inputs_[i];
                if ( !surfaces.has_mapping_input( input.id() ) )
                {
                    result_.fail( "input surface not mapped",
                                  detail::concatenate( "input surface ", i ) );
                    continue;
                }
                std::vector< index_t > outputs;
                bool comparable{ true };
                for ( const auto& output : surfaces.in2out( input.id() ) )
                {
                    const auto found = surface_index.find( output );
                    if ( found == surface_index.end() )
                    {
                        result_.fail( "mapping to a missing surface",
                                      detail::concatenate( "input surface ", i ) );
                        comparable = false;
                        continue;
                    }
                    comparable = comparable && flat_[found->second] &&
                                 surfaces.out2in( output ).size() == 1;
                    outputs.push_back( found->second );
                }
                std::sort( outputs.begin(), outputs.end() );
                outputs.erase( std::unique( outputs.begin(), outputs.end() ), outputs.end() );
                if ( !comparable )
                {
                    continue;
                }
                const auto input_area = soundness_mesh_area( input );
                const auto input_border = soundness_border_length( input );
                // A triangle at most twice the placement distance wide may
                // be placed across its whole width, its area lost or doubled.
                auto allowed = AREA_TOLERANCE * input_area +
                               PLACEMENT_DISTANCE * input_border +
                               soundness_thin_area( input, 2 * PLACEMENT_DISTANCE );
                // A closed input flat within the tolerance is two layers
                // within it of each other: a surface the modeller made of
                // both (one with a free border, placed where the input
                // folds) stands for twice its area.
                const auto free = input_border == 0 ? free_border( outputs ) : FreeBorder{};
                allowed += 2 * PLACEMENT_DISTANCE * free.length;
                double area{ 0 };
                for ( const auto s : outputs )
                {
                    area += ( free.surfaces.contains( s ) ? 2 : 1 ) *
                            soundness_mesh_area( surfaces_[s]->mesh() );
                }
                if ( std::fabs( area - input_area ) > allowed )
                {
                    result_.fail( "area differs from the input's",
                                  detail::concatenate( "input surface ", i, ": ", area,
                                                       " instead of ", input_area ) );
                }
            }
        }

        void measure_angles()
        {
            absl::flat_hash_set< std::array< index_t, 2 > > line_edges;
            for ( const auto& line : model_.lines() )
            {
                for ( index_t e = 0; e < line.mesh().nb_edges(); e++ )
                {
                    const auto& ends = line.mesh().edge_vertices( e );
                    line_edges.insert(
                      edge_key( model_.unique_vertex( { line.component_id(), ends[0] } ),
                                model_.unique_vertex( { line.component_id(), ends[1] } ) ) );
                }
            }
            for ( const auto& triangle : triangles_ )
            {
                if ( triangle.axis == NO_LID )
                {
                    continue;
                }
                double smallest{ 180 };
                local_index_t at{ 0 };
                for ( local_index_t v = 0; v < 3; v++ )
                {
                    const auto& apex = triangle.points[v];
                    const auto a = soundness_difference( triangle.points[( v + 1 ) % 3], apex );
                    const auto b = soundness_difference( triangle.points[( v + 2 ) % 3], apex );
                    const auto angle = std::atan2( soundness_norm( soundness_cross( a, b ) ),
                                                   soundness_dot( a, b ) ) *
                                       180. / std::numbers::pi;
                    if ( angle < smallest )
                    {
                        smallest = angle;
                        at = v;
                    }
                }
                result_.min_angle = std::min( result_.min_angle, smallest );
                if ( smallest < SMALL_ANGLE )
                {
                    result_.nb_small_angles++;
                    const auto& keys = triangle.keys;
                    if ( line_edges.contains( edge_key( keys[at], keys[( at + 1 ) % 3] ) ) &&
                         line_edges.contains( edge_key( keys[at], keys[( at + 2 ) % 3] ) ) )
                    {
                        result_.nb_small_angles_between_lines++;
                    }
                }
            }
        }

        const BRep& model_;
        const ModelGenericMapping& mapping_;
        const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >& inputs_;
        double tolerance_{ 0 };
        MesherSoundness result_;
        std::vector< const Surface< 3 >* > surfaces_;
        std::vector< CheckedTriangle > triangles_;
        std::vector< bool > flat_;
        index_t nb_loose_{ 0 };
    };

    /// Every property of a Mesher result for its inputs (all inside the
    /// Mesher's box).
    inline MesherSoundness check_mesher_soundness(
      const BRep& model,
      const ModelGenericMapping& mapping,
      const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >& inputs )
    {
        return MesherSoundnessChecker{ model, mapping, inputs }.check();
    }
} // namespace quarn::mesher_testing
