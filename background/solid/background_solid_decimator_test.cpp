#include <algorithm>
#include <background/solid/background_solid_decimator.h>
#include <background/solid/testing/background_fixtures.h>
#include <background/solid/testing/macro_info_check.h>
#include <gtest/gtest.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <string>
#include <vector>

namespace
{
    using namespace quarn;

    Point< 3 > p( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    double volume( const TetrahedralSolid< 3 >& solid )
    {
        double total{ 0 };
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            total += tetrahedron_signed_volume( solid.tetrahedron( t ) );
        }
        return total;
    }

    /// Invariants of the cleaned solid, inverted tetrahedra and the macro
    /// information check.
    std::vector< std::string > problems( const internal::BackgroundSolid& solid )
    {
        std::vector< std::string > found;
        quarn::detail::check_mesh_invariants(
          solid, []( index_t ) { return true; }, &found, false );
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            if ( tetrahedron_volume_sign( solid.tetrahedron( t ) ) ==
                 SIGN::negative )
            {
                found.push_back( "Tetrahedron " + std::to_string( t ) +
                                 " is inverted" );
            }
        }
        for ( auto& problem : test::macro_info_problems( solid ) )
        {
            found.push_back( std::move( problem ) );
        }
        return found;
    }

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
    const auto initial_volume = volume( solid );
    internal::BackgroundSolidDecimator decimator{ solid };
    decimator.decimate();
    EXPECT_TRUE( problems( solid ).empty() );
    EXPECT_NEAR( volume( solid ), initial_volume, 1e-9 );
    for ( const auto& point : kept )
    {
        EXPECT_TRUE( has_vertex_at( solid, point ) ) << point.string();
    }
    // Most of the 25 free inner vertices are gone.
    EXPECT_LT( solid.nb_vertices(), nb_border + corner_vertices.size() + 8 );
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
    solid.builder->set_point( centre, p( 1, 1, 1.6 ) );
    auto fixture = test::make_background( std::move( solid ) );
    const uuid corner;
    fixture.builder->add_macro_vertex_info( corner, 0, top );
    internal::BackgroundSolidDecimator decimator{ *fixture.solid };
    EXPECT_TRUE( decimator.decimate() );
    EXPECT_EQ( fixture.solid->nb_vertices(), 26 );
    EXPECT_FALSE( has_vertex_at( *fixture.solid, p( 1, 1, 1.6 ) ) );
    EXPECT_TRUE( problems( *fixture.solid ).empty() );
    index_t nb_corners{ 0 };
    for ( index_t v = 0; v < fixture.solid->nb_vertices(); v++ )
    {
        if ( !fixture.solid->component_vertices( v ).empty() )
        {
            nb_corners++;
            EXPECT_EQ( fixture.solid->point( v ), p( 1, 1, 2 ) );
        }
    }
    EXPECT_EQ( nb_corners, 1 );
}
