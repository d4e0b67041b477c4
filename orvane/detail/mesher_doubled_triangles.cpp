/*
 * Finds triangles that two surfaces of a model hold on the same three unique vertices, and splits
 * one of the two with a new vertex so that they no longer coincide. The search first marks the
 * unique vertices present in more than one surface, then matches triangles by their sorted
 * vertices. Each pair then tries its copies in turn until one gets a split point from the inputs
 * mapped to its surface. The pairs are all gathered before the first split, so the search never
 * meets a triangle made by a split.
 */
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/geometry/projection.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/components/surface.h>
#include <optional>
#include <orvane/detail/mesher_doubled_triangles.h>

namespace
{
    using DoubledTriangleKey = std::array< quarn::index_t, 3 >;

    struct DoubledTriangleCopy
    {
        // Points at a surface held by the model, so it is good only while that surface stays in
        // place; the splits change meshes and unique vertices, not the list of surfaces.
        const quarn::Surface< 3 >* surface;
        quarn::index_t triangle;
    };

    /// The inputs mapped to the surface.
    std::vector< const quarn::TriangulatedSurface< 3 >* > doubled_triangle_inputs(
      const quarn::Surface< 3 >& surface,
      const quarn::ModelGenericMapping& mapping,
      const std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > >& inputs )
    {
        std::vector< const quarn::TriangulatedSurface< 3 >* > found;
        const auto type = quarn::Surface< 3 >::component_type_static();
        // A surface without mapped inputs gives an empty list, which leaves its triangle without a
        // split point. Both tests come before out2in is asked for the surface.
        if ( !mapping.has_mapping_type( type ) ||
             !mapping.mapping( type ).has_mapping_output( surface.id() ) )
        {
            return found;
        }
        for ( const auto& id : mapping.mapping( type ).out2in( surface.id() ) )
        {
            for ( const auto& input : inputs )
            {
                if ( input->id() == id )
                {
                    found.push_back( input.get() );
                }
            }
        }
        return found;
    }

    /// The point of the inputs nearest to the centre of the triangle, when
    /// it lies off the triangle's plane and inside the triangle seen along
    /// the axis nearest to its normal (seen along an axis nearly in its
    /// plane, a thin triangle leaves out points just off its centre).
    std::optional< quarn::Point< 3 > > doubled_triangle_split_point(
      const std::array< quarn::Point< 3 >, 3 >& corners,
      const std::vector< const quarn::TriangulatedSurface< 3 >* >& inputs )
    {
        const auto centre = ( corners[0] + corners[1] + corners[2] ) / 3.;
        std::optional< quarn::Point< 3 > > nearest;
        // Read only once a nearest point is set, so this zero never takes part in a comparison.
        double nearest_distance{ 0 };
        for ( const auto* input : inputs )
        {
            for ( quarn::index_t t = 0; t < input->nb_polygons(); t++ )
            {
                const auto triangle = input->triangle( t );
                const auto point = quarn::point_triangle_projection( centre, triangle );
                const auto distance = quarn::point_point_distance( centre, point );
                // The comparison is strict: of several points at the same distance, the first one
                // met is kept.
                if ( !nearest || distance < nearest_distance )
                {
                    nearest = point;
                    nearest_distance = distance;
                }
            }
        }
        // A point exactly in the plane is refused, because the three parts would still cover the
        // same flat triangle.
        if ( !nearest ||
             quarn::detail::orient3d( corners[0], corners[1], corners[2], *nearest ) == 0 )
        {
            return std::nullopt;
        }
        const auto normal = quarn::Vector< 3 >{ corners[0], corners[1] }.cross(
          quarn::Vector< 3 >{ corners[0], corners[2] } );
        // Picks the axis with the largest normal component in absolute value: a normal of (0.1,
        // -0.9, 0.3) gives axis 1.
        quarn::local_index_t axis{ 0 };
        for ( quarn::local_index_t other = 1; other < 3; other++ )
        {
            if ( std::fabs( normal.value( other ) ) > std::fabs( normal.value( axis ) ) )
            {
                axis = other;
            }
        }
        // The winding of the corners seen along the axis, which the three edge tests below must
        // repeat. Zero means the triangle is flat in that view and has no inside.
        const auto sign = quarn::detail::orient2d( corners[0], corners[1], corners[2], axis );
        if ( sign == 0 )
        {
            return std::nullopt;
        }
        // The point must be on the inner side of each edge. On an edge the orientation is 0, which
        // differs from the sign, so the point is refused and no part comes out flat in this view.
        for ( quarn::local_index_t v = 0; v < 3; v++ )
        {
            if ( quarn::detail::orient2d( corners[v], corners[( v + 1 ) % 3], *nearest, axis )
                 != sign )
            {
                return std::nullopt;
            }
        }
        return nearest;
    }

    /// Splits the triangle (a, b, c) into (a, b, p), (b, c, p) and
    /// (c, a, p), keeping its neighbours across (b, c) and (c, a).
    void split_doubled_triangle( quarn::BRepBuilder& builder,
                                 const quarn::Surface< 3 >& surface,
                                 quarn::index_t triangle,
                                 const quarn::Point< 3 >& point )
    {
        const auto& mesh = surface.mesh();
        const auto vertices = mesh.polygon_vertices( triangle );
        const std::array< quarn::index_t, 3 > corners{ vertices[0], vertices[1], vertices[2] };
        // Read before anything changes: the joins below overwrite the adjacencies of edges 1 and
        // 2, and the old neighbours could not be found afterwards.
        const std::array< std::optional< quarn::PolygonEdge >, 2 > across{
            mesh.polygon_adjacent_edge( { triangle, 1 } ),
            mesh.polygon_adjacent_edge( { triangle, 2 } )
        };
        auto mesh_builder = builder.surface_mesh_builder( surface.id() );
        const auto vertex = mesh_builder->create_point( point );
        // The new point gets a unique vertex of its own, shared with no other surface; this is
        // what tells the two copies apart afterwards.
        builder.set_unique_vertex( { surface.component_id(), vertex },
                                   builder.create_unique_vertex() );
        // Turns (a, b, c) into (a, b, p) in place. The polygon keeps its index, and edge 0 from a
        // to b keeps its neighbour.
        mesh_builder->set_polygon_vertex( { triangle, 2 }, vertex );
        const std::array< quarn::index_t, 2 > created{
            mesh_builder->create_polygon( { corners[1], corners[2], vertex } ),
            mesh_builder->create_polygon( { corners[2], corners[0], vertex } )
        };
        // Adjacency is stored on each side separately, so both directions are written.
        const auto join = [&mesh_builder]( const quarn::PolygonEdge& first,
                                           const quarn::PolygonEdge& second ) {
            mesh_builder->set_polygon_adjacent( first, second.polygon_id );
            mesh_builder->set_polygon_adjacent( second, first.polygon_id );
        };
        // Edge e runs from vertex e to the next one. The joined pairs are therefore b-p with p-b,
        // p-a with a-p, and c-p with p-c.
        join( { triangle, 1 }, { created[0], 2 } );
        join( { triangle, 2 }, { created[1], 1 } );
        join( { created[0], 1 }, { created[1], 2 } );
        // Edge 0 of each created triangle is an outer edge of the old one, b-c then c-a, and takes
        // over what was across it; a border edge stays a border.
        for ( const auto side : { 0, 1 } )
        {
            if ( across[side] )
            {
                join( { created[side], 0 }, *across[side] );
            }
            else
            {
                mesh_builder->unset_polygon_adjacent( { created[side], 0 } );
            }
        }
    }
} // namespace

namespace quarn_orvane::detail
{
    void split_doubled_triangles(
      quarn::BRep& model,
      const quarn::ModelGenericMapping& mapping,
      const std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > >& inputs )
    {
        // Only a triangle whose three unique vertices each lie in two
        // surfaces or more can be doubled: the others stay out of the map.
        const auto surface_type = quarn::Surface< 3 >::component_type_static();
        std::vector< char > in_surfaces( model.nb_unique_vertices(), 0 );
        for ( quarn::index_t u = 0; u < model.nb_unique_vertices(); u++ )
        {
            const quarn::uuid* first{ nullptr };
            for ( const auto& copy : model.component_mesh_vertices( u ) )
            {
                if ( copy.component_id.type() != surface_type )
                {
                    continue;
                }
                // Two different surfaces are needed: several copies of the vertex within one
                // surface, as on the two sides of an internal line, do not count.
                if ( first != nullptr && *first != copy.component_id.id() )
                {
                    in_surfaces[u] = 1;
                    break;
                }
                first = &copy.component_id.id();
            }
        }
        absl::flat_hash_map< DoubledTriangleKey, DoubledTriangleCopy > first_copies;
        std::vector< std::array< DoubledTriangleCopy, 2 > > doubled;
        for ( const auto& surface : model.surfaces() )
        {
            const auto& mesh = surface.mesh();
            for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                const auto vertices = mesh.polygon_vertices( p );
                if ( vertices.size() != 3 )
                {
                    continue;
                }
                DoubledTriangleKey key;
                bool shared{ true };
                // Stops at the first vertex that is not shared, which may leave the key partly
                // filled; such a key is dropped below. NO_ID is tested before it could be used as
                // an index.
                for ( quarn::local_index_t v = 0; v < 3 && shared; v++ )
                {
                    key[v] = model.unique_vertex( { surface.component_id(), vertices[v] } );
                    shared = key[v] != quarn::NO_ID && in_surfaces[key[v]] != 0;
                }
                if ( !shared )
                {
                    continue;
                }
                // Sorting makes the key independent of the starting corner and of the winding: (7,
                // 2, 5) and (5, 7, 2) both become (2, 5, 7).
                std::sort( key.begin(), key.end() );
                // The first copy stays in the map, and later ones are paired with it. With
                // surfaces A, B and C in that order, the pairs are (B, A) and (C, A).
                const auto [found, inserted] = first_copies.try_emplace( key, DoubledTriangleCopy{ &surface, p } );
                if ( !inserted && found->second.surface != &surface )
                {
                    doubled.push_back( { DoubledTriangleCopy{ &surface, p }, found->second } );
                }
            }
        }
        if ( doubled.empty() )
        {
            return;
        }
        quarn::BRepBuilder builder{ model };
        absl::flat_hash_map< const quarn::Surface< 3 >*, std::vector< quarn::index_t > > split;
        for ( const auto& copies : doubled )
        {
            // The later copy first, else the first one, each split once.
            for ( const auto& copy : copies )
            {
                auto& done = split[copy.surface];
                // A triangle can be in several pairs. Once split, its index stands for the smaller
                // (a, b, p), so it must not be split again as if it were the doubled one.
                if ( std::find( done.begin(), done.end(), copy.triangle ) != done.end() )
                {
                    continue;
                }
                const auto& mesh = copy.surface->mesh();
                const auto vertices = mesh.polygon_vertices( copy.triangle );
                const std::array< quarn::Point< 3 >, 3 > corners{
                    mesh.point( vertices[0] ), mesh.point( vertices[1] ),
                    mesh.point( vertices[2] )
                };
                const auto point = doubled_triangle_split_point(
                  corners, doubled_triangle_inputs( *copy.surface, mapping, inputs ) );
                if ( point )
                {
                    split_doubled_triangle( builder, *copy.surface, copy.triangle, *point );
                    done.push_back( copy.triangle );
                    // One split is enough to part the pair, so the other copy stays whole.
                    break;
                }
            }
        }
    }
} // namespace quarn_orvane::detail
