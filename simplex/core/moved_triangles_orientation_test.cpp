#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/model_library.h>
#include <kernova/model/testing/model_fixtures.h>
#include <optional>
#include <simplex/core/moved_triangles_orientation.h>
#include <simplex/core/simplex_core_library.h>
#include <string>
#include <vector>

namespace moved_orientation_test
{
    using XYZ = std::array< double, 3 >;

    /// A fan around vertex 0 at the origin in the plane z = 0: vertices 1
    /// to 4 at (1, 0), (0, 1), (-1, 0), (0, -1), all facing +z.
    const std::vector< XYZ > FAN_POINTS{ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 },
      { -1, 0, 0 }, { 0, -1, 0 } };
    const std::vector< std::array< quarn::index_t, 3 > > FAN_TRIANGLES{
        { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 }, { 0, 4, 1 }
    };

    /// A surface of the points and triangles, vertex v on unique vertex
    /// uniques[v].
    void add_moved_orientation_surface( quarn::BRep& model,
      quarn::BRepBuilder& builder,
      const std::vector< XYZ >& points,
      const std::vector< std::array< quarn::index_t, 3 > >& triangles,
      const std::vector< quarn::index_t >& uniques )
    {
        const auto id = builder.add_surface();
        {
            auto mesh = builder.surface_mesh_builder( id );
            for ( const auto& xyz : points )
            {
                mesh->create_point( quarn::Point< 3 >{ xyz } );
            }
            for ( const auto& triangle : triangles )
            {
                mesh->create_polygon( std::vector< quarn::index_t >{
                  triangle[0], triangle[1], triangle[2] } );
            }
            mesh->compute_polygon_adjacencies();
        }
        for ( quarn::index_t v = 0; v < uniques.size(); v++ )
        {
            builder.set_unique_vertex(
              { model.surface( id ).component_id(), v }, uniques[v] );
        }
    }

    /// One surface of the points and triangles, vertex v on unique vertex v.
    quarn::BRep fan_model( const std::vector< XYZ >& points,
      const std::vector< std::array< quarn::index_t, 3 > >& triangles )
    {
        quarn::KernovaModelLibrary::initialize();
        quarn::BRep model;
        quarn::BRepBuilder builder{ model };
        const auto nb = static_cast< quarn::index_t >( points.size() );
        builder.create_unique_vertices( nb );
        std::vector< quarn::index_t > uniques( nb );
        for ( quarn::index_t v = 0; v < nb; v++ )
        {
            uniques[v] = v;
        }
        add_moved_orientation_surface( model, builder, points, triangles, uniques );
        return model;
    }

    /// Two surfaces: (a, b, c) and (b, a, d) rising from their edge a-b
    /// towards c and d at height 0.5, and, for `hanging`, a triangle of
    /// another surface at a (unique vertex 0), above both, that the swap to
    /// the edge c-d (whose triangles lie in the plane z = x) would cross.
    quarn::BRep swap_model( bool hanging )
    {
        quarn::KernovaModelLibrary::initialize();
        quarn::BRep model;
        quarn::BRepBuilder builder{ model };
        builder.create_unique_vertices( 6 );
        add_moved_orientation_surface( model, builder,
          { { 0, 0, 0 }, { 1, 0, 0 }, { 0.5, 1, 0.5 }, { 0.5, -1, 0.5 } },
          { { 0, 1, 2 }, { 1, 0, 3 } }, { 0, 1, 2, 3 } );
        if ( hanging )
        {
            add_moved_orientation_surface( model, builder,
              { { 0, 0, 0 }, { 0.3, 0.2, 0.6 }, { 0.3, -0.2, 0.15 } },
              { { 0, 1, 2 } }, { 0, 4, 5 } );
        }
        return model;
    }

    /// Four points of one surface in the plane z = 0: (a, b, c) and
    /// (b, a, d) joined along a-b, c above the x axis, d below it.
    quarn::BRep flat_swap_model( const XYZ& d )
    {
        quarn::KernovaModelLibrary::initialize();
        quarn::BRep model;
        quarn::BRepBuilder builder{ model };
        builder.create_unique_vertices( 4 );
        add_moved_orientation_surface( model, builder,
          { { 0, 0, 0 }, { 1, 0, 0 }, { 0.5, 1, 0 }, d },
          { { 0, 1, 2 }, { 1, 0, 3 } }, { 0, 1, 2, 3 } );
        return model;
    }

    struct MoveCase
    {
        std::string name;
        std::vector< XYZ > extra_points;
        std::vector< std::array< quarn::index_t, 3 > > extra_triangles;
        XYZ target;
        quarn::index_t collapsed_onto;
        bool oriented;
    };
} // namespace moved_orientation_test

TEST( MovedTrianglesOrientation, JudgesMovesAndCollapses )
{
    using moved_orientation_test::MoveCase;
    const std::vector< MoveCase > cases{
        { "move inside the fan", {}, {}, { 0.2, 0.1, 0 }, quarn::NO_ID, true },
        { "move past a ring edge turns a triangle over", {}, {},
          { 0.7, 0.7, 0 }, quarn::NO_ID, false },
        { "move onto a ring edge makes a flat triangle", {}, {},
          { 0.5, 0.5, 0 }, quarn::NO_ID, false },
        { "move out of the plane, still facing up", {}, {},
          { 0.1, 0, 0.3 }, quarn::NO_ID, true },
        { "collapse onto a ring vertex of a convex fan", {}, {},
          { 1, 0, 0 }, 1, true },
        { "move across a triangle hanging below the fan",
          { { 0.1, -1.2, -0.5 }, { 0.1, 0.2, -0.5 } }, { { 4, 5, 6 } },
          { 0.1, -0.3, -1 }, quarn::NO_ID, false },
        { "move above that triangle", { { 0.1, -1.2, -0.5 }, { 0.1, 0.2, -0.5 } },
          { { 4, 5, 6 } }, { 0.1, -0.3, 0 }, quarn::NO_ID, true },
    };
    for ( const auto& row : cases )
    {
        SCOPED_TRACE( row.name );
        auto points = moved_orientation_test::FAN_POINTS;
        points.insert(
          points.end(), row.extra_points.begin(), row.extra_points.end() );
        auto triangles = moved_orientation_test::FAN_TRIANGLES;
        triangles.insert( triangles.end(), row.extra_triangles.begin(),
          row.extra_triangles.end() );
        const auto model = moved_orientation_test::fan_model( points, triangles );
        EXPECT_EQ( quarn::internal::are_moved_surface_triangles_oriented(
                     model, 0, quarn::Point< 3 >{ row.target },
                     row.collapsed_onto ),
          row.oriented );
    }
}

TEST( MovedTrianglesOrientation, FindsSwapsCrossingTheirNeighbours )
{
    for ( const bool hanging : { false, true } )
    {
        SCOPED_TRACE( hanging );
        const auto model = moved_orientation_test::swap_model( hanging );
        const auto& surface = *model.surfaces().begin();
        EXPECT_EQ( quarn::internal::do_swapped_triangles_cross(
                     model, surface, quarn::PolygonEdge{ 0, 0 } ),
          hanging );
        EXPECT_FALSE( quarn::internal::do_swapped_triangles_cross(
          model, surface, quarn::PolygonEdge{ 0, 1 } ) )
          << "border edge";
    }
}

TEST( MovedTrianglesOrientation, JudgesFlatFansAndSwaps )
{
    // Around vertex 0, a ring of four points (radius 1) turning once round
    // it, then the ring going on at radius 2 and turning twice: every moved
    // triangle of the second fan still turns the right way, yet they overlap
    // one another. In the plane z = 0 and in the plane z = x / 2 + y / 4,
    // across no axis.
    for ( const auto& slope : std::vector< std::array< double, 2 > >{
            { 0, 0 }, { 0.5, 0.25 } } )
    {
        SCOPED_TRACE( slope[0] );
        const auto at = [&slope]( double x, double y ) {
            return moved_orientation_test::XYZ{ x, y,
                slope[0] * x + slope[1] * y };
        };
        for ( const quarn::index_t nb : { 4, 8 } )
        {
            std::vector< moved_orientation_test::XYZ > points{ at( 0, 0 ) };
            std::vector< std::array< quarn::index_t, 3 > > triangles;
            for ( quarn::index_t i = 0; i < nb; i++ )
            {
                const double radius = i < 4 ? 1 : 2;
                const std::array< double, 4 > cosines{ 1, 0, -1, 0 };
                points.push_back( at( radius * cosines[i % 4],
                  radius * cosines[( i + 3 ) % 4] ) );
                triangles.push_back( { 0, i + 1, ( i + 1 ) % nb + 1 } );
            }
            EXPECT_EQ( quarn::internal::are_moved_surface_triangles_oriented(
                         moved_orientation_test::fan_model( points, triangles ),
                         0, quarn::Point< 3 >{ at( 0.1, 0.1 ) } ),
              nb == 4 )
              << "fan of " << nb << " triangles";
        }
    }
    const std::vector< std::pair< moved_orientation_test::XYZ, bool > > swaps{
        { { 0.5, -1, 0 }, false }, { { -0.6, -0.5, 0 }, true }
    };
    for ( const auto& [d, crosses] : swaps )
    {
        SCOPED_TRACE( crosses ? "quadrilateral not convex at a" : "convex" );
        const auto model = moved_orientation_test::flat_swap_model( d );
        EXPECT_EQ( quarn::internal::do_swapped_triangles_cross(
                     model, *model.surfaces().begin(), quarn::PolygonEdge{ 0, 0 } ),
          crosses );
    }
}

TEST( MovedTrianglesOrientation, RefusesAMoveTurningATriangleOverItsNeighbours )
{
    // A curved fan around vertex 0 (ring 1 to 4) with a triangle beyond each
    // ring edge. The move up to (-0.1, 0.5, 0.9) keeps every moved triangle
    // within 90 degrees of its normal before and of the fan's summed normal,
    // yet (0, 1, 2) then faces against each of its three neighbours.
    const std::vector< moved_orientation_test::XYZ > points{ { 0, 0, 0 },
      { 1, 0, 0 }, { 0, 1, 0.2 }, { -1, 0, -0.3 }, { 0, -1, -1 },
      { 0.7, 0.5, 0.5 }, { -1, 0.7, -0.4 }, { -0.6, -1, -1.8 },
      { 0.6, -1, -0.8 } };
    const std::vector< std::array< quarn::index_t, 3 > > triangles{ { 0, 1, 2 },
      { 0, 2, 3 }, { 0, 3, 4 }, { 0, 4, 1 }, { 2, 1, 5 }, { 3, 2, 6 },
      { 4, 3, 7 }, { 1, 4, 8 } };
    const auto model = moved_orientation_test::fan_model( points, triangles );
    const std::vector< std::pair< moved_orientation_test::XYZ, bool > > moves{
        { { -0.1, 0.5, 0.9 }, false }, { { 0.05, 0.05, 0 }, true }
    };
    for ( const auto& [target, oriented] : moves )
    {
        EXPECT_EQ( quarn::internal::are_moved_surface_triangles_oriented(
                     model, 0, quarn::Point< 3 >{ target } ),
          oriented )
          << target[0] << " " << target[1] << " " << target[2];
    }
}

namespace moved_orientation_slit_test
{
    using quarn::index_t;

    /// The strip 0 <= y <= 2 (z = 0) cut along y = 1 by a slit of `nb - 1`
    /// internal lines between the vertices s_i = (0.5 + i, 1), i < nb (one
    /// corner on each), the two sides keeping those vertices without
    /// adjacency across the lines. Vertices: s_i, then t_i = (0.5 + i, 2),
    /// then b_i = (0.5 + i, 0), then (0, 1) and (nb, 1) beyond the tips.
    /// The triangles of one side are created first: each vertex of the slit
    /// is linked to a fan of that side or the other.
    quarn::BRep slit_model( index_t nb, bool above_first )
    {
        std::vector< quarn::Point< 3 > > points;
        for ( const double y : { 1., 2., 0. } )
        {
            for ( index_t i = 0; i < nb; i++ )
            {
                points.push_back( quarn::Point< 3 >{ { 0.5 + i, y, 0 } } );
            }
        }
        points.push_back( quarn::Point< 3 >{ { 0, 1, 0 } } );
        points.push_back( quarn::Point< 3 >{ { 1. * nb, 1, 0 } } );
        const auto t = [nb]( index_t i ) { return nb + i; };
        const auto b = [nb]( index_t i ) { return 2 * nb + i; };
        const index_t left{ 3 * nb };
        const index_t right{ 3 * nb + 1 };
        // The first triangle of each pair runs along the slit (edge 0).
        std::vector< std::array< index_t, 3 > > above{ { 0, t( 0 ), left },
            { nb - 1, right, t( nb - 1 ) } };
        std::vector< std::array< index_t, 3 > > below{ { 0, left, b( 0 ) },
            { nb - 1, b( nb - 1 ), right } };
        std::vector< std::array< index_t, 3 > > slit_edges;
        for ( index_t i = 0; i + 1 < nb; i++ )
        {
            above.push_back( { i, i + 1, t( i + 1 ) } );
            above.push_back( { i, t( i + 1 ), t( i ) } );
            below.push_back( { i + 1, i, b( i ) } );
            below.push_back( { i + 1, b( i ), b( i + 1 ) } );
        }
        quarn::KernovaModelLibrary::initialize();
        quarn::BRep model;
        quarn::BRepBuilder builder{ model };
        builder.create_unique_vertices( static_cast< index_t >( points.size() ) );
        const auto corners = quarn::fixtures::add_corners(
          model, builder, nb, [&]( index_t c ) { return points[c]; } );
        std::vector< std::array< index_t, 2 > > ends;
        for ( index_t i = 0; i + 1 < nb; i++ )
        {
            ends.push_back( { i, i + 1 } );
        }
        const auto lines = quarn::fixtures::add_lines( model, builder, corners,
          ends, [&]( index_t c ) { return points[c]; } );
        const auto id = builder.add_surface();
        std::vector< index_t > along_slit;
        {
            auto mesh = builder.surface_mesh_builder( id );
            for ( const auto& point : points )
            {
                mesh->create_point( point );
            }
            for ( const auto* side : above_first ? std::array{ &above, &below }
                                                 : std::array{ &below, &above } )
            {
                for ( index_t k = 0; k < side->size(); k++ )
                {
                    const auto& triangle = ( *side )[k];
                    const auto polygon =
                      mesh->create_polygon( std::vector< index_t >{
                        triangle[0], triangle[1], triangle[2] } );
                    if ( k >= 2 && k % 2 == 0 )
                    {
                        along_slit.push_back( polygon );
                    }
                }
            }
            mesh->compute_polygon_adjacencies();
            for ( const auto polygon : along_slit )
            {
                mesh->unset_polygon_adjacent( { polygon, 0 } );
            }
        }
        const auto& surface = model.surface( id );
        for ( index_t v = 0; v < points.size(); v++ )
        {
            builder.set_unique_vertex( { surface.component_id(), v }, v );
        }
        for ( const auto& line : lines )
        {
            builder.add_line_surface_internal_relationship(
              model.line( line ), surface );
        }
        return model;
    }
} // namespace moved_orientation_slit_test

TEST( MovedTrianglesOrientation, JudgesEverySideOfASlit )
{
    // Slit vertex 2 moved below the bottom row turns triangle (s2, b1, b2)
    // over; the triangles above only stretch. On a slit of two edges vertex
    // 2 is the far tip, on one of three its neighbour 1 has a fan on each
    // side too, on one of five both its neighbours do.
    for ( const quarn::index_t nb : { 3, 4, 6 } )
    {
        for ( const auto above_first : { true, false } )
        {
            SCOPED_TRACE( std::to_string( nb - 1 ) + " slit edges, "
                          + ( above_first ? "above first" : "below first" ) );
            const auto model =
              moved_orientation_slit_test::slit_model( nb, above_first );
            EXPECT_FALSE( quarn::internal::are_moved_surface_triangles_oriented(
              model, 2, quarn::Point< 3 >{ { 2.5, -0.1, 0 } } ) );
            EXPECT_TRUE( quarn::internal::are_moved_surface_triangles_oriented(
              model, 2, quarn::Point< 3 >{ { 2.6, 1, 0 } } ) );
        }
    }
}

TEST( MovedTrianglesOrientation, KeepsMovesOffTheTrianglesOfNeighbouringSurfaces )
{
    // The fan with a triangle beyond its ring edge 4-1 (vertex 5), and a
    // second surface holding vertex 5 and, apart, a triangle at height 0.15
    // over the fan: around no corner of the moved triangles.
    using moved_orientation_test::XYZ;
    quarn::SimplexCoreLibrary::initialize();
    quarn::BRep model;
    quarn::BRepBuilder builder{ model };
    builder.create_unique_vertices( 11 );
    auto points = moved_orientation_test::FAN_POINTS;
    points.push_back( { 1, -1, 0 } );
    auto triangles = moved_orientation_test::FAN_TRIANGLES;
    triangles.push_back( { 1, 4, 5 } );
    moved_orientation_test::add_moved_orientation_surface(
      model, builder, points, triangles, { 0, 1, 2, 3, 4, 5 } );
    moved_orientation_test::add_moved_orientation_surface( model, builder,
      { { 1, -1, 0 }, { 2, -1, 0 }, { 2, -2, 0 }, { 0.2, -0.5, 0.15 },
        { 0.2, 0.5, 0.15 }, { -0.6, 0, 0.15 } },
      { { 0, 1, 2 }, { 3, 4, 5 } }, { 5, 6, 7, 8, 9, 10 } );
    const quarn::BRepGeometricModifier modifier{ model, builder };
    const quarn::Surface< 3 >* fan{ nullptr };
    for ( const auto& surface : model.surfaces() )
    {
        if ( surface.get_mesh().nb_polygons() == 5 )
        {
            fan = &surface;
        }
    }
    ASSERT_NE( fan, nullptr );
    const quarn::internal::NearbySurfaceTriangles nearby{ model, modifier, *fan };
    const std::vector< std::pair< XYZ, bool > > moves{
        { { 0.1, 0, 0.3 }, false }, { { 0.1, 0, 0.1 }, true } };
    for ( const auto& [target, oriented] : moves )
    {
        SCOPED_TRACE( target[2] );
        EXPECT_TRUE( quarn::internal::are_moved_surface_triangles_oriented(
          model, 0, quarn::Point< 3 >{ target } ) );
        EXPECT_EQ( quarn::internal::are_moved_surface_triangles_oriented(
                     model, 0, quarn::Point< 3 >{ target }, quarn::NO_ID, &nearby ),
          oriented );
    }
    // Several triangles at once answer as one at a time: one upright
    // through the raised triangle, two far apart whose common box holds it.
    using Triangle = std::array< quarn::Point< 3 >, 3 >;
    const auto triangle = []( XYZ a, XYZ b, XYZ c ) {
        return Triangle{ quarn::Point< 3 >{ a }, quarn::Point< 3 >{ b },
                         quarn::Point< 3 >{ c } };
    };
    const auto through = triangle( { 0, -0.1, 0 }, { 0, 0.1, 0 }, { 0, 0, 0.3 } );
    const auto low = triangle(
      { -2, -2, 0.1 }, { -1.5, -2, 0.1 }, { -2, -1.5, 0.1 } );
    const auto high = triangle( { 2, 2, 0.2 }, { 2.5, 2, 0.2 }, { 2, 2.5, 0.2 } );
    const std::vector< std::pair< std::vector< Triangle >, bool > > sets{
        { {}, false }, { { through }, true }, { { low, high }, false },
        { { low, high, through }, true } };
    for ( const auto& [triangles, crosses] : sets )
    {
        SCOPED_TRACE( triangles.size() );
        EXPECT_EQ( nearby.crosses_any( triangles ), crosses );
        EXPECT_EQ( std::any_of( triangles.begin(), triangles.end(),
                     [&nearby]( const Triangle& one ) {
                         return nearby.crosses( one );
                     } ),
          crosses );
    }
}

TEST( MovedTrianglesOrientation, JudgesMovesOnATiltedPlaneAgainstTheTrianglesAroundTheRing )
{
    // A grid of 5 x 5 points (u, v = -2 to 2, each square split along its
    // rising diagonal) on a plane across no axis, heights w along its
    // normal. Vertex 12 at its centre has six neighbours, all inner. For
    // `folded`, vertex (2, 0) is brought back over the fan to (0.5, 0.1)
    // at height 0.05: the triangles it makes with the ring vertex (1, 0)
    // then lie over the fan, and a move raising the centre to height 0.2
    // passes through them.
    const auto at = []( double u, double v, double w ) {
        const std::array< double, 3 > e1{ 0.8, 0.36, -0.48 };
        const std::array< double, 3 > e2{ 0, 0.8, 0.6 };
        const std::array< double, 3 > n{ 0.6, -0.48, 0.64 };
        moved_orientation_test::XYZ xyz{};
        for ( const int c : { 0, 1, 2 } )
        {
            xyz[c] = 0.3 + u * e1[c] + v * e2[c] + w * n[c];
        }
        return xyz;
    };
    const auto id = []( int u, int v ) {
        return static_cast< quarn::index_t >( ( v + 2 ) * 5 + u + 2 );
    };
    std::vector< std::array< quarn::index_t, 3 > > triangles;
    for ( int v = -2; v < 2; v++ )
    {
        for ( int u = -2; u < 2; u++ )
        {
            triangles.push_back( { id( u, v ), id( u + 1, v ), id( u + 1, v + 1 ) } );
            triangles.push_back( { id( u, v ), id( u + 1, v + 1 ), id( u, v + 1 ) } );
        }
    }
    struct Row
    {
        bool folded;
        double height;
        bool oriented;
    };
    const std::vector< Row > rows{ { false, 0, true }, { false, 0.2, true },
        { true, 0, true }, { true, 0.2, false } };
    for ( const auto& row : rows )
    {
        SCOPED_TRACE( ( row.folded ? "folded, height " : "flat, height " )
                      + std::to_string( row.height ) );
        std::vector< moved_orientation_test::XYZ > points;
        for ( int v = -2; v <= 2; v++ )
        {
            for ( int u = -2; u <= 2; u++ )
            {
                points.push_back( at( u, v, 0 ) );
            }
        }
        if ( row.folded )
        {
            points[id( 2, 0 )] = at( 0.5, 0.1, 0.05 );
        }
        const auto model = moved_orientation_test::fan_model( points, triangles );
        EXPECT_EQ( quarn::internal::are_moved_surface_triangles_oriented( model,
                     id( 0, 0 ), quarn::Point< 3 >{ at( 0.1, 0.05, row.height ) } ),
          row.oriented );
    }
}
