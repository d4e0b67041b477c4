/*
 * Tests edge-collapse decimation of a background solid on small meshes whose expected result can
 * be worked out by hand, and on jittered grids where general properties are checked instead. A
 * test builds a mesh, wraps it in a fixture holding the solid and its builder, adds model
 * information where it matters, runs the decimator on the solid in place and inspects what is
 * left. Model information has to be attached before decimate() runs, because it decides which
 * vertices may vanish. Decimation renumbers elements, so surviving vertices are recognised by
 * position, through points copied beforehand, and not by index.
 */
#include <algorithm>
#include <background/solid/background_solid_decimator.h>
#include <background/solid/background_solid_modifier.h>
#include <background/solid/testing/background_fixtures.h>
#include <background/solid/testing/macro_info_check.h>
#include <background/solid/testing/solid_digest.h>
#include <gtest/gtest.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <string>
#include <vector>

namespace
{
    using namespace quarn;

    Point< 3 > decimator_point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    // Adds signed volumes, so an inverted tetrahedron lowers the total instead of hiding in it.
    // Collapses that leave the border in place must keep this sum, which is why tests compare it
    // before and after.
    double volume( const TetrahedralSolid< 3 >& solid )
    {
        double total{ 0 };
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            total += tetrahedron_signed_volume( solid.tetrahedron( t ) );
        }
        return total;
    }

    /// Invariants of the cleaned solid (every volume positive: a collapse
    /// that flattens a tetrahedron is refused) and the macro information
    /// check.
    std::vector< std::string > problems( const internal::BackgroundSolid& solid )
    {
        std::vector< std::string > found;
        quarn::detail::check_mesh_invariants(
          solid, []( index_t ) { return true; }, &found, true );
        // The reference is not const so that the strings can be moved into the result.
        for ( auto& problem : test::macro_info_problems( solid ) )
        {
            found.push_back( std::move( problem ) );
        }
        return found;
    }

    // Scans for a vertex by position, since indices from before a decimation no longer apply. An
    // isolated vertex does not count: a point that no tetrahedron uses is not part of the mesh.
    bool has_vertex_at( const TetrahedralSolid< 3 >& solid, const Point< 3 >& point )
    {
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            if ( solid.point( v ) == point && !solid.is_vertex_isolated( v ) )
            {
                return true;
            }
        }
        return false;
    }
} // namespace

// Four tetrahedra on six vertices share one inner edge, but both its ends are on the border, so
// neither may vanish. Nothing is refused for its volume, hence the true result.
TEST( BackgroundSolidDecimator, LeavesBorderVerticesAlone )
{
    auto fixture = test::make_background( test::make_octahedron() );
    internal::BackgroundSolidDecimator decimator{ *fixture.solid };
    EXPECT_TRUE( decimator.decimate() );
    EXPECT_EQ( fixture.solid->nb_polyhedra(), 4 );
    EXPECT_EQ( fixture.solid->nb_vertices(), 6 );
}

TEST( BackgroundSolidDecimator, RemovesFreeInnerVertices )
{
    constexpr index_t n = 4;
    auto fixture = test::make_background( test::make_cube( n, 0.15 ) );
    auto& solid = *fixture.solid;
    const uuid corners;
    const std::array< index_t, 2 > corner_vertices{
        test::cube_vertex( n, 1, 1, 1 ), test::cube_vertex( n, 2, 3, 2 )
    };
    std::vector< Point< 3 > > kept;
    for ( const auto v : corner_vertices )
    {
        // Both corners belong to one component, and using the vertex index as the index within it
        // keeps them distinct. Neither then carries the information of the other, so neither can
        // be collapsed away.
        fixture.builder->add_macro_vertex_info( corners, v, v );
        kept.push_back( solid.point( v ) );
    }
    index_t nb_border{ 0 };
    for ( index_t v = 0; v < solid.nb_vertices(); v++ )
    {
        if ( solid.is_vertex_on_border( v ) )
        {
            kept.push_back( solid.point( v ) );
            nb_border++;
        }
    }
    // Taken before decimating, because the solid is modified in place.
    const auto initial_volume = volume( solid );
    internal::BackgroundSolidDecimator decimator{ solid };
    // The result is not checked: on a jittered grid the last edge handled may well be a refused
    // one, which gives false without the mesh being wrong.
    decimator.decimate();
    EXPECT_TRUE( problems( solid ).empty() );
    EXPECT_NEAR( volume( solid ), initial_volume, 1e-9 );
    for ( const auto& point : kept )
    {
        EXPECT_TRUE( has_vertex_at( solid, point ) ) << point.string();
    }
    // Most of the 25 free inner vertices are gone.
    EXPECT_LT( solid.nb_vertices(), nb_border + corner_vertices.size() + 8 );
    // Counts the vertices that carry component information. Exactly two must remain: fewer would
    // mean a lost corner, more would mean information spread to other vertices by a collapse.
    index_t nb_corners{ 0 };
    for ( index_t v = 0; v < solid.nb_vertices(); v++ )
    {
        nb_corners += solid.component_vertices( v ).empty() ? 0 : 1;
    }
    EXPECT_EQ( nb_corners, corner_vertices.size() );
}

TEST( BackgroundSolidDecimator, CollapsesAFreeVertexOntoACorner )
{
    // The centre of make_cube(2) next to the middle of its top face, which
    // carries a corner.
    auto solid = test::make_cube( 2 );
    const auto centre = test::cube_vertex( 2, 1, 1, 1 );
    const auto top = test::cube_vertex( 2, 1, 1, 2 );
    // Moving the centre from z = 1 to z = 1.6 leaves it 0.4 from the top vertex at (1, 1, 2),
    // while its other neighbours are more than 1 away. That edge is therefore the shortest and is
    // handled first. The point is set before the solid is moved into the fixture.
    solid.builder->set_point( centre, decimator_point( 1, 1, 1.6 ) );
    auto fixture = test::make_background( std::move( solid ) );
    const uuid corner;
    fixture.builder->add_macro_vertex_info( corner, 0, top );
    internal::BackgroundSolidDecimator decimator{ *fixture.solid };
    EXPECT_TRUE( decimator.decimate() );
    // The grid has 3 x 3 x 3 = 27 vertices and the centre is the one inner vertex, so a single
    // collapse leaves 26.
    EXPECT_EQ( fixture.solid->nb_vertices(), 26 );
    EXPECT_FALSE( has_vertex_at( *fixture.solid, decimator_point( 1, 1, 1.6 ) ) );
    EXPECT_TRUE( problems( *fixture.solid ).empty() );
    index_t nb_corners{ 0 };
    for ( index_t v = 0; v < fixture.solid->nb_vertices(); v++ )
    {
        if ( !fixture.solid->component_vertices( v ).empty() )
        {
            nb_corners++;
            // The corner must stay where it was: the free vertex moves onto it, not the reverse,
            // and no midpoint is used.
            EXPECT_EQ( fixture.solid->point( v ), decimator_point( 1, 1, 2 ) );
        }
    }
    EXPECT_EQ( nb_corners, 1 );
}

TEST( BackgroundSolidDecimator, DefersCollapsesThatInvert )
{
    // The star of one inner vertex c over a cube whose faces are dented in:
    // every cube corner lies beyond a dented triangle that it is not on, so
    // collapsing c onto a corner inverts a tetrahedron; c and the corners
    // share an incident component edge that the dents lack, so c cannot go
    // onto a dent either.
    std::vector< Point< 3 > > points{ decimator_point( 0, 0, 0 ) };
    // With x varying fastest, the cube corners get indices 1 to 8 after c at 0. For example, (1,
    // -1, 1) is 1 + 1 + 0 + 4 = 6.
    for ( const auto z : { -1., 1. } )
    {
        for ( const auto y : { -1., 1. } )
        {
            for ( const auto x : { -1., 1. } )
            {
                points.push_back( decimator_point( x, y, z ) );
            }
        }
    }
    std::vector< std::array< index_t, 4 > > tetrahedra;
    for ( const local_index_t axis : { 0, 1, 2 } )
    {
        for ( const auto side : { -1., 1. } )
        {
            std::array< double, 3 > dent{ 0, 0, 0 };
            dent[axis] = 0.5 * side;
            // Read before the push, so it is the index the dent is about to get: 9 to 14 over the
            // six faces.
            const auto centre = static_cast< index_t >( points.size() );
            points.push_back( Point< 3 >{ dent } );
            // The face's corners in turn around it.
            std::vector< index_t > corners;
            // Successive pairs differ in one coordinate, so neighbouring corners share a cube edge
            // and not a face diagonal. The four triangles built below then fan around the dent
            // without overlapping.
            for ( const auto& [u, v] : { std::pair{ -1., -1. },
                                         { 1., -1. },
                                         { 1., 1. },
                                         { -1., 1. } } )
            {
                std::array< double, 3 > corner;
                corner[axis] = side;
                corner[( axis + 1 ) % 3] = u;
                corner[( axis + 2 ) % 3] = v;
                // Finds the index of the corner by its coordinates. The search stops at 8 to leave
                // out c and the dents; the coordinates are the same -1 and 1 values, so exactly
                // one point matches.
                for ( index_t i = 1; i <= 8; i++ )
                {
                    if ( points[i] == Point< 3 >{ corner } )
                    {
                        corners.push_back( i );
                    }
                }
            }
            for ( index_t i = 0; i < 4; i++ )
            {
                // For the face x = 1, the triangle (1, -1, -1), (1, 1, -1), (0.5, 0, 0) lies in
                // the plane 2x + z = 1. The origin gives 0 and the corner (1, 1, 1) gives 3, so
                // moving c there crosses the plane and inverts this tetrahedron.
                std::array< index_t, 4 > tetrahedron{ 0, corners[i],
                                                      corners[( i + 1 ) % 4],
                                                      centre };
                const Tetrahedron geometry{ points[tetrahedron[0]],
                                            points[tetrahedron[1]],
                                            points[tetrahedron[2]],
                                            points[tetrahedron[3]] };
                // The corners are listed in the same (u, v) order for both sides of an axis, so
                // one side comes out with negative volumes. Exchanging two vertices flips the
                // sign.
                if ( tetrahedron_signed_volume( geometry ) < 0 )
                {
                    std::swap( tetrahedron[2], tetrahedron[3] );
                }
                tetrahedra.push_back( tetrahedron );
            }
        }
    }
    auto fixture =
      test::make_background( test::make_solid( points, tetrahedra ) );
    const uuid line;
    // Stops at 8 so that c and the cube corners get the component edge while the dents, from 9 on,
    // do not.
    for ( index_t v = 0; v <= 8; v++ )
    {
        fixture.builder->add_macro_edge_info_on_vertex( line, 0, v );
    }
    internal::BackgroundSolidDecimator decimator{ *fixture.solid };
    // False shows that the run ended on a volume refusal; the unchanged counts, 15 vertices and 24
    // tetrahedra, show that no collapse was made on the way.
    EXPECT_FALSE( decimator.decimate() );
    EXPECT_EQ( fixture.solid->nb_vertices(), points.size() );
    EXPECT_EQ( fixture.solid->nb_polyhedra(), tetrahedra.size() );
    EXPECT_TRUE( problems( *fixture.solid ).empty() );
}

TEST( BackgroundSolidDecimator, DecimatesAJitteredGrid )
{
    // More vertices than the decimator keeps stars for, and stars edited
    // by collapse after collapse.
    constexpr index_t n = 10;
    auto fixture = test::make_background( test::make_cube( n, 0.2 ) );
    auto& solid = *fixture.solid;
    std::vector< Point< 3 > > border;
    for ( index_t v = 0; v < solid.nb_vertices(); v++ )
    {
        if ( solid.is_vertex_on_border( v ) )
        {
            border.push_back( solid.point( v ) );
        }
    }
    const auto initial_volume = volume( solid );
    internal::BackgroundSolidDecimator decimator{ solid };
    decimator.decimate();
    EXPECT_TRUE( problems( solid ).empty() );
    EXPECT_NEAR( volume( solid ), initial_volume, 1e-9 );
    for ( const auto& point : border )
    {
        EXPECT_TRUE( has_vertex_at( solid, point ) ) << point.string();
    }
    // Most of the 729 inner vertices are gone.
    EXPECT_LT( solid.nb_vertices(), border.size() + 100 );
}

TEST( BackgroundSolidDecimator, RefusesToKeepAVertexNextToAnInvertedTetrahedron )
{
    // An inner vertex c in an octahedron, nearest to +x, then to +y; an
    // inverted tetrahedron stands on the face (+x, -y, -z), around +x but
    // not +y. Collapsing c onto +x would leave it inverted, so c goes onto
    // +y.
    std::vector< Point< 3 > > points{ decimator_point( 0.1, 0.05, 0.02 ),
                                      decimator_point( 1, 0, 0 ),
                                      decimator_point( -1, 0, 0 ),
                                      decimator_point( 0, 1, 0 ),
                                      decimator_point( 0, -1, 0 ),
                                      decimator_point( 0, 0, 1 ),
                                      decimator_point( 0, 0, -1 ),
                                      decimator_point( 1, -1, -1 ) };
    std::vector< std::array< index_t, 4 > > tetrahedra;
    // One tetrahedron per octant: c with one vertex from each opposite pair, eight in all around
    // c.
    for ( const index_t x : { 1, 2 } )
    {
        for ( const index_t y : { 3, 4 } )
        {
            for ( const index_t z : { 5, 6 } )
            {
                std::array< index_t, 4 > tetrahedron{ 0, x, y, z };
                if ( tetrahedron_signed_volume(
                       Tetrahedron{ points[0], points[x], points[y],
                                    points[z] } ) < 0 )
                {
                    std::swap( tetrahedron[2], tetrahedron[3] );
                }
                tetrahedra.push_back( tetrahedron );
            }
        }
    }
    std::array< index_t, 4 > inverted{ 1, 4, 6, 7 };
    // The test is the reverse of the one above: here a positive volume is swapped, so that the
    // tetrahedron is certain to be inverted.
    if ( tetrahedron_signed_volume( Tetrahedron{
           points[1], points[4], points[6], points[7] } ) > 0 )
    {
        std::swap( inverted[2], inverted[3] );
    }
    tetrahedra.push_back( inverted );
    auto fixture =
      test::make_background( test::make_solid( points, tetrahedra ) );
    const auto& solid = *fixture.solid;
    internal::BackgroundSolidDecimator decimator{ *fixture.solid };
    decimator.decimate();
    EXPECT_FALSE( has_vertex_at( solid, points[0] ) );
    // Nine tetrahedra less the four around the collapsed edge leave five, whichever end c goes to,
    // so the counts below are needed to tell the ends apart.
    ASSERT_EQ( solid.nb_polyhedra(), 5 );
    std::array< index_t, 2 > nb_around{ 0, 0 };
    for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
    {
        for ( const local_index_t v : { 0, 1, 2, 3 } )
        {
            const auto& point = solid.point( solid.polyhedron_vertex( { t, v } ) );
            nb_around[0] += point == points[1] ? 1 : 0;
            nb_around[1] += point == points[3] ? 1 : 0;
        }
    }
    // Onto +y: 4 tetrahedra hold +y; 2 of them and the inverted one hold +x.
    EXPECT_EQ( nb_around[1], 4 );
    EXPECT_EQ( nb_around[0], 3 );
}

TEST( BackgroundSolidDecimator, DecimatesAsAfterACleanFirst )
{
    // An unedited solid, and one whose split left a replaced tetrahedron
    // uncleaned: each decimates as the same solid cleaned beforehand.
    for ( const bool split : { false, true } )
    {
        // Builds a new fixture on each call, so that the two runs start from equal meshes without
        // sharing state. This relies on make_cube giving the same jitter for the same arguments.
        const auto make = [split]( bool clean )
        {
            auto fixture = test::make_background( test::make_cube( 4, 0.2 ) );
            internal::BackgroundSolidModifier modifier{ *fixture.solid,
                                                        *fixture.builder };
            if ( split )
            {
                // The split leaves the replaced tetrahedron in the solid until a clean, which is
                // the state the direct run has to cope with.
                modifier.split_tetrahedron(
                  0, fixture.solid->tetrahedron( 0 ).barycenter() );
            }
            if ( clean )
            {
                modifier.clean();
            }
            return fixture;
        };
        auto direct = make( false );
        auto cleaned = make( true );
        EXPECT_EQ( internal::BackgroundSolidDecimator{ *direct.solid }.decimate(),
                   internal::BackgroundSolidDecimator{ *cleaned.solid }.decimate() );
        EXPECT_TRUE( problems( *direct.solid ).empty() ) << split;
        // Compares digests of the decimated solids, since equal return values alone would not show
        // that both runs made the same collapses.
        EXPECT_EQ( test::digest::solid_digest( *direct.solid ),
                   test::digest::solid_digest( *cleaned.solid ) )
          << split;
    }
}
