/*
 * Turns a list of points and triangles into a complete one-surface model ready to be relaxed, and
 * reads back which triangles remain active. Border edges are found by counting how many triangles
 * use each edge; corners, lines and their relations are derived from them. The grid builder only
 * generates points and triangles, then hands them to the general builder. Model, builder and
 * modifier are made in that order and travel together in the returned struct, as each one is built
 * upon those before it.
 */
#pragma once

// One-surface models for the surface relaxation tests: a triangulated
// surface whose border vertices are corners and whose border edges are
// one-edge lines, unique vertex v being surface vertex v.

#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <array>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/model_modifier_library.h>
#include <common/modifier/section_geometric_modifier.h>
#include <kernova/basic/common.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/section.h>
#include <kernova/model/section_builder.h>
#include <map>
#include <memory>
#include <set>
#include <simplex/surface/detail/surface_relaxer.h>
#include <vector>

namespace quarn::surface_relaxation_testing
{
    // Left undefined, so that a model type without a specialisation is rejected at compile time.
    template< typename Model >
    struct SurfaceModelTraits;

    template<>
    struct SurfaceModelTraits< BRep >
    {
        using Builder = BRepBuilder;
    };

    template<>
    struct SurfaceModelTraits< Section >
    {
        using Builder = SectionBuilder;
    };

    template< typename Model >
    struct SurfaceModel
    {
        static constexpr index_t dimension =
          internal::SurfaceRelaxerTraits< Model >::dimension;
        using Builder = typename SurfaceModelTraits< Model >::Builder;
        using Modifier = typename internal::SurfaceRelaxerTraits<
          Model >::Modifier;

        // The three objects live on the heap so that their addresses stay the same when the struct
        // is moved, which keeps references between them valid. Their order matters too: members
        // are destroyed in reverse, the modifier first and the model last.
        std::unique_ptr< Model > model;
        std::unique_ptr< Builder > builder;
        std::unique_ptr< Modifier > modifier;
        uuid surface;
        // Surface vertices that carry a corner, in ascending order because they are copied from an
        // ordered set.
        std::vector< index_t > corner_vertices;

        [[nodiscard]] const TriangulatedSurface< dimension >& mesh() const
        {
            // Casting a reference throws std::bad_cast if the surface mesh is not a triangulated
            // one. The mesh is looked up on each call instead of being stored.
            return dynamic_cast< const TriangulatedSurface< dimension >& >(
              model->surface( surface ).get_mesh() );
        }

        /// Vertex sets of the active triangles, each sorted.
        [[nodiscard]] std::set< std::array< index_t, 3 > > active_triangles()
          const
        {
            // Sorting makes results comparable whatever the triangle numbering: (4, 1, 3) is
            // stored as (1, 3, 4). Orientation is lost, and two active triangles on the same three
            // vertices count once, so the size of the set is not always the number of active
            // triangles.
            std::set< std::array< index_t, 3 > > result;
            const auto& surface_mesh = mesh();
            for ( index_t t = 0; t < surface_mesh.nb_polygons(); t++ )
            {
                if ( !modifier->is_triangle_active(
                       model->surface( surface ), t ) )
                {
                    continue;
                }
                std::array< index_t, 3 > vertices{};
                for ( const local_index_t k : { 0, 1, 2 } )
                {
                    vertices[k] = surface_mesh.polygon_vertex( { t, k } );
                }
                std::sort( vertices.begin(), vertices.end() );
                result.insert( vertices );
            }
            return result;
        }

        /// Whether some active triangle uses the vertex.
        [[nodiscard]] bool is_vertex_used( index_t vertex ) const
        {
            // The set of active triangles is rebuilt on each call, which suits small test models.
            // A vertex that has only inactive triangles, or none, gives false.
            for ( const auto& triangle : active_triangles() )
            {
                if ( std::find( triangle.begin(), triangle.end(), vertex ) !=
                     triangle.end() )
                {
                    return true;
                }
            }
            return false;
        }
    };

    /// The surface of these points and counter-clockwise triangles, with a
    /// corner at every border vertex and a one-edge line along every border
    /// edge, but for the border edges ending at a free vertex: no line
    /// along them, no corner at a vertex only they reach. The modifier is
    /// built last.
    template< typename Model >
    SurfaceModel< Model > bordered_surface_model(
      const std::vector< Point< SurfaceModel< Model >::dimension > >& points,
      const std::vector< std::array< index_t, 3 > >& triangles,
      const std::set< index_t >& free_vertices = {} )
    {
        CommonModifierModelLibrary::initialize();
        SurfaceModel< Model > result;
        result.model = std::make_unique< Model >();
        result.builder = std::make_unique<
          typename SurfaceModel< Model >::Builder >( *result.model );
        // These references are bound to the heap objects, not to the pointers in the result, so
        // they are unaffected by the result being returned.
        auto& model = *result.model;
        auto& builder = *result.builder;
        // One unique vertex per point, interior and free ones included, since each surface vertex
        // is attached to the unique vertex of its own index below.
        builder.create_unique_vertices( static_cast< index_t >( points.size() ) );
        std::map< std::array< index_t, 2 >, index_t > edge_uses;
        for ( const auto& triangle : triangles )
        {
            for ( const local_index_t k : { 0, 1, 2 } )
            {
                auto key = std::array< index_t, 2 >{ triangle[k],
                                                     triangle[( k + 1 ) % 3] };
                // The two triangles on an edge run along it in opposite directions; sorting the
                // ends brings both uses to the same key. For triangles (0, 1, 2) and (0, 2, 3),
                // edge {0, 2} counts 2 and the four others count 1.
                std::sort( key.begin(), key.end() );
                edge_uses[key]++;
            }
        }
        std::set< index_t > border_vertices;
        std::vector< std::array< index_t, 2 > > border_edges;
        for ( const auto& [edge, uses] : edge_uses )
        {
            // One use means a border edge. On the square of triangles (0, 1, 2) and (0, 2, 3),
            // making vertex 3 free drops edges {0, 3} and {2, 3}: lines remain on {0, 1} and {1,
            // 2}, with corners at 0, 1 and 2. Vertices 0 and 2 keep their corners because another
            // border edge reaches them.
            if ( uses == 1 && !free_vertices.contains( edge[0] ) &&
                 !free_vertices.contains( edge[1] ) )
            {
                // Edges come in the sorted order of the map, each from its lower to its higher
                // vertex. The lines therefore do not follow one another around the border, nor do
                // they all run in the direction of the triangles.
                border_edges.push_back( edge );
                border_vertices.insert( edge[0] );
                border_vertices.insert( edge[1] );
            }
        }
        result.surface = builder.add_surface();
        const auto& surface = model.surface( result.surface );
        {
            auto mesh = builder.surface_mesh_builder( result.surface );
            for ( const auto& point : points )
            {
                mesh->create_point( point );
            }
            for ( const auto& triangle : triangles )
            {
                mesh->create_polygon( std::vector< index_t >{
                  triangle[0], triangle[1], triangle[2] } );
            }
            // Needs all the polygons in place, as adjacency is found between triangles that share
            // an edge.
            mesh->compute_polygon_adjacencies();
        }
        for ( index_t v = 0; v < points.size(); v++ )
        {
            builder.set_unique_vertex( { surface.component_id(), v }, v );
        }
        // Leads from a surface vertex to its corner, for the lines below. Both ends of each kept
        // edge were put in the border vertices, so the at() look-ups find their key.
        absl::flat_hash_map< index_t, uuid > corners;
        for ( const auto vertex : border_vertices )
        {
            const auto id = builder.add_corner();
            corners.emplace( vertex, id );
            result.corner_vertices.push_back( vertex );
            builder.corner_mesh_builder( id )->create_point( points[vertex] );
            // A corner mesh has a single point, hence vertex 0. Sharing the unique vertex is what
            // ties this corner to the surface vertex and to the line ends at the same place.
            builder.set_unique_vertex(
              { model.corner( id ).component_id(), 0 }, vertex );
        }
        for ( const auto& ends : border_edges )
        {
            const auto id = builder.add_line();
            {
                auto mesh = builder.line_mesh_builder( id );
                mesh->create_point( points[ends[0]] );
                mesh->create_point( points[ends[1]] );
                mesh->create_edge( 0, 1 );
            }
            const auto& line = model.line( id );
            for ( const local_index_t v : { 0, 1 } )
            {
                // Line vertex v was created from ends[v], so the same index serves for the unique
                // vertex and for the corner that bounds the line.
                builder.set_unique_vertex( { line.component_id(), v }, ends[v] );
                builder.add_corner_line_boundary_relationship(
                  model.corner( corners.at( ends[v] ) ), line );
            }
            builder.add_line_surface_boundary_relationship( line, surface );
        }
        // By now the meshes, unique vertices and relations are complete, so the modifier starts
        // from the finished model.
        result.modifier = std::make_unique<
          typename SurfaceModel< Model >::Modifier >( model, builder );
        return result;
    }

    /// A planar point: (x, y, 0) in a model, (x, y) in a section.
    template< index_t dimension >
    Point< dimension > planar_point( double x, double y )
    {
        // Only the first two coordinates are set; in 3D the third keeps the value of a
        // default-constructed point.
        Point< dimension > point;
        point.set_value( 0, x );
        point.set_value( 1, y );
        return point;
    }

    /// nx × ny cells of the rectangle [0, width] × [0, height], each split
    /// along its diagonal from (i, j) to (i + 1, j + 1); vertex (i, j) is
    /// i + j (nx + 1). `offset` moves each vertex.
    template< typename Model, typename Offset >
    SurfaceModel< Model > grid_surface_model( index_t nx,
                                              index_t ny,
                                              double width,
                                              double height,
                                              Offset&& offset )
    {
        constexpr auto dimension = SurfaceModel< Model >::dimension;
        std::vector< Point< dimension > > points;
        // Both bounds are inclusive, which gives (nx + 1)(ny + 1) points. The index i must vary
        // fastest, because the triangles below compute vertex numbers on that basis.
        for ( index_t j = 0; j <= ny; j++ )
        {
            for ( index_t i = 0; i <= nx; i++ )
            {
                // Called once per vertex, border included, so an offset that must keep the
                // rectangle's outline has to return zero there. The result needs at least two
                // components, read with [0] and [1].
                const auto shift = offset( i, j );
                // The product with width comes first, so the division is in floating point: width
                // 2, nx 4 and i 1 give 0.5. Both nx and ny must be at least 1, as zero would
                // divide zero by zero.
                points.push_back( planar_point< dimension >(
                  width * i / nx + shift[0], height * j / ny + shift[1] ) );
            }
        }
        std::vector< std::array< index_t, 3 > > triangles;
        for ( index_t j = 0; j < ny; j++ )
        {
            for ( index_t i = 0; i < nx; i++ )
            {
                // The lower left vertex of the cell. With nx = 3, cell (1, 1) has v = 5 and gives
                // triangles (5, 6, 10) and (5, 10, 9), both counter-clockwise as long as the
                // offsets do not fold the cell.
                const auto v = i + j * ( nx + 1 );
                triangles.push_back( { v, v + 1, v + nx + 2 } );
                triangles.push_back( { v, v + nx + 2, v + nx + 1 } );
            }
        }
        // No free vertices are passed, so each of the 2 (nx + ny) border vertices gets a corner:
        // on a 2 by 2 grid, only vertex 4 has none.
        return bordered_surface_model< Model >( points, triangles );
    }
} // namespace quarn::surface_relaxation_testing
