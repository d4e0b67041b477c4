#pragma once

// One-block models for the block relaxation tests and benchmarks, made from
// a tetrahedral solid: its border facets grouped into surfaces, one-edge
// lines where two surfaces meet (and along extra inner edges), corners at
// the line ends (no test framework needed).

#include <algorithm>
#include <array>
#include <cmath>
#include <common/modifier/model_modifier_library.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <functional>
#include <kernova/basic/common.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/components/block.h>
#include <limits>
#include <map>
#include <simplex/solid/relax_blocks.h>
#include <set>
#include <string>
#include <vector>

namespace quarn::block_relaxation_testing
{
    /// The model of the solid: one block meshed with a copy of it (solid
    /// vertex v is unique vertex v); border facet {t, f} in the surface
    /// surface_of( {t, f} ) (surfaces created in increasing order of that
    /// number); a one-edge line along every border edge between two
    /// surfaces and along every listed inner edge (a line inside the
    /// block); a corner at every line end.
    inline BRep bordered_brep(
      const TetrahedralSolid< 3 >& solid,
      const std::function< index_t( const PolyhedronFacet& ) >& surface_of,
      const std::vector< std::array< index_t, 2 > >& inner_lines = {},
      const std::vector< PolyhedronFacet >& inner_surfaces = {} )
    {
        CommonModifierModelLibrary::initialize();
        BRep model;
        BRepBuilder builder{ model };
        builder.create_unique_vertices( solid.nb_vertices() );
        const auto& block = model.block( builder.add_block() );
        {
            auto mesh = builder.block_mesh_builder( block.id() );
            auto& tetrahedra =
              dynamic_cast< TetrahedralSolidBuilder< 3 >& >( *mesh );
            for ( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                mesh->create_point( solid.point( v ) );
            }
            for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                const auto vertices = solid.polyhedron_vertices( t );
                tetrahedra.create_tetrahedron(
                  { vertices[0], vertices[1], vertices[2], vertices[3] } );
            }
            mesh->compute_polyhedron_adjacencies();
        }
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            builder.set_unique_vertex( { block.component_id(), v }, v );
        }
        std::map< index_t, std::vector< std::array< index_t, 3 > > > groups;
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                if ( solid.is_polyhedron_facet_on_border( { t, f } ) )
                {
                    const auto vertices =
                      solid.polyhedron_facet_vertices( { t, f } );
                    groups[surface_of( { t, f } )].push_back(
                      { vertices[0], vertices[1], vertices[2] } );
                }
            }
        }
        std::set< index_t > inner_groups;
        for ( const auto& facet : inner_surfaces )
        {
            const auto group = surface_of( facet );
            inner_groups.insert( group );
            const auto vertices = solid.polyhedron_facet_vertices( facet );
            groups[group].push_back( { vertices[0], vertices[1], vertices[2] } );
        }
        std::map< std::array< index_t, 2 >, std::set< uuid > > edge_surfaces;
        for ( const auto& [group, triangles] : groups )
        {
            const auto& surface = model.surface( builder.add_surface() );
            auto mesh = builder.surface_mesh_builder( surface.id() );
            std::map< index_t, index_t > local;
            for ( const auto& triangle : triangles )
            {
                std::vector< index_t > polygon;
                for ( const local_index_t k : { 0, 1, 2 } )
                {
                    const auto vertex = triangle[k];
                    if ( !local.contains( vertex ) )
                    {
                        local[vertex] =
                          mesh->create_point( solid.point( vertex ) );
                        builder.set_unique_vertex(
                          { surface.component_id(), local[vertex] }, vertex );
                    }
                    polygon.push_back( local[vertex] );
                    auto edge =
                      std::array< index_t, 2 >{ vertex,
                                                triangle[( k + 1 ) % 3] };
                    std::sort( edge.begin(), edge.end() );
                    edge_surfaces[edge].insert( surface.id() );
                }
                mesh->create_polygon( polygon );
            }
            mesh->compute_polygon_adjacencies();
            if ( inner_groups.contains( group ) )
            {
                builder.add_surface_block_internal_relationship( surface,
                                                                 block );
            }
            else
            {
                builder.add_surface_block_boundary_relationship( surface,
                                                                 block );
            }
        }
        std::map< std::array< index_t, 2 >, std::set< uuid > > line_ends;
        for ( const auto& [edge, surfaces] : edge_surfaces )
        {
            if ( surfaces.size() > 1 )
            {
                line_ends.emplace( edge, surfaces );
            }
        }
        for ( auto edge : inner_lines )
        {
            std::sort( edge.begin(), edge.end() );
            line_ends.emplace( edge, std::set< uuid >{} );
        }
        std::map< index_t, uuid > corners;
        for ( const auto& [edge, surfaces] : line_ends )
        {
            for ( const auto vertex : edge )
            {
                if ( corners.contains( vertex ) )
                {
                    continue;
                }
                const auto id = builder.add_corner();
                corners.emplace( vertex, id );
                builder.corner_mesh_builder( id )->create_point(
                  solid.point( vertex ) );
                builder.set_unique_vertex(
                  { model.corner( id ).component_id(), 0 }, vertex );
            }
        }
        for ( const auto& [edge, surfaces] : line_ends )
        {
            const auto& line = model.line( builder.add_line() );
            auto mesh = builder.line_mesh_builder( line.id() );
            for ( const local_index_t v : { 0, 1 } )
            {
                mesh->create_point( solid.point( edge[v] ) );
                builder.set_unique_vertex( { line.component_id(), v },
                                           edge[v] );
                builder.add_corner_line_boundary_relationship(
                  model.corner( corners.at( edge[v] ) ), line );
            }
            mesh->create_edge( 0, 1 );
            for ( const auto& surface : surfaces )
            {
                builder.add_line_surface_boundary_relationship(
                  line, model.surface( surface ) );
            }
            if ( surfaces.empty() )
            {
                builder.add_line_block_internal_relationship( line, block );
            }
        }
        return model;
    }

    /// The solid of the tetrahedra, each reoriented to a positive volume.
    inline test::SolidFixture positive_solid(
      const std::vector< Point< 3 > >& points,
      std::vector< std::array< index_t, 4 > > tetrahedra )
    {
        for ( auto& tetrahedron : tetrahedra )
        {
            const Tetrahedron geometry{ points[tetrahedron[0]],
                                        points[tetrahedron[1]],
                                        points[tetrahedron[2]],
                                        points[tetrahedron[3]] };
            if ( tetrahedron_volume_sign( geometry ) != SIGN::positive )
            {
                std::swap( tetrahedron[2], tetrahedron[3] );
            }
        }
        return test::make_solid( points, tetrahedra );
    }

    /// `nb_ring` tetrahedra around the axis edge {0, 1} from (0, 0, -height)
    /// to (0, 0, height), the ring vertices 2.. on the unit circle of the
    /// plane z = 0 (starting at (1, 0, 0)), every tetrahedron positive.
    inline test::SolidFixture make_axis_bipyramid( index_t nb_ring,
                                                   double height )
    {
        std::vector< Point< 3 > > points{ Point< 3 >{ { 0, 0, -height } },
                                          Point< 3 >{ { 0, 0, height } } };
        std::vector< std::array< index_t, 4 > > tetrahedra;
        for ( index_t i = 0; i < nb_ring; i++ )
        {
            const auto angle = 2 * 3.14159265358979323846 * i / nb_ring;
            points.push_back(
              Point< 3 >{ { std::cos( angle ), std::sin( angle ), 0 } } );
            tetrahedra.push_back( { 0, 1, 2 + i, 2 + ( i + 1 ) % nb_ring } );
        }
        return positive_solid( points, tetrahedra );
    }

    /// Two tetrahedra sharing the triangle of the unit circle's third roots
    /// in the plane z = 0 (vertices 0, 1, 2), with apexes 3 = (0, 0, height)
    /// and 4 = (0, 0, -height), both positive; the shared facet is {0, 0}
    /// of tetrahedron 0; as a model whose every border triangle is a
    /// surface and every outer edge a line; the shared triangle is an inner
    /// surface when asked.
    inline BRep facet_pair_brep( double height, bool inner_surface )
    {
        std::vector< Point< 3 > > points;
        for ( index_t i = 0; i < 3; i++ )
        {
            const auto angle = 2 * 3.14159265358979323846 * i / 3;
            points.push_back(
              Point< 3 >{ { std::cos( angle ), std::sin( angle ), 0 } } );
        }
        points.push_back( Point< 3 >{ { 0, 0, height } } );
        points.push_back( Point< 3 >{ { 0, 0, -height } } );
        const auto fixture =
          positive_solid( points, { { 3, 0, 1, 2 }, { 4, 0, 2, 1 } } );
        const auto& solid = *fixture.solid;
        std::vector< PolyhedronFacet > inner;
        if ( inner_surface )
        {
            inner.push_back( { 0, 0 } );
        }
        return bordered_brep(
          solid,
          [&solid]( const PolyhedronFacet& facet ) -> index_t
          {
              // The shared triangle is one surface seen from both sides.
              return solid.is_polyhedron_facet_on_border( facet )
                       ? 4 * facet.polyhedron_id + facet.facet_id
                       : 100;
          },
          {}, inner );
    }

    /// The bipyramid as a model whose every border triangle is a surface
    /// and every outer edge a line.
    inline BRep bipyramid_brep(
      index_t nb_ring,
      double height,
      const std::vector< std::array< index_t, 2 > >& inner_lines = {} )
    {
        const auto fixture = make_axis_bipyramid( nb_ring, height );
        return bordered_brep(
          *fixture.solid,
          []( const PolyhedronFacet& facet )
          { return 4 * facet.polyhedron_id + facet.facet_id; },
          inner_lines );
    }

    /// make_cube( n, jitter ) as a model whose six faces are surfaces.
    inline BRep cube_brep( index_t n, double jitter )
    {
        const auto fixture = test::make_cube( n, jitter );
        const auto& solid = *fixture.solid;
        return bordered_brep(
          solid,
          [&solid, n]( const PolyhedronFacet& facet ) -> index_t
          {
              const auto vertices = solid.polyhedron_facet_vertices( facet );
              for ( const local_index_t axis : { 0, 1, 2 } )
              {
                  for ( const index_t side : { 0u, 1u } )
                  {
                      const auto value = static_cast< double >( side * n );
                      if ( std::all_of( vertices.begin(), vertices.end(),
                                        [&]( index_t v ) {
                                            return solid.point( v ).value(
                                                     axis ) == value;
                                        } ) )
                      {
                          return 2 * axis + side;
                      }
                  }
              }
              return 6;
          } );
    }

    /// The relaxation attributes the mesh still holds ("vertex stamp",
    /// "vertex fixed", "polyhedron stamp", "polyhedron quality").
    inline std::vector< std::string > relaxation_attributes(
      const TetrahedralSolid< 3 >& solid )
    {
        std::vector< std::string > held;
        for ( const auto* name : { "stamp", "fixed" } )
        {
            if ( solid.vertex_attribute_manager().attribute_exists( name ) )
            {
                held.push_back( std::string{ "vertex " } + name );
            }
        }
        for ( const auto* name : { "stamp", "quality" } )
        {
            if ( solid.polyhedron_attribute_manager().attribute_exists( name ) )
            {
                held.push_back( std::string{ "polyhedron " } + name );
            }
        }
        return held;
    }

    /// Count, total volume and smallest quality of the active tetrahedra
    /// of a block mesh, and whether one holds both given vertices.
    struct ActiveTetrahedra
    {
        index_t nb_tetrahedra{ 0 };
        double volume{ 0 };
        double smallest_quality{ std::numeric_limits< double >::max() };
        bool holds_edge{ false };
    };

    template< typename IsActive >
    ActiveTetrahedra summarize_active( const TetrahedralSolid< 3 >& solid,
                                       const IsActive& is_active,
                                       const std::array< index_t, 2 >& edge )
    {
        ActiveTetrahedra summary;
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            if ( !is_active( t ) )
            {
                continue;
            }
            const auto tetrahedron = solid.tetrahedron( t );
            summary.nb_tetrahedra++;
            summary.volume += tetrahedron_signed_volume( tetrahedron );
            summary.smallest_quality = std::min(
              summary.smallest_quality, tetrahedron_quality( tetrahedron ) );
            const auto vertices = solid.polyhedron_vertices( t );
            const auto holds = [&vertices]( index_t v )
            {
                return std::find( vertices.begin(), vertices.end(), v ) !=
                       vertices.end();
            };
            summary.holds_edge =
              summary.holds_edge || ( holds( edge[0] ) && holds( edge[1] ) );
        }
        return summary;
    }
} // namespace quarn::block_relaxation_testing
