/*
 * Builds jittered cubes together with their editor and cuts them along vertex paths and triangular
 * patches. To recover a triangle, its three sides are cut first, the resulting vertex chains are
 * turned into oriented front edges, and the patch is cut inside that front; the order matters
 * because the front must consist of edges that exist in the solid. Other helpers pick random
 * vertex pairs and capture the active tetrahedra, so that sequential and concurrent runs of the
 * same cuts can be compared.
 */
#pragma once

#include <algorithm>
#include <array>
#include <common/cutter/cutter_solid_library.h>
#include <common/cutter/solid_cut_patch.h>
#include <common/cutter/solid_cut_path.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <functional>
#include <kernova/async/task.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/solid_edges.h>
#include <optional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

/// Solids to cut, for tests and benchmarks.
namespace quarn::cutter_testing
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

        // Must be declared before solid and modifier: members are initialized in declaration order
        // and both are built from this one. The reference in solid rules out assignment, but move
        // construction still works, which std::vector needs.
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
        // Rests on the one tetrahedron that the solid links to the vertex; a vertex without a link
        // counts as unused.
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
        // Draws until a pair fits and has no other exit, so n and reach must be at least 1: with
        // reach 0 both vertices would coincide each time.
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
                // The clamp only keeps a negative value out of index_t; inside already rejects the
                // pair. With a[c] = 1 and an offset of -3, shifted is -2 and b[c] becomes 0.
                b[c] = static_cast< index_t >( std::max( shifted, 0 ) );
            }
            const auto begin = test::cube_vertex( n, a[0], a[1], a[2] );
            const auto end = test::cube_vertex( n, b[0], b[1], b[2] );
            // inside is tested first, so an index computed from a coordinate beyond n never
            // reaches the solid.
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
            // The solid's count includes inactive tetrahedra, hence the filter. The set drops the
            // numbering of the tetrahedra, but the vertex order within each one still counts in a
            // comparison.
            if ( cut.modifier->is_tetrahedron_active( t ) )
            {
                const auto vertices = cut.solid.polyhedron_vertices( t );
                tetrahedra.insert(
                  { vertices[0], vertices[1], vertices[2], vertices[3] } );
            }
        }
        return { points, tetrahedra };
    }

    /// Runs `run( solid, seed )` on fresh jittered cubes of the given size,
    /// one after the other and then from concurrent tasks, and returns both
    /// sets of active solids.
    template< typename Run >
    std::pair< std::vector< decltype( active_solid( std::declval< CutSolid& >() ) ) >,
               std::vector< decltype( active_solid( std::declval< CutSolid& >() ) ) > >
      sequential_and_concurrent_runs( index_t size, int nb_solids, const Run& run )
    {
        std::vector< CutSolid > sequential;
        std::vector< CutSolid > concurrent;
        for ( int s = 0; s < nb_solids; ++s )
        {
            // Both vectors are filled before the first task starts; a later push_back could move
            // the solids that tasks refer to.
            sequential.push_back( make_cut_cube( size ) );
            concurrent.push_back( make_cut_cube( size ) );
            run( sequential.back(), 100u + static_cast< unsigned >( s ) );
        }
        std::vector< async::Task< void > > tasks;
        async::run_group(
          [&]( async::TaskGroup& group )
          {
              for ( int s = 0; s < nb_solids; ++s )
              {
                  // run is shared by reference between the tasks, so it must allow concurrent
                  // calls. s is captured by value, since the loop goes on changing it.
                  tasks.push_back( group.spawn(
                    [&run, &concurrent, s] {
                        run( concurrent[s], 100u + static_cast< unsigned >( s ) );
                    } ) );
              }
          } );
        async::get_in_order( tasks );
        std::pair< std::vector< decltype( active_solid( std::declval< CutSolid& >() ) ) >,
                   std::vector< decltype( active_solid( std::declval< CutSolid& >() ) ) > >
          result;
        for ( int s = 0; s < nb_solids; ++s )
        {
            // Entries at the same index come from the same size and the same seed, 100 + s, so the
            // two results can be compared one to one.
            result.first.push_back( active_solid( sequential[s] ) );
            result.second.push_back( active_solid( concurrent[s] ) );
        }
        return result;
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
            // The text is copied into the string before the exception dies. Other exception types
            // pass through.
            return exception.what();
        }
        return {};
    }
    /// The front edges joining consecutive vertices of the chains, in
    /// order; empty when two of them share no edge.
    inline std::vector< PatchFrontEdge > front_of_chains(
      const CutSolid& cut,
      const std::vector< std::vector< index_t > >& chains )
    {
        cut.solid.enable_edges();
        std::vector< PatchFrontEdge > front;
        for ( const auto& chain : chains )
        {
            for ( std::size_t v = 1; v < chain.size(); ++v )
            {
                const auto edge = cut.solid.edges().edge_from_vertices(
                  { chain[v - 1], chain[v] } );
                // A repeated vertex or a missing edge discards the whole front, not just this
                // link.
                if ( !edge || chain[v - 1] == chain[v] )
                {
                    return {};
                }
                // The flag tells whether the chain follows the edge's own vertex order: for an
                // edge stored as 4, 9, the chain 4, 9 gives true and 9, 4 gives false.
                front.push_back(
                  { edge.value(),
                    cut.solid.edges().edge_vertices( edge.value() )[0] ==
                      chain[v - 1] } );
            }
        }
        return front;
    }

    /// The front of the triangle of three solid vertices after cutting its
    /// sides along paths, as the inserter does; empty when a side cut
    /// fails.
    inline std::vector< PatchFrontEdge > cut_triangle_sides(
      CutSolid& cut,
      const std::array< index_t, 3 >& corners )
    {
        std::vector< std::vector< index_t > > chains;
        for ( const auto side : { 0, 1, 2 } )
        {
            try
            {
                // The modulo closes the loop: sides 0-1, 1-2 and 2-0, so the chains run one way
                // round the triangle.
                const auto info = cut_along_path( cut.solid, *cut.modifier,
                                                  corners[side],
                                                  corners[( side + 1 ) % 3] );
                std::vector< index_t > chain;
                for ( const auto& vertex : info.vertices )
                {
                    chain.push_back( vertex.new_element );
                }
                chains.push_back( std::move( chain ) );
            }
            catch ( const CutPathException& )
            {
                // Sides cut before the failure stay cut; nothing is undone here.
                return {};
            }
        }
        for ( auto& chain : chains )
        {
            for ( auto& vertex : chain )
            {
                // A later side may replace a vertex recorded for an earlier one, so the chains are
                // translated only after all three cuts.
                vertex = cut.modifier->updated_vertex( vertex );
            }
        }
        return front_of_chains( cut, chains );
    }

    /// Recovers the triangle of three solid vertices: its sides, then the
    /// patch they bound. Empty when a side cut fails; a failing patch cut
    /// raises.
    inline std::optional< SolidCutInfo > recover_triangle(
      CutSolid& cut,
      const std::array< index_t, 3 >& corners )
    {
        // Copies taken before the sides are cut, so the triangle keeps the original corners
        // whatever the cuts do to the solid's points.
        const std::array< Point< 3 >, 3 > points{
            cut.solid.point( corners[0] ), cut.solid.point( corners[1] ),
            cut.solid.point( corners[2] )
        };
        const Triangle< 3 > triangle{ points[0], points[1], points[2] };
        const auto front = cut_triangle_sides( cut, corners );
        // Also empty when two chain neighbours share no edge, so nullopt covers that case too.
        if ( front.empty() )
        {
            return std::nullopt;
        }
        return cut_along_patch( cut.solid, *cut.modifier, front, triangle );
    }
} // namespace quarn::cutter_testing
