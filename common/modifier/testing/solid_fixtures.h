#pragma once

// Small tetrahedral solids for the editor tests.

#include <algorithm>
#include <array>
#include <cmath>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <kernova/basic/common.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/geometry/point.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <kernova/mesh/mesh_library.h>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quarn::test
{
    /// A solid and its builder.
    struct SolidFixture
    {
        std::unique_ptr< TetrahedralSolid< 3 > > solid;
        std::unique_ptr< TetrahedralSolidBuilder< 3 > > builder;
    };

    /// Builds the solid from points and tetrahedra, with computed
    /// adjacencies.
    inline SolidFixture make_solid(
      const std::vector< Point< 3 > >& points,
      const std::vector< std::array< index_t, 4 > >& tetrahedra )
    {
        KernovaMeshLibrary::initialize();
        SolidFixture fixture;
        fixture.solid = TetrahedralSolid< 3 >::create();
        fixture.builder =
          TetrahedralSolidBuilder< 3 >::create( *fixture.solid );
        for ( const auto& point : points )
        {
            fixture.builder->create_point( point );
        }
        for ( const auto& tetrahedron : tetrahedra )
        {
            fixture.builder->create_tetrahedron( tetrahedron );
        }
        fixture.builder->compute_polyhedron_adjacencies();
        return fixture;
    }

    /// Four tetrahedra {0, 1, 2 + i, 2 + (i + 1) % 4} around the axis edge
    /// {0, 1}: 0 = (0, 0, -1), 1 = (0, 0, 1), ring 2..5 = (1, 0, 0),
    /// (0, 1, 0), (-1, 0, 0), (0, -1, 0).
    inline SolidFixture make_octahedron()
    {
        return make_solid(
          { Point< 3 >{ { 0, 0, -1 } },
            Point< 3 >{ { 0, 0, 1 } },
            Point< 3 >{ { 1, 0, 0 } },
            Point< 3 >{ { 0, 1, 0 } },
            Point< 3 >{ { -1, 0, 0 } },
            Point< 3 >{ { 0, -1, 0 } } },
          { { 0, 1, 2, 3 }, { 0, 1, 3, 4 }, { 0, 1, 4, 5 }, { 0, 1, 5, 2 } } );
    }

    /// Three tetrahedra {0, 1, 2, 3}, {0, 1, 3, 4}, {0, 1, 4, 5} on the open
    /// ring 2..5 around the border edge {0, 1}: 0 = (0, 0, -1), 1 = (0, 0, 1),
    /// 2 = (1, 0, 0), 3 = (0, 1, 0), 4 = (0, 0.5, 0.2), 5 = (-1, 0, 0). The
    /// middle one is flat (3 and 4 lie in the plane x = 0 of the edge); the
    /// border facets {0, 1, 2} and {0, 1, 5} lie in the plane y = 0.
    inline SolidFixture make_open_fan_with_a_flat_middle()
    {
        return make_solid(
          { Point< 3 >{ { 0, 0, -1 } },
            Point< 3 >{ { 0, 0, 1 } },
            Point< 3 >{ { 1, 0, 0 } },
            Point< 3 >{ { 0, 1, 0 } },
            Point< 3 >{ { 0, 0.5, 0.2 } },
            Point< 3 >{ { -1, 0, 0 } } },
          { { 0, 1, 2, 3 }, { 0, 1, 3, 4 }, { 0, 1, 4, 5 } } );
    }

    /// {0, 1, 2, 3} and {1, 2, 3, 4} sharing the facet {1, 2, 3}:
    /// (0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 1).
    inline SolidFixture make_two_tetrahedra()
    {
        return make_solid( { Point< 3 >{ { 0, 0, 0 } },
                             Point< 3 >{ { 1, 0, 0 } },
                             Point< 3 >{ { 0, 1, 0 } },
                             Point< 3 >{ { 0, 0, 1 } },
                             Point< 3 >{ { 1, 1, 1 } } },
                           { { 0, 1, 2, 3 }, { 1, 2, 3, 4 } } );
    }

    /// Two tetrahedra on the vertices 0 to 3, glued along their facets
    /// {0, 1, 2} and {0, 1, 3}, with outer neighbours C, D on {1, 2, 3} and
    /// E, F on {0, 2, 3}. The pair (4 and 5) is created last so that the
    /// vertex links name it.
    inline SolidFixture make_double_adjacency()
    {
        auto fixture = make_solid( { Point< 3 >{ { 0, 0, 0 } },
                                     Point< 3 >{ { 1, 0, 0 } },
                                     Point< 3 >{ { 0, 1, 0 } },
                                     Point< 3 >{ { 0, 0, 1 } },
                                     Point< 3 >{ { 1, 1, 1 } },
                                     Point< 3 >{ { 2, 2, 2 } },
                                     Point< 3 >{ { -1, 1, 1 } },
                                     Point< 3 >{ { -2, 2, 2 } } },
                                   { { 1, 2, 3, 4 },
                                     { 1, 2, 3, 5 },
                                     { 0, 2, 3, 6 },
                                     { 0, 2, 3, 7 },
                                     { 0, 1, 2, 3 },
                                     { 1, 0, 2, 3 } } );
        auto& builder = *fixture.builder;
        const auto join = [&builder]( const PolyhedronFacet& first,
                                      const PolyhedronFacet& second )
        {
            builder.set_polyhedron_adjacent( first, second.polyhedron_id );
            builder.set_polyhedron_adjacent( second, first.polyhedron_id );
        };
        join( { 4, 0 }, { 0, 3 } );
        join( { 5, 1 }, { 1, 3 } );
        join( { 4, 1 }, { 2, 3 } );
        join( { 5, 0 }, { 3, 3 } );
        return fixture;
    }

    /// `nb_ring` tetrahedra {0, 1, 2 + i, 2 + (i + 1) % nb_ring} around the
    /// axis edge {0, 1}, 0 = (0, 0, -1), 1 = (0, 0, 1), the ring 2.. on the
    /// unit circle of the plane z = 0.
    inline SolidFixture make_bipyramid( index_t nb_ring = 3 )
    {
        std::vector< Point< 3 > > points{ Point< 3 >{ { 0, 0, -1 } },
                                          Point< 3 >{ { 0, 0, 1 } } };
        std::vector< std::array< index_t, 4 > > tetrahedra;
        for ( index_t i = 0; i < nb_ring; i++ )
        {
            const auto angle = 2 * std::numbers::pi * i / nb_ring;
            points.push_back(
              Point< 3 >{ { std::cos( angle ), std::sin( angle ), 0 } } );
            tetrahedra.push_back( { 0, 1, 2 + i, 2 + ( i + 1 ) % nb_ring } );
        }
        return make_solid( points, tetrahedra );
    }

    /// The base solid's points, `moved` replacing some, and tetrahedra, then
    /// `points` and `tetrahedra` appended, each appended tetrahedron turned
    /// positive.
    inline SolidFixture make_extended_solid(
      const SolidFixture& base,
      const std::vector< std::pair< index_t, Point< 3 > > >& moved,
      const std::vector< Point< 3 > >& points,
      const std::vector< std::array< index_t, 4 > >& tetrahedra )
    {
        const auto& solid = *base.solid;
        std::vector< Point< 3 > > all_points;
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            all_points.push_back( solid.point( v ) );
        }
        for ( const auto& [vertex, point] : moved )
        {
            all_points[vertex] = point;
        }
        all_points.insert( all_points.end(), points.begin(), points.end() );
        std::vector< std::array< index_t, 4 > > all_tetrahedra;
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            const auto vertices = solid.polyhedron_vertices( t );
            all_tetrahedra.push_back(
              { vertices[0], vertices[1], vertices[2], vertices[3] } );
        }
        for ( auto added : tetrahedra )
        {
            if ( tetrahedron_volume_sign( Tetrahedron{
                   all_points[added[0]], all_points[added[1]],
                   all_points[added[2]], all_points[added[3]] } ) !=
                 SIGN::positive )
            {
                std::swap( added[2], added[3] );
            }
            all_tetrahedra.push_back( added );
        }
        return make_solid( all_points, all_tetrahedra );
    }

    /// The pentagonal bipyramid around {0, 1}, a tetrahedron far away
    /// holding the edge {2, 4}, {2, 4, 7, 8}, and two tetrahedra {1, 2, 3, 8}
    /// and {2, 3, 8, 7} joining it to the bipyramid through facets, so that
    /// the tetrahedra around 2 are one star. `vertex_2` replaces the point
    /// of the ring vertex 2 when given.
    inline SolidFixture make_bipyramid_with_diagonal(
      const std::optional< Point< 3 > >& vertex_2 = std::nullopt )
    {
        std::vector< std::pair< index_t, Point< 3 > > > moved;
        if ( vertex_2 )
        {
            moved.emplace_back( 2, *vertex_2 );
        }
        return make_extended_solid(
          make_bipyramid( 5 ), moved,
          { Point< 3 >{ { 0, 0, 5 } }, Point< 3 >{ { 3, 0, 5 } } },
          { { 2, 4, 7, 8 }, { 1, 2, 3, 8 }, { 2, 3, 8, 7 } } );
    }

    /// make_two_tetrahedra, vertex 0 moved to `vertex_0`, with the edge
    /// {0, 4} (which the swap of their shared facet {1, 2, 3} makes) held
    /// by {0, 4, 5, 6} and {0, 2, 4, 5}, themselves joined to the pair
    /// through {0, 1, 2, 5}, {0, 1, 5, 6} and {1, 2, 4, 5}: the tetrahedra
    /// around each vertex are one star.
    inline SolidFixture make_two_tetrahedra_with_diagonal(
      const Point< 3 >& vertex_0 )
    {
        return make_extended_solid(
          make_two_tetrahedra(), { { 0, vertex_0 } },
          { Point< 3 >{ { 3, 3, -2 } }, Point< 3 >{ { -2, 3, 3 } } },
          { { 0, 4, 5, 6 },
            { 0, 1, 2, 5 },
            { 0, 1, 5, 6 },
            { 1, 2, 4, 5 },
            { 0, 2, 4, 5 } } );
    }

    /// Index of vertex (x, y, z) in make_cube( n ).
    inline index_t cube_vertex( index_t n, index_t x, index_t y, index_t z )
    {
        return x + ( n + 1 ) * ( y + ( n + 1 ) * z );
    }

    /// Appends the six positive tetrahedra of the unit cell whose lowest
    /// corner is `cell`, around its diagonal from that corner to the
    /// highest one; `vertex` gives the index of a corner (and may append
    /// its point).
    template< typename VertexOf >
    void add_cell_tetrahedra(
      std::vector< Point< 3 > >& points,
      const std::array< index_t, 3 >& cell,
      VertexOf&& vertex,
      std::vector< std::array< index_t, 4 > >& tetrahedra )
    {
        static constexpr std::array< std::array< index_t, 3 >, 6 > AXES{
            { { 0, 1, 2 },
              { 0, 2, 1 },
              { 1, 0, 2 },
              { 1, 2, 0 },
              { 2, 0, 1 },
              { 2, 1, 0 } }
        };
        for ( const auto& axes : AXES )
        {
            auto corner = cell;
            std::array< index_t, 4 > tetrahedron;
            tetrahedron[0] = vertex( corner );
            for ( const auto i : { 0, 1, 2 } )
            {
                corner[axes[i]]++;
                tetrahedron[i + 1] = vertex( corner );
            }
            const Tetrahedron geometry{ points[tetrahedron[0]],
                                        points[tetrahedron[1]],
                                        points[tetrahedron[2]],
                                        points[tetrahedron[3]] };
            if ( tetrahedron_volume_sign( geometry ) != SIGN::positive )
            {
                std::swap( tetrahedron[2], tetrahedron[3] );
            }
            tetrahedra.push_back( tetrahedron );
        }
    }

    /// The cube [0, n]^3, each unit cell split in six positive tetrahedra
    /// around its diagonal from its lowest to its highest corner. Inner
    /// vertices move by up to `jitter` along each axis, deterministically.
    inline SolidFixture make_cube( index_t n, double jitter = 0 )
    {
        std::vector< Point< 3 > > points;
        points.reserve( ( n + 1 ) * ( n + 1 ) * ( n + 1 ) );
        for ( index_t z = 0; z <= n; z++ )
        {
            for ( index_t y = 0; y <= n; y++ )
            {
                for ( index_t x = 0; x <= n; x++ )
                {
                    std::array< double, 3 > coordinates{
                        static_cast< double >( x ),
                        static_cast< double >( y ),
                        static_cast< double >( z )
                    };
                    const auto inner =
                      x > 0 && y > 0 && z > 0 && x < n && y < n && z < n;
                    for ( const auto c : { 0, 1, 2 } )
                    {
                        if ( inner )
                        {
                            const auto seed = 7919 * points.size() + 104729 * c;
                            coordinates[c] +=
                              jitter *
                              ( static_cast< double >( seed % 2001 ) / 1000. -
                                1 );
                        }
                    }
                    points.push_back( Point< 3 >{ coordinates } );
                }
            }
        }
        std::vector< std::array< index_t, 4 > > tetrahedra;
        tetrahedra.reserve( 6 * n * n * n );
        for ( index_t z = 0; z < n; z++ )
        {
            for ( index_t y = 0; y < n; y++ )
            {
                for ( index_t x = 0; x < n; x++ )
                {
                    add_cell_tetrahedra(
                      points, { x, y, z },
                      [n]( const std::array< index_t, 3 >& corner )
                      { return cube_vertex( n, corner[0], corner[1], corner[2] ); },
                      tetrahedra );
                }
            }
        }
        return make_solid( points, tetrahedra );
    }

    /// The facet edge running from v0 to v1.
    inline PolyhedronFacetEdge facet_edge( const TetrahedralSolid< 3 >& solid,
                                           index_t v0,
                                           index_t v1 )
    {
        return solid.polyhedron_facet_edge_from_vertices( { v0, v1 } ).value();
    }

    /// Calls `action` once per edge of the solid, with its vertices sorted.
    template< typename Action >
    void for_each_edge( const TetrahedralSolid< 3 >& solid, Action&& action )
    {
        std::set< std::array< index_t, 2 > > visited;
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            for ( auto edge : solid.polyhedron_edges_vertices( t ) )
            {
                std::sort( edge.begin(), edge.end() );
                if ( visited.insert( edge ).second )
                {
                    action( edge );
                }
            }
        }
    }

    /// Sum of the signed volumes of the active tetrahedra.
    inline double active_volume( const TetrahedralSolidModifier& modifier )
    {
        const auto& solid = modifier.solid();
        double volume{ 0 };
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            if ( modifier.is_tetrahedron_active( t ) )
            {
                volume += tetrahedron_signed_volume( solid.tetrahedron( t ) );
            }
        }
        return volume;
    }

    /// Where the active tetrahedra are not one manifold: a facet held by
    /// more than two of them, or an edge whose tetrahedra, walked around it
    /// through adjacencies, are fewer than those holding it (several fans).
    inline std::vector< std::string > manifold_problems(
      const TetrahedralSolidModifier& modifier )
    {
        const auto& solid = modifier.solid();
        std::map< std::array< index_t, 3 >, index_t > facet_uses;
        std::map< std::array< index_t, 2 >, std::pair< index_t, index_t > >
          edge_uses;
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            if ( !modifier.is_tetrahedron_active( t ) )
            {
                continue;
            }
            for ( auto facet : solid.polyhedron_facets_vertices( t ) )
            {
                std::sort( facet.begin(), facet.end() );
                facet_uses[{ facet[0], facet[1], facet[2] }]++;
            }
            for ( auto edge : solid.polyhedron_edges_vertices( t ) )
            {
                std::sort( edge.begin(), edge.end() );
                auto& uses = edge_uses.try_emplace( edge, 0, t ).first->second;
                uses.first++;
            }
        }
        std::vector< std::string > problems;
        for ( const auto& [facet, uses] : facet_uses )
        {
            if ( uses > 2 )
            {
                problems.push_back( "Facet " + std::to_string( facet[0] ) +
                                    " " + std::to_string( facet[1] ) + " " +
                                    std::to_string( facet[2] ) + " is held by " +
                                    std::to_string( uses ) + " tetrahedra" );
            }
        }
        for ( const auto& [edge, uses] : edge_uses )
        {
            const auto around = solid.polyhedra_around_edge(
              edge, uses.second );
            if ( around.size() != uses.first )
            {
                problems.push_back(
                  "Edge " + std::to_string( edge[0] ) + " " +
                  std::to_string( edge[1] ) + " has " +
                  std::to_string( around.size() ) + " of its " +
                  std::to_string( uses.first ) + " tetrahedra around it" );
            }
        }
        return problems;
    }

    /// What the base invariants find wrong in the solid over its active
    /// tetrahedra, all of positive volume, and facets whose activity differs
    /// from their use by active tetrahedra; empty when sound. A vertex that
    /// no active tetrahedron uses any more may keep its link to a replaced
    /// tetrahedron until cleaning.
    inline std::vector< std::string > solid_problems(
      const TetrahedralSolidModifier& modifier )
    {
        const auto& solid = modifier.solid();
        std::vector< bool > used( solid.nb_vertices(), false );
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            if ( modifier.is_tetrahedron_active( t ) )
            {
                for ( const auto v : solid.polyhedron_vertices( t ) )
                {
                    used[v] = true;
                }
            }
        }
        std::vector< std::string > problems;
        detail::check_mesh_invariants(
          solid,
          [&modifier]( index_t t )
          { return modifier.is_tetrahedron_active( t ); },
          &problems,
          true );
        if ( solid.are_facets_enabled() )
        {
            const auto& facets = solid.facets();
            std::vector< bool > facet_used( facets.nb_facets(), false );
            for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                if ( !modifier.is_tetrahedron_active( t ) )
                {
                    continue;
                }
                for ( const auto& vertices :
                      solid.polyhedron_facets_vertices( t ) )
                {
                    facet_used[facets.facet_from_vertices( vertices ).value()] =
                      true;
                }
            }
            for ( index_t f = 0; f < facets.nb_facets(); f++ )
            {
                if ( modifier.is_facet_active( f ) != facet_used[f] )
                {
                    problems.push_back( "Facet " + std::to_string( f ) +
                                        ( facet_used[f]
                                            ? " is used but inactive"
                                            : " is unused but active" ) );
                }
            }
        }
        std::erase_if(
          problems,
          [&used]( const std::string& problem )
          {
              for ( index_t v = 0; v < used.size(); v++ )
              {
                  if ( !used[v] &&
                       problem.starts_with( "Vertex " + std::to_string( v ) +
                                            " is linked to polyhedron " ) )
                  {
                      return true;
                  }
              }
              return false;
          } );
        return problems;
    }
} // namespace quarn::test
