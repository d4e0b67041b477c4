#pragma once

#include <algorithm>
#include <array>
#include <common/cutter/cutter_solid_library.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <functional>
#include <kernova/basic/exception.h>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

/// Solids to cut, for tests and benchmarks.
namespace quarn::testing
{
    /// A solid with its editor.
    struct CutSolid
    {
        explicit CutSolid( test::SolidFixture solid_fixture )
          : fixture( std::move( solid_fixture ) )
          , solid( *fixture.solid )
          , modifier(
              std::make_unique< TetrahedralSolidModifier >( *fixture.solid,
                                                            *fixture.builder ) )
        {
            CommonCutterSolidLibrary::initialize();
        }

        test::SolidFixture fixture;
        const TetrahedralSolid< 3 >& solid;
        std::unique_ptr< TetrahedralSolidModifier > modifier;
    };

    /// The jittered cube [0, n]^3 of test::make_cube.
    inline CutSolid make_cut_cube( index_t n, double jitter = 0.2 )
    {
        return CutSolid{ test::make_cube( n, jitter ) };
    }

    /// Whether an active tetrahedron uses the vertex.
    inline bool is_vertex_in_use( const CutSolid& cut, index_t vertex )
    {
        const auto link = cut.solid.polyhedron_around_vertex( vertex );
        return link &&
               cut.modifier->is_tetrahedron_active( link->polyhedron_id );
    }

    /// Two random vertices of the cube [0, n]^3, distinct, in use, at most
    /// `reach` cells apart along each axis.
    inline std::array< index_t, 2 > random_cube_pair( const CutSolid& cut,
                                                      index_t n,
                                                      index_t reach,
                                                      std::mt19937& random )
    {
        std::uniform_int_distribution< index_t > coordinate{ 0, n };
        std::uniform_int_distribution< int > offset{
            -static_cast< int >( reach ), static_cast< int >( reach )
        };
        while ( true )
        {
            std::array< index_t, 3 > a;
            std::array< index_t, 3 > b;
            bool inside{ true };
            for ( const auto c : { 0, 1, 2 } )
            {
                a[c] = coordinate( random );
                const auto shifted =
                  static_cast< int >( a[c] ) + offset( random );
                inside =
                  inside && shifted >= 0 && shifted <= static_cast< int >( n );
                b[c] = static_cast< index_t >( std::max( shifted, 0 ) );
            }
            const auto begin = test::cube_vertex( n, a[0], a[1], a[2] );
            const auto end = test::cube_vertex( n, b[0], b[1], b[2] );
            if ( inside && begin != end && is_vertex_in_use( cut, begin ) &&
                 is_vertex_in_use( cut, end ) )
            {
                return { begin, end };
            }
        }
    }

    /// Points and tetrahedra of the active solid.
    inline std::pair< std::vector< Point< 3 > >,
                      std::set< std::array< index_t, 4 > > >
    active_solid( const CutSolid& cut )
    {
        std::vector< Point< 3 > > points;
        for ( index_t v = 0; v < cut.solid.nb_vertices(); ++v )
        {
            points.push_back( cut.solid.point( v ) );
        }
        std::set< std::array< index_t, 4 > > tetrahedra;
        for ( index_t t = 0; t < cut.solid.nb_polyhedra(); ++t )
        {
            if ( cut.modifier->is_tetrahedron_active( t ) )
            {
                const auto vertices = cut.solid.polyhedron_vertices( t );
                tetrahedra.insert(
                  { vertices[0], vertices[1], vertices[2], vertices[3] } );
            }
        }
        return { points, tetrahedra };
    }

    /// The message of the KernovaException that `action` raises, empty
    /// when it raises none.
    inline std::string failure_message( const std::function< void() >& action )
    {
        try
        {
            action();
        }
        catch ( const KernovaException& exception )
        {
            return exception.what();
        }
        return {};
    }
} // namespace quarn::testing
